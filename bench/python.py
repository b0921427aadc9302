#!/usr/bin/env python3
"""The korvan package beside what a Python user would write instead, on the same inputs.

Run with a Python that has korvan installed (bench/run makes one); REPS sets the repetitions
(default 7), --exactness prints the table alone. Prints the ratios (the
peer's time over ours: above 1, korvan is faster) and then the exactness table: how many
code units Python's own codecs write otherwise than Windows, and how many of a code page's
codes they read otherwise.

Peers: GetPass as the hashlib chain (md5 of the text, md5 of its hex, digits 9 to 24, md5
again, upper case); EnText as base64.b64encode(text.encode("gbk")); DeText as
base64.b64decode(text).decode("gbk").
"""
import base64
import hashlib
import random
import os
import statistics
import sys
import time

import korvan

REPS = int(os.environ.get("REPS", "7"))
MD5 = hashlib.md5
ASCII = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789!#%&*+-._@"
# GB2312 level 1, which both the peer and the component write as the same two bytes.
HANZI = [bytes([lead, trail]).decode("gbk") for lead in range(0xB0, 0xD7) for trail in range(0xA1, 0xFF)]


def peer_getpass(text):
    s1 = MD5(text.encode("gbk")).hexdigest()
    s2 = MD5(s1.encode()).hexdigest()[8:24]
    return MD5(s2.encode()).hexdigest().upper()


def peer_entext(text):
    return base64.b64encode(text.encode("gbk")).decode()


def peer_detext(text):
    return base64.b64decode(text).decode("gbk")


def short_texts(count, seed, mixed):
    """8 to 32 characters: ASCII passwords, or running text of ASCII and Chinese."""
    r = random.Random(seed)
    pool = ASCII if not mixed else None
    out = []
    for _ in range(count):
        n = r.randint(8, 32)
        if pool:
            out.append("".join(r.choice(pool) for _ in range(n)))
        else:
            out.append("".join(r.choice(HANZI) if r.random() < 0.5 else r.choice(ASCII) for _ in range(n)))
    return out


def seconds(run):
    """The time run takes to give its result; dropping the result again is not counted, since
    a migration keeps what it computed."""
    start = time.perf_counter()
    result = run()
    elapsed = time.perf_counter() - start
    del result
    return elapsed


def medians(ours, peer):
    """The median seconds of each of two runs, taken in turn REPS times."""
    a, b = [], []
    for _ in range(REPS):
        a.append(seconds(ours))
        b.append(seconds(peer))
    return statistics.median(a), statistics.median(b)


def per_call(ours, peer, texts, rounds=20):
    """Nanoseconds per call of each, calling with one text at a time."""
    def loop(f):
        return lambda: [f(t) for _ in range(rounds) for t in texts]
    a, b = medians(loop(ours), loop(peer))
    n = rounds * len(texts)
    return a / n * 1e9, b / n * 1e9


def line(name, ours, peer, unit, target=None):
    ratio = peer / ours
    verdict = "" if target is None else f" (target >= {target}): " + ("met" if ratio >= target else "SHORT")
    print(f"{name:<44} korvan {ours:9.1f} {unit}, peer {peer:9.1f} {unit}, ratio {ratio:5.2f}{verdict}")


def speed():
    passwords = short_texts(1000, 1, mixed=False)
    texts = short_texts(1000, 2, mixed=True)
    b64 = [korvan.entext(t) for t in texts]
    assert [korvan.getpass(t) for t in passwords] == [peer_getpass(t) for t in passwords]
    assert b64 == [peer_entext(t) for t in texts] and [korvan.detext(t) for t in b64] == texts

    print(f"== per call, 1,000 texts of 8 to 32 characters, median of {REPS} (ns per call)")
    line("getpass, ASCII, beside the hashlib chain", *per_call(korvan.getpass, peer_getpass, passwords), "ns", 3)
    line("entext, ASCII and Chinese, beside base64+gbk", *per_call(korvan.entext, peer_entext, texts), "ns", 1.5)
    line("detext, ASCII and Chinese, beside base64+gbk", *per_call(korvan.detext, peer_detext, b64), "ns")

    many = short_texts(1_000_000, 3, mixed=False)
    many_texts = short_texts(1_000_000, 4, mixed=True)
    many_b64 = korvan.entext_many(many_texts)
    assert korvan.getpass_many(many[:10_000]) == [peer_getpass(t) for t in many[:10_000]]
    print(f"== bulk, 1,000,000 texts of 8 to 32 characters, median of {REPS} (ms per call)")
    for name, ours, peer, data, target in [
        ("getpass_many beside a hashlib loop", korvan.getpass_many, peer_getpass, many, 20),
        ("entext_many beside a base64+gbk loop", korvan.entext_many, peer_entext, many_texts, None),
        ("detext_many beside a base64+gbk loop", korvan.detext_many, peer_detext, many_b64, None),
    ]:
        a, b = medians(lambda: ours(data), lambda: [peer(t) for t in data])
        line(name, a * 1e3, b * 1e3, "ms", target)


def b64_bytes(values):
    return [base64.b64decode(v) for v in values]


def exactness():
    """Code units that Python's codec writes otherwise than Windows (errors="replace", as the
    closest to Windows' "?"), and codes that it reads otherwise (errors="replace")."""
    python_codecs = {page: [f"cp{page}"] for page in korvan.codepages()}
    python_codecs[936] = ["gbk", "cp936"]
    units = [chr(u) for u in range(0x10000)]
    print("== Python's codecs beside Windows")
    print("| code page | Python codec | code units written otherwise (of 65536) "
          "| double-byte codes read otherwise | single bytes above 127 read otherwise |")
    print("|---|---|---|---|---|")
    for page, codecs in python_codecs.items():
        written = b64_bytes(korvan.entext_many(units, page))
        # Every byte pair with a byte above 127 first: one character is a double-byte code; two
        # with "A" second are the first byte read alone.
        pairs = [bytes([lead, trail]) for lead in range(0x80, 0x100) for trail in range(0x01, 0x100)]
        read = korvan.detext_many([base64.b64encode(p).decode() for p in pairs], page)
        default = korvan.detext("hUA=", page) if page == 932 else "?"  # 85 40 is unmapped on 932
        double = {p: t for p, t in zip(pairs, read) if len(t) == 1 and t != default}
        single = {p[:1]: t[0] for p, t in zip(pairs, read) if len(t) == 2 and p[1] == 0x41}
        for codec in codecs:
            wrong_out = sum(u.encode(codec, "replace") != w for u, w in zip(units, written))
            wrong = [sum(c.decode(codec, "replace") != t for c, t in codes.items()) for codes in (double, single)]
            print(f"| {page} | {codec} | {wrong_out} | {wrong[0]} of {len(double)} | {wrong[1]} of {len(single)} |")


if __name__ == "__main__":
    print(f"== Python {sys.version.split()[0]}, korvan {korvan.__version__}")
    if "--exactness" not in sys.argv:
        speed()
    exactness()

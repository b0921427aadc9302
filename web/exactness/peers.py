"""glibc's iconv, ICU's converters and Mono's Encoding.GetEncoding beside Windows, korvan's C
library giving Windows's values: on each code page the peer has, every BMP code unit from U+0001
that is not a surrogate encoded alone, every mapped sequence decoded (each byte alone and, on the
double-byte code pages, each lead and trail pair that the library's strict decode passes), and the
lone lead byte 0x81. Prints a Markdown section per peer for web/exactness/run. Run by
web/exactness/peers, which builds the library and the peers' programs:

  python3 peers.py LIBRARY PEER-PROGRAM MONO-PROGRAM [CODEPAGE...]
"""
import base64
import ctypes
import subprocess
import sys
import textwrap

library, peer_program, mono_program = sys.argv[1:4]
korvan = ctypes.CDLL(library)
korvan.korvan_free.argtypes = [ctypes.c_void_p]
for name in ("korvan_entext", "korvan_detext"):
    getattr(korvan, name).argtypes = [ctypes.c_uint, ctypes.c_char_p, ctypes.c_size_t,
                                      ctypes.POINTER(ctypes.c_void_p), ctypes.POINTER(ctypes.c_size_t)]
korvan.korvan_detext_strict.argtypes = korvan.korvan_detext.argtypes + [ctypes.c_void_p]


def call(function, codepage, data, *extra):
    """The library's result as bytes, or None where it does not give one (status not OK)."""
    result, size = ctypes.c_void_p(), ctypes.c_size_t()
    if function(codepage, data, len(data), ctypes.byref(result), ctypes.byref(size), *extra) != 0:
        return None
    try:
        return ctypes.string_at(result, size.value)
    finally:
        korvan.korvan_free(result)


def windows_bytes(codepage, unit):
    return base64.b64decode(call(korvan.korvan_entext, codepage, chr(unit).encode()))


def windows_text(codepage, sequence, strict=True):
    text = call(korvan.korvan_detext_strict if strict else korvan.korvan_detext, codepage,
                base64.b64encode(sequence), *([None] if strict else []))
    return None if text is None else text.decode()


codepages = [int(c) for c in sys.argv[4:]]
if not codepages:
    listed = (ctypes.c_uint * 64)()
    codepages = list(listed[:korvan.korvan_codepages(listed, 64)])
UNITS = [u for u in range(1, 0x10000) if not 0xD800 <= u <= 0xDFFF]


def windows(codepage):
    """The code page as Windows has it: each unit's bytes, the mapped sequences and their text."""
    # A double-byte code page reads one of these pairs as one character, a single-byte one as two.
    double = any(len(windows_text(codepage, p) or "") == 1 for p in (b"\x81\x40", b"\x81\x41", b"\xa1\x40"))
    sequences = [bytes([b]) for b in range(256)]
    if double:
        sequences += [bytes([lead, trail]) for lead in range(0x81, 0xFF) for trail in range(0x40, 0xFF)]
    mapped = [(s, t) for s in sequences if (t := windows_text(codepage, s)) is not None]
    return {"double": double, "units": [windows_bytes(codepage, u) for u in UNITS], "mapped": mapped,
            "lone": windows_text(codepage, b"\x81", strict=False)}


def ask(command, questions):
    """The peer program's name and version for this code page, and its answer to each question:
    bytes or text, None where it failed; None alone where it has no such code page."""
    lines = subprocess.run(command, input="".join(q + "\n" for q in questions), capture_output=True,
                           text=True, check=True).stdout.split("\n")
    if lines[0] == "!":
        return None
    return lines[0].split("\t"), lines[1:1 + len(questions)]


def points(text):
    return " ".join(f"U+{ord(c):04X}" for c in text) or "nothing"


def text_of(answer):
    return None if answer == "!" else "".join(chr(int(answer[i:i + 4], 16)) for i in range(1, len(answer), 4))


def measure(peer, command, codepage, page):
    questions = [f"e {u:04X}" for u in UNITS] + [f"d {s.hex().upper()}" for s, _ in page["mapped"]] + ["d 81"]
    answered = ask(command, questions)
    if answered is None:
        return None
    (name, version, *substitution), answers = answered
    # The bytes the peer writes for a unit it has no character for, where it says.
    substitution = bytes.fromhex(substitution[0]) if substitution else None
    encoded = {"wrong": 0, "errors": 0, "neither": 0}
    encode_examples = []
    for unit, windows_has, answer in zip(UNITS, page["units"], answers):
        got = None if answer == "!" else bytes.fromhex(answer[1:])
        if got == windows_has:
            continue
        if windows_has == b"?" and (got is None or got == substitution):
            # Windows has no character for the unit either (its "?" stands for any such unit).
            encoded["neither"] += 1
            continue
        encoded["errors" if got is None else "wrong"] += 1
        if len(encode_examples) < 3:
            encode_examples.append(f"U+{unit:04X}: Windows {windows_has.hex().upper() or 'nothing'}, "
                                   f"{peer} {'an error' if got is None else got.hex().upper() or 'nothing'}")
    decoded = {1: {"decoded": 0, "wrong": 0, "errors": 0}, 2: {"decoded": 0, "wrong": 0, "errors": 0}}
    wrong, errors = [], []
    for (sequence, windows_has), answer in zip(page["mapped"], answers[len(UNITS):]):
        got = text_of(answer)
        count = decoded[len(sequence)]
        count["decoded"] += 1
        if got == windows_has:
            continue
        error = got is None or ("\ufffd" in got and "\ufffd" not in windows_has)
        count["errors" if error else "wrong"] += 1
        (errors if error else wrong).append(
            f"{sequence.hex().upper()}: Windows {points(windows_has)}, {peer} {'an error' if got is None else points(got)}")
    lone = text_of(answers[-1])
    return {"name": name, "version": version, "encoded": encoded, "encode_examples": encode_examples,
            "singles": decoded[1], "pairs": decoded[2] if page["double"] else None,
            "decode_examples": (wrong + errors)[:3],
            "lone": (points(page["lone"]), "an error" if lone is None else points(lone))}


PEERS = [
    ("glibc iconv", "glibc", lambda cp: [peer_program, "iconv", f"CP{cp}"],
     "`iconv_open(\"CP<code page>\", \"UTF-8\")` and back to UTF-16LE, the state reset and flushed for each "
     "code or sequence; iconv fails where it cannot convert, so its differences are errors or other bytes."),
    ("ICU's converters", "ICU", lambda cp: [peer_program, "icu", f"windows-{cp}"],
     "`ucnv_open(\"windows-<code page>\")` with its default callbacks, which write the converter's "
     "substitution (a byte such as 1A, or U+FFFD and U+001A) rather than fail."),
    ("Mono's Encoding.GetEncoding", "Mono", lambda cp: ["mono", mono_program, str(cp)],
     "`Encoding.GetEncoding(<code page>)` with its default fallbacks, which write `?` and never fail."),
]

n = "{:,}".format


def cell(c):
    return "-" if c is None else f"{n(c['wrong'])} wrong, {n(c['errors'])} errors of {n(c['decoded'])}"


pages = {cp: windows(cp) for cp in codepages}
print(textwrap.fill(f"Code units are the {n(len(UNITS))} of the BMP from U+0001 that are not surrogates. An "
                    "error is a failure where Windows writes the unit's bytes; where Windows writes `?` for a "
                    "unit it has no character for, the peer's failure or its own substitution is counted apart, "
                    "as a unit that neither holds. A code page the peer does not have is left out.", 100) + "\n")
for title, peer, command, how in PEERS:
    rows = [(cp, measure(peer, command(cp), cp, pages[cp])) for cp in codepages]
    versions = sorted({r["version"] for _, r in rows if r})
    print(f"### {title}\n")
    print(textwrap.fill(f"{', '.join(versions) or 'Not installed'}: {how}", 100) + "\n")
    print("| code page | peer | code units encoded | single bytes | double-byte pairs "
          "| 0x81 alone: Windows, peer | first differences, encoded | first differences, decoded |")
    print("| --- | --- | --- | --- | --- | --- | --- | --- |")
    for cp, r in rows:
        if r is None:
            continue
        e = r["encoded"]
        neither = f" ({n(e['neither'])} more that neither holds)" if e["neither"] else ""
        units = f"{n(e['wrong'])} wrong, {n(e['errors'])} errors of {n(len(UNITS))}{neither}"
        print(f"| {cp} | `{r['name']}` | {units} | {cell(r['singles'])} | {cell(r['pairs'])} "
              f"| {r['lone'][0]}, {r['lone'][1]} | {'; '.join(r['encode_examples']) or 'none'} "
              f"| {'; '.join(r['decode_examples']) or 'none'} |")
    print()

#!/usr/bin/env python3
"""The speed goals, each a ratio measured side by side in one run of bench/run, and the figures the
docs show, written into them from the same run.

Usage: goals.py --bench BENCH.json --clock GHZ --core N [--tool TOOL.out] [--base64 BASE64.out]
                [--mode quick|full] [--docs]
       goals.py --self-check

BENCH.json is korvan-bench's --benchmark_out (JSON) of a run pinned to core N with repetitions;
each side's median CPU time counts, as in korvan-bench's own table. GHZ is bench/Clock.cpp's
frequency of that core, which turns times into cycles. TOOL.out is what bench/tool-scaling.py
printed, BASE64.out what bench/run's Base64 step printed (the lines read: TOOL_RATIO and
BASE64_LINE below). The benchmarks read by name: "GetPassMany [utf8 ]VERSION 8-32" (goal 1,
VERSION's level giving the target), ONE_CALL (goal 2) and CONVERSIONS (goal 5), each NAME as
"NAME | ours" and "NAME | peer". With --docs the tables go into the generated sections of
docs/performance.md, docs/base64.md and docs/getpass-batch.md, between their markers
(`<!-- bench/run writes from here: NAME -->` and `<!-- bench/run writes up to here: NAME -->`);
nothing else in a document changes. --self-check tries the reading, the goals and the sections
on made-up figures and exits non-zero on a fault.
"""
import argparse
import datetime
import json
import os
import re
import statistics
import sys
import tempfile
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent

# What one iteration of a korvan-bench benchmark holds, where the goal counts per text: the batch
# benchmarks digest bench/Bench.cpp's kCount texts an iteration.
BATCH_TEXTS = 4096
TOOL_LINES = 10_000_000
BATCH = re.compile(r"^GetPassMany (?P<version>.+) 8-32$")
# The batch's targets by the version's level (goal 1); a level not named here has none.
BATCH_TARGETS = (("avx512", 12.0), ("avx2", 7.0))
ONE_CALL = ("GetPass UTF-16 8-32 chars", "GetPass UTF-8 8-32 chars")
CONVERSIONS = ("TextToAnsiBytes 936 1 MiB", "AnsiBytesToText 936 1 MiB")
BASE64 = (("encode", "EncodeBytes 1 MiB"), ("decode", "DecodeBytes 1 MiB"))
# The lines of bench/tool-scaling.py's report that the goal reads.
TOOL_RATIO = re.compile(r"all cores beside one core: (?P<ratio>[0-9.]+)x")
TOOL_SIDE = re.compile(r"^\s*(?P<side>one core|\d+ cores): (?P<seconds>[0-9.]+) s")
TOOL_HEAD = re.compile(r"(?P<cpus>\d+) processors for the tool")
# The lines of bench/run's Base64 step that goal 4 reads, one a way: "EncodeBytes 1 MiB[, how]: korvan
# A GB/s[ (...)], Node Buffer B GB/s[ (...)], ratio R ...", A and B the figures the ratio R compares.
BASE64_LINE = re.compile(r"^(?P<name>EncodeBytes|DecodeBytes) 1 MiB(?P<how>[^:]*): korvan (?P<ours>[0-9.]+) GB/s.*?"
                         r"Node Buffer (?P<node>[0-9.]+) GB/s.*?ratio (?P<ratio>[0-9.]+)")


class Fault(Exception):
    pass


# ---- reading --------------------------------------------------------------------------------

UNITS = {"ns": 1.0, "us": 1e3, "ms": 1e6, "s": 1e9}


def medians(bench):
    """{benchmark name: {"ns": median CPU ns an iteration, "bytes": bytes a second or None, "reps": n}}.
    The library's median aggregate where the run had repetitions, else the median of the runs."""
    runs, aggregates = {}, {}
    for b in bench.get("benchmarks", []):
        if b.get("error_occurred"):
            continue
        name = b.get("run_name", b["name"])
        entry = {"ns": b["cpu_time"] * UNITS[b.get("time_unit", "ns")], "bytes": b.get("bytes_per_second")}
        if b.get("run_type") == "aggregate":
            if b.get("aggregate_name") == "median":
                aggregates[name] = dict(entry, reps=int(b.get("repetitions", 0)))
        else:
            runs.setdefault(name, []).append(entry)
    out = {}
    for name, entries in runs.items():
        ns = statistics.median(e["ns"] for e in entries)
        rates = [e["bytes"] for e in entries if e["bytes"]]
        out[name] = {"ns": ns, "bytes": statistics.median(rates) if rates else None, "reps": len(entries)}
    out.update(aggregates)
    return out


# The order of the tables: korvan-bench's interleaved runs come out in a random order.
GROUPS = ("Md5Hex", "GetPass ", "GetPassMany", "EncodeBytes", "DecodeBytes", "TextToAnsiBytes", "AnsiBytesToText",
          "EnText", "DeText")
LEVELS = ("avx512vbmi", "avx512", "avx2", "ssse3", "sse2", "single", "plain")


SIZE = re.compile(r"(\d+) (B|KiB|MiB)\b")


def order(name):
    group = max((i for i, g in enumerate(GROUPS) if name.startswith(g)), default=len(GROUPS))
    words = name.split()
    level = next((LEVELS.index(w) for w in words if w in LEVELS), len(LEVELS))
    size = SIZE.search(name)
    size = int(size[1]) << {"B": 0, "KiB": 10, "MiB": 20}[size[2]] if size else 0
    return (group, any(w.lower() in ("utf8", "utf-8") for w in words), level, size, name)


def pairs(times):
    """{operation: (ours, peer)} for every operation with both sides measured, in the tables' order."""
    out = {}
    for name in sorted((n[:-7] for n in times if n.endswith(" | ours")), key=order):
        if name + " | peer" in times:
            out[name] = (times[name + " | ours"], times[name + " | peer"])
    return out


def tool_report(text):
    """The ratio, the one-core and all-core seconds and the processor count of tool-scaling.py's report."""
    ratio = TOOL_RATIO.search(text)
    if not ratio:
        raise Fault("bench/tool-scaling.py's report has no 'all cores beside one core: N.NNx' line")
    sides = {m["side"]: float(m["seconds"]) for m in map(TOOL_SIDE.match, text.split("\n")) if m}
    head = TOOL_HEAD.search(text)
    every = next((s for name, s in sides.items() if name != "one core"), None)
    return {"ratio": float(ratio["ratio"]), "one": sides.get("one core"), "every": every,
            "cpus": int(head["cpus"]) if head else None}


def base64_report(text):
    """{"encode"/"decode": {"ours", "node": bytes a second, "ratio", "how"}} of the Base64 step's lines."""
    out = {}
    for m in map(BASE64_LINE.match, text.split("\n")):
        if m:
            out["encode" if m["name"] == "EncodeBytes" else "decode"] = {
                "ours": float(m["ours"]) * 1e9, "node": float(m["node"]) * 1e9, "ratio": float(m["ratio"]),
                "how": m["how"].strip(", ")}
    return out


def processor():
    name, flags = "unknown processor", set()
    try:
        for line in open("/proc/cpuinfo"):
            if line.startswith("model name") and name == "unknown processor":
                name = line.split(":", 1)[1].strip()
            elif line.startswith("flags") and not flags:
                flags = set(line.split(":", 1)[1].split())
    except OSError:
        pass
    return name, flags


def has_level(level, flags):
    """Whether the processor reports the instructions of a version level (as simd/Simd.hpp reads them)."""
    if level.startswith("avx512"):
        need = {"avx512f", "avx512bw", "avx512vl"} | ({"avx512vbmi", "avx512_vbmi2"} if level == "avx512vbmi" else set())
        return need <= flags
    return level in flags or level in ("plain", "single", "sse2")


# ---- the goals ------------------------------------------------------------------------------

class Row:
    def __init__(self, goal, measure, ratio=None, target=None, cost="", note=""):
        self.goal, self.measure, self.ratio, self.target, self.cost, self.note = goal, measure, ratio, target, cost, note

    def verdict(self):
        if self.ratio is None:
            return self.note or "not measured"
        if self.target is None:
            return ""
        return "met" if self.ratio >= self.target else "SHORT"

    def cells(self):
        return [str(self.goal), self.measure, "-" if self.ratio is None else f"{self.ratio:.2f}",
                "-" if self.target is None else f">= {self.target:g}", self.verdict(), self.cost]


def batch_target(level):
    return next((t for prefix, t in BATCH_TARGETS if level.startswith(prefix)), None)


def goals(times, ghz, flags, tool=None, base64=None):
    hz = ghz * 1e9
    both = pairs(times)
    cycles = lambda ns: ns * ghz  # noqa: E731
    rows = []

    # 1: the batch, per version, per text; UTF-16 views unless the version names UTF-8.
    seen = set()
    for name in both:
        m = BATCH.match(name)
        if not m:
            continue
        words = m["version"].split()
        level = words[-1]
        utf8 = any(w.lower() in ("utf8", "utf-8") for w in words)
        seen.add((level, utf8))
        ours, peer = both[name]
        rows.append(Row(1, f"`{name}`, {BATCH_TEXTS} texts, {'UTF-8' if utf8 else 'UTF-16'}", peer["ns"] / ours["ns"],
                        batch_target(level),
                        f"{cycles(ours['ns']) / BATCH_TEXTS:.0f} cycles a text (peer {cycles(peer['ns']) / BATCH_TEXTS:.0f})"))
    for level in ("avx2", "avx512"):
        if not any(l.startswith(level) and (level != "avx2" or l == "avx2") and not u for l, u in seen):
            where = "absent on this build" if has_level(level, flags) else "absent on this processor"
            rows.append(Row(1, f"`GetPassMany {level} 8-32`", None, batch_target(level), "", where))

    # 2: one call, both entries.
    for name in ONE_CALL:
        if name in both:
            ours, peer = both[name]
            rows.append(Row(2, f"`{name}`", peer["ns"] / ours["ns"], 1.2,
                            f"{cycles(ours['ns']):.0f} cycles a call (peer {cycles(peer['ns']):.0f})"))
        else:
            rows.append(Row(2, f"`{name}`", None, 1.2, "", "not in this run"))

    # 3: the tool, every core it may use beside one.
    if tool:
        cost = ""
        if tool["one"] and tool["every"]:
            cost = (f"{tool['one']:.3f} s / {tool['every']:.3f} s; {tool['one'] * hz / TOOL_LINES:.0f} cycles a line "
                    f"on one core")
        rows.append(Row(3, f"`korvan -f FILE getpass`, 10,000,000 lines, {tool['cpus'] or 'all'} cores beside one",
                        tool["ratio"], 10.0, cost))
    else:
        rows.append(Row(3, "`korvan -f FILE getpass`, 10,000,000 lines", None, 10.0, "", "not in this run"))

    # 4: Base64 beside Node's Buffer, as the Base64 step measured it.
    for way, name in BASE64:
        side = (base64 or {}).get(way)
        if side:
            how = f", {side['how']}" if side.get("how") else ""
            rows.append(Row(4, f"`{name}` beside Node's `Buffer` ({way}{how})", side["ratio"], 1.5,
                            f"{side['ours'] / hz:.2f} bytes a cycle (Node {side['node'] / hz:.2f})"))
        else:
            rows.append(Row(4, f"`{name}` beside Node's `Buffer` ({way})", None, 1.5, "", "not in this run"))

    # 5: the 936 conversions beside glibc iconv, in UTF-16 bytes a cycle.
    for name in CONVERSIONS:
        if name in both:
            ours, peer = both[name]
            cost = ""
            if ours["bytes"] and peer["bytes"]:
                cost = f"{ours['bytes'] / hz:.2f} UTF-16 bytes a cycle (iconv {peer['bytes'] / hz:.2f})"
            rows.append(Row(5, f"`{name}`", peer["ns"] / ours["ns"], 8.0, cost))
        else:
            rows.append(Row(5, f"`{name}`", None, 8.0, "", "not in this run"))
    return rows


# ---- printing and the documents --------------------------------------------------------------

def console(rows):
    widths = [max(len(r.cells()[i].replace("`", "")) for r in rows) for i in range(5)]
    lines = []
    for r in rows:
        c = [x.replace("`", "") for x in r.cells()]
        lines.append("goal " + "  ".join(c[i].ljust(widths[i]) for i in range(5)) + ("  " + c[5] if c[5] else ""))
    return "\n".join(lines)


def table(header, rows):
    out = ["| " + " | ".join(header) + " |", "|" + "---|" * len(header)]
    out += ["| " + " | ".join(r) + " |" for r in rows]
    return "\n".join(out)


def heading(run):
    return (f"Written by `bench/run{' --goals' if run['mode'] == 'quick' else ''}` on {run['date']}, on "
            f"\"{run['processor']}\" (the model name the script read from /proc/cpuinfo; {run['cpus']} processors), "
            f"clock {run['ghz']:.2f} GHz by a chain of dependent adds on core {run['core']} (`bench/Clock.cpp`"
            + (f"; {run['clocks'][0]:.2f} before `korvan-bench`, {run['clocks'][1]:.2f} after" if run.get("clocks") else "")
            + ")" + (f", {run['steal']} % of the core's time stolen by the host meanwhile" if run.get("steal") is not None else "")
            + ", "
            f"load average {run['load_before']} before and {run['load_after']} after; `korvan-bench` pinned to core "
            f"{run['core']}, {run['reps']} interleaved repetitions, medians of CPU time"
            + (f"; the versions chosen (`korvan --version`): {run['versions']}" if run.get("versions") else "")
            + (f"; `KORVAN_SIMD={run['simd']}`" if run.get("simd") else "") + ".")


def goals_section(run, rows):
    return heading(run) + "\n\n" + table(["goal", "measure", "ours/peer", "target", "", "cost"], [r.cells() for r in rows])


def all_section(run, times, others=""):
    both = pairs(times)
    lines = []
    for name, (ours, peer) in both.items():
        rate = f"{ours['bytes'] / (run['ghz'] * 1e9):.2f}" if ours["bytes"] else "-"
        lines.append([f"`{name}`", f"{ours['ns'] / 1e3:,.2f}", f"{peer['ns'] / 1e3:,.2f}", f"{peer['ns'] / ours['ns']:.2f}",
                      f"{ours['ns'] * run['ghz']:,.0f}", rate])
    text = heading(run) + "\n\n" + table(["operation", "ours µs", "peer µs", "ours/peer", "ours cycles an iteration",
                                          "ours bytes a cycle"], lines)
    # The other steps' results as they printed them; no line of theirs begins with a prompt.
    kept = [l.rstrip() for l in others.split("\n") if l.strip() and not l.startswith(("$ ", "sqlite> ", "```"))]
    if kept:
        text += "\n\nThe other steps of the same run:\n\n```text\n" + "\n".join(kept) + "\n```"
    return text


def base64_section(run, times, base64):
    hz = run["ghz"] * 1e9
    lines = []
    for name, (ours, peer) in pairs(times).items():
        if name.startswith(("EncodeBytes", "DecodeBytes")):
            lines.append([f"`{name}`, beside OpenSSL's `EVP_{name[:6]}Block`", f"{ours['ns'] / 1e3:,.2f} µs",
                          f"{ours['bytes'] / hz:.2f}" if ours["bytes"] else "-", f"{peer['ns'] / ours['ns']:.2f}"])
    for way, name in BASE64:
        side = (base64 or {}).get(way)
        if side:
            how = f" ({side['how']})" if side.get("how") else ""
            lines.append([f"`{name}`, beside Node's `Buffer`{how}", f"{(1 << 20) / side['ours'] * 1e6:,.2f} µs "
                          f"(Node {(1 << 20) / side['node'] * 1e6:,.2f} µs)", f"{side['ours'] / hz:.2f}",
                          f"{side['ratio']:.2f}"])
    return heading(run) + "\n\n" + table(["measure", "ours", "bytes a cycle", "ours/peer"], lines)


def batch_section(run, times):
    lines = []
    for name, (ours, peer) in pairs(times).items():
        if BATCH.match(name):
            lines.append([f"`{name}`, {BATCH_TEXTS} texts", f"{ours['ns'] / BATCH_TEXTS:,.1f} ns",
                          f"{ours['ns'] * run['ghz'] / BATCH_TEXTS:,.0f}", f"{peer['ns'] * run['ghz'] / BATCH_TEXTS:,.0f}",
                          f"{peer['ns'] / ours['ns']:.2f}"])
        elif name in ONE_CALL:
            lines.append([f"`{name}`, one call", f"{ours['ns']:,.1f} ns", f"{ours['ns'] * run['ghz']:,.0f}",
                          f"{peer['ns'] * run['ghz']:,.0f}", f"{peer['ns'] / ours['ns']:.2f}"])
    return heading(run) + "\n\n" + table(["measure", "ours a text", "ours cycles a text", "OpenSSL chain cycles a text",
                                          "ours/peer"], lines)


def begin(name):
    return f"<!-- bench/run writes from here: {name} -->"


def end(name):
    return f"<!-- bench/run writes up to here: {name} -->"


def replace_section(text, name, body):
    """The document with its section NAME's text replaced; a document without both markers, in
    order, is refused, so that a removed marker never leaves figures that nothing updates."""
    start, stop = text.find(begin(name)), text.find(end(name))
    if start < 0 or stop < start:
        raise Fault(f"no section {name!r} (its markers, in order)")
    return text[:start + len(begin(name))] + "\n" + body.rstrip("\n") + "\n" + text[stop:]


def write_docs(root, run, rows, times, base64, others=""):
    sections = [("docs/performance.md", "goals", goals_section(run, rows)),
                ("docs/base64.md", "figures", base64_section(run, times, base64)),
                ("docs/getpass-batch.md", "figures", batch_section(run, times))]
    if run["mode"] == "full":
        sections.append(("docs/performance.md", "all", all_section(run, times, others)))
    for doc, name, body in sections:
        path = root / doc
        try:
            path.write_text(replace_section(path.read_text(encoding="utf-8"), name, body), encoding="utf-8")
        except Fault as fault:
            raise Fault(f"{doc}: {fault}")


# ---- the self-check -------------------------------------------------------------------------

def self_check():
    def entry(name, ns, bytes_=None, agg=True, aggregate="median"):
        e = {"name": name + (f"_{aggregate}" if agg else ""), "run_name": name, "run_type": "aggregate" if agg else "iteration",
             "cpu_time": ns / 1e3, "time_unit": "us", "repetitions": 5}
        if agg:
            e["aggregate_name"] = aggregate
        if bytes_:
            e["bytes_per_second"] = bytes_
        return e
    bench = {"benchmarks": [
        entry("GetPassMany avx2 8-32 | ours", 200_000), entry("GetPassMany avx2 8-32 | ours", 999_999, agg=False),
        entry("GetPassMany avx2 8-32 | peer", 1_600_000), entry("GetPassMany avx2 8-32 | ours", 400_000, aggregate="mean"),
        entry("GetPassMany avx2 8-32 | ours", 5_000, aggregate="stddev"),
        entry("GetPassMany utf8 avx2 8-32 | ours", 250_000), entry("GetPassMany utf8 avx2 8-32 | peer", 1_600_000),
        entry("GetPass UTF-16 8-32 chars | ours", 300), entry("GetPass UTF-16 8-32 chars | peer", 390),
        entry("TextToAnsiBytes 936 1 MiB | ours", 200_000, 5.0e9), entry("TextToAnsiBytes 936 1 MiB | peer", 2_000_000, 5.0e8),
        entry("AnsiBytesToText 936 1 MiB | ours", 300_000, 3.5e9),
        # a run without repetitions: the median of the runs
        entry("Md5Hex 64 B | ours", 100, agg=False), entry("Md5Hex 64 B | ours", 300, agg=False),
        entry("Md5Hex 64 B | ours", 200, agg=False), entry("Md5Hex 64 B | peer", 100, agg=False),
    ]}
    def expect(what, ok):
        if not ok:
            raise Fault(f"self-check: {what}")
    times = medians(bench)
    tool = tool_report("AMD X, 15 processors for the tool, load average 1 2 3, median of 3 alternating runs\n"
                       "  one core: 1.200 s (fastest 1.1 s), peak memory 10.0 MiB\n"
                       "  15 cores: 0.100 s (fastest 0.09 s), peak memory 12.0 MiB\n"
                       "getpass 10M lines, all cores beside one core: 12.00x (target >= 10): met\n")
    # The ratio is the step's own, of figures it prints rounded.
    base64 = base64_report("EncodeBytes 1 MiB: korvan 30.00 GB/s, Node Buffer 25.00 GB/s, ratio 1.21 (target >= 1.5): SHORT\n")
    expect("the Base64 step's line", base64 == {"encode": {"ours": 3e10, "node": 2.5e10, "ratio": 1.21, "how": ""}})
    later = base64_report("DecodeBytes 1 MiB, fastest call: korvan 40.00 GB/s (30.00), Node Buffer 20.00 GB/s (15.00), "
                          "ratio 2.00 (target >= 1.5): met\n")
    expect("the Base64 step's line with medians", later == {"decode": {"ours": 4e10, "node": 2e10, "ratio": 2.0,
                                                                      "how": "fastest call"}})
    rows = goals(times, 2.0, {"avx2"}, tool, base64)
    got = {r.measure.replace("`", ""): r for r in rows}

    expect("the aggregate median, not the runs", times["GetPassMany avx2 8-32 | ours"]["ns"] == 200_000)
    expect("the median of runs without repetitions", times["Md5Hex 64 B | ours"]["ns"] == 200)
    b = got["GetPassMany avx2 8-32, 4096 texts, UTF-16"]
    expect("the batch's ratio and target", abs(b.ratio - 8.0) < 1e-9 and b.target == 7.0 and b.verdict() == "met")
    expect("the batch's cycles a text", "98 cycles a text (peer 781)" in b.cost)
    u = got["GetPassMany utf8 avx2 8-32, 4096 texts, UTF-8"]
    expect("the UTF-8 batch", abs(u.ratio - 6.4) < 1e-9 and u.verdict() == "SHORT")
    expect("an AVX-512 batch missing on a processor without it",
           got["GetPassMany avx512 8-32"].verdict() == "absent on this processor")
    expect("an AVX-512 batch missing on a processor with it",
           any(r.verdict() == "absent on this build" for r in goals(times, 2.0, {"avx512f", "avx512bw", "avx512vl"})))
    one = got["GetPass UTF-16 8-32 chars"]
    expect("one call", abs(one.ratio - 1.3) < 1e-9 and one.verdict() == "met" and one.cost.startswith("600 cycles"))
    expect("an entry not measured", got["GetPass UTF-8 8-32 chars"].verdict() == "not in this run")
    t = next(r for r in rows if r.goal == 3)
    expect("the tool's report", t.ratio == 12.0 and t.verdict() == "met" and "240 cycles a line" in t.cost
           and "15 cores" in t.measure)
    e = got["EncodeBytes 1 MiB beside Node's Buffer (encode)"]
    expect("Base64 beside Node", abs(e.ratio - 1.21) < 1e-9 and e.verdict() == "SHORT" and e.cost.startswith("15.00 bytes"))
    expect("Base64 not measured", got["DecodeBytes 1 MiB beside Node's Buffer (decode)"].verdict() == "not in this run")
    c = got["TextToAnsiBytes 936 1 MiB"]
    expect("936", abs(c.ratio - 10) < 1e-9 and c.cost == "2.50 UTF-16 bytes a cycle (iconv 0.25)")
    expect("936 without its peer", got["AnsiBytesToText 936 1 MiB"].verdict() == "not in this run")
    def refused(what, thunk):
        try:
            thunk()
        except Fault:
            return
        raise Fault(f"self-check: {what} not refused")
    refused("a tool report without its ratio", lambda: tool_report("no ratio here"))
    doc = f"prose\n{begin('goals')}\nold figures\n{end('goals')}\nmore prose\n"
    new = replace_section(doc, "goals", "new figures")
    expect("a section replaced, the prose kept", new == f"prose\n{begin('goals')}\nnew figures\n{end('goals')}\nmore prose\n")
    expect("a section written twice is written once", replace_section(new, "goals", "new figures") == new)
    for broken in ("prose\n", f"{end('goals')}\n{begin('goals')}\n", f"{begin('goals')}\n"):
        refused(f"a document without its markers in order ({broken!r})", lambda: replace_section(broken, "goals", "x"))
    run = {"mode": "quick", "date": "today", "processor": "P", "cpus": 15, "ghz": 2.0, "core": 11,
           "load_before": "1", "load_after": "2", "reps": 5, "versions": "getpass-many avx2", "simd": "",
           "clocks": [1.9, 2.1], "steal": 3}
    with tempfile.TemporaryDirectory() as top:
        for doc in ("performance.md", "base64.md", "getpass-batch.md"):
            os.makedirs(f"{top}/docs", exist_ok=True)
            Path(top, "docs", doc).write_text(f"a\n{begin('goals')}\n{end('goals')}\n{begin('figures')}\n{end('figures')}\n")
        write_docs(Path(top), run, rows, times, base64)
        perf = Path(top, "docs", "performance.md").read_text()
        expect("the goals section names the processor read and the clock",
               '"P" (the model name' in perf and "clock 2.00 GHz by a chain of dependent adds on core 11 (`bench/Clock.cpp`; 1.90 before `korvan-bench`, 2.10 after), 3 % of" in perf and "| 1 | `GetPassMany avx2 8-32`" in perf
               and "(`korvan --version`): getpass-many avx2." in perf)
        batch = Path(top, "docs", "getpass-batch.md").read_text()
        expect("the batch figures", "| `GetPassMany avx2 8-32`, 4096 texts | 48.8 ns | 98 | 781 | 8.00 |" in batch)
    print("goals.py self-check: passed")


# ---- main -----------------------------------------------------------------------------------

def main():
    p = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    p.add_argument("--self-check", action="store_true")
    p.add_argument("--bench")
    p.add_argument("--clock", type=float)
    p.add_argument("--core", type=int)
    p.add_argument("--clocks", help="the clock before and after korvan-bench, of which GHZ is the mean")
    p.add_argument("--steal", type=int, help="the share of the core's time the host took meanwhile, in %%")
    p.add_argument("--tool")
    p.add_argument("--base64")
    p.add_argument("--mode", choices=("quick", "full"), default="quick")
    p.add_argument("--load-before", default="")
    p.add_argument("--others", help="the results the full run's other steps printed")
    p.add_argument("--versions", default="", help="the versions the library chose, as `korvan --version` lists them")
    p.add_argument("--docs", action="store_true")
    a = p.parse_args()
    try:
        if a.self_check:
            self_check()
            return
        if not (a.bench and a.clock and a.core is not None):
            p.error("--bench, --clock and --core are needed")
        bench = json.load(open(a.bench))
        times = medians(bench)
        tool = tool_report(open(a.tool).read()) if a.tool and os.path.exists(a.tool) else None
        base64 = base64_report(open(a.base64).read()) if a.base64 and os.path.exists(a.base64) else None
        name, flags = processor()
        rows = goals(times, a.clock, flags, tool, base64)
        reps = max((t["reps"] for t in times.values()), default=0)
        run = {"mode": a.mode, "date": datetime.datetime.now(datetime.timezone.utc).strftime("%a %b %d %H:%M UTC %Y"),
               "processor": name, "cpus": os.cpu_count(), "ghz": a.clock, "core": a.core, "reps": reps,
               "load_before": a.load_before or "?", "versions": a.versions, "simd": os.environ.get("KORVAN_SIMD", ""),
               "clocks": [float(x) for x in a.clocks.split()] if a.clocks else None, "steal": a.steal, "load_after": " ".join(open("/proc/loadavg").read().split()[:3])}
        print(f"== goals: {name}, clock {a.clock:.2f} GHz (core {a.core}), load average {run['load_before']} before, "
              f"{run['load_after']} now")
        print(console(rows))
        if a.docs:
            others = open(a.others).read() if a.others and os.path.exists(a.others) else ""
            write_docs(ROOT, run, rows, times, base64, others)
            print("(written into docs/performance.md, docs/base64.md and docs/getpass-batch.md)")
    except Fault as fault:
        sys.exit(f"goals.py: {fault}")


if __name__ == "__main__":
    main()

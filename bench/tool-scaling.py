#!/usr/bin/env python3
"""The korvan tool on one core and on every core: `korvan -f FILE getpass` on 10,000,000 lines.

Usage: tool-scaling.py TOOL DATA-FOLDER [RUNS]

Writes the lines (6 to 16 ASCII characters, the same as bench/run's million) once, then runs the
tool pinned to one processor (taskset -c, the first the process may use) and on all the processors
it may use, in alternating runs after one warm-up each, its output to /dev/null. Prints the
processor, the medians of the wall times, their ratio beside the target, and each run's peak memory.
"""
import os
import random
import statistics
import subprocess
import sys
import time

LINES = 10_000_000
TARGET = 10


def processor():
    with open("/proc/cpuinfo") as f:
        for line in f:
            if line.startswith("model name"):
                return line.split(":", 1)[1].strip()
    return "unknown processor"


def lines_file(folder):
    path = os.path.join(folder, "lines-10m.txt")
    if not os.path.exists(path):
        r = random.Random(1)
        chars = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789!#%&*+-._@"
        with open(path + ".part", "w") as f:
            for _ in range(LINES // 100_000):
                f.write("".join("".join(r.choice(chars) for _ in range(r.randint(6, 16))) + "\n"
                                for _ in range(100_000)))
        os.replace(path + ".part", path)
    return path


def run(command):
    """Wall seconds and peak resident KiB of one run. The peak is /usr/bin/time's: a child of this
    process would count this process's memory from before it started the tool."""
    with open(os.devnull, "wb") as null:
        start = time.perf_counter()
        done = subprocess.run(["/usr/bin/time", "-f", "%M"] + command, stdout=null, stderr=subprocess.PIPE)
        seconds = time.perf_counter() - start
    if done.returncode != 0:
        sys.exit(f"{' '.join(command)} failed: {done.stderr.decode()}")
    return seconds, int(done.stderr.split()[-1])


def main():
    tool, folder = sys.argv[1], sys.argv[2]
    runs = int(sys.argv[3]) if len(sys.argv) > 3 else 7
    path = lines_file(folder)
    cpus = sorted(os.sched_getaffinity(0))
    commands = {
        "one core": ["taskset", "-c", str(cpus[0]), tool, "-f", path, "getpass"],
        f"{len(cpus)} cores": [tool, "-f", path, "getpass"],
    }
    times = {name: [] for name in commands}
    peaks = {name: [] for name in commands}
    for name, command in commands.items():
        run(command)  # warm-up: the file in the page cache, the tool's pages loaded
    for _ in range(runs):
        for name, command in commands.items():
            seconds, kib = run(command)
            times[name].append(seconds)
            peaks[name].append(kib)
    load = open("/proc/loadavg").read().split()[:3]
    print(f"{processor()}, {len(cpus)} processors for the tool, load average {' '.join(load)}, "
          f"median of {runs} alternating runs")
    one, every = (statistics.median(times[n]) for n in commands)
    for name in commands:
        print(f"  {name}: {statistics.median(times[name]):.3f} s (fastest {min(times[name]):.3f} s), "
              f"peak memory {max(peaks[name]) / 1024:.1f} MiB")
    ratio = one / every
    print(f"getpass 10M lines, all cores beside one core: {ratio:.2f}x (target >= {TARGET}): "
          + ("met" if ratio >= TARGET else "SHORT"))


if __name__ == "__main__":
    main()

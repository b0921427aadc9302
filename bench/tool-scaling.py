#!/usr/bin/env python3
"""The korvan tool on one core and on every core: `korvan -f FILE getpass` on 10,000,000 lines.

Usage: tool-scaling.py TOOL DATA-FOLDER [RUNS]

Writes the lines (6 to 16 ASCII characters, the same as bench/run's million) once, then runs the
tool pinned to one processor (taskset -c, the first the process may use) and on all the processors
it may use, in alternating runs after one warm-up each, its output to /dev/null. Prints the
processor, the medians of the wall times, their ratio beside the target, and each run's peak memory.
Run alone it takes the whole machine; `taskset -c LIST tool-scaling.py ...` measures on LIST only
(on a machine others share, the processors they leave free).

Beside the wall times it prints the processor time of each form (user and system, the tool's
threads together) and what it comes to: the processors kept busy, and the work a record costs on
every processor against one. Where the ratio falls short these tell the threads' waiting (few
busy) from the processors' own slowing down when all of them run (more work a record, as on a
shared virtual machine, where the other processors' load takes from each).
"""
import os
import random
import statistics
import subprocess
import sys
import time

LINES = 10_000_000
# Issue 27's goal: 10x on the 15 processors of the machine it was set on, two thirds of the
# processors the tool is given.
TARGET_SHARE = 2 / 3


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
    """Wall seconds, processor seconds and peak resident KiB of one run. The peak is /usr/bin/time's:
    a child of this process would count this process's memory from before it started the tool."""
    with open(os.devnull, "wb") as null:
        start = time.perf_counter()
        done = subprocess.run(["/usr/bin/time", "-f", "%M %U %S"] + command, stdout=null, stderr=subprocess.PIPE)
        seconds = time.perf_counter() - start
    if done.returncode != 0:
        sys.exit(f"{' '.join(command)} failed: {done.stderr.decode()}")
    kib, user, system = done.stderr.split()[-3:]
    return seconds, float(user) + float(system), int(kib)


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
    cpu = {name: [] for name in commands}
    peaks = {name: [] for name in commands}
    for name, command in commands.items():
        run(command)  # warm-up: the file in the page cache, the tool's pages loaded
    for _ in range(runs):
        for name, command in commands.items():
            seconds, busy, kib = run(command)
            times[name].append(seconds)
            cpu[name].append(busy)
            peaks[name].append(kib)
    load = open("/proc/loadavg").read().split()[:3]
    print(f"{processor()}, {len(cpus)} processors for the tool, load average {' '.join(load)}, "
          f"median of {runs} alternating runs")
    one, every = (statistics.median(times[n]) for n in commands)
    for name in commands:
        print(f"  {name}: {statistics.median(times[name]):.3f} s (fastest {min(times[name]):.3f} s), "
              f"processor time {statistics.median(cpu[name]):.3f} s, "
              f"{statistics.median(cpu[name]) / statistics.median(times[name]):.1f} processors busy, "
              f"peak memory {max(peaks[name]) / 1024:.1f} MiB")
    one_cpu, every_cpu = (statistics.median(cpu[n]) for n in commands)
    print(f"  work a record on {len(cpus)} cores against one core: {every_cpu / one_cpu:.2f}x")
    ratio = one / every
    target = round(TARGET_SHARE * len(cpus), 1)
    print(f"getpass 10M lines, all cores beside one core: {ratio:.2f}x (target >= {target:g}): "
          + ("met" if ratio >= target else "SHORT"))


if __name__ == "__main__":
    main()

"""Day one tried as a migrating team would: a Django site (SQLite) of USERS accounts, most still
holding imported GetPass values, some wrapped already, some upgraded by a login; the time of a
wrong password for each kind of account, one run of manage.py korvan_wrap_passwords, then no
korvan_getpass$ value left, right passwords logging in and wrong ones not, and the times again.
At Django's own PBKDF2 iteration count, so that the times are a site's.

    /usr/bin/python3 bindings/python/bench/day_one.py [USERS [WORKERS]]   # 100000 and 4 by default

It hashes USERS values with PBKDF2 (100,000 took 2 processor-hours here): run it where that is
welcome, not in the tests, which try the same steps on a few dozen accounts.
"""
import os
import random
import statistics
import subprocess
import sys
import tempfile
import time
from concurrent.futures import ProcessPoolExecutor
from pathlib import Path

USERS = int(sys.argv[1]) if len(sys.argv) > 1 else 100_000
WORKERS = int(sys.argv[2]) if len(sys.argv) > 2 else 4
# The accounts wrapped by an earlier run and those upgraded by a login, of every 100.
WRAPPED, UPGRADED = 2, 2
LOGINS = 200
SAMPLE = min(300, USERS // 2)

folder = tempfile.TemporaryDirectory(prefix="korvan-day-one-")
# The tests' site, on a database of its own.
sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "tests"))
os.environ["KORVAN_TEST_DATABASE"] = str(Path(folder.name, "site.sqlite3"))
os.environ["DJANGO_SETTINGS_MODULE"] = "korvan_site"

import django  # noqa: E402

django.setup()

from django.contrib.auth import authenticate  # noqa: E402
from django.contrib.auth.hashers import get_hasher, make_password  # noqa: E402
from django.contrib.auth.models import User  # noqa: E402
from django.core.management import call_command  # noqa: E402
from django.test import Client  # noqa: E402

import korvan  # noqa: E402
from korvan.django import PREFIX, legacy_password  # noqa: E402


def password(i: int) -> str:
    return f"pass{i}\u5bc6\u7801" if i % 7 == 0 else f"pass{i}word"


def kind(i: int) -> str:
    return "wrapped" if i % 100 < WRAPPED else "upgraded" if i % 100 < WRAPPED + UPGRADED else "legacy"


def stored(i: int) -> str:
    if kind(i) == "upgraded":
        return make_password(password(i))
    hasher = get_hasher("pbkdf2_wrapped_korvan_getpass")
    return hasher.encode_getpass_hash(korvan.getpass(password(i)), hasher.salt())


def medians(names: dict[str, str]) -> dict[str, float]:
    """The median of LOGINS wrong-password logins through the test client for each account, taken
    in turn so that the machine's load falls on all alike, in ms."""
    client = Client()
    times = {k: [] for k in names}
    for _ in range(LOGINS):
        for k, name in names.items():
            start = time.perf_counter()
            assert not client.login(username=name, password="wrong")
            times[k].append(time.perf_counter() - start)
    return {k: round(statistics.median(t) * 1000, 1) for k, t in times.items()}


def main() -> None:
    print(f"{USERS} users, {WORKERS} workers; {os.cpu_count()} processors, "
          f"load average {os.getloadavg()[0]:.1f}", flush=True)
    call_command("migrate", verbosity=0)
    values = korvan.getpass_many([password(i) for i in range(USERS)])
    slow = [i for i in range(USERS) if kind(i) != "legacy"]
    with ProcessPoolExecutor(WORKERS) as pool:
        slow_values = dict(zip(slow, pool.map(stored, slow, chunksize=16)))
    # As imported: the field's form, and some by hand in lower case or padded.
    User.objects.bulk_create(
        [User(username=f"user{i}", password=slow_values.get(i) or
              (legacy_password(v) if i % 5 else PREFIX + (v.lower() if i % 2 else f" {v} ")))
         for i, v in enumerate(values)], batch_size=5000)
    counts = {k: sum(kind(i) == k for i in range(USERS)) for k in ("legacy", "wrapped", "upgraded")}
    print("accounts:", counts, flush=True)
    first = {k: f"user{next(i for i in range(USERS) if kind(i) == k)}" for k in counts}
    print("wrong password before, median ms:", medians(first), flush=True)

    # One run; should it fail (the machine's disk, say), said so and run again, as a team would.
    for attempt in range(3):
        start = time.perf_counter()
        command = subprocess.run([sys.executable, "-m", "django", "korvan_wrap_passwords", "--batch-size", "500",
                                  "--workers", str(WORKERS)], capture_output=True, text=True,
                                 env={**os.environ, "PYTHONPATH": os.pathsep.join(sys.path)})
        spent = time.perf_counter() - start
        print(f"korvan_wrap_passwords: exit status {command.returncode} in {spent:.0f} s "
              f"({spent / counts['legacy'] * 1000:.1f} ms a value); {command.stdout.splitlines()[-1]}", flush=True)
        if command.returncode == 0:
            break
        print("  failed:", command.stderr.strip().splitlines()[-1], flush=True)
    assert command.returncode == 0, command.stderr
    left = User.objects.filter(password__startswith=PREFIX).count()
    print(f"korvan_getpass$ values left: {left}", flush=True)
    assert left == 0

    rng = random.Random(22)
    sample = rng.sample(range(USERS), 2 * SAMPLE)
    right = sum(authenticate(username=f"user{i}", password=password(i)) is not None for i in sample[:SAMPLE])
    wrong = sum(authenticate(username=f"user{i}", password=password(i) + "x") is not None for i in sample[SAMPLE:])
    print(f"right passwords logged in: {right} of {SAMPLE}; wrong ones: {wrong} of {SAMPLE}", flush=True)
    assert right == SAMPLE and wrong == 0
    upgraded_now = next(f"user{i}" for i in sample[:SAMPLE] if kind(i) == "legacy")
    assert User.objects.get(username=upgraded_now).password.startswith("pbkdf2_sha256$")
    after = {"wrapped by the command": first["legacy"], "wrapped before": first["wrapped"],
             "upgraded": first["upgraded"], "upgraded after the command": upgraded_now}
    print("wrong password after, median ms:", medians(after), flush=True)


if __name__ == "__main__":
    main()

"""The cost of wrapping one stored GetPass value with each of korvan.django's wrapped hashers, at
Django's own parameters, and what that makes 1,000,000 values on this machine: the median of REPS
values (default 20), and the rate of one thread a processor (both hashes run without the GIL).

    /usr/bin/python3 bindings/python/bench/wrap_costs.py [REPS]
"""
import os
import statistics
import sys
import time
from concurrent.futures import ThreadPoolExecutor

from django.conf import settings

settings.configure()

from korvan.django import Argon2WrappedGetPassHasher, PBKDF2WrappedGetPassHasher  # noqa: E402

VALUE = "474D81672214616C54497CB60DFF1F76"


def main():
    reps = int(sys.argv[1]) if len(sys.argv) > 1 else 20
    processors = len(os.sched_getaffinity(0))
    print(f"{reps} values each; {processors} processors; load average {os.getloadavg()[0]:.1f}")
    for hasher in (PBKDF2WrappedGetPassHasher(), Argon2WrappedGetPassHasher()):
        times = []
        for _ in range(reps):
            start = time.perf_counter()
            hasher.encode_getpass_hash(VALUE, hasher.salt())
            times.append(time.perf_counter() - start)
        start = time.perf_counter()
        with ThreadPoolExecutor(processors) as pool:
            list(pool.map(lambda _: hasher.encode_getpass_hash(VALUE, hasher.salt()), range(reps * processors)))
        rate = reps * processors / (time.perf_counter() - start)
        print(f"{hasher.algorithm}: {statistics.median(times) * 1000:.1f} ms a value on one thread; "
              f"{rate:.1f} values/s on {processors} threads: 1,000,000 values in {1e6 / rate / 3600:.1f} h "
              f"here, {1e6 * statistics.median(times) / 3600:.0f} processor-hours", flush=True)


if __name__ == "__main__":
    main()

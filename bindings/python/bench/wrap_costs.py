"""What wrapping the stored GetPass values costs, in every form korvan documents: PBKDF2 and Argon2
through korvan.django (Django 3.2's own parameters), bcrypt through PostgreSQL's pgcrypto at the
cost of README.md's wrap statement, and scrypt as the Node.js package's wrapGetPass uses it. Each
value alone on one thread (the median of SAMPLE), with the processor time it took (Argon2's lanes
run on threads of their own); then manage.py korvan_wrap_passwords on a throwaway SQLite site,
timed over --workers processes and over a Dask LocalCluster of as many worker processes. The
times for 1,000,000 values are computed from these: the processor time a value, over the
machine's processors or at the measured command's rate.

    /usr/bin/python3 bindings/python/bench/wrap_costs.py [--sample N] [--workers N] [--write README.md]

bench/wrap-costs runs it with a PostgreSQL server of its own for the bcrypt figures (without
one, PGHOST and the like naming a server with pgcrypto, they are left out) and writes README.md.
--tiny runs every step on a few values, for the tests: its figures mean nothing.
"""
import argparse
import json
import os
import platform
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parents[3]
TESTS = ROOT / "bindings/python/tests"
VALUE = "474D81672214616C54497CB60DFF1F76"
BEGIN, END = "<!-- bindings/python/bench/wrap_costs.py -->\n", "<!-- /bindings/python/bench/wrap_costs.py -->"


def processor() -> str:
    for line in Path("/proc/cpuinfo").read_text().splitlines():
        if line.startswith("model name"):
            return line.partition(":")[2].strip()
    return platform.processor() or "unknown"


def alone(wrap, sample: int) -> tuple[float, float]:
    """The median time of one value and the processor time a value, both in ms."""
    times = []
    cpu = time.process_time()
    for _ in range(sample):
        start = time.perf_counter()
        wrap()
        times.append(time.perf_counter() - start)
    return statistics.median(times) * 1000, (time.process_time() - cpu) / sample * 1000


def bcrypt_cost() -> int:
    # The cost of the statement README.md gives a site to run.
    block = re.search(r"```sql wrap\n(.*?)```", (ROOT / "README.md").read_text(), re.S).group(1)
    return int(re.search(r"gen_salt\('bf', (\d+)\)", block).group(1))


def pgcrypto(sample: int, cost: int) -> tuple[float, float] | None:
    """bcrypt of a value through pgcrypto's crypt(), timed inside the server; None without one."""
    if shutil.which("psql") is None:
        return None
    sql = f"""
CREATE EXTENSION IF NOT EXISTS pgcrypto;
CREATE FUNCTION pg_temp.bf_times(n int) RETURNS SETOF float8 LANGUAGE plpgsql AS $$
DECLARE t timestamptz; BEGIN
  FOR i IN 1..n LOOP
    t := clock_timestamp();
    PERFORM crypt('{VALUE}', gen_salt('bf', {cost}));
    RETURN NEXT 1000 * extract(epoch FROM clock_timestamp() - t);
  END LOOP;
END $$;
SELECT * FROM pg_temp.bf_times({sample});
"""
    run = subprocess.run(["psql", "-XAtq", "-v", "ON_ERROR_STOP=1", "-d", os.environ.get("PGDATABASE", "postgres")],
                         input=sql, capture_output=True, text=True)
    if run.returncode != 0:
        print(f"bcrypt left out: psql: {run.stderr.strip()}", file=sys.stderr)
        return None
    times = [float(t) for t in run.stdout.split()]
    # One backend, one thread: its processor time is its time.
    return statistics.median(times), statistics.mean(times)


NODE = r"""
const { create, DEFAULTS } = require(process.argv[1]);
// wrapGetPass computes no GetPass value: the value is given, as a migration gives it.
const { wrapGetPass } = create(null, (value) => value);
(async () => {
  const times = [];
  const cpu = process.cpuUsage();
  for (let i = 0; i < Number(process.argv[2]); ++i) {
    const start = process.hrtime.bigint();
    await wrapGetPass(process.argv[3]);
    times.push(Number(process.hrtime.bigint() - start) / 1e6);
  }
  const used = process.cpuUsage(cpu);
  times.sort((a, b) => a - b);
  console.log(JSON.stringify({ median: times[Math.floor(times.length / 2)],
    cpu: (used.user + used.system) / 1000 / times.length, params: DEFAULTS }));
})();
"""


def scrypt(sample: int) -> tuple[float, float, dict] | None:
    """wrapGetPass of bindings/node, at its default parameters; None without node."""
    if shutil.which("node") is None:
        return None
    run = subprocess.run(["node", "-e", NODE, str(ROOT / "bindings/node/lib/wrap.js"), str(sample), VALUE],
                         capture_output=True, text=True, check=True)
    figures = json.loads(run.stdout)
    return figures["median"], figures["cpu"], figures["params"]


def command_rate(values: int, hasher: str, *options: str) -> float:
    """Values a second of manage.py korvan_wrap_passwords over `values` legacy users, less the
    time of the same command with none to wrap (Python and Django starting, the workers too)."""
    import korvan
    from django.contrib.auth.models import User
    from korvan.django import legacy_password

    env = {**os.environ, "PYTHONPATH": os.pathsep.join(sys.path)}

    def run() -> float:
        start = time.perf_counter()
        subprocess.run([sys.executable, "-m", "django", "korvan_wrap_passwords", "--hasher", hasher, *options],
                       env=env, check=True, stdout=subprocess.DEVNULL)
        return time.perf_counter() - start

    User.objects.all().delete()
    empty = run()
    User.objects.bulk_create([User(username=f"u{i}", password=legacy_password(v))
                              for i, v in enumerate(korvan.getpass_many([f"pass{i}" for i in range(values)]))])
    spent = run()
    assert not User.objects.filter(password__startswith="korvan_getpass$").exists()
    return values / max(spent - empty, 1e-3)


def hours(seconds: float) -> str:
    h = seconds / 3600
    return f"{h:.0f} h" if h >= 10 else f"{h:.1f} h" if h >= 0.1 else f"{seconds / 60:.0f} min"


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--sample", type=int, default=20, help="values timed alone of each hash")
    parser.add_argument("--workers", type=int, default=min(4, len(os.sched_getaffinity(0))),
                        help="worker processes of the timed command runs (default: 4 or fewer)")
    parser.add_argument("--values", type=int, default=0, help="values of each command run (default: 40 a worker)")
    parser.add_argument("--write", type=Path, metavar="README", help="put the figures between its markers")
    parser.add_argument("--tiny", action="store_true", help="a few values of each step, for the tests")
    args = parser.parse_args()
    if args.tiny:
        args.sample, args.workers, args.values = 1, 2, 4
    values = args.values or 40 * args.workers
    cores = os.cpu_count()

    folder = Path(tempfile.mkdtemp(prefix="korvan-wrap-costs-"))
    # The tests' site, on a database of its own.
    sys.path.insert(0, str(TESTS))
    os.environ["KORVAN_TEST_DATABASE"] = str(folder / "site.sqlite3")
    os.environ["DJANGO_SETTINGS_MODULE"] = "korvan_site"
    import django

    django.setup()
    from django.contrib.auth.hashers import get_hasher
    from django.core.management import call_command

    call_command("migrate", verbosity=0)
    load = os.getloadavg()[0]

    rows = []  # (hash, parameters, ms alone, processor ms)
    for name in ("pbkdf2_wrapped_korvan_getpass", "argon2_wrapped_korvan_getpass"):
        hasher = get_hasher(name)
        ms, cpu = alone(lambda: hasher.encode_getpass_hash(VALUE, hasher.salt()), args.sample)
        parameters = (f"{hasher.iterations:,} iterations of SHA-256" if name.startswith("pbkdf2") else
                      f"time cost {hasher.time_cost}, {hasher.memory_cost // 1024} MiB, {hasher.parallelism} lanes")
        rows.append((f"{'PBKDF2' if name.startswith('pbkdf2') else 'Argon2id'} (korvan.django, `{name}`)",
                     parameters, ms, cpu))
    cost = bcrypt_cost()
    bcrypt = pgcrypto(args.sample, cost)
    if bcrypt is not None:
        rows.append(("bcrypt (pgcrypto's `crypt()`, PostgreSQL)", f"cost {cost}", *bcrypt))
    node = scrypt(args.sample)
    if node is not None:
        ms, cpu, p = node
        rows.append(("scrypt (bindings/node's `wrapGetPass`)",
                     f"N = 2^{p['ln']}, r = {p['r']}, p = {p['p']}, {128 * p['r'] * 2 ** p['ln'] // 2 ** 20} MiB",
                     ms, cpu))
    for row in rows:
        print(f"{row[0]}: {row[2]:.1f} ms alone, {row[3]:.1f} ms of processor time", flush=True)

    runs = []  # (form, rate)
    for hasher in ("pbkdf2", "argon2"):
        rate = command_rate(values, hasher, "--workers", str(args.workers), "--batch-size",
                            str(4 * args.workers))
        runs.append((f"`korvan_wrap_passwords --hasher {hasher} --workers {args.workers}`", rate))
        print(runs[-1], flush=True)
    from distributed import LocalCluster

    from distributed import Client

    with LocalCluster(n_workers=args.workers, threads_per_worker=1, processes=True, dashboard_address=None) as cluster:
        with Client(cluster) as client:
            # The workers import the hashers once, before the timing, as a cluster in use has.
            client.run(__import__, "korvan.django.management.commands.korvan_wrap_passwords")
        rate = command_rate(values, "pbkdf2", "--dask", cluster.scheduler_address, "--batch-size",
                            str(4 * args.workers))
    runs.append((f"`korvan_wrap_passwords --dask ADDRESS`, a LocalCluster of {args.workers} worker processes", rate))
    print(runs[-1], flush=True)
    shutil.rmtree(folder)

    when = time.strftime("%Y-%m-%d %H:%M UTC", time.gmtime())
    table = [
        f"Measured by `bindings/python/bench/wrap_costs.py` on {when}, on a shared {cores}-processor "
        f'"{processor()}" with other builds running (load average {load:.1f}), Python '
        f"{platform.python_version()}, Django {django.get_version()}; {args.sample} values of each alone, "
        f"{values} values a command run:",
        "",
        "| hash | parameters | a value alone | processor time a value | 1,000,000 values: processor-hours "
        f"| on all {cores} processors of this machine (computed) |",
        "|---|---|---|---|---|---|",
        *(f"| {h} | {p} | {ms:.0f} ms | {cpu:.0f} ms | {hours(cpu * 1000)} | {hours(cpu * 1000 / cores)} |"
          for h, p, ms, cpu in rows),
        "",
        f"| the command, timed on {args.workers} processors | values a second | 1,000,000 values at that rate "
        f"| at {cores / args.workers:g} times the processors (all {cores}, computed) |",
        "|---|---|---|---|",
        *(f"| {form} | {rate:.1f} | {hours(1e6 / rate)} | {hours(1e6 / rate * args.workers / cores)} |"
          for form, rate in runs),
    ]
    if bcrypt is None:
        table.append("\n(bcrypt left out: no PostgreSQL server was reachable; `bench/wrap-costs` starts one.)")
    if node is None:
        table.append("\n(scrypt left out: no `node` on PATH.)")
    text = "\n".join(table)
    print(text)
    if args.write:
        readme = args.write.read_text()
        start, end = readme.find(BEGIN), readme.find(END)
        if start < 0 or end < start:
            sys.exit(f"{args.write} has no {BEGIN.strip()} ... {END} markers")
        args.write.write_text(readme[:start + len(BEGIN)] + text + "\n" + readme[end:])
        print(f"written to {args.write}")


if __name__ == "__main__":
    main()

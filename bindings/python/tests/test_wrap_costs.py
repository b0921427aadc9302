"""bench/wrap_costs.py, which writes README.md's figures of wrapping, in its tiny mode: every step
runs and the figures land between the markers, the rest of the file as it was. Its timings are
not compared: they are the machine's."""
import re
import shutil
import subprocess
import sys
from pathlib import Path

HERE = Path(__file__).resolve().parent
SCRIPT = HERE.parent / "bench" / "wrap_costs.py"
README = HERE.parents[2] / "README.md"
BEGIN, END = "<!-- bindings/python/bench/wrap_costs.py -->\n", "<!-- /bindings/python/bench/wrap_costs.py -->"


def test_the_script_writes_the_figures(tmp_path):
    readme = tmp_path / "README.md"
    readme.write_text(README.read_text())
    run = subprocess.run([sys.executable, str(SCRIPT), "--tiny", "--write", str(readme)],
                         capture_output=True, text=True, timeout=240)
    assert run.returncode == 0, run.stderr
    before, after = README.read_text(), readme.read_text()
    head, _, rest = after.partition(BEGIN)
    figures, _, tail = rest.partition(END)
    assert head + BEGIN == before[:before.index(BEGIN) + len(BEGIN)]
    assert END + tail == before[before.index(END):]

    model = re.search(r"^model name\s*:\s*(.*)$", Path("/proc/cpuinfo").read_text(), re.M).group(1).strip()
    assert f'"{model}"' in figures
    ms = r"\d+ ms"
    hours = r"\d+(\.\d)? h|\d+ min"
    expected = [rf"\| PBKDF2 \(korvan.django, `pbkdf2_wrapped_korvan_getpass`\) \| 260,000 iterations of SHA-256 "
                rf"\| {ms} \| {ms} \| ({hours}) \| ({hours}) \|",
                rf"\| Argon2id \(korvan.django, `argon2_wrapped_korvan_getpass`\) \| time cost 2, 100 MiB, 8 lanes "
                rf"\| {ms} \| {ms} \|",
                r"\| `korvan_wrap_passwords --hasher pbkdf2 --workers 2` \| \d+\.\d \|",
                r"\| `korvan_wrap_passwords --hasher argon2 --workers 2` \| \d+\.\d \|",
                r"\| `korvan_wrap_passwords --dask ADDRESS`, a LocalCluster of 2 worker processes \| \d+\.\d \|"]
    if shutil.which("node"):
        expected.append(rf"\| scrypt \(bindings/node's `wrapGetPass`\) \| N = 2\^17, r = 8, p = 1, 128 MiB \| {ms} \|")
    for row in expected:
        assert re.search(row, figures), (row, figures)
    # Without a server, bcrypt is said to be left out, not shown as a figure.
    assert "bcrypt (pgcrypto" in figures or "(bcrypt left out: no PostgreSQL server was reachable" in figures

"""The Django parts against Django's own machinery, on a real settings module (korvan_site) and
database: legacy values imported, checked, wrapped by the management command and upgraded at
login, and the time of a failed login the same whatever the account holds."""
import os
import re
import signal
import sqlite3
import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path

import pytest

HERE = Path(__file__).resolve().parent
_folder = tempfile.TemporaryDirectory(prefix="korvan-site-")
os.environ["KORVAN_TEST_DATABASE"] = str(Path(_folder.name) / "site.sqlite3")
os.environ["DJANGO_SETTINGS_MODULE"] = "korvan_site"
sys.path.insert(0, str(HERE))

import django  # noqa: E402

django.setup()

from django.conf import settings  # noqa: E402
from django.contrib.auth import authenticate  # noqa: E402
from django.contrib.auth.hashers import (  # noqa: E402
    Argon2PasswordHasher,
    PBKDF2PasswordHasher,
    check_password,
    get_hasher,
    identify_hasher,
    make_password,
)
from django.contrib.auth.models import User  # noqa: E402
from django.core.management import call_command  # noqa: E402
from django.core.management.base import CommandError  # noqa: E402
from django.test import Client  # noqa: E402
from django.test.utils import override_settings  # noqa: E402

import korvan  # noqa: E402
from korvan.django import (  # noqa: E402
    PREFIX,
    Argon2WrappedGetPassHasher,
    GetPassHasher,
    PBKDF2WrappedGetPassHasher,
    legacy_password,
)

ABC = "474D81672214616C54497CB60DFF1F76"


@pytest.fixture(scope="module", autouse=True)
def database():
    call_command("migrate", verbosity=0)


def legacy_user(name, password, codepage=None):
    # What an import of the old table does: the stored value in the password field's form.
    return User.objects.create(username=name, password=legacy_password(korvan.getpass(password, codepage)))


def test_a_legacy_user_logs_in_and_is_upgraded():
    legacy_user("li", "\u5bc6\u7801abc")
    assert authenticate(username="li", password="wrong") is None
    assert authenticate(username="li", password="\u5bc6\u7801ab") is None
    assert User.objects.get(username="li").password.startswith("korvan_getpass$")

    user = authenticate(username="li", password="\u5bc6\u7801abc")
    assert user is not None and user.username == "li"
    stored = User.objects.get(username="li").password
    assert stored.startswith("pbkdf2_sha256$")
    assert authenticate(username="li", password="\u5bc6\u7801abc") is not None
    assert authenticate(username="li", password="wrong") is None


# (stored value, what legacy_password gives or the reason it refuses it)
IMPORTS = [
    (ABC, PREFIX + ABC),
    (ABC.lower(), PREFIX + ABC),
    (f"  {ABC}    ", PREFIX + ABC),  # a CHAR(36) column's padding
    (ABC + "\r\n", PREFIX + ABC),
    ("\t" + ABC + "\n", PREFIX + ABC),
    ("", "an empty value"),
    ("   ", "only white space"),
    (ABC[:-1], "31 hexadecimal digits, not the 32 of a GetPass value"),
    (ABC + "0", "33 hexadecimal digits, not the 32 of a GetPass value"),
    (" " + ABC[:-1] + "G", "character 33, 'G', is not a hexadecimal digit"),
    (ABC[:-1] + "\u0666", "character 32, '\u0666', is not a hexadecimal digit"),  # a digit, not a hex one
    (ABC[:16] + " " + ABC[16:], "character 17, ' ', is not a hexadecimal digit"),
    (PREFIX + ABC, "character 1, 'k', is not a hexadecimal digit"),  # imported twice
    ("\u00a0" + ABC, "character 1, '\\xa0', is not a hexadecimal digit"),  # not a CHAR column's padding
]


@pytest.mark.parametrize("value,expected", IMPORTS)
def test_legacy_password(value, expected):
    if expected.startswith(PREFIX):
        assert legacy_password(value) == expected
    else:
        with pytest.raises(ValueError) as raised:
            legacy_password(value)
        assert str(raised.value) == "not a GetPass value: " + expected


@pytest.mark.parametrize("value,expected", IMPORTS)
def test_verify_takes_the_import_rule(value, expected, caplog):
    # A value stored without legacy_password (an import by SQL) is checked by the same rule:
    # padding and either case log in, a malformed value logs nobody in and says so in the log.
    encoded = PREFIX + value
    assert identify_hasher(encoded).algorithm == "korvan_getpass"
    assert check_password("abd", encoded) is False
    assert check_password("abc", encoded) is expected.startswith(PREFIX)
    warned = [r.getMessage() for r in caplog.records if r.name == "korvan.django"]
    assert bool(warned) is not expected.startswith(PREFIX)
    assert all(expected in w and value.strip() not in w for w in warned if value.strip())


def readme_block(language, containing):
    blocks = re.findall(rf"```{language}\n(.*?)```", (HERE.parent / "README.md").read_text(), re.S)
    found = [b for b in blocks if containing in b]
    assert len(found) == 1, (language, containing)
    return found[0]


def test_the_readme_sql_import():
    # The README's SQL, as written, on a copy of the legacy table: the rows of sound values become
    # users in the field's form, the report lists exactly the others.
    db = sqlite3.connect(":memory:")
    db.execute("CREATE TABLE members (name TEXT PRIMARY KEY, pass CHAR(36))")
    db.execute("CREATE TABLE auth_user (username TEXT, password TEXT)")
    db.executemany("INSERT INTO members VALUES (?, ?)", [(f"m{i}", v) for i, (v, _e) in enumerate(IMPORTS)])
    db.executescript(readme_block("sql", "INSERT INTO auth_user"))
    users = dict(db.execute("SELECT username, password FROM auth_user"))
    assert users == {f"m{i}": e for i, (_v, e) in enumerate(IMPORTS) if e.startswith(PREFIX)}
    report = db.execute(readme_block("sql", "NOT IN (SELECT")).fetchall()
    assert sorted(report) == sorted((f"m{i}", v) for i, (v, e) in enumerate(IMPORTS) if not e.startswith(PREFIX))


def test_code_page_of_a_subclass():
    class Hasher1252(GetPassHasher):
        codepage = 1252

    value = korvan.getpass("\u00e9", 1252)
    assert value != korvan.getpass("\u00e9", 936)
    assert Hasher1252().verify("\u00e9", "korvan_getpass$" + value)
    assert not GetPassHasher().verify("\u00e9", "korvan_getpass$" + value)


def test_decode_and_summary():
    hasher = GetPassHasher()
    encoded = "korvan_getpass$474D81672214616C54497CB60DFF1F76"
    assert hasher.decode(encoded) == {"algorithm": "korvan_getpass", "hash": encoded[15:], "salt": None}
    summary = hasher.safe_summary(encoded)
    assert list(summary.values()) == ["korvan_getpass", "474" + "*" * 29]


FIRST = "put Django's own hasher .*PBKDF2PasswordHasher.* first in PASSWORD_HASHERS"


def test_no_new_getpass_values():
    # Listed first by mistake, the hasher would make every new password an unsalted value that is
    # never upgraded: it refuses instead, and says how to list the hashers.
    with pytest.raises(ValueError, match=FIRST):
        make_password("abc", hasher="korvan_getpass")
    with pytest.raises(ValueError, match=FIRST):
        GetPassHasher().encode("abc", "salt")
    with override_settings(PASSWORD_HASHERS=settings.PASSWORD_HASHERS[::-1]):
        with pytest.raises(ValueError, match=FIRST + ".*korvan.django.GetPassHasher after it"):
            User.objects.create_user("new", password="abc")
        assert not User.objects.filter(username="new").exists()
        # A value stored already is still checked.
        legacy_user("wang", "abc")
        assert authenticate(username="wang", password="abc") is not None
        assert authenticate(username="wang", password="abd") is None
    assert make_password("abc").startswith("pbkdf2_sha256$")


WRAPPED = [(PBKDF2WrappedGetPassHasher, "pbkdf2_wrapped_korvan_getpass$260000$"),
           (Argon2WrappedGetPassHasher, "argon2_wrapped_korvan_getpass$argon2id$")]


@pytest.mark.parametrize("kind,start", WRAPPED, ids=["pbkdf2", "argon2"])
def test_wrapped_values(kind, start):
    hasher = get_hasher(kind.algorithm)
    assert type(hasher) is kind
    # The stored value in either case, padded as a CHAR column gives it: the same wrapped hash.
    wrapped = hasher.encode_getpass_hash(f" {ABC.lower()}\r\n", "saltsaltsalt")
    assert wrapped == hasher.encode_getpass_hash(ABC, "saltsaltsalt") == hasher.encode("abc", "saltsaltsalt")
    assert wrapped.startswith(start) and ABC not in wrapped.upper()
    # On Django's own hash, after the algorithm's name: Django's hasher of the digits.
    own = PBKDF2PasswordHasher() if kind is PBKDF2WrappedGetPassHasher else Argon2PasswordHasher()
    assert own.verify(ABC, own.algorithm + wrapped[len(kind.algorithm):])
    assert check_password("abc", wrapped) and not check_password("abd", wrapped)
    assert check_password("abc", make_password("abc", hasher=kind.algorithm))
    with pytest.raises(ValueError, match="not a GetPass value: 31 hexadecimal digits"):
        hasher.encode_getpass_hash(ABC[:-1], "saltsaltsalt")

    # A login checks the typed password and upgrades to the site's first hasher.
    name = f"wrapped-{kind.algorithm}"
    User.objects.create(username=name, password=hasher.encode_getpass_hash(ABC.lower(), hasher.salt()))
    assert authenticate(username=name, password="abd") is None
    assert User.objects.get(username=name).password.startswith(start)
    assert authenticate(username=name, password="abc") is not None
    assert User.objects.get(username=name).password.startswith("pbkdf2_sha256$")
    assert authenticate(username=name, password="abc") is not None


def test_argon2_missing():
    # Where argon2-cffi cannot be imported, korvan.django still imports, and the hasher says what
    # to install when it is used.
    child = subprocess.run([sys.executable, "-c", """
import sys
sys.modules["argon2"] = None
from django.conf import settings
settings.configure()
import korvan.django
try:
    korvan.django.Argon2WrappedGetPassHasher().encode("abc", "saltsaltsalt")
except ValueError as e:
    print(e)
"""], capture_output=True, text=True, timeout=60)
    assert child.returncode == 0, child.stderr
    assert child.stdout.startswith("Argon2WrappedGetPassHasher needs the argon2-cffi package (Debian: python3-argon2)")


def manage(*args, **popen):
    env = {**os.environ, "PYTHONPATH": os.pathsep.join([str(HERE), *sys.path])}
    return subprocess.Popen([sys.executable, "-m", "django", *args], env=env, text=True,
                            **{"stdout": subprocess.PIPE, "stderr": subprocess.PIPE, **popen})


def finish(process):
    out, err = process.communicate(timeout=240)
    return process.returncode, out, err


def children(pid):
    return [int(child) for task in Path(f"/proc/{pid}/task").iterdir()
            for child in (task / "children").read_text().split()]


def alive(pid):
    # Gone, or a zombie that its new parent has not collected yet.
    try:
        return Path(f"/proc/{pid}/stat").read_text().rpartition(")")[2].split()[0] != "Z"
    except FileNotFoundError:
        return False


MALFORMED = {"bad-short": ABC[:-1], "bad-empty": "", "bad-hex": ABC[:-1] + "Z"}


def test_wrap_command_interrupted_and_run_again():
    User.objects.all().delete()
    passwords = {f"user{i}": f"pass{i}\u5bc6" for i in range(24)}
    for i, (name, password) in enumerate(passwords.items()):
        value = korvan.getpass(password)
        # Some imported by hand, in lower case or padded: the rule of the import holds.
        User.objects.create(username=name, password=PREFIX + (value.lower() if i % 3 else f" {value} "))
    for name, value in MALFORMED.items():
        User.objects.create(username=name, password=PREFIX + value)
    User.objects.create_user("modern", password="modern")
    modern = User.objects.get(username="modern").password

    # Killed outright once its first batches are committed, its workers hashing the next ones;
    # what it committed stays, and the workers leave with it.
    first = manage("korvan_wrap_passwords", "--batch-size", "4", "--workers", "3")
    progress = first.stdout.readline()
    assert re.fullmatch(r"\d+ of 27 values done\n", progress), progress + first.stderr.read()
    workers = children(first.pid)
    assert len(workers) == 3, workers
    first.send_signal(signal.SIGKILL)
    first.wait()
    deadline = time.monotonic() + 10
    while any(alive(w) for w in workers) and time.monotonic() < deadline:
        time.sleep(0.05)
    assert not any(alive(w) for w in workers), "worker processes outlived the command"
    after_first = dict(User.objects.values_list("username", "password"))
    wrapped_first = {n for n, p in after_first.items() if p.startswith("pbkdf2_wrapped_korvan_getpass$")}
    assert 4 <= len(wrapped_first) < len(passwords)

    code, out, err = finish(manage("korvan_wrap_passwords", "--batch-size", "4", "--workers", "2"))
    assert code == 1 and "CommandError: 3 korvan_getpass$ values are malformed" in err
    assert f"Wrapped {len(passwords) - len(wrapped_first)} korvan_getpass$ values" in out
    for name, problem in [("bad-short", "31 hexadecimal digits"), ("bad-empty", "an empty value"),
                          ("bad-hex", "character 32, 'Z', is not a hexadecimal digit")]:
        assert re.search(rf"^user \d+ \({name}\): {re.escape(problem)}", out, re.M), out

    stored = dict(User.objects.values_list("username", "password"))
    # Each value wrapped exactly once: those of the first run as it left them, every other one now.
    assert {n: stored[n] for n in wrapped_first} == {n: after_first[n] for n in wrapped_first}
    assert {n: stored[n] for n in MALFORMED} == {n: PREFIX + v for n, v in MALFORMED.items()}
    assert stored["modern"] == modern
    hasher = get_hasher("pbkdf2_wrapped_korvan_getpass")
    for name, password in passwords.items():
        assert stored[name].startswith("pbkdf2_wrapped_korvan_getpass$260000$"), name
        assert hasher.verify(password, stored[name]) and not hasher.verify(password + "x", stored[name]), name

    # A third run finds nothing to wrap; the check lists the malformed values.
    code, out, err = finish(manage("korvan_wrap_passwords"))
    assert code == 1 and "Wrapped 0 korvan_getpass$ values" in out
    code, out, err = finish(manage("korvan_check_passwords"))
    assert code == 1 and out.count("user ") == 3 and "0 sound and 3 malformed korvan_getpass$ values" in out, out
    assert authenticate(username="user1", password=passwords["user1"]) is not None
    assert User.objects.get(username="user1").password.startswith("pbkdf2_sha256$")


def test_wrap_command_with_argon2_and_on_a_terminal():
    User.objects.all().delete()
    User.objects.create(username="a", password=PREFIX + ABC)
    # A pseudo-terminal gets the bar, redrawn in place.
    leader, follower = os.openpty()
    process = manage("korvan_wrap_passwords", "--hasher", "argon2", stdout=follower)
    os.close(follower)
    code, _out, err = finish(process)
    screen = os.read(leader, 10_000).decode()
    os.close(leader)
    assert code == 0, err
    assert "\r[" + "#" * 40 + "] 1/1" in screen and "Wrapped 1 korvan_getpass$ values" in screen
    stored = User.objects.get(username="a").password
    assert stored.startswith("argon2_wrapped_korvan_getpass$") and check_password("abc", stored)


def test_wrap_command_on_a_dask_cluster():
    from distributed import Client, LocalCluster

    User.objects.all().delete()
    passwords = {f"dask{i}": f"pass{i}\u00e9" for i in range(10)}
    for name, password in passwords.items():
        User.objects.create(username=name, password=legacy_password(korvan.getpass(password)))
    with LocalCluster(n_workers=2, threads_per_worker=1, processes=True, dashboard_address=None) as cluster:
        code, out, err = finish(manage("korvan_wrap_passwords", "--batch-size", "4", "--dask",
                                       cluster.scheduler_address))
        assert code == 0, err
        with Client(cluster) as client:
            # The hashing was the cluster's: its scheduler computed wrap_value tasks.
            computed = client.run_on_scheduler(lambda dask_scheduler: {
                name: dict(prefix.all_durations) for name, prefix in dask_scheduler.task_prefixes.items()})
    assert computed.get("wrap_value", {}).get("compute", 0) > 0, computed
    assert "Wrapped 10 korvan_getpass$ values" in out
    stored = dict(User.objects.values_list("username", "password"))
    hasher = get_hasher("pbkdf2_wrapped_korvan_getpass")
    assert len({v for v in stored.values()}) == len(passwords)
    for name, password in passwords.items():
        assert hasher.verify(password, stored[name]) and not hasher.verify(password + "x", stored[name]), name


LOGINS = 200


def test_failed_logins_take_the_same_time():
    # A wrong password for an account that still holds a GetPass value, one that holds a wrapped
    # value and one upgraded to the site's hash: the medians of 200 logins each, taken in turn so
    # that a load on the machine falls on all three alike, within 25 %.
    User.objects.all().delete()
    wrapped = get_hasher("pbkdf2_wrapped_korvan_getpass")
    User.objects.create(username="legacy", password=legacy_password(ABC))
    User.objects.create(username="wrapped", password=wrapped.encode_getpass_hash(ABC, wrapped.salt()))
    User.objects.create_user("upgraded", password="abc")
    client = Client()
    times = {"legacy": [], "wrapped": [], "upgraded": []}
    for _ in range(LOGINS):
        for name, spent in times.items():
            start = time.perf_counter()
            assert not client.login(username=name, password="abd")
            spent.append(time.perf_counter() - start)
    medians = {name: statistics.median(spent) for name, spent in times.items()}
    assert max(medians.values()) <= 1.25 * min(medians.values()), medians

"""The package's functions against the component's values, its code unit rules and its errors."""
import base64
import importlib.metadata
import inspect
import json
import os
import pickle
import random
import subprocess
import sys
import threading
import time
from pathlib import Path

import pytest

import korvan

# The table of values that every suite reads, from the source tree: the installed package does
# not hold it.
sys.path.insert(0, str(Path(__file__).resolve().parents[3] / "tests"))
import vectors  # noqa: E402

ABC = "474D81672214616C54497CB60DFF1F76"

# The cases of code units that the table cannot hold: U+0000 and lone surrogates.
# (code page, text, EnText of it), each DeText'ed back as well.
ROUND_TRIPS = [
    (936, "a\0b", "YQBi"),
    (936, "\0\u554a\0", "ALChAA=="),
]

# (code page, text, EnText of it) where the text does not come back.
ONE_WAY = [
    (936, "a\ud800z", "YT96"),  # a lone surrogate is one code unit, "?"
    (936, "\udc00\ud800", "Pz8="),
    (936, "\U0001f600", "Pz8="),  # above U+FFFF: two code units, two "?"
]

# (code page, bytes, DeText of their Base64): a lead byte before U+0000.
DECODED_BYTES = [
    (936, b"\x81\x00", "?\0"),
]

GETPASS = [
    ("a\0b", "09D7E3406FC8A70574F9D2B4DA8CE276"),
    ("\0", "D692F5380E7896E37E95111983B5B801"),
    ("a\ud800z", "AB198334B14DD0B240CE676E488608C2"),
    ("\udc00\ud800", "21A01A44162BE7C8CFB22F80D956412A"),
]


def run_python(code, *args, env=None):
    """This Python running code in a process of its own, with args as sys.argv[1:]."""
    return subprocess.run([sys.executable, "-c", code, *map(str, args)], env=os.environ if env is None else env,
                          capture_output=True, text=True, timeout=60)


def compile_library(name, folder):
    """A shared library built from the C file of that name beside this one."""
    library = folder / Path(name).with_suffix(".so")
    subprocess.run(["cc", "-shared", "-fPIC", "-O2", "-o", library, Path(__file__).with_name(name), "-ldl"],
                   check=True)
    return library


METHODS = {"entext": "EnText", "detext": "DeText", "getpass": "GetPass"}


@pytest.mark.parametrize("case", vectors.read(), ids=lambda c: f"{c.function}-{c.codepage}-line{c.line}")
def test_vectors(case):
    # The function, the class's method, and on 936, the default here, the function without it.
    function = getattr(korvan, case.function)
    method = getattr(korvan.URL(case.codepage), METHODS[case.function])
    assert function(case.input, case.codepage) == case.output
    assert method(case.input) == case.output
    if case.codepage == 936:
        assert function(case.input) == case.output


@pytest.mark.parametrize("codepage,text,b64", ROUND_TRIPS)
def test_entext_and_detext(codepage, text, b64):
    assert korvan.entext(text, codepage) == b64
    assert korvan.detext(b64, codepage=codepage) == text
    url = korvan.URL(codepage)
    assert (url.EnText(text), url.DeText(b64)) == (b64, text)


@pytest.mark.parametrize("codepage,text,b64", ONE_WAY)
def test_code_units(codepage, text, b64):
    assert korvan.entext(text, codepage) == b64
    assert korvan.getpass(text, codepage) == korvan.getpass(korvan.detext(b64, codepage), codepage)


@pytest.mark.parametrize("codepage,data,text", DECODED_BYTES)
def test_detext_of_bytes(codepage, data, text):
    assert korvan.detext(base64.b64encode(data).decode(), codepage) == text


@pytest.mark.parametrize("text,value", GETPASS)
def test_getpass(text, value):
    assert korvan.getpass(text) == value
    assert korvan.URL(936).GetPass(text) == value


def test_getpass_of_a_long_text_holds_its_form():
    value = korvan.getpass("\u4e2d" * 100_000)
    assert len(value) == 32 and set(value) <= set("0123456789ABCDEF")
    assert value != korvan.getpass("\u4e2d" * 99_999)


@pytest.mark.parametrize(
    "password,stored,matches",
    [
        ("abc", ABC, True),
        ("abc", ABC.lower(), True),
        ("abd", ABC, False),
        ("abc", ABC[:-1], False),
        ("abc", ABC + " ", False),
        ("abc", ABC[:-1] + "G", False),
        ("abc", ABC[:-1] + "\u0666", False),  # a digit, but not a hexadecimal one
        ("abc", "", False),
        ("\ud800", korvan.getpass("?"), True),
        ("\U0001f600", korvan.getpass("??"), True),
    ],
)
def test_check_password(password, stored, matches):
    assert korvan.check_password(password, stored) is matches


DEFAULT_CHILD = """
import json, os, sys
import korvan

os.environ["KORVAN_CODEPAGE"] = sys.argv[1]  # after the import
results = {}
for name, call in [("URL", lambda: korvan.URL().codepage), ("entext", lambda: korvan.entext("\\u00e9")),
                   ("getpass_many", lambda: korvan.getpass_many(["\\u00e9"])[0]),
                   ("URL(0)", lambda: korvan.URL(0).codepage), ("entext 0", lambda: korvan.entext("\\u00e9", 0))]:
    try:
        results[name] = call()
    except ValueError as e:
        results[name] = str(e)
print(json.dumps(results))
"""

BAD_DEFAULT = ("the variable KORVAN_CODEPAGE: code page 123 is not supported; the supported code pages are 874, 932, "
               "936, 949, 950 and 1250 to 1258")


@pytest.mark.parametrize(
    "setting,later,codepage,b64",
    [(None, "1252", 936, "qKY="), ("", "123", 936, "qKY="), ("1252", "123", 1252, "6Q=="), ("123", "936", None, None)],
)
def test_default_codepage_is_read_at_import(setting, later, codepage, b64):
    # Each in a process of its own, with the variable set before korvan is imported and set to
    # another value after, which changes nothing.
    env = {k: v for k, v in os.environ.items() if k != "KORVAN_CODEPAGE"}
    if setting is not None:
        env["KORVAN_CODEPAGE"] = setting
    child = run_python(DEFAULT_CHILD, later, env=env)
    assert child.returncode == 0, child.stderr
    if codepage is None:
        expected = dict.fromkeys(["URL", "entext", "getpass_many", "URL(0)", "entext 0"], BAD_DEFAULT)
    else:
        expected = {"URL": codepage, "entext": b64, "getpass_many": korvan.getpass("\u00e9", codepage),
                    "URL(0)": codepage, "entext 0": b64}
        assert korvan.entext("\u00e9", codepage) == b64
    assert json.loads(child.stdout) == expected


def test_default_codepage_here():
    # The tests run with KORVAN_CODEPAGE empty: 936. 0 names the default, as None does.
    assert korvan.URL().codepage == korvan.URL(0).codepage == 936
    assert korvan.getpass_many(["\u00e9"], 0) == [korvan.getpass("\u00e9", codepage=0)] == [korvan.getpass("\u00e9", 936)]
    assert korvan.check_password("abc", ABC, 0)
    assert korvan.entext("\u00e9") == korvan.entext("\u00e9", 936) == korvan.URL(936).EnText("\u00e9") == "qKY="


def test_version_and_codepages():
    assert korvan.version() == korvan.URL().Version() == "1.0"
    assert korvan.__version__ == importlib.metadata.version("korvan")
    pages = korvan.codepages()
    assert pages == sorted(pages) and {874, 932, 936, 949, 950, 1252} <= set(pages)
    for page in pages:
        assert korvan.URL(page).codepage == page


def test_library_and_simd_versions():
    # The library inside is the project's build, as the package is; each step with vector versions
    # names, in the library's order, one of them that this processor runs.
    assert korvan.library_version == korvan.__version__
    versions = korvan.simd_versions()
    assert list(versions) == ["text-to-bytes", "bytes-to-text", "base64-encode", "base64-decode", "getpass-many"]
    assert set(versions.values()) <= {"avx512vbmi", "avx512", "avx2", "ssse3", "sse2", "plain", "single"}, versions


def test_licence_in_the_metadata():
    metadata = importlib.metadata.metadata("korvan")
    assert metadata["License"] == "MIT"
    assert "License :: OSI Approved :: MIT License" in metadata.get_all("Classifier")


SUPPORTED = "; the supported code pages are 874, 932, 936, 949, 950 and 1250 to 1258"


@pytest.mark.parametrize("codepage", [437, 65001, -936, 66472, 2**70, -2**70])
def test_unsupported_codepage(codepage):
    # The library's sentence, word for word; a number beyond 64 bits takes its place in it.
    for call in (lambda: korvan.entext("a", codepage), lambda: korvan.URL(codepage),
                 lambda: korvan.detext_many(["a"], codepage), lambda: korvan.check_password("a", ABC, codepage)):
        with pytest.raises(ValueError) as raised:
            call()
        assert str(raised.value) == f"code page {codepage} is not supported" + SUPPORTED


@pytest.mark.parametrize("bad", [None, b"abc", 1, ["abc"]])
def test_non_str_raises_type_error(bad):
    for call in (korvan.entext, korvan.detext, korvan.getpass, korvan.URL().GetPass,
                 lambda t: korvan.check_password(t, ABC), lambda t: korvan.check_password("abc", t)):
        with pytest.raises(TypeError, match="must be str"):
            call(bad)
    with pytest.raises(TypeError, match=r"texts\[1\] must be str"):
        korvan.getpass_many(["a", bad])
    with pytest.raises(TypeError, match="codepage must be int or None"):
        korvan.entext("a", codepage="936")


def test_argument_errors():
    with pytest.raises(TypeError, match="missing required argument 'text'"):
        korvan.entext()
    with pytest.raises(TypeError, match="unexpected keyword argument 'code_page'"):
        korvan.entext("a", code_page=936)
    with pytest.raises(TypeError, match="multiple values for argument 'text'"):
        korvan.getpass("a", text="b")
    # strict is keyword-only: the third argument is refused as CPython's own functions say it.
    with pytest.raises(TypeError, match=r"^detext\(\) takes at most 2 positional arguments \(3 given\)$"):
        korvan.detext("a", 936, 1)
    with pytest.raises(TypeError):
        korvan.getpass_many(5)
    assert list(inspect.signature(korvan.check_password).parameters) == ["password", "stored", "codepage"]


def random_texts(count, seed):
    """Texts of 0 to 40 code units drawn from ASCII, NUL, Latin-1, CJK, astral characters and
    lone surrogates, so that every conversion path is taken."""
    r = random.Random(seed)
    pools = ["abcxyz019 +/=", "\0", "\u00e9\u00b2\u00ff", "\u554a\u4e2d\u6587\u3042\uac00",
             "\U0001f600\U00020000", "\ud800\udfff"]
    return ["".join(r.choice(r.choice(pools)) for _ in range(r.randint(0, 40))) for _ in range(count)]


@pytest.mark.parametrize("codepage", [936, 1252])
def test_bulk_forms_equal_the_single_ones(codepage):
    # Then long texts, some longer than the digest lanes take and many to a batch's group.
    texts = random_texts(100_000, codepage) + [t * 100 for t in random_texts(1_000, -codepage)]
    assert korvan.getpass_many(texts, codepage) == [korvan.getpass(t, codepage) for t in texts]
    b64 = korvan.entext_many(iter(texts), codepage=codepage)
    assert b64 == [korvan.entext(t, codepage) for t in texts]
    assert korvan.detext_many(tuple(b64), codepage) == [korvan.detext(t, codepage) for t in b64]
    assert korvan.getpass_many([]) == korvan.entext_many(()) == []


def test_bulk_forms_equal_on_any_number_of_threads():
    texts = random_texts(5 * 2048, 3)  # enough for up to five runs
    b64 = [korvan.entext(t) for t in texts]
    expected = [(korvan.getpass_many, texts, [korvan.getpass(t) for t in texts]),
                (korvan.entext_many, texts, b64), (korvan.detext_many, b64, [korvan.detext(t) for t in b64])]
    for threads in (1, 2, 3, None, 2**70):
        for many, given, values in expected:
            assert many(given, threads=threads) == values, (many.__name__, threads)


@pytest.mark.parametrize("threads, error, message", [
    (0, ValueError, "threads must be 1 or more, not 0"),
    (-2, ValueError, "threads must be 1 or more, not -2"),
    (-2**70, ValueError, f"threads must be 1 or more, not {-2**70}"),
    (True, TypeError, "threads must be int or None, not bool"),
    (2.0, TypeError, "threads must be int or None, not float"),
    ("2", TypeError, "threads must be int or None, not str"),
])
def test_bad_threads_raise(threads, error, message):
    for many in (korvan.getpass_many, korvan.entext_many, korvan.detext_many):
        with pytest.raises(error) as raised:
            many([], threads=threads)
        assert str(raised.value) == message
    # Only by keyword, so that a number after the texts is always the code page.
    with pytest.raises(TypeError, match=r"at most 2 positional arguments \(3 given\)"):
        korvan.getpass_many([], 936, 2)


def threads_working_during(call):
    """The library's threads (named "korvan-pool"; their ids) that computed while the call ran:
    those whose time on a processor grew by a tenth of a millisecond or more (a thread woken that
    finds nothing left to do takes a few microseconds). The library's threads are kept from one
    call to the next, so a call's threads are told by their work, not by their starting."""
    def times():
        ran = {}
        for task in os.listdir("/proc/self/task"):
            try:
                with open(f"/proc/self/task/{task}/comm") as comm, open(f"/proc/self/task/{task}/schedstat") as f:
                    if comm.read().strip() == "korvan-pool":
                        ran[task] = int(f.read().split()[0])
            except FileNotFoundError:  # a thread that ended meanwhile
                pass
        return ran

    before = times()
    call()
    return {task for task, ns in times().items() if ns - before.get(task, 0) >= 100_000}


# The same text many times over, in little memory: a batch of hundreds of groups, together long
# enough (tenths of a second on one thread) for every thread to take some.
@pytest.mark.parametrize("many, text", [(korvan.getpass_many, "\u554a" * 20_000),
                                        (korvan.entext_many, "\u554a" * 3_000),
                                        (korvan.detext_many, korvan.entext("\u554a" * 3_000))],
                         ids=["getpass_many", "entext_many", "detext_many"])
def test_threads_bound_the_threads_that_compute(many, text):
    # A call computes on at most `threads` threads, the calling one among them: threads=1 on that
    # thread alone, None on one more for each processor beyond the calling thread's.
    processors = len(os.sched_getaffinity(0))
    texts = [text] * (4 * 2048)
    for threads, working in ((1, 0), (2, 1), (3, 2), (None, processors - 1), (2, 1), (1, 0)):
        # A thread of a busy machine may be given a processor only once the others have done every
        # group: each is seen at work in one of three calls.
        tries = 3 if threads is None else 1
        seen = [threads_working_during(lambda: many(texts, threads=threads)) for _ in range(tries)]
        assert len(set().union(*seen)) == working and all(len(s) <= working for s in seen), (threads, seen)


AFFINITY_CHILD = """
import os
import korvan

os.sched_setaffinity(0, {min(os.sched_getaffinity(0))})
assert len(os.sched_getaffinity(0)) == 1 < len(os.sched_getaffinity(0)), "the affinity does not change"
texts = [f"{i}\u554a" for i in range(3 * 2048)]
b64 = [korvan.entext(t) for t in texts]
expected = [
    (korvan.getpass_many, texts, [korvan.getpass(t) for t in texts]),
    (korvan.entext_many, texts, b64),
    (korvan.detext_many, b64, texts),
]
for _ in range(10):
    for many, given, values in expected:
        assert many(given) == values, many.__name__
"""


def test_bulk_forms_in_a_child_of_fork():
    # multiprocessing's fork: the child has none of the parent's threads, those of the library
    # among them; its bulk calls start threads of their own, and give the same values.
    if len(os.sched_getaffinity(0)) < 2:
        pytest.skip("one processor: no threads to lose")
    texts = [f"{i}\u554a" for i in range(20_000)]
    values = korvan.getpass_many(texts)  # the library's threads started here
    pid = os.fork()
    if pid == 0:
        try:
            right = korvan.getpass_many(texts) == values and korvan.entext_many(texts) == [korvan.entext(t) for t in texts]
            os._exit(0 if right and threads_working_during(lambda: korvan.getpass_many(texts * 10)) else 1)
        except BaseException:
            os._exit(2)
    _, status = os.waitpid(pid, 0)
    assert os.WIFEXITED(status) and os.WEXITSTATUS(status) == 0, status


def test_bulk_forms_while_the_affinity_changes(tmp_path):
    # A bulk call shares its texts out by the processors it may use; a change of affinity in the
    # middle of the call, which the preloaded library makes after each read of it, must not change
    # a value.
    if len(os.sched_getaffinity(0)) < 2:
        pytest.skip("one processor: the affinity cannot grow")
    library = compile_library("affinity_flip.c", tmp_path)
    child = run_python(AFFINITY_CHILD, env={**os.environ, "LD_PRELOAD": str(library)})
    assert child.returncode == 0, child.stderr


def test_str_subclasses_are_texts():
    class Name(str):
        pass

    assert korvan.entext(Name("a\u554a")) == korvan.entext_many([Name("a\u554a")])[0] == "YbCh"


# A few long texts: the bulk form's loops that need the GIL let other threads in every so many
# items, so a batch of many short ones would let the watcher in even with the GIL held.
MANY = ["\u554a" * 2_000_000] * 16
MANY_B64 = [korvan.entext(MANY[0])] * 16
LONG = "\u554a" * 20_000_000


# The bulk forms on the calling thread alone, so that a call lasts as long on any number of
# processors.
@pytest.mark.parametrize(
    "compute",
    [lambda: korvan.getpass_many(MANY, threads=1), lambda: korvan.entext_many(MANY, threads=1),
     lambda: korvan.detext_many(MANY_B64, threads=1), lambda: korvan.entext(LONG)],
    ids=["getpass_many", "entext_many", "detext_many", "entext"],
)
def test_the_gil_is_released_while_computing(compute):
    # Held by the call, the GIL would keep this thread from running in the middle of it; freed, it
    # runs there whenever the processor lets it.
    window = []
    done = threading.Event()

    def work():
        start = time.perf_counter()
        compute()
        window[:] = [start, time.perf_counter()]
        done.set()

    worker = threading.Thread(target=work)
    worker.start()
    seen, last = [], 0.0
    while not done.is_set():
        now = time.perf_counter()
        if now - last > 0.001:
            seen.append(now)
            last = now
    worker.join()
    start, end = window
    assert end - start > 0.05, "too short to tell"
    middle = (start + (end - start) / 4, end - (end - start) / 4)
    assert any(middle[0] < t < middle[1] for t in seen)


ENVIRONMENT_CHILD = """
import ctypes, sys, threading
import korvan

# U+00E9 is A8 A6 on 936, the default when korvan was imported, and E9 on 1252.
LONG = "\\u00e9" * 20_000  # long enough that the call releases the GIL
MANY = [f"{i}\\u00e9" for i in range(3 * 2048)]
CALLS = [
    (lambda: korvan.entext(LONG), korvan.entext(LONG, 936)),
    (lambda: korvan.getpass(LONG), korvan.getpass(LONG, 936)),
    (lambda: korvan.getpass_many(MANY), korvan.getpass_many(MANY, 936)),
    (lambda: korvan.entext_many(MANY), korvan.entext_many(MANY, 936)),
]
rewrite = ctypes.CDLL(sys.argv[1]).rewrite_environment
rewrite.argtypes = [ctypes.c_double, ctypes.c_int]
stop = threading.Event()
failures = []


def call(f, value):
    while not stop.is_set():
        try:
            if f() != value:
                failures.append("another value")
        except ValueError as e:
            failures.append(str(e))


threads = [threading.Thread(target=call, args=CALLS[i % len(CALLS)]) for i in range(8)]
for t in threads:
    t.start()
rounds = rewrite(2.0, 150_000)  # at most about 150 MB of values that glibc keeps
stop.set()
for t in threads:
    t.join()
assert rounds > 0 and not failures, (rounds, len(failures), failures[:1])
assert korvan.entext("\\u00e9") == "qKY="
"""


def test_environment_written_during_calls(tmp_path):
    # The main thread rewrites the environment, KORVAN_CODEPAGE among it, for two seconds, without
    # the GIL, while other threads run long calls and bulk calls on the default code page: none
    # may read the environment then, let alone the variable's new values.
    child = run_python(ENVIRONMENT_CHILD, compile_library("env_writer.c", tmp_path))
    assert child.returncode == 0, child.stderr[-2000:]


def test_pickling():
    for f in (korvan.entext, korvan.detext, korvan.getpass, korvan.check_password, korvan.getpass_many,
              korvan.entext_many, korvan.detext_many, korvan.version, korvan.codepages):
        assert pickle.loads(pickle.dumps(f)) is f
    url = pickle.loads(pickle.dumps(korvan.URL(950)))
    assert url == korvan.URL(950) and url.codepage == 950 and url.EnText("\u4e00") == "pEA="


STRICT = vectors.read_strict()
SOUND = [c for c in STRICT if c.problem is None]
DAMAGED = [c for c in STRICT if c.problem is not None]


@pytest.mark.parametrize("case", STRICT, ids=lambda c: f"{c.codepage}-line{c.line}")
def test_strict_decode(case):
    # The library's sentence word for word, through the function and the class's method; a sound
    # value decodes as the component decodes it.
    for decode in (lambda t: korvan.detext(t, case.codepage, strict=True),
                   lambda t: korvan.URL(case.codepage).DeText(t, strict=True)):
        if case.problem is None:
            assert decode(case.input) == case.decoded == korvan.detext(case.input, case.codepage)
        else:
            with pytest.raises(ValueError) as raised:
                decode(case.input)
            assert str(raised.value) == case.problem
    # Without strict, the component's rule: no error, as stored values rely on.
    assert korvan.detext(case.input, case.codepage, strict=False) == korvan.URL(case.codepage).DeText(case.input)


def test_strict_bulk_decode_names_the_first_damaged_item():
    sound = [c for c in SOUND if c.codepage == 936]
    given = [c.input for c in sound]
    assert korvan.detext_many(given, 936, strict=True) == [c.decoded for c in sound]
    for case in (c for c in DAMAGED if c.codepage == 936):
        # At index 3, with another damaged item after it: the first is named.
        texts = given[:3] + [case.input] + given[3:] + ["YQ=="[::-1]]
        with pytest.raises(ValueError) as raised:
            korvan.detext_many(texts, 936, threads=2, strict=True)
        assert str(raised.value) == f"texts[3]: {case.problem}"
        assert korvan.detext_many(texts, 936) == [korvan.detext(t, 936) for t in texts]
    with pytest.raises(TypeError, match="at most 2 positional"):
        korvan.detext("YQ==", 936, True)


def test_strict_decode_of_long_texts():
    # Taken in pieces by the library, with the GIL released here; a problem past the first piece
    # is counted in the whole text.
    text = "\u554a" * 1_000_000
    b64 = korvan.entext(text)
    assert korvan.detext(b64, strict=True) == text
    assert korvan.detext_many(["YQ==", b64], strict=True) == ["a", text]
    damaged = b64[:-8] + "\n" + b64[-7:]
    message = f"a line break at character {len(b64) - 7}"
    with pytest.raises(ValueError, match=f"^{message}$"):
        korvan.detext(damaged, strict=True)
    with pytest.raises(ValueError, match=rf"^texts\[1\]: {message}$"):
        korvan.detext_many(["YQ==", damaged], strict=True)


def test_one_byte_strs_in_the_bulk_forms():
    # Strs that CPython keeps one byte a character, ASCII or not, U+0000 and U+00FF among them,
    # mixed with wider ones in one call.
    texts = ["", "\0", "\u00ff", "abc\u00e9\u00b2", "\u00e9" * 3000, "abc", "\u554a\u00e9", "\U0001f600\u00e9"]
    for codepage in (936, 1252):
        assert korvan.getpass_many(texts, codepage) == [korvan.getpass(t, codepage) for t in texts]
        b64 = korvan.entext_many(texts, codepage)
        assert b64 == [korvan.entext(t, codepage) for t in texts]
        assert korvan.detext_many(b64, codepage) == [korvan.detext(t, codepage) for t in b64]

"""The tables that every suite checks, tests/vectors.tsv and tests/strict.tsv, as the Python suites
read them."""
from pathlib import Path
from typing import NamedTuple, Optional

PATH = Path(__file__).with_name("vectors.tsv")
STRICT_PATH = Path(__file__).with_name("strict.tsv")
FUNCTIONS = ("entext", "detext", "getpass")


class Vector(NamedTuple):
    function: str
    codepage: int
    input: str
    output: str
    line: int


def read(path=PATH):
    """Every case of the table. A line that is not a case raises, so that a typing error in the
    table is a failure and not a case skipped."""
    cases, header = [], True
    with open(path, encoding="utf-8", newline="") as table:
        for number, line in enumerate(table, 1):
            line = line.removesuffix("\n").removesuffix("\r")
            if not line or line.startswith("#"):
                continue
            fields = line.split("\t")
            if len(fields) != 4:
                raise ValueError(f"{path}:{number}: not four fields")
            if header:
                if fields[:2] != ["function", "codepage"]:
                    raise ValueError(f"{path}:{number}: not the header")
                header = False
                continue
            function, codepage, text, result = fields
            if function not in FUNCTIONS or not (codepage.isascii() and codepage.isdigit()):
                raise ValueError(f"{path}:{number}: not a case of {', '.join(FUNCTIONS)} on a code page")
            cases.append(Vector(function, int(codepage), text, result, number))
    if not cases:
        raise ValueError(f"{path}: no cases")
    return cases


class StrictCase(NamedTuple):
    line: int
    codepage: int
    input: str
    decoded: str
    problem: Optional[str]


def read_strict(path=STRICT_PATH):
    """The cases of tests/strict.tsv, whose header says the format, the input's escapes read. A
    line that is not a case raises, so that a typing error in the table is a failure and not a
    case skipped."""
    cases, header = [], True
    for number, line in enumerate(path.read_bytes().decode("utf-8").split("\n"), 1):
        line = line.removesuffix("\r")
        if not line or line.startswith("#"):
            continue
        fields = line.split("\t")
        if len(fields) != 4 or (header and fields[:2] != ["codepage", "input"]):
            raise ValueError(f"{path}:{number}: not four fields, or not the header")
        if header:
            header = False
            continue
        codepage, escaped, decoded, problem = fields
        if not (codepage.isascii() and codepage.isdigit()) or (decoded and problem):
            raise ValueError(f"{path}:{number}: not a case")
        text, rest = "", iter(escaped)
        for c in rest:
            if c == "\\":
                c = {"r": "\r", "n": "\n", "t": "\t", "\\": "\\"}.get(next(rest, ""))
                if c is None:
                    raise ValueError(f"{path}:{number}: an unknown escape")
            text += c
        cases.append(StrictCase(number, int(codepage), text, decoded, problem or None))
    if not cases:
        raise ValueError(f"{path}: no cases")
    return cases


def migration_members():
    """A members table's nicknames as a migration meets them, for the suites that run a documented
    migration statement on one: the sound texts by id, stored as EnText gives them, and the damaged
    stored values by id with the strict decode's problem, each taken from tests/strict.tsv (on code
    page 936) but a CHAR column's padding, which that table does not hold."""
    sound = {1: "\u7231\u4e3d\u4e1d", 2: "a\u554a", 3: "", 4: None, 5: "\x00a", 6: "a\u554a" * 1000}
    problems = {case.input: case.problem for case in read_strict() if case.codepage == 936 and case.problem}
    problems["YbCh    "] = "white space at character 5"
    damaged = {11 + k: (stored, problems[stored])
               for k, stored in enumerate(["YbCh\r\n", "YbCh\n", "YbCh    ", "  YbCh", "!!!!", "YbA=", "gSA="])}
    return sound, damaged

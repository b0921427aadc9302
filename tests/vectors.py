"""The table of values that every suite checks, tests/vectors.tsv, as the Python suites read it."""
from pathlib import Path
from typing import NamedTuple

PATH = Path(__file__).with_name("vectors.tsv")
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

"""The extension through Python's sqlite3 module: load_extension finds the entry point from the
file name, whose path (without its suffix) is the first argument."""
import sqlite3
import sys
import unittest
from pathlib import Path

ROOT = Path(__file__).resolve().parents[3]
# The table of values that every suite reads.
sys.path.insert(0, str(ROOT / "tests"))
import vectors  # noqa: E402

EXTENSION = sys.argv.pop(1)


def connect():
    db = sqlite3.connect(":memory:")
    db.enable_load_extension(True)
    db.load_extension(EXTENSION)
    db.enable_load_extension(False)
    return db


# The library's list, after the number in the sentence every binding gives.
SUPPORTED = "; the supported code pages are 874, 932, 936, 949, 950 and 1250 to 1258"

class Functions(unittest.TestCase):
    def setUp(self):
        self.db = connect()

    def one(self, sql, *args):
        return self.db.execute(sql, args).fetchone()[0]

    def test_values(self):
        # Each case of the table with its code page, and those of 936, the default, without one.
        for case in vectors.read():
            with self.subTest(line=case.line, function=case.function, codepage=case.codepage, text=case.input):
                function = f"korvan_{case.function}"
                self.assertEqual(self.one(f"SELECT {function}(?, ?)", case.input, case.codepage), case.output)
                if case.codepage == 936:
                    self.assertEqual(self.one(f"SELECT {function}(?)", case.input), case.output)
        self.assertEqual(self.one("SELECT korvan_version()"), "1.0")

    def test_nul_inside_a_decoded_text(self):
        self.assertEqual(self.one("SELECT korvan_detext('AGE=')"), "\x00a")
        self.assertEqual(self.one("SELECT korvan_detext_bytes('AGE=')"), b"\x00a")
        self.assertEqual(self.one("SELECT korvan_detext_bytes('YbCh')"), "a\u554a".encode())

    def test_check_password(self):
        stored = self.one("SELECT korvan_getpass(?)", "\u5bc6\u7801")
        for password, value, codepage, matches in [
            ("\u5bc6\u7801", stored, 936, 1), ("\u5bc6\u7801", stored.lower(), 936, 1),
            ("\u5bc6\u7801", stored, 950, 0), ("\u5bc6", stored, 936, 0), ("\u5bc6\u7801", stored[:31], 936, 0),
        ]:
            with self.subTest(value=value, codepage=codepage):
                self.assertEqual(self.one("SELECT korvan_check_password(?, ?, ?)", password, value, codepage), matches)

    def test_errors(self):
        for sql, message in [
            ("SELECT korvan_entext('a', 1)", "korvan_entext: code page 1 is not supported" + SUPPORTED),
            ("SELECT korvan_getpass('a', 0)", "korvan_getpass: code page 0 is not supported" + SUPPORTED),
            ("SELECT korvan_detext('YQ==', 66472)", "korvan_detext: code page 66472 is not supported" + SUPPORTED),
            ("SELECT korvan_entext('a', -936)", "korvan_entext: code page -936 is not supported" + SUPPORTED),
            ("SELECT korvan_entext('a', 4294968232)", "korvan_entext: code page 4294968232 is not supported" + SUPPORTED),
            ("SELECT korvan_detext('YQ==', 936.5)", "korvan_detext: the code page must be an integer"),
            ("SELECT korvan_entext(CAST(X'C3' AS TEXT))", "korvan_entext: The text is not valid UTF-8."),
            ("SELECT korvan_detext_problem('YQ==', 0)", "korvan_detext_problem: code page 0 is not supported" + SUPPORTED),
            ("SELECT korvan_try_detext('YQ==', 437)", "korvan_try_detext: code page 437 is not supported" + SUPPORTED),
            ("SELECT korvan_try_detext('YQ==', 936.5)", "korvan_try_detext: the code page must be an integer"),
            ("SELECT korvan_detext_problem(CAST(X'C3' AS TEXT))", "korvan_detext_problem: The text is not valid UTF-8."),
        ]:
            with self.subTest(sql=sql):
                with self.assertRaises(sqlite3.OperationalError) as raised:
                    self.one(sql)
                self.assertEqual(str(raised.exception), message)

    def test_strict_cases(self):
        # korvan_detext_problem gives each case's problem word for word, korvan_try_detext its
        # decoded text, which is korvan_detext's; on its code page, and without one for 936.
        for case in vectors.read_strict():
            with self.subTest(line=case.line, codepage=case.codepage, text=case.input):
                forms = [("?, ?", (case.input, case.codepage))] + ([("?", (case.input,))] if case.codepage == 936 else [])
                for arguments, values in forms:
                    self.assertEqual(self.one(f"SELECT korvan_detext_problem({arguments})", *values), case.problem)
                    self.assertEqual(self.one(f"SELECT korvan_try_detext({arguments})", *values),
                                     None if case.problem else case.decoded)
                if case.problem is None:
                    self.assertEqual(self.one("SELECT korvan_detext(?, ?)", case.input, case.codepage), case.decoded)

    def test_strict_idioms(self):
        # U+0000 is a character like any other: the value is sound, and its text is kept whole, as
        # korvan_detext keeps it. (NULL and the code page: test_null_gives_null, test_errors.)
        self.assertIsNone(self.one("SELECT korvan_detext_problem('AGE=')"))
        self.assertEqual(self.one("SELECT korvan_try_detext('YQBi')"), "a\x00b")
        # A text of several MiB (2,700,000 bytes, no padding); a problem at its end counts from its start.
        plain = "a\u554a\u4e2d\u6587bc" * 300000
        stored = self.one("SELECT korvan_entext(?)", plain)
        self.assertEqual(self.one("SELECT korvan_try_detext(?)", stored), plain)
        self.assertEqual(self.one("SELECT korvan_detext_problem(?)", stored + "\r\n"), "a line break at character 3600001")
        self.assertIsNone(self.one("SELECT korvan_try_detext(?)", stored + "\r\n"))

    def test_migration(self):
        # docs/sqlite.md's migration, as written there, on a table holding every kind of damage: the
        # UPDATE runs to its end, the report lists exactly the damaged rows with their problems,
        # every other row has korvan_detext's text and no stored value changes.
        markdown = (ROOT / "docs" / "sqlite.md").read_text(encoding="utf-8")
        block = markdown.split("```sql migration\n", 1)[1].split("\n```\n", 1)[0]
        sound, damaged = vectors.migration_members()
        self.db.execute("CREATE TABLE members (id INTEGER PRIMARY KEY, nickname_stored TEXT)")
        self.db.executemany("INSERT INTO members VALUES (?, korvan_entext(?))", sound.items())
        self.db.executemany("INSERT INTO members VALUES (?, ?)", [(i, v) for i, (v, _) in damaged.items()])
        stored = self.db.execute("SELECT id, nickname_stored FROM members ORDER BY id").fetchall()
        statements, report = [], None
        for line in block.splitlines(keepends=True):
            statements.append(line)
            if sqlite3.complete_statement("".join(statements)):
                report = self.db.execute("".join(statements)).fetchall()
                statements = []
        self.assertEqual(statements, [])
        self.assertEqual(report, [(i, problem) for i, (_, problem) in damaged.items()])
        self.assertEqual(self.db.execute("SELECT id, nickname_stored FROM members ORDER BY id").fetchall(), stored)
        self.assertEqual(dict(self.db.execute(f"SELECT id, nickname FROM members WHERE id IN ({','.join('?' * len(sound))})",
                                              list(sound)).fetchall()), sound)

    def test_null_gives_null(self):
        self.assertIsNone(self.one("SELECT korvan_entext(NULL)"))
        self.assertIsNone(self.one("SELECT korvan_detext('YQ==', NULL)"))
        self.assertIsNone(self.one("SELECT korvan_check_password('a', NULL)"))
        self.assertIsNone(self.one("SELECT korvan_detext_problem(NULL)"))
        self.assertIsNone(self.one("SELECT korvan_detext_problem('!!!!', NULL)"))
        self.assertIsNone(self.one("SELECT korvan_try_detext(NULL)"))
        self.assertIsNone(self.one("SELECT korvan_try_detext('YQ==', NULL)"))

    def test_deterministic_and_innocuous(self):
        # An index on an expression needs a deterministic function; a generated column that a
        # schema holds needs an innocuous one once the schema is not trusted.
        self.db.executescript("""
            PRAGMA trusted_schema = OFF;
            CREATE TABLE logins (stored TEXT, plain TEXT GENERATED ALWAYS AS (korvan_detext(stored)),
                                 problem TEXT GENERATED ALWAYS AS (korvan_detext_problem(stored)));
            CREATE INDEX logins_plain ON logins (korvan_detext(stored));
            CREATE INDEX logins_sound ON logins (korvan_try_detext(stored));
        """)
        self.db.executemany("INSERT INTO logins (stored) SELECT korvan_entext(?)", [("\u7532",), ("\u4e59",)])
        self.assertEqual(self.db.execute("SELECT plain FROM logins WHERE korvan_detext(stored) = ?", ("\u4e59",)).fetchall(),
                         [("\u4e59",)])
        self.assertEqual(self.db.execute("SELECT problem FROM logins").fetchall(), [(None,), (None,)])
        self.assertIn("logins_sound", str(self.db.execute(
            "EXPLAIN QUERY PLAN SELECT 1 FROM logins WHERE korvan_try_detext(stored) = 'x'").fetchall()))
        self.assertIn("logins_plain", str(self.db.execute(
            "EXPLAIN QUERY PLAN SELECT plain FROM logins WHERE korvan_detext(stored) = 'x'").fetchall()))


if __name__ == "__main__":
    unittest.main()

"""The extension through Python's sqlite3 module: load_extension finds the entry point from the
file name, whose path (without its suffix) is the first argument."""
import sqlite3
import sys
import unittest
from pathlib import Path

# The table of values that every suite reads.
sys.path.insert(0, str(Path(__file__).resolve().parents[3] / "tests"))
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
        ]:
            with self.subTest(sql=sql):
                with self.assertRaises(sqlite3.OperationalError) as raised:
                    self.one(sql)
                self.assertEqual(str(raised.exception), message)

    def test_null_gives_null(self):
        self.assertIsNone(self.one("SELECT korvan_entext(NULL)"))
        self.assertIsNone(self.one("SELECT korvan_detext('YQ==', NULL)"))
        self.assertIsNone(self.one("SELECT korvan_check_password('a', NULL)"))

    def test_deterministic_and_innocuous(self):
        # An index on an expression needs a deterministic function; a generated column that a
        # schema holds needs an innocuous one once the schema is not trusted.
        self.db.executescript("""
            PRAGMA trusted_schema = OFF;
            CREATE TABLE logins (stored TEXT, plain TEXT GENERATED ALWAYS AS (korvan_detext(stored)));
            CREATE INDEX logins_plain ON logins (korvan_detext(stored));
        """)
        self.db.executemany("INSERT INTO logins (stored) SELECT korvan_entext(?)", [("\u7532",), ("\u4e59",)])
        self.assertEqual(self.db.execute("SELECT plain FROM logins WHERE korvan_detext(stored) = ?", ("\u4e59",)).fetchall(),
                         [("\u4e59",)])
        self.assertIn("logins_plain", str(self.db.execute(
            "EXPLAIN QUERY PLAN SELECT plain FROM logins WHERE korvan_detext(stored) = 'x'").fetchall()))


if __name__ == "__main__":
    unittest.main()

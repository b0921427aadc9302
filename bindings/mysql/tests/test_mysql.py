"""The korvan functions in a MariaDB server that bindings/mysql/test started and installed them into:
KORVAN_MARIADB_SOCKET names its socket, KORVAN_C_LIBRARY the C interface's libkorvan.so.1, which gives
the values the million-row UPDATE is checked against."""
import ctypes
import os
import subprocess
import sys
import tempfile
import threading
import time
import unittest
from array import array
from pathlib import Path

import pymysql

ROOT = Path(__file__).resolve().parents[3]
# The tables of values that every suite reads.
sys.path.insert(0, str(ROOT / "tests"))
import vectors  # noqa: E402

README = ROOT / "bindings" / "mysql" / "README.md"
MIGRATION = ROOT / "docs" / "migration.md"
SUPPORTED = "; the supported code pages are 874, 932, 936, 949, 950 and 1250 to 1258"


def connect(**options):
    return pymysql.connect(unix_socket=os.environ["KORVAN_MARIADB_SOCKET"], user="root", charset="utf8mb4",
                           autocommit=True, **options)


def text(value):
    """A string result, which the server labels binary, as the UTF-8 it is."""
    if value is None or isinstance(value, str):
        return value
    return bytes(value).decode("utf-8")


def markdown_block(name, document=README, language="sql"):
    """The document's ```LANGUAGE NAME block (the README's by default), as it is written there."""
    return document.read_text(encoding="utf-8").split(f"```{language} {name}\n", 1)[1].split("\n```\n", 1)[0]


def run_script(cursor, sql):
    """Runs the statements of a script one at a time (none holds a ';' inside a literal); the rows of
    each that gives rows."""
    results = []
    for statement in sql.split(";"):
        if statement.strip():
            cursor.execute(statement)
            if cursor.description:
                results.append(cursor.fetchall())
    return results


class CInterface:
    """The C interface's batches through ctypes, for a million texts at once."""

    class Text(ctypes.Structure):
        _fields_ = [("units", ctypes.c_void_p), ("length", ctypes.c_size_t), ("form", ctypes.c_int)]

    class Result(ctypes.Structure):
        _fields_ = [("offset", ctypes.c_size_t), ("length", ctypes.c_size_t), ("status", ctypes.c_int)]

    def __init__(self, path):
        self.lib = ctypes.CDLL(path)
        self.lib.korvan_free.argtypes = [ctypes.c_void_p]

    def _texts(self, values):
        # One block of UTF-8 and an array of korvan_text over it, built without a Python loop per text.
        encoded = [v.encode() for v in values]
        block = ctypes.create_string_buffer(b"".join(encoded))
        base = ctypes.addressof(block)
        fields, offset = array("Q"), 0
        for e in encoded:
            fields.extend((base + offset, len(e), 0))
            offset += len(e)
        return block, (self.Text * len(values)).from_buffer(fields), fields

    def getpass(self, values):
        keep = self._texts(values)
        passes = ctypes.create_string_buffer(33 * len(values))
        assert self.lib.korvan_getpass_batch(936, keep[1], len(values), 0, passes, None) == 0
        raw = passes.raw
        return [raw[33 * i:33 * i + 32].decode() for i in range(len(values))]

    def _convert(self, function, values):
        keep = self._texts(values)
        units = ctypes.c_void_p()
        results = (self.Result * len(values))()
        assert function(936, keep[1], len(values), 0, 0, ctypes.byref(units), results) == 0
        try:
            block = ctypes.string_at(units, results[len(values) - 1].offset + results[len(values) - 1].length)
        finally:
            self.lib.korvan_free(units)
        return [block[r.offset:r.offset + r.length].decode() for r in results]

    def entext(self, values):
        return self._convert(self.lib.korvan_entext_batch, values)

    def detext(self, values):
        return self._convert(self.lib.korvan_detext_batch, values)


class Functions(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.db = connect()
        cls.cursor = cls.db.cursor()
        cls.cursor.execute("CREATE DATABASE IF NOT EXISTS korvan_test")
        cls.cursor.execute("USE korvan_test")

    @classmethod
    def tearDownClass(cls):
        cls.db.close()

    def one(self, sql, *args):
        self.cursor.execute(sql, args)
        return self.cursor.fetchone()[0]

    def test_values(self):
        # Each case of the table with its code page, and those of 936, the default, without one.
        for case in vectors.read():
            with self.subTest(line=case.line, function=case.function, codepage=case.codepage, text=case.input):
                function = f"korvan_{case.function}"
                self.assertEqual(text(self.one(f"SELECT {function}(%s, %s)", case.input, case.codepage)), case.output)
                if case.codepage == 936:
                    self.assertEqual(text(self.one(f"SELECT {function}(%s)", case.input)), case.output)
        self.assertEqual(text(self.one("SELECT korvan_version()")), "1.0")
        self.assertEqual(text(self.one("SELECT korvan_getpass('abc')")), "474D81672214616C54497CB60DFF1F76")

    def test_code_page_forms(self):
        # The code page as the server may hand it: an integer, a string of digits (a parameter bound
        # as a string), a decimal without a fraction; each the same value.
        for codepage in ["936", "'936'", "'+936'", "CAST(936 AS DECIMAL)", "936 + 0"]:
            with self.subTest(codepage=codepage):
                self.assertEqual(text(self.one(f"SELECT korvan_entext('a啊', {codepage})")), "YbCh")
        self.assertEqual(text(self.one("SELECT korvan_entext(123)")), "MTIz")  # a number as its digits

    def test_strict_cases(self):
        # korvan_detext_problem gives each case's problem word for word, korvan_try_detext its text,
        # which is korvan_detext's; on its code page, and without one for 936.
        for case in vectors.read_strict():
            with self.subTest(line=case.line, codepage=case.codepage, text=case.input):
                forms = [("%s, %s", (case.input, case.codepage))] + ([("%s", (case.input,))] if case.codepage == 936 else [])
                for arguments, values in forms:
                    self.assertEqual(text(self.one(f"SELECT korvan_detext_problem({arguments})", *values)), case.problem)
                    self.assertEqual(text(self.one(f"SELECT korvan_try_detext({arguments})", *values)),
                                     None if case.problem else case.decoded)
                if case.problem is None:
                    self.assertEqual(text(self.one("SELECT korvan_detext(%s, %s)", case.input, case.codepage)), case.decoded)

    def test_nul_and_long_texts(self):
        # U+0000 is a character like any other, kept whole; a text of several MiB, whose problem at the
        # end counts from its start.
        self.assertEqual(self.one("SELECT korvan_detext('AGE=')"), b"\x00a")
        self.assertEqual(self.one("SELECT korvan_try_detext('YQBi')"), b"a\x00b")
        self.assertIsNone(self.one("SELECT korvan_detext_problem('AGE=')"))
        plain = "a啊中文bc" * 300000
        stored = text(self.one("SELECT korvan_entext(%s)", plain))
        self.assertEqual(len(stored), 3600000)
        self.assertEqual(text(self.one("SELECT korvan_detext(%s)", stored)), plain)
        self.assertEqual(text(self.one("SELECT korvan_try_detext(%s)", stored)), plain)
        self.assertEqual(text(self.one("SELECT korvan_detext_problem(%s)", stored + "\r\n")),
                         "a line break at character 3600001")

    def test_check_password(self):
        stored = text(self.one("SELECT korvan_getpass(%s)", "密码"))
        for password, value, codepage, matches in [
            ("密码", stored, 936, 1), ("密码", stored.lower(), 936, 1), ("密码", stored, 950, 0),
            ("密", stored, 936, 0), ("密码", stored[:31], 936, 0), ("密码", "", 936, 0),
        ]:
            with self.subTest(value=value, codepage=codepage):
                self.assertEqual(self.one("SELECT korvan_check_password(%s, %s, %s)", password, value, codepage), matches)
        self.assertEqual(self.one("SELECT korvan_check_password('abc', '474d81672214616c54497cb60dff1f76')"), 1)

    def test_errors(self):
        # Every failure is an error the client sees, with the library's sentence after the function's
        # name; never a NULL in its place.
        for sql, number, message in [
            ("SELECT korvan_entext('a', 1)", 1210, "korvan_entext: code page 1 is not supported" + SUPPORTED),
            ("SELECT korvan_getpass('a', 0)", 1210, "korvan_getpass: code page 0 is not supported" + SUPPORTED),
            ("SELECT korvan_detext('YQ==', '0')", 1210, "korvan_detext: code page 0 is not supported" + SUPPORTED),
            ("SELECT korvan_entext('a', -936)", 1210, "korvan_entext: code page -936 is not supported" + SUPPORTED),
            ("SELECT korvan_entext('a', 4294968232)", 1210, "korvan_entext: code page 4294968232 is not supported" + SUPPORTED),
            ("SELECT korvan_entext('a', '99999999999999999999999')", 1210,
             "korvan_entext: code page 99999999999999999999999 is not supported" + SUPPORTED),
            ("SELECT korvan_detext('YQ==', 936.5)", 1210, "korvan_detext: the code page must be an integer"),
            ("SELECT korvan_detext('YQ==', '936a')", 1210, "korvan_detext: the code page must be an integer"),
            ("SELECT korvan_entext(X'C3')", 1300, "korvan_entext: The text is not valid UTF-8."),
            ("SELECT korvan_getpass(X'EDA080')", 1300, "korvan_getpass: The text is not valid UTF-8."),
            ("SELECT korvan_check_password(X'FF', 'x')", 1300, "korvan_check_password: The text is not valid UTF-8."),
            ("SELECT korvan_check_password('a', 'x', 437)", 1210,
             "korvan_check_password: code page 437 is not supported" + SUPPORTED),
            ("SELECT korvan_detext_problem('YQ==', 0)", 1210, "korvan_detext_problem: code page 0 is not supported" + SUPPORTED),
            ("SELECT korvan_try_detext('YQ==', 437)", 1210, "korvan_try_detext: code page 437 is not supported" + SUPPORTED),
            ("SELECT korvan_try_detext(X'C3')", 1300, "korvan_try_detext: The text is not valid UTF-8."),
            ("SELECT korvan_entext()", 1123,
             "Can't initialize function 'korvan_entext'; korvan_entext takes 1 or 2 arguments: text [, codepage]"),
            ("SELECT korvan_check_password('a')", 1123,
             "Can't initialize function 'korvan_check_password'; korvan_check_password takes 2 or 3 arguments: "
             "password, stored [, codepage]"),
            ("SELECT korvan_version(1)", 1123, "Can't initialize function 'korvan_version'; korvan_version takes no arguments"),
        ]:
            with self.subTest(sql=sql):
                with self.assertRaises(pymysql.err.MySQLError) as raised:
                    self.one(sql)
                self.assertEqual(raised.exception.args, (number, message))

    def test_an_error_stops_the_statement(self):
        # A row in error stops an UPDATE with its message and leaves every row as it was.
        self.cursor.execute("CREATE OR REPLACE TABLE broken (id INT PRIMARY KEY, plain BLOB, stored TEXT)")
        self.cursor.execute("INSERT INTO broken VALUES (1, 'a', NULL), (2, X'C3', NULL), (3, 'b', NULL)")
        with self.assertRaises(pymysql.err.MySQLError) as raised:
            self.cursor.execute("UPDATE broken SET stored = korvan_entext(plain)")
        self.assertEqual(raised.exception.args, (1300, "korvan_entext: The text is not valid UTF-8."))
        self.assertEqual(self.one("SELECT COUNT(stored) FROM broken"), 0)

    def test_null_gives_null(self):
        for sql in ["korvan_entext(NULL)", "korvan_entext('a', NULL)", "korvan_detext(NULL, 936)",
                    "korvan_getpass(NULL)", "korvan_check_password('a', NULL)", "korvan_check_password(NULL, 'a', 936)",
                    "korvan_check_password('a', 'b', NULL)", "korvan_detext_problem(NULL)",
                    "korvan_detext_problem('!!!!', NULL)", "korvan_try_detext(NULL)", "korvan_try_detext('YQ==', NULL)"]:
            with self.subTest(sql=sql):
                self.assertIsNone(self.one(f"SELECT {sql}"))

    def test_character_sets(self):
        # The README's forms: a utf8mb4 column as it is, a column of another character set converted
        # in and out; that column's bytes taken as they are are not UTF-8, an error.
        self.cursor.execute("""CREATE OR REPLACE TABLE names (id INT PRIMARY KEY,
            name_utf8 VARCHAR(20) CHARACTER SET utf8mb4, name_latin1 VARCHAR(20) CHARACTER SET latin1,
            name_gbk VARCHAR(20) CHARACTER SET gbk, stored VARCHAR(40) CHARACTER SET ascii)""")
        self.cursor.execute("INSERT INTO names VALUES (1, 'café', '', '中文', NULL)")
        results = run_script(self.cursor, markdown_block("character-sets"))
        self.assertEqual([[tuple(map(text, row)) for row in rows] for rows in results],
                         [[("1tDOxA==",)], [("café",)]])
        self.cursor.execute("SELECT *, HEX(name_latin1) FROM names")
        self.assertEqual(self.cursor.fetchall(), ((1, "café", "café", "中文", "Y2Fm6Q==", "636166E9"),))
        with self.assertRaises(pymysql.err.MySQLError) as raised:
            self.one("SELECT korvan_entext(name_latin1, 1252) FROM names")
        self.assertEqual(raised.exception.args, (1300, "korvan_entext: The text is not valid UTF-8."))

    def test_result_types(self):
        # CREATE TABLE ... SELECT types each column by the most bytes the function says its result can
        # have: every value whole, even the longest a column of its argument can hold.
        self.cursor.execute("CREATE OR REPLACE TABLE source (plain VARCHAR(30) CHARACTER SET utf8mb4, stored VARCHAR(40) CHARACTER SET ascii)")
        plain = "€" * 30  # the most bytes of a result: three of UTF-8 from each byte
        stored = text(self.one("SELECT korvan_entext(%s)", plain))
        self.cursor.execute("INSERT INTO source VALUES (%s, %s), ('a', '!!!!')", (plain, "gICA" * 10))
        self.cursor.execute("""CREATE OR REPLACE TABLE derived AS SELECT korvan_entext(plain) AS e,
            korvan_detext(stored) AS d, korvan_try_detext(stored) AS t, korvan_detext_problem(stored) AS p,
            korvan_getpass(plain) AS g, korvan_check_password(plain, stored) AS c FROM source""")
        self.cursor.execute("SELECT e, d, t, p, g FROM derived ORDER BY e")
        rows = [tuple(text(v) for v in row) for row in self.cursor.fetchall()]
        self.assertEqual(rows, [("YQ==", text(self.one("SELECT korvan_detext('!!!!')")), None,
                                 "U+0021 at character 1 is not a Base64 character", text(self.one("SELECT korvan_getpass('a')"))),
                                (stored, "€" * 30, "€" * 30, None, text(self.one("SELECT korvan_getpass(%s)", plain)))])

    def test_migration(self):
        # The README's migration as written there, on a table holding every kind of damage: the UPDATE
        # finishes, the report lists exactly the damaged rows with their problems, every other row has
        # korvan_detext's text and no stored value changes.
        sound, damaged = vectors.migration_members()
        self.cursor.execute("CREATE OR REPLACE TABLE members (id INT PRIMARY KEY, nickname_stored TEXT CHARACTER SET ascii)")
        self.cursor.executemany("INSERT INTO members VALUES (%s, korvan_entext(%s))", list(sound.items()))
        self.cursor.executemany("INSERT INTO members VALUES (%s, %s)", [(i, v) for i, (v, _) in damaged.items()])
        self.cursor.execute("SELECT id, nickname_stored FROM members ORDER BY id")
        stored = self.cursor.fetchall()
        report = run_script(self.cursor, markdown_block("migration"))[-1]
        self.assertEqual([(i, text(p)) for i, p in report], [(i, problem) for i, (_, problem) in damaged.items()])
        self.cursor.execute("SELECT id, nickname_stored FROM members ORDER BY id")
        self.assertEqual(self.cursor.fetchall(), stored)
        self.cursor.execute(f"SELECT id, nickname FROM members WHERE id IN ({','.join(map(str, sound))})")
        self.assertEqual(dict(self.cursor.fetchall()), sound)

    def test_gbk_figures_in_readme(self):
        # gbk.sql's rows are the README's, figure for figure.
        self.cursor.execute("USE korvan_test")
        script = (ROOT / "bindings" / "mysql" / "gbk.sql").read_text(encoding="utf-8")
        lines = []
        for statement in script.split(";\n"):
            if statement.strip():
                self.cursor.execute(statement)
                if self.cursor.description:
                    lines += [row[0] for row in self.cursor.fetchall()]
        self.cursor.execute("USE korvan_test")
        readme = README.read_text(encoding="utf-8").splitlines()
        self.assertEqual(len(lines), 6)
        for line in lines:
            self.assertIn(line if isinstance(line, str) else line.decode(), readme)


class MigrationGuide(unittest.TestCase):
    """docs/migration.md's MariaDB way as written there: bcp's file of tests/migration/bcp-export turned
    into CSV by the guide's converter, loaded, decoded, the rows left out reported, the padded one
    decoded without its padding, the password values checked."""

    def setUp(self):
        self.folder = tempfile.TemporaryDirectory()
        self.addCleanup(self.folder.cleanup)
        subprocess.run([str(ROOT / "tests" / "migration" / "bcp-export"), "members.tsv"], cwd=self.folder.name, check=True)

    def convert(self):
        return subprocess.run(["sh", "-c", markdown_block("bcp-to-csv", MIGRATION, "sh")], cwd=self.folder.name,
                              capture_output=True, text=True)

    def test_the_way(self):
        self.assertEqual(self.convert().returncode, 0)
        db = connect(local_infile=True)
        self.addCleanup(db.close)
        cursor = db.cursor()
        cursor.execute("CREATE OR REPLACE DATABASE korvan_migration")
        cursor.execute("USE korvan_migration")
        here = os.getcwd()
        os.chdir(self.folder.name)  # the guide loads 'members.csv' from the client's folder
        try:
            loaded = run_script(cursor, markdown_block("mariadb-load", MIGRATION))
        finally:
            os.chdir(here)
        self.assertEqual(loaded, [((8,),)])
        # Every field as SQL Server held it: NULL and the empty text apart, quotes, a backslash, the padding,
        # Chinese.
        cursor.execute("SELECT id, name, nickname_stored, password_stored FROM members ORDER BY id")
        self.assertEqual(cursor.fetchall(), (
            (1, "alice", "YbCh", "474D81672214616C54497CB60DFF1F76"), (2, 'bob "b", jr', "1tDOxA==", None),
            (3, "carol", "", "474d81672214616c54497cb60dff1f76"), (4, "dave", None, "2B9F8E6B6E2E2A5CF4D4F1B3F5A8E1D7"),
            (5, "erin", "YbCh    ", "9C1F2E7D6A4B3C2D1E0F9A8B7C6D5E4F"), (6, "SITE\\frank", "!!!!", "not a value"),
            (7, "李娜", "wO7EyA==", "EC6837676CBE60274D76A12A546A2D51"), (8, "gina", "YbA=", None)))
        report = run_script(cursor, markdown_block("mariadb-decode", MIGRATION))[-1]
        self.assertEqual([(i, text(p)) for i, p in report], [
            (5, "white space at character 5"), (6, "U+0021 at character 1 is not a Base64 character"),
            (8, "byte 0xB0 at byte 2 begins a character of code page 936 that the text does not finish")])
        # The guide's table of that report is this one.
        for i, problem in [(i, text(p)) for i, p in report]:
            self.assertIn(f"| {i} | `{problem}` |", MIGRATION.read_text(encoding="utf-8"))
        run_script(cursor, markdown_block("mariadb-padding", MIGRATION))
        cursor.execute("SELECT id, nickname, CONVERT(korvan_detext(nickname_stored) USING utf8mb4) FROM members ORDER BY id")
        rows = cursor.fetchall()
        self.assertEqual({i: n for i, n, _ in rows},
                         {1: "a啊", 2: "中文", 3: "", 4: None, 5: "a啊", 6: None, 7: "李娜", 8: None})
        # Every row decoded is korvan_detext's text (the padded one's without its padding).
        self.assertEqual([i for i, n, d in rows if n is not None and n != d], [5])
        passwords = run_script(cursor, markdown_block("mariadb-passwords", MIGRATION))[-1]
        self.assertEqual(passwords, ((6, "not a value"),))
        cursor.execute("SELECT id FROM members WHERE korvan_check_password('abc', password_stored) ORDER BY id")
        self.assertEqual(cursor.fetchall(), ((1,), (3,)))
        cursor.execute("DROP DATABASE korvan_migration")

    def test_broken_rows_stop_the_converter(self):
        # A value holding a CR LF or a tab splits its row in bcp's file; a file cut short lacks the last
        # CR LF. The converter stops at each, naming the row.
        cases = [("1\tx\tYbCh\r\n\tAB\r\n", "row 1 has 3 fields, not 4"),
                 ("1\tx\tYb\tCh\tAB\r\n", "row 1 has 5 fields, not 4"),
                 ("1\tx\tYbCh\tAB", "does not end with CR LF")]
        for content, message in cases:
            with self.subTest(content=content):
                Path(self.folder.name, "members.tsv").write_bytes(content.encode("utf-16"))
                result = self.convert()
                self.assertNotEqual(result.returncode, 0)
                self.assertIn(message, result.stderr)


class Concurrency(unittest.TestCase):
    CONNECTIONS = 16

    def test_sixteen_connections(self):
        # 16 connections at once, each decoding and encoding rows of its own over and over, with an error
        # among them: every value and every message is its own, as one connection alone gets them.
        db = connect()
        cursor = db.cursor()
        cursor.execute("CREATE DATABASE IF NOT EXISTS korvan_test")
        cursor.execute("CREATE OR REPLACE TABLE korvan_test.crowd (id INT PRIMARY KEY, plain TEXT, stored TEXT)")
        plains = [(i, f"{i}号" + "会员啊" * (i % 40)) for i in range(3200)]
        cursor.executemany("INSERT INTO korvan_test.crowd VALUES (%s, %s, korvan_entext(%s))",
                           [(i, p, p) for i, p in plains])
        query = ("SELECT id, korvan_detext(stored), korvan_entext(plain), korvan_getpass(plain), "
                 "korvan_try_detext(stored), korvan_detext_problem(CONCAT(stored, ' ')) FROM korvan_test.crowd "
                 f"WHERE MOD(id, {self.CONNECTIONS}) = %s ORDER BY id")
        expected = {}
        for n in range(self.CONNECTIONS):
            cursor.execute(query, (n,))
            expected[n] = cursor.fetchall()
            self.assertEqual(len(expected[n]), 200)
            for row in expected[n]:
                self.assertEqual(text(row[1]), dict(plains)[row[0]])
        # And each connection's own code page, of the 14.
        codepages = [874, 932, 936, 949, 950] + list(range(1250, 1259))
        passes = {}
        for n in range(self.CONNECTIONS):
            cursor.execute("SELECT korvan_getpass(plain, %s) FROM korvan_test.crowd WHERE id = %s",
                           (codepages[n % len(codepages)], n))
            passes[n] = cursor.fetchall()
        db.close()
        barrier = threading.Barrier(self.CONNECTIONS)
        failures = []

        def client(n):
            try:
                own = connect()
                c = own.cursor()
                codepage = codepages[n % len(codepages)]
                barrier.wait()
                for _ in range(15):
                    c.execute(query, (n,))
                    if c.fetchall() != expected[n]:
                        failures.append(f"connection {n}: other values")
                    c.execute("SELECT korvan_getpass(plain, %s) FROM korvan_test.crowd WHERE id = %s", (codepage, n))
                    if c.fetchall() != passes[n]:
                        failures.append(f"connection {n}: another value on code page {codepage}")
                    try:
                        c.execute("SELECT korvan_entext(plain, %s) FROM korvan_test.crowd WHERE id = %s", (900 + n, n))
                        failures.append(f"connection {n}: no error")
                    except pymysql.err.MySQLError as e:
                        if e.args != (1210, f"korvan_entext: code page {900 + n} is not supported" + SUPPORTED):
                            failures.append(f"connection {n}: {e.args}")
                own.close()
            except Exception as e:  # a lost connection: the server crashed
                failures.append(f"connection {n}: {e!r}")

        threads = [threading.Thread(target=client, args=(n,)) for n in range(self.CONNECTIONS)]
        for t in threads:
            t.start()
        for t in threads:
            t.join()
        self.assertEqual(failures, [])


class MillionRows(unittest.TestCase):
    ROWS = 1_000_000

    def test_update(self):
        # A members table of a million rows: the UPDATE that decodes the nicknames and the one that
        # computes the password values finish, and every row equals what the C interface gives for it.
        c_interface = CInterface(os.environ["KORVAN_C_LIBRARY"])
        names = [f"会员{i}" for i in range(self.ROWS)]
        nicknames = [f"{'爱丽丝小明张伟李娜王芳'[i % 9:i % 9 + 2 + i % 3]}{i % 1000}" for i in range(self.ROWS)]
        stored = c_interface.entext(nicknames)
        want_nickname = c_interface.detext(stored)
        want_pass = c_interface.getpass(names)
        with tempfile.NamedTemporaryFile("w", suffix=".tsv", encoding="utf-8", delete=False) as tsv:
            for row in zip(range(self.ROWS), names, stored, want_nickname, want_pass):
                tsv.write("\t".join(map(str, row)) + "\n")
        try:
            db = connect(local_infile=True, database="korvan_test")
            cursor = db.cursor()
            cursor.execute("""CREATE OR REPLACE TABLE members (id INT PRIMARY KEY, name VARCHAR(20),
                nickname_stored VARCHAR(24) CHARACTER SET ascii, want_nickname VARCHAR(8), want_pass CHAR(32),
                nickname VARCHAR(8), nickname_gbk VARCHAR(8), pass CHAR(32) CHARACTER SET ascii) ENGINE=InnoDB""")
            cursor.execute(f"LOAD DATA LOCAL INFILE '{tsv.name}' INTO TABLE members CHARACTER SET utf8mb4 "
                           "(id, name, nickname_stored, want_nickname, want_pass)")
            timings = {}
            for label, sql in [
                ("korvan_detext", "UPDATE members SET nickname = CONVERT(korvan_detext(nickname_stored) USING utf8mb4)"),
                ("CONVERT(... USING gbk)",
                 "UPDATE members SET nickname_gbk = CONVERT(CAST(FROM_BASE64(nickname_stored) AS BINARY) USING gbk)"),
                ("korvan_getpass", "UPDATE members SET pass = korvan_getpass(name)"),
            ]:
                start = time.perf_counter()
                cursor.execute(sql)
                timings[label] = time.perf_counter() - start
                self.assertEqual(cursor.rowcount, self.ROWS)
            self.assertEqual(self.one(cursor, "SELECT COUNT(*) FROM members WHERE BINARY nickname = BINARY want_nickname "
                                              "AND BINARY pass = BINARY want_pass"), self.ROWS)
            self.assertEqual(self.one(cursor, "SELECT COUNT(*) FROM members WHERE BINARY nickname_gbk = BINARY nickname"),
                             self.ROWS)
            cursor.execute("DROP TABLE members")
            db.close()
            print(f"\n{self.ROWS:,} rows, UPDATE: " + ", ".join(f"{k} {v:.2f} s" for k, v in timings.items()),
                  file=sys.stderr)
        finally:
            os.unlink(tsv.name)

    @staticmethod
    def one(cursor, sql):
        cursor.execute(sql)
        return cursor.fetchone()[0]


if __name__ == "__main__":
    unittest.main(verbosity=1)

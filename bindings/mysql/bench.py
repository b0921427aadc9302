"""The README's Performance table: on a members table of ROWS rows (nicknames of 2 to 4 CJK ideographs
and a number, stored as EnText of code page 936), the UPDATE that decodes them into a column with
korvan_detext beside the one with MariaDB's CONVERT(CAST(FROM_BASE64(x) AS BINARY) USING gbk), and
the SELECT that only computes each; every kind ROUNDS times, the two taken in turn, each UPDATE
filling a column that a statement before it (not timed) set to NULL. Run by bindings/mysql/bench."""
import argparse
import os
import statistics
import subprocess
import time

import pymysql

KORVAN = "CONVERT(korvan_detext(nickname_stored) USING utf8mb4)"
MARIADB = "CONVERT(CAST(FROM_BASE64(nickname_stored) AS BINARY) USING gbk)"


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--rows", type=int, default=1_000_000)
    parser.add_argument("--rounds", type=int, default=5)
    args = parser.parse_args()
    db = pymysql.connect(unix_socket=os.environ["KORVAN_MARIADB_SOCKET"], user="root", charset="utf8mb4",
                         autocommit=True)
    c = db.cursor()
    c.execute("CREATE OR REPLACE DATABASE korvan_bench")
    c.execute("USE korvan_bench")
    c.execute("CREATE TABLE members (id INT PRIMARY KEY, nickname_stored VARCHAR(24) CHARACTER SET ascii, "
              "nickname VARCHAR(8)) ENGINE=InnoDB")
    c.execute(f"INSERT INTO members (id, nickname_stored) SELECT seq, korvan_entext(CONCAT("
              f"SUBSTRING('爱丽丝小明张伟李娜王芳', 1 + seq % 9, 2 + seq % 3), seq % 1000)) FROM seq_0_to_{args.rows - 1}")

    def timed(sql):
        start = time.perf_counter()
        c.execute(sql)
        c.fetchall()
        return time.perf_counter() - start

    # The first UPDATE after the load pays for the load's pages: not counted.
    timed(f"UPDATE members SET nickname = {MARIADB}")
    times = {(kind, f): [] for kind in ("UPDATE", "SELECT") for f in (KORVAN, MARIADB)}
    for round_ in range(args.rounds):
        for f in ((KORVAN, MARIADB) if round_ % 2 == 0 else (MARIADB, KORVAN)):
            timed("UPDATE members SET nickname = NULL")
            times["UPDATE", f].append(timed(f"UPDATE members SET nickname = {f}"))
            times["SELECT", f].append(timed(f"SELECT SUM(LENGTH({f})) FROM members"))
    c.execute("SELECT COUNT(*) FROM members WHERE BINARY nickname = BINARY " + KORVAN)
    assert c.fetchone()[0] == args.rows, "the UPDATE did not give korvan_detext's text in every row"
    c.execute("SELECT VERSION()")
    version = c.fetchone()[0]
    c.execute("DROP DATABASE korvan_bench")
    processor = subprocess.run("lscpu | sed -n 's/^Model name: *//p'", shell=True, capture_output=True,
                               text=True).stdout.strip()

    def cell(kind, f):
        t = times[kind, f]
        return f"{statistics.median(t):.2f} s ({min(t):.2f} to {max(t):.2f})"

    print(f"MariaDB {version}, {processor}, {args.rows:,} rows, the median of {args.rounds} (the range):\n")
    print("| | `korvan_detext` | MariaDB's `CONVERT(... USING gbk)` |")
    print("|---|---|---|")
    print(f"| `UPDATE members SET nickname = ...` | {cell('UPDATE', KORVAN)} | {cell('UPDATE', MARIADB)} |")
    print(f"| `SELECT SUM(LENGTH(...)) FROM members` | {cell('SELECT', KORVAN)} | {cell('SELECT', MARIADB)} |")


if __name__ == "__main__":
    main()

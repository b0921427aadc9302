#!/usr/bin/env python3
"""GetPass with hashlib, line by line: the peer the korvan tool is measured against.

Reads ASCII lines on standard input and writes one 32-digit value per line, as
`korvan getpass` does: s1 = md5(line) in lower case, s2 = digits 9 to 24 of md5(s1),
the value = md5(s2) in upper case.
"""
import hashlib
import sys


def main():
    md5 = hashlib.md5
    out = sys.stdout.buffer
    for line in sys.stdin.buffer:
        s1 = md5(line.rstrip(b"\n")).hexdigest().encode()
        s2 = md5(s1).hexdigest()[8:24].encode()
        out.write(md5(s2).hexdigest().upper().encode() + b"\n")


if __name__ == "__main__":
    main()

#!/usr/bin/python3
"""Writes the minimal reject table reject.db: four dictionaries, each of
hash size 1 and factor 1, one class list (the byte 0x80), one empty slot
(-1) and one list start without a list (-1)."""
import struct
import sys


def dictionary():
    body = b"\0\0\0\0" + struct.pack("<hhh", 1, 1, 1) + b"\x80"
    body += struct.pack("<hh", 1, -1) + struct.pack("<hh", 1, -1)
    return body


def main(argv):
    if len(argv) != 2:
        sys.stderr.write("usage: mkreject.py OUT\n")
        return 2
    with open(argv[1], "wb") as out:
        out.write(dictionary() * 4)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))

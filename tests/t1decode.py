#!/usr/bin/env python3
"""Prints the plain charstrings of a Type 1 font file, one "name hex" line per glyph.

t1decode.py FONT: the eexec part (binary or hexadecimal, PFA or PFB) is decrypted
with key 55665, then every CharStrings entry with key 4330; lenIV bytes are dropped
(none when lenIV is negative).
"""
import re
import sys


def decrypt(data, r):
    out = bytearray()
    for c in data:
        out.append(c ^ (r >> 8))
        r = ((c + r) * 52845 + 22719) & 0xFFFF
    return bytes(out)


def unpfb(data):
    if not data.startswith(b"\x80"):
        return data
    out, at = bytearray(), 0
    while at + 6 <= len(data) and data[at] == 0x80 and data[at + 1] in (1, 2):
        n = int.from_bytes(data[at + 2:at + 6], "little")
        out += data[at + 6:at + 6 + n]
        at += 6 + n
    return bytes(out)


def private_part(data):
    at = data.index(b"eexec") + 5
    while data[at:at + 1] in (b"\r", b"\n", b" ", b"\t"):
        at += 1
    body = data[at:]
    if all(chr(b) in "0123456789abcdefABCDEF \r\n\t" for b in body[:4]):
        digits = re.sub(rb"[^0-9a-fA-F]", b"", body.split(b"0000000000")[0])
        body = bytes.fromhex(digits[: len(digits) // 2 * 2].decode())
    return decrypt(body, 55665)[4:]


def charstrings(plain):
    m = re.search(rb"/lenIV\s+(-?\d+)", plain)
    lenIV = int(m.group(1)) if m else 4
    at = plain.index(b"/CharStrings")
    entry = re.compile(rb"/(\S+)\s+(\d+)\s+\S+ ")
    pos = plain.index(b"begin", at) + 5
    out = []
    while True:
        m = entry.search(plain, pos)
        if not m or plain[pos:m.start()].strip() not in (b"", b"ND", b"|-", b"noaccess def"):
            # allow the separators between entries only
            if not m or re.search(rb"\bend\b", plain[pos:m.start()]):
                break
        n = int(m.group(2))
        raw = plain[m.end():m.end() + n]
        cs = raw if lenIV < 0 else decrypt(raw, 4330)[lenIV:]
        out.append((m.group(1).decode("latin-1"), cs))
        pos = m.end() + n
    return out


def main():
    with open(sys.argv[1], "rb") as f:
        data = unpfb(f.read())
    for name, cs in charstrings(private_part(data)):
        print(name, cs.hex())


if __name__ == "__main__":
    main()

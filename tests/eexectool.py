#!/usr/bin/env python3
"""Encrypts a file with the published Type 1 eexec cipher (start key 55665, four lead bytes).

eexectool.py bin|hex PLAIN CIPHER: the hex form is written 64 digits to a line.
"""
import sys

LEAD = bytes([0x5A, 0x11, 0xC3, 0x07])


def encrypt(data, r=55665):
    out = bytearray()
    for p in data:
        c = p ^ (r >> 8)
        r = ((c + r) * 52845 + 22719) & 0xFFFF
        out.append(c)
    return bytes(out)


def main():
    mode, source, target = sys.argv[1:4]
    with open(source, "rb") as f:
        cipher = encrypt(LEAD + f.read())
    if mode == "hex":
        digits = cipher.hex()
        cipher = "".join(digits[i:i + 64] + "\n" for i in range(0, len(digits), 64)).encode()
    with open(target, "wb") as f:
        f.write(cipher)


if __name__ == "__main__":
    main()

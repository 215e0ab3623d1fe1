#!/usr/bin/env python3
"""Makes independent test data for the filter tests.

  tifftool.py bilevel WIDTH HEIGHT RAW OUT.tif   uncompressed 1-bit TIFF (0 = white)
  tifftool.py strip IN.tif OUT                   the bytes of the first strip
  tifftool.py lzw0 IN OUT                        LZW with EarlyChange 0
  tifftool.py unlzw EARLY IN OUT                 decodes LZW (exit 1 when damaged)
  tifftool.py deflate PRED COLUMNS COLORS IN OUT   zlib data behind a predictor
                                                 (PNG rows cycle through the five tags)
  tifftool.py inflate PRED COLUMNS COLORS IN OUT   the reverse (exit 1 when damaged)
"""
import zlib
import struct
import sys


def bilevel(width, height, raw, out):
    data = open(raw, 'rb').read()
    entries = [
        (256, 4, width), (257, 4, height), (258, 3, 1), (259, 3, 1), (262, 3, 0),
        (273, 4, 0), (277, 3, 1), (278, 4, height), (279, 4, len(data)),
    ]
    ifd_at = 8
    data_at = ifd_at + 2 + 12 * len(entries) + 4
    ifd = struct.pack('<H', len(entries))
    for tag, kind, value in entries:
        if tag == 273:
            value = data_at
        if kind == 3:
            ifd += struct.pack('<HHIHH', tag, kind, 1, value, 0)
        else:
            ifd += struct.pack('<HHII', tag, kind, 1, value)
    ifd += struct.pack('<I', 0)
    open(out, 'wb').write(b'II*\0' + struct.pack('<I', ifd_at) + ifd + data)


def strip(path, out):
    b = open(path, 'rb').read()
    e = '<' if b[:2] == b'II' else '>'
    ifd = struct.unpack(e + 'I', b[4:8])[0]
    n = struct.unpack(e + 'H', b[ifd:ifd + 2])[0]
    fields = {}
    for i in range(n):
        tag, kind, count, value = struct.unpack(e + 'HHII', b[ifd + 2 + 12 * i: ifd + 14 + 12 * i])
        size = {3: 2, 4: 4}.get(kind, 4)
        if count * size <= 4:
            raw = b[ifd + 10 + 12 * i: ifd + 14 + 12 * i]
        else:
            raw = b[value: value + count * size]
        fmt = e + ('H' if kind == 3 else 'I') * count
        fields[tag] = struct.unpack(fmt, raw[:count * size])
    offset, count = fields[273][0], fields[279][0]
    open(out, 'wb').write(b[offset: offset + count])


def lzw0(src, out):
    data = open(src, 'rb').read()
    bits = []

    def put(code, width):
        bits.extend((code >> (width - 1 - k)) & 1 for k in range(width))

    table = {bytes([i]): i for i in range(256)}
    width, nxt = 9, 258
    put(256, width)
    w = b''
    for byte in data:
        wc = w + bytes([byte])
        if wc in table:
            w = wc
            continue
        put(table[w], width)
        if nxt == 4096:
            put(256, width)
            table = {bytes([i]): i for i in range(256)}
            width, nxt = 9, 258
        else:
            # The decoder adds entry nxt - 1 on reading this code.
            if nxt == (1 << width) and width < 12:
                width += 1
            table[wc] = nxt
            nxt += 1
        w = bytes([byte])
    if w:
        put(table[w], width)
        if nxt == (1 << width) and width < 12:
            width += 1
    put(257, width)
    while len(bits) % 8:
        bits.append(0)
    out_bytes = bytes(int(''.join(map(str, bits[i:i + 8])), 2) for i in range(0, len(bits), 8))
    open(out, 'wb').write(out_bytes)


def unlzw(early, src, out):
    data = open(src, 'rb').read()
    bits = ''.join(format(b, '08b') for b in data)
    pos, width, nxt, prev = 0, 9, 258, None
    table = {i: bytes([i]) for i in range(256)}
    result = bytearray()
    while pos + width <= len(bits):
        code = int(bits[pos:pos + width], 2)
        pos += width
        if code == 256:
            table = {i: bytes([i]) for i in range(256)}
            width, nxt, prev = 9, 258, None
            continue
        if code == 257:
            open(out, 'wb').write(result)
            return 0
        if code in table:
            s = table[code]
        elif code == nxt and prev is not None:
            s = table[prev] + table[prev][:1]
        else:
            return 1
        if prev is not None and nxt < 4096:
            table[nxt] = table[prev] + s[:1]
            if nxt == (1 << width) - 1 - early and width < 12:
                width += 1
            nxt += 1
        result += s
        prev = code
    return 1


def paeth(a, b, c):
    p = a + b - c
    pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
    if pa <= pb and pa <= pc:
        return a
    return b if pb <= pc else c


def predict(row, prior, tag, bpp, decode):
    out = bytearray(len(row))
    for i, x in enumerate(row):
        left = (out if decode else row)[i - bpp] if i >= bpp else 0
        up = prior[i]
        ul = prior[i - bpp] if i >= bpp else 0
        pred = [0, left, up, (left + up) // 2, paeth(left, up, ul)][tag]
        out[i] = (x + pred) % 256 if decode else (x - pred) % 256
    return out


def deflate(pred, columns, colors, src, out):
    data = open(src, 'rb').read()
    if pred >= 10:
        coded, prior = bytearray(), bytearray(columns * colors)
        for r, i in enumerate(range(0, len(data), columns * colors)):
            row = data[i:i + columns * colors]
            tag = r % 5 if pred == 15 else pred - 10
            coded.append(tag)
            coded += predict(row, prior, tag, colors, False)
            prior = bytearray(row) + bytearray(columns * colors - len(row))
        data = bytes(coded)
    elif pred == 2:
        coded = bytearray(data)
        for i in range(len(data)):
            if (i % (columns * colors)) >= colors:
                coded[i] = (data[i] - data[i - colors]) % 256
        data = bytes(coded)
    open(out, 'wb').write(zlib.compress(data, 9))


def inflate(pred, columns, colors, src, out):
    try:
        data = zlib.decompress(open(src, 'rb').read())
    except zlib.error:
        return 1
    if pred >= 10:
        plain, prior, width = bytearray(), bytearray(columns * colors), columns * colors
        for i in range(0, len(data), width + 1):
            tag, row = data[i], data[i + 1:i + 1 + width]
            if tag > 4:
                return 1
            got = predict(row, prior, tag, colors, True)
            plain += got
            prior = got + bytearray(width - len(got))
        data = bytes(plain)
    elif pred == 2:
        plain = bytearray(data)
        for i in range(len(data)):
            if (i % (columns * colors)) >= colors:
                plain[i] = (data[i] + plain[i - colors]) % 256
        data = bytes(plain)
    open(out, 'wb').write(data)
    return 0


if __name__ == '__main__':
    cmd = sys.argv[1]
    if cmd == 'bilevel':
        bilevel(int(sys.argv[2]), int(sys.argv[3]), sys.argv[4], sys.argv[5])
    elif cmd == 'strip':
        strip(sys.argv[2], sys.argv[3])
    elif cmd == 'lzw0':
        lzw0(sys.argv[2], sys.argv[3])
    elif cmd in ('deflate', 'inflate'):
        f = deflate if cmd == 'deflate' else inflate
        sys.exit(f(int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4]), sys.argv[5], sys.argv[6]))
    elif cmd == 'unlzw':
        sys.exit(unlzw(int(sys.argv[2]), sys.argv[3], sys.argv[4]))

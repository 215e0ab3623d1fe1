#!/usr/bin/env python3
"""Makes a CIDFontType 0 resource from a URW Type 1 font, for the CID data tests.

mkcidfont0.py FONT.t1 FONT.afm OUT.ps EXPECTED [directory]

CID 0 is .notdef and CID n the n-th glyph of the AFM file (from 1); the charstrings
and Subrs keep the font's own encryption (lenIV 4). GlyphData is binary StartData
data: the SubrMap at 0 (SDBytes 4), then the CIDMap (FDBytes 1, GDBytes 4), then
the Subrs and the charstrings. With "directory" the charstrings go into a
GlyphDirectory array instead (FD index byte first) and only the Subrs stay in
GlyphData. EXPECTED gets "cid N HEX", "subr N HEX" lines: the bytes as stored.
"""
import os
import re
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import t1decode  # noqa: E402


def raw_entries(plain, key, numbered):
    """The raw (still encrypted) bytes of Subrs (numbered) or CharStrings entries."""
    at = plain.index(key)
    out = []
    if numbered:
        entry = re.compile(rb"dup\s+(\d+)\s+(\d+)\s+\S+ ")
        pos = at
        count = int(re.match(rb"/Subrs\s+(\d+)", plain[at:]).group(1))
        table = [b""] * count
        for _ in range(count):
            m = entry.search(plain, pos)
            n, length = int(m.group(1)), int(m.group(2))
            table[n] = plain[m.end():m.end() + length]
            pos = m.end() + length
        return table
    entry = re.compile(rb"/(\S+)\s+(\d+)\s+\S+ ")
    pos = plain.index(b"begin", at) + 5
    names = {}
    while True:
        m = entry.search(plain, pos)
        if not m or re.search(rb"\bend\b", plain[pos:m.start()]):
            break
        length = int(m.group(2))
        names[m.group(1).decode("latin-1")] = plain[m.end():m.end() + length]
        pos = m.end() + length
    return names


def main():
    font, afm, out, expected = sys.argv[1:5]
    directory = len(sys.argv) > 5 and sys.argv[5] == "directory"
    with open(font, "rb") as f:
        plain = t1decode.private_part(t1decode.unpfb(f.read()))
    subrs = raw_entries(plain, b"/Subrs", True)
    glyphs = raw_entries(plain, b"/CharStrings", False)
    order = [".notdef"]
    with open(afm, encoding="latin-1") as f:
        for line in f:
            m = re.search(r"\bN\s+(\S+)\s*;", line)
            if line.startswith("C ") and m and m.group(1) in glyphs:
                order.append(m.group(1))
    blues = re.search(rb"/BlueValues\s*\[([^\]]*)\]", plain).group(1).decode()
    cids = [glyphs[n] for n in order]
    sd, fd, gd = 4, 1, 4
    map_offset = (len(subrs) + 1) * sd
    data_start = map_offset + (0 if directory else (len(cids) + 1) * (fd + gd))
    body = bytearray()
    subr_offsets = []
    for s in subrs:
        subr_offsets.append(data_start + len(body))
        body += s
    subr_offsets.append(data_start + len(body))
    cid_offsets = []
    if not directory:
        for c in cids:
            cid_offsets.append(data_start + len(body))
            body += c
        cid_offsets.append(data_start + len(body))
    data = bytearray()
    for o in subr_offsets:
        data += o.to_bytes(sd, "big")
    if not directory:
        for o in cid_offsets:
            data += bytes([0]) + o.to_bytes(gd, "big")
    data += body
    name = "TestCID0" + ("Dir" if directory else "")
    with open(out, "wb") as f:
        f.write(b"%!PS-Adobe-3.0 Resource-CIDFont\n%%DocumentNeededResources: ProcSet (CIDInit)\n")
        f.write(b"%%BeginResource: CIDFont (" + name.encode() + b")\n")
        f.write(b"/CIDInit /ProcSet findresource begin\n20 dict begin\n")
        f.write(b"/CIDFontName /" + name.encode() + b" def\n/CIDFontType 0 def\n")
        f.write(b"/CIDSystemInfo 3 dict dup begin /Registry (Test) def /Ordering (AFM) def /Supplement 0 def end def\n")
        f.write(b"/FontBBox [-200 -300 1200 1000] def\n/FontMatrix [1 0 0 1 0 0] def\n")
        f.write(("/CIDCount %d def\n/CIDMapOffset %d def\n/FDBytes %d def\n/GDBytes %d def\n"
                 % (len(cids), map_offset, fd, gd)).encode())
        f.write(b"/FDArray [ 4 dict dup begin /FontType 1 def /PaintType 0 def\n")
        f.write(b"/FontMatrix [0.001 0 0 0.001 0 0] def /FontName /" + name.encode() + b"-FD0 def\n")
        f.write(("/Private 8 dict dup begin /SubrMapOffset 0 def /SDBytes %d def /SubrCount %d def "
                 "/BlueValues [%s] def /lenIV 4 def /MinFeature {16 16} def end def\nend ] def\n"
                 % (sd, len(subrs), blues)).encode())
        if directory:
            f.write(("/GlyphDirectory %d array def\n" % len(cids)).encode())
            for i, c in enumerate(cids):
                f.write(("GlyphDirectory %d <00%s> put\n" % (i, c.hex())).encode())
        f.write(b"%%BeginData: " + str(len(data) + 28).encode() + b" Binary Bytes\n")
        f.write(b"(Binary) " + str(len(data)).encode() + b" StartData ")
        f.write(bytes(data))
        f.write(b"\n%%EndData\n%%EndResource\n%%EOF\n")
    with open(expected, "w") as f:
        for i, c in enumerate(cids):
            f.write("cid %d %s\n" % (i, c.hex()))
        for i, s in enumerate(subrs):
            f.write("subr %d %s\n" % (i, s.hex()))


if __name__ == "__main__":
    main()

#!/usr/bin/python3
"""Prints the hmtx advances of a TrueType font's glyphs, read by fontTools.

ttadvances.py names FONT
    "upem N", then "name advance" for every glyph of the font's cmap, in
    glyph id order.
ttadvances.py cids FONT CMAP CIDTOUNICODE TEXT
    "upem N", then "code advance" for every character of TEXT: the CMap
    (cidchar and cidrange entries) gives the character's UCS-2 code a CID,
    the CID-to-Unicode table (one hex value a line, line n for CID n) a
    Unicode value, the font's cmap a glyph; CIDs without one give glyph 0.
"""
import re
import sys

from fontTools.ttLib import TTFont


def read_cmap(path):
    text = open(path, encoding="latin-1").read()
    cids = {}
    for block in re.findall(r"begincidchar(.*?)endcidchar", text, re.S):
        for code, cid in re.findall(r"<([0-9a-fA-F]+)>\s+(\d+)", block):
            cids[int(code, 16)] = int(cid)
    for block in re.findall(r"begincidrange(.*?)endcidrange", text, re.S):
        for lo, hi, cid in re.findall(r"<([0-9a-fA-F]+)>\s*<([0-9a-fA-F]+)>\s+(\d+)", block):
            for code in range(int(lo, 16), int(hi, 16) + 1):
                cids[code] = int(cid) + code - int(lo, 16)
    return cids


def main():
    mode, path = sys.argv[1], sys.argv[2]
    font = TTFont(path)
    hmtx = font["hmtx"]
    print("upem %d" % font["head"].unitsPerEm)
    cmap = font.getBestCmap()
    if mode == "names":
        for name in sorted(set(cmap.values()), key=font.getGlyphID):
            print("%s %d" % (name, hmtx[name][0]))
        return
    cids = read_cmap(sys.argv[3])
    unicodes = [line.strip() for line in open(sys.argv[4])]
    order = font.getGlyphOrder()
    for ch in sys.argv[5]:
        cid = cids.get(ord(ch), 0)
        value = unicodes[cid] if cid < len(unicodes) else ""
        name = cmap.get(int(value, 16)) if value else None
        print("%d %d" % (ord(ch), hmtx[name if name else order[0]][0]))


if __name__ == "__main__":
    main()

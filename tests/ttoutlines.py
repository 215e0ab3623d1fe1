#!/usr/bin/python3
"""Prints glyph outlines of a TrueType font, read by fontTools.

ttoutlines.py FONT PPEM [GLYPH...]
Without glyph names every glyph of the font's cmap is printed. Points are in
26.6 pixels at PPEM (font units * PPEM * 64 / unitsPerEm, rounded), y up,
composites resolved. Per glyph:
  G name contours points
  E end...        (one line of contour end points)
  x y on          (one line per point)
With PPEM 0 the coordinates are font units.
"""
import sys

from fontTools.ttLib import TTFont


def main():
    font = TTFont(sys.argv[1])
    ppem = int(sys.argv[2])
    glyf = font["glyf"]
    upem = font["head"].unitsPerEm
    names = sys.argv[3:]
    if not names:
        names = sorted(set(font.getBestCmap().values()), key=font.getGlyphID)
    out = []
    for name in names:
        g = glyf[name]
        coords, ends, flags = g.getCoordinates(glyf)
        out.append("G %s %d %d" % (name, len(ends), len(coords)))
        out.append("E " + " ".join(str(e) for e in ends))
        for (x, y), f in zip(coords, flags):
            if ppem:
                x = round(x * ppem * 64 / upem)
                y = round(y * ppem * 64 / upem)
            out.append("%d %d %d" % (x, y, f & 1))
    sys.stdout.write("\n".join(out) + "\n")


if __name__ == "__main__":
    main()

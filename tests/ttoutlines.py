#!/usr/bin/python3
"""Prints glyph outlines of a TrueType font, read by fontTools.

ttoutlines.py [-c] FONT PPEM [GLYPH...]
Without glyph names every glyph of the font's cmap is printed. Points are in
26.6 pixels at PPEM (font units * PPEM * 64 / unitsPerEm, rounded), y up,
composites resolved. Per glyph:
  G name contours points
  E end...        (one line of contour end points)
  x y on          (one line per point)
With PPEM 0 the coordinates are font units. With -c a composite's
components follow its points, one line each:
  C glyph dx dy flags points composite
"""
import sys

from fontTools.ttLib import TTFont


def main():
    args = sys.argv[1:]
    components = args[:1] == ["-c"]
    if components:
        args = args[1:]
    font = TTFont(args[0])
    ppem = int(args[1])
    glyf = font["glyf"]
    upem = font["head"].unitsPerEm
    names = args[2:]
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
        if components and g.isComposite():
            for c in g.components:
                n = len(glyf[c.glyphName].getCoordinates(glyf)[0])
                # fontTools keeps the argument bits out of flags: 2 marks an offset.
                flags = c.flags | (2 if hasattr(c, "x") else 0)
                dx, dy = getattr(c, "x", 0), getattr(c, "y", 0)
                nested = 1 if glyf[c.glyphName].isComposite() else 0
                out.append("C %s %d %d %d %d %d" % (c.glyphName, dx, dy, flags, n, nested))
    sys.stdout.write("\n".join(out) + "\n")


if __name__ == "__main__":
    main()

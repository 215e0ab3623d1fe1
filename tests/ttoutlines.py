#!/usr/bin/python3
"""Prints glyph outlines of a TrueType font, read by fontTools.

ttoutlines.py [-c] FONT PPEM[,PPEM...] [GLYPH...]
Without glyph names every glyph of the font's cmap is printed. Points are in
26.6 pixels at PPEM (font units * PPEM * 64 / unitsPerEm, rounded), y up,
composites resolved. With several sizes the glyphs are printed at each in
turn, each size's after a line "S ppem"; the font is read once. Per glyph:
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
    sizes = [int(p) for p in args[1].split(",")]
    glyf = font["glyf"]
    upem = font["head"].unitsPerEm
    names = args[2:]
    if not names:
        names = sorted(set(font.getBestCmap().values()), key=font.getGlyphID)
    # Each glyph's points and components as fontTools reads them, then written at each size.
    read = []
    for name in names:
        g = glyf[name]
        coords, ends, flags = g.getCoordinates(glyf)
        parts = []
        if components and g.isComposite():
            for c in g.components:
                n = len(glyf[c.glyphName].getCoordinates(glyf)[0])
                # fontTools keeps the argument bits out of flags: 2 marks an offset.
                cflags = c.flags | (2 if hasattr(c, "x") else 0)
                dx, dy = getattr(c, "x", 0), getattr(c, "y", 0)
                nested = 1 if glyf[c.glyphName].isComposite() else 0
                parts.append("C %s %d %d %d %d %d" % (c.glyphName, dx, dy, cflags, n, nested))
        read.append((name, list(zip(coords, (f & 1 for f in flags))), ends, parts))
    out = []
    for ppem in sizes:
        if len(sizes) > 1:
            out.append("S %d" % ppem)
        for name, points, ends, parts in read:
            out.append("G %s %d %d" % (name, len(ends), len(points)))
            out.append("E " + " ".join(str(e) for e in ends))
            for (x, y), on in points:
                if ppem:
                    x = round(x * ppem * 64 / upem)
                    y = round(y * ppem * 64 / upem)
                out.append("%d %d %d" % (x, y, on))
            out.extend(parts)
    sys.stdout.write("\n".join(out) + "\n")


if __name__ == "__main__":
    main()

#!/usr/bin/python3
"""Measures the faces of fonts-urw-base35 for the font database.

measure.py [URWDIR] > faces.tsv

One row a face, in face order and within a face regular, bold, italic,
bold italic (a face's bold variant follows it). Sizes are thousandths of
the em: the stem is the mean ink width of I, l and n crossed at half their
height, cap height and x-height come from the AFM, the ascender is the
top of d, and each code
33-126 (cp1252; the symbol faces' own codes) gets its ink box's height and
width. Flags: 1 symbol face, 2 serif face, 64 italic.
"""
import os
import sys

from fontTools import afmLib, agl, t1Lib
from fontTools.pens.basePen import BasePen

SYMBOL, SERIF, ITALIC = 0x1, 0x2, 0x40
SYMBOL_FACES = ("Standard Symbols PS", "D050000L")


class Segments(BasePen):
    """The outline as straight segments, curves cut in 32 steps."""

    def __init__(self, glyphset):
        super().__init__(glyphset)
        self.segments = []
        self.start = self.at = None

    def _moveTo(self, p):
        self.start = self.at = p

    def _lineTo(self, p):
        self.segments.append((self.at, p))
        self.at = p

    def _curveToOne(self, p1, p2, p3):
        p0 = self.at
        for i in range(1, 33):
            t = i / 32
            u = 1 - t
            x = u**3 * p0[0] + 3 * u * u * t * p1[0] + 3 * u * t * t * p2[0] + t**3 * p3[0]
            y = u**3 * p0[1] + 3 * u * u * t * p1[1] + 3 * u * t * t * p2[1] + t**3 * p3[1]
            self._lineTo((x, y))

    def _closePath(self):
        if self.at != self.start:
            self._lineTo(self.start)


def ink_runs(glyphset, name, y):
    """The glyph's ink as (left, right) runs along the line at height y."""
    pen = Segments(glyphset)
    glyphset[name].draw(pen)
    xs = []
    for (x0, y0), (x1, y1) in pen.segments:
        if (y0 <= y < y1) or (y1 <= y < y0):
            xs.append(x0 + (y - y0) * (x1 - x0) / (y1 - y0))
    xs.sort()
    return [(xs[i], xs[i + 1]) for i in range(0, len(xs) - 1, 2)]


def first_run(glyphset, name, y):
    runs = ink_runs(glyphset, name, y)
    return runs[0][1] - runs[0][0] if runs else 0.0


def style_of(afm):
    bold = afm.Weight in ("Bold", "Demi")
    italic = float(afm.ItalicAngle) != 0.0
    return (1 if bold else 0) | (2 if italic else 0)


def measure(urw, stem):
    afm = afmLib.AFM(os.path.join(urw, stem + ".afm"))
    face = afm.FamilyName
    symbol = face in SYMBOL_FACES
    chars = afm._chars
    row = {"face": face, "style": style_of(afm), "file": stem}
    flags = (SYMBOL if symbol else 0) | (ITALIC if row["style"] & 2 else 0)
    cap = int(getattr(afm, "CapHeight", 0))
    xheight = int(getattr(afm, "XHeight", 0))
    # The AFMs give no ascender: the top of d's ink.
    ascender = chars["d"][2][3] if "d" in chars and not symbol else 0
    stemwidth = 0
    if not symbol:
        glyphset = t1Lib.T1Font(os.path.join(urw, stem + ".t1")).getGlyphSet()
        widths = []
        for name in ("I", "l", "n"):
            _, bottom, _, top = chars[name][2]
            widths.append(first_run(glyphset, name, (bottom + top) / 2))
        stemwidth = round(sum(widths) / len(widths))
        # A serif face's I is much wider at its foot than its stem.
        _, bottom, _, top = chars["I"][2]
        if first_run(glyphset, "I", bottom + 0.03 * (top - bottom)) > 1.6 * widths[0]:
            flags |= SERIF
    by_code = {v[0]: v for v in chars.values()}
    pairs = []
    for code in range(33, 127):
        if symbol:
            entry = by_code.get(code)
        else:
            entry = chars.get(agl.UV2AGL.get(code, ""))
        if entry is None:
            pairs.append((0, 0))
        else:
            llx, lly, urx, ury = entry[2]
            pairs.append((ury - lly, urx - llx))
    row.update(flags=flags, stem=stemwidth, cap=cap, xheight=xheight, ascender=ascender, pairs=pairs)
    return row


def main():
    urw = sys.argv[1] if len(sys.argv) > 1 else "/usr/share/fonts/type1/urw-base35"
    stems = sorted(f[:-4] for f in os.listdir(urw) if f.endswith(".afm"))
    rows = [measure(urw, s) for s in stems]
    rows.sort(key=lambda r: (r["face"], r["style"]))
    out = sys.stdout
    out.write("# face\tstyle\tflags\tstem\tcapheight\txheight\tascender\tvalue5\t"
              + "\t".join("c%d" % c for c in range(33, 127)) + "\n")
    for r in rows:
        cells = [r["face"], r["style"], r["flags"], r["stem"], r["cap"], r["xheight"], r["ascender"], 0]
        cells += ["%d,%d" % p for p in r["pairs"]]
        out.write("\t".join(str(c) for c in cells) + "\n")


if __name__ == "__main__":
    main()

#!/usr/bin/python3
"""The operator-order checker against content streams whose faults are known,
and its walk through a file's forms, patterns and Type 3 glyphs.

  contentcheck_test.py        (exit 77 without pikepdf)
"""
import os
import sys
import tempfile

try:
    import pikepdf
except ImportError:
    print("pikepdf is missing")
    sys.exit(77)

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import contentcheck  # noqa: E402

# (stream, the fault texts expected, in order; empty: none)
CASES = [
    (b"1 2 m 3 4 l S", []),
    (b"1 2 3 4 re f 5 6 m 7 8 9 10 11 12 c h B", []),
    (b"1 2 m 3 4 l S 5 6 l S", ["'l': no current point"]),
    (b"S", ["'S': painting with no path"]),
    (b"1 2 m h f 3 4 l 5 6 l f", ["'l': no current point"]),
    (b"1 2 3 4 re W n 0 0 m 1 1 l S", []),
    (b"W n", ["'W': clip with no path"]),
    (b"1 2 m 0.5 g 3 4 l S", ["'g': inside a path", "'l': no current point"]),
    (b"BT /F1 12 Tf 1 0 0 1 5 5 Tm (a) Tj ET", []),
    (b"(a) Tj", ["'Tj': text operator outside BT/ET"]),
    (b"BT BT ET", ["'BT': BT inside BT"]),
    (b"ET", ["'ET': ET outside BT"]),
    (b"BT 1 2 m ET", ["'m': path inside BT/ET", "'ET': inside a path"]),
    (b"q Q Q", ["'Q': Q with no q open"]),
    (b"q 1 0 0 1 0 0 cm", ["1 q left open"]),
    (b"BT", ["ends inside BT/ET"]),
    (b"1 2 m", ["ends inside a path"]),
    (b"/X Do 1 2 m 3 4 l f", []),
]


def parse(pdf, data):
    return pikepdf.parse_content_stream(pikepdf.Stream(pdf, data))


def check_cases():
    failed = 0
    pdf = pikepdf.new()
    for data, expected in CASES:
        got = contentcheck.check_ops(parse(pdf, data), "s")
        ok = len(got) == len(expected) and all(e in g for e, g in zip(expected, got))
        if not ok:
            failed += 1
            print(f"{data!r}: want {expected}, got {got}")
    # d0 and d1 belong first in a glyph procedure and nowhere else.
    for data, charproc, n in [(b"0 0 d0 1 2 m 3 4 l f", True, 0), (b"1 2 m 3 4 l f 0 0 d0", True, 1),
                              (b"0 0 d0", False, 1)]:
        got = contentcheck.check_ops(parse(pdf, data), "s", charproc)
        if len(got) != n:
            failed += 1
            print(f"{data!r} (CharProc {charproc}): want {n} faults, got {got}")
    return failed


def check_walk(folder):
    """A page whose own stream is sound, with a form, a pattern and a Type 3
    glyph that each hold one fault, the form twice: each is found once."""
    pdf = pikepdf.new()
    form = pikepdf.Stream(pdf, b"S")
    form.Type = pikepdf.Name.XObject
    form.Subtype = pikepdf.Name.Form
    form.BBox = [0, 0, 10, 10]
    pattern = pikepdf.Stream(pdf, b"1 1 l f")
    pattern.PatternType = 1
    pattern.PaintType = 1
    pattern.TilingType = 1
    pattern.BBox = [0, 0, 10, 10]
    pattern.XStep = 10
    pattern.YStep = 10
    pattern.Resources = pikepdf.Dictionary()
    glyph = pikepdf.Stream(pdf, b"(x) Tj")
    font = pikepdf.Dictionary(Type=pikepdf.Name.Font, Subtype=pikepdf.Name.Type3, FontBBox=[0, 0, 1, 1],
                              FontMatrix=[1, 0, 0, 1, 0, 0], FirstChar=97, LastChar=97, Widths=[1],
                              Encoding=pikepdf.Dictionary(Differences=[97, pikepdf.Name.a]),
                              CharProcs=pikepdf.Dictionary(a=glyph))
    resources = pikepdf.Dictionary(XObject=pikepdf.Dictionary(Fm1=form, Fm2=form),
                                   Pattern=pikepdf.Dictionary(P1=pattern), Font=pikepdf.Dictionary(F1=font))
    page = pikepdf.Dictionary(Type=pikepdf.Name.Page, MediaBox=[0, 0, 100, 100], Resources=resources,
                              Contents=pikepdf.Stream(pdf, b"/Fm1 Do /Fm2 Do BT /F1 1 Tf (a) Tj ET"))
    pdf.pages.append(pikepdf.Page(page))
    path = os.path.join(folder, "walk.pdf")
    pdf.save(path)
    faults = contentcheck.check_pdf(path)
    want = ["XObject /Fm", "Pattern /P1", "CharProc /a"]
    if len(faults) != 3 or not all(any(w in f for f in faults) for w in want):
        print(f"walk: want one fault in each of {want}, got {faults}")
        return 1
    return 0


def main():
    with tempfile.TemporaryDirectory() as folder:
        failed = check_cases() + check_walk(folder)
    total = len(CASES) + 4
    print(f"{total - failed} passed, {failed} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())

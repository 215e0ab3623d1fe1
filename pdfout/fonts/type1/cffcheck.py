#!/usr/bin/python3
# Test helper of the CFF converter, with fontTools as the judge.
#   cffcheck.py outlines FONT.t1 FONT.cff   every CFF glyph drawn from its Type 2 charstring
#                                           equals the Type 1 glyph (points, widths); every
#                                           Type 1 glyph is there
#   cffcheck.py dump FONT.cff [GLYPH...]    the font name, Top and Private DICT entries, the
#                                           charset, the encoding and the glyphs' programs
#   cffcheck.py pdftext FONT.cff CODE=NAME...  poppler's text of each code shown with the CFF
#                                           font's own encoding against the Unicode of the
#                                           name (compatibility forms alike); prints the
#                                           codes that differ
import sys

from fontTools.cffLib import CFFFontSet
from fontTools.pens.recordingPen import RecordingPen
from fontTools.t1Lib import T1Font


def load_cff(path):
    import io
    with open(path, "rb") as f:
        data = f.read()
    cff = CFFFontSet()
    cff.decompile(io.BytesIO(data), None)
    cff.data = data
    top = cff.topDictIndex[0]
    # fontTools has no default for an absent charset operator; the format's default is 0.
    cff.charset_written = "charset" in top.rawDict
    top.rawDict.setdefault("charset", 0)
    return cff, top


def contours(glyph):
    pen = RecordingPen()
    glyph.draw(pen)
    out = []
    for op, args in pen.value:
        if op in ("closePath", "endPath"):
            out.append(("close",))
        elif op == "addComponent":
            out.append((op, args[0], tuple(round(v, 3) for v in args[1])))
        else:
            out.append((op,) + tuple((round(x, 3), round(y, 3)) for x, y in args))
    # A moveto closed at once draws nothing.
    visible = []
    for item in out:
        if item == ("close",) and visible and visible[-1][0] == "moveTo":
            visible.pop()
        else:
            visible.append(item)
    return visible


def outlines(t1path, cffpath, subset=None):
    t1 = T1Font(t1path)
    glyphs = t1.getGlyphSet()
    cff, font = load_cff(cffpath)
    charstrings = font.CharStrings
    names = list(charstrings.keys())
    expected = subset if subset is not None else list(glyphs.keys())
    missing = [n for n in expected if n not in charstrings]
    bad = []
    for name in names:
        a, b = contours(glyphs[name]), contours(charstrings[name])
        if a != b:
            bad.append(f"{name}: outline differs\n  t1  {a[:8]}\n  cff {b[:8]}")
        if glyphs[name].width != charstrings[name].width:
            bad.append(f"{name}: width {glyphs[name].width} != {charstrings[name].width}")
    if missing:
        bad.append(f"missing glyphs: {missing[:20]}")
    for line in bad[:20]:
        print(line)
    print(f"{len(names)} glyphs, {len(bad)} faults")
    return 1 if bad else 0


def custom_encoding(cff, font, offset):
    # Read here: fontTools does not read supplements.
    data = cff.data
    fmt = data[offset]
    codes = {}
    pos = offset + 1
    glyph = 1
    if fmt & 0x7f == 0:
        n = data[pos]
        for c in data[pos + 1:pos + 1 + n]:
            codes[c] = font.charset[glyph]
            glyph += 1
        pos += 1 + n
    else:
        n = data[pos]
        pos += 1
        for _ in range(n):
            first, left = data[pos], data[pos + 1]
            pos += 2
            for c in range(first, first + left + 1):
                codes[c] = font.charset[glyph]
                glyph += 1
    if fmt & 0x80:
        strings = cff.strings
        n = data[pos]
        pos += 1
        for _ in range(n):
            c, sid = data[pos], data[pos + 1] << 8 | data[pos + 2]
            pos += 3
            codes[c] = strings[sid]
    return codes


def dump(cffpath, names):
    cff, font = load_cff(cffpath)
    print("name", cff.fontNames[0])
    top = cff.topDictIndex[0]
    for key in sorted(top.rawDict):
        if key not in ("CharStrings", "Private", "charset", "Encoding", "CharStringsOffset"):
            print("top", key, top.rawDict[key])
    print("top encoding", top.rawDict.get("Encoding", "absent"))
    if top.rawDict.get("Encoding", 0) > 1:
        print("encoding-format", hex(cff.data[top.rawDict["Encoding"]]))
    print("top charset", top.rawDict["charset"] if cff.charset_written else "absent")
    for key in sorted(font.Private.rawDict):
        print("private", key, font.Private.rawDict[key])
    print("charset", " ".join(font.charset))
    offset = top.rawDict.get("Encoding", 0)
    if offset > 1:
        print("encoding", " ".join(f"{c}={n}" for c, n in sorted(custom_encoding(cff, font, offset).items())))
    else:
        print("encoding", ["Standard", "Expert"][offset])
    for name in names:
        cs = font.CharStrings[name]
        cs.decompile()
        print("glyph", name, " ".join(str(x) for x in cs.program))


def pdftext(cffpath, pairs):
    import os
    import subprocess
    import tempfile
    import pikepdf
    from fontTools.agl import toUnicode
    with open(cffpath, "rb") as f:
        data = f.read()
    codes = [(int(c), n) for c, n in (p.split("=") for p in pairs)]
    pdf = pikepdf.new()
    stream = pdf.make_stream(data)
    stream.Subtype = pikepdf.Name.Type1C
    descriptor = pikepdf.Dictionary(Type=pikepdf.Name.FontDescriptor, FontName=pikepdf.Name("/Made"), Flags=4,
                                    FontBBox=[0, -200, 1000, 800], ItalicAngle=0, Ascent=800, Descent=-200,
                                    CapHeight=700, StemV=80, FontFile3=stream)
    font = pikepdf.Dictionary(Type=pikepdf.Name.Font, Subtype=pikepdf.Name.Type1, BaseFont=pikepdf.Name("/Made"),
                              FirstChar=0, LastChar=255, Widths=[500] * 256,
                              FontDescriptor=pdf.make_indirect(descriptor))
    # One code a line, so that each line's text is that code's.
    text = b"BT /F1 10 Tf 12 TL 20 %d Td" % (14 * len(codes) + 20)
    for code, _ in codes:
        text += b" T* <%02x> Tj" % code
    text += b" ET"
    page = pdf.add_blank_page(page_size=(200, 14 * len(codes) + 40))
    page.Resources = pikepdf.Dictionary(Font=pikepdf.Dictionary(F1=pdf.make_indirect(font)))
    page.Contents = pdf.make_stream(text)
    with tempfile.TemporaryDirectory() as folder:
        path = os.path.join(folder, "codes.pdf")
        pdf.save(path)
        out = subprocess.run(["pdftotext", "-raw", path, "-"], capture_output=True, check=True).stdout.decode("utf-8")
    lines = [line for line in out.replace("\f", "").split("\n") if line]
    if len(lines) != len(codes):
        print("lines", len(lines), "codes", len(codes))
        return 1
    import unicodedata
    bad = 0
    for (code, name), line in zip(codes, lines):
        # poppler writes ligatures as their letters.
        if unicodedata.normalize("NFKC", line) != unicodedata.normalize("NFKC", toUnicode(name)):
            print("code", code, name, "gives", [hex(ord(ch)) for ch in line])
            bad += 1
    return 1 if bad else 0


if __name__ == "__main__":
    if sys.argv[1] == "pdftext":
        sys.exit(pdftext(sys.argv[2], sys.argv[3:]))
    if sys.argv[1] == "outlines":
        sys.exit(outlines(sys.argv[2], sys.argv[3], sys.argv[4:] or None))
    dump(sys.argv[2], sys.argv[3:])

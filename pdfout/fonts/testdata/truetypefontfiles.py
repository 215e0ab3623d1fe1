#!/usr/bin/python3
"""Reads the FontFile2 streams of a PDF with pikepdf and fontTools.

truetypefontfiles.py info PDF
    One line per embedded TrueType font (a Type0 font's CIDFont too) of
    key=value fields: font (BaseFont),
    fontname (the descriptor's), length1 (ok when Length1 is the decoded
    length), checksums (ok when fontTools reads every table checksum without a
    complaint), filesum (the sum of the file's 32-bit words, hexadecimal),
    tables (the tags in directory order), loca (its entry count), glyphs (the glyph ids that
    have data), parts (ok when every component of a composite has data), cmap
    (the Windows subtable: platform.encoding:code=glyph,...), os2 (version and
    length), os2hash (the MD5 of its bytes), name (name ID 6), notdef (the
    length of glyph 0's data), locaoffsets (for at most 64 entries), cidtogid
    (a CIDFont's CIDToGIDMap: Identity, or cid:glyph for each glyph not 0).

truetypefontfiles.py first SOURCE.ttf N OUT.ttf
    Writes OUT: the first N glyphs of SOURCE in their order, no layout tables.

truetypefontfiles.py whole PDF OUT SOURCE.ttf
    Writes OUT: PDF with each FontFile2 replaced by the whole SOURCE font
    carrying the embedded font's cmap, the same glyph ids throughout.
"""
import hashlib
import io
import logging
import struct
import sys

import pikepdf
from fontTools.ttLib import TTFont


def font_files(pdf):
    """(font, descriptor) of each FontFile2; for a Type0 font its CIDFont's."""
    seen = set()
    for page in pdf.pages:
        fonts = page.Resources.get("/Font", {})
        for _, font in fonts.items():
            if font.get("/Subtype") == "/Type0":
                font = font.DescendantFonts[0]
            descriptor = font.get("/FontDescriptor")
            if descriptor is None or "/FontFile2" not in descriptor:
                continue
            key = descriptor.FontFile2.objgen
            if key in seen:
                continue
            seen.add(key)
            yield font, descriptor


def file_sum(data):
    padded = data + b"\0" * (-len(data) % 4)
    return sum(struct.unpack(">%dI" % (len(padded) // 4), padded)) & 0xFFFFFFFF


class Complaints(logging.Handler):
    def __init__(self):
        super().__init__()
        self.messages = []

    def emit(self, record):
        self.messages.append(record.getMessage())


def info(path):
    pdf = pikepdf.open(path)
    for font, descriptor in font_files(pdf):
        stream = descriptor.FontFile2
        data = stream.read_bytes()
        fields = {"font": str(font.BaseFont)[1:], "fontname": str(descriptor.FontName)[1:]}
        fields["length1"] = "ok" if int(stream.Length1) == len(data) else "%d/%d" % (int(stream.Length1), len(data))
        fields["filesum"] = "%08X" % file_sum(data)
        complaints = Complaints()
        logging.getLogger("fontTools").addHandler(complaints)
        try:
            tt = TTFont(io.BytesIO(data), checkChecksums=1, lazy=False)
            for tag in tt.keys():
                if tag != "GlyphOrder":
                    tt[tag]
        except Exception as e:  # noqa: BLE001
            print("font=%s error=%s" % (fields["font"], str(e).replace(" ", "_")))
            continue
        finally:
            logging.getLogger("fontTools").removeHandler(complaints)
        fields["checksums"] = "ok" if not complaints.messages else "|".join(complaints.messages).replace(" ", "_")
        count = struct.unpack(">H", data[4:6])[0]
        tags = [data[12 + 16 * i:16 + 16 * i].decode("latin-1").strip() for i in range(count)]
        fields["tables"] = ",".join(tags)
        step = 4 if tt["head"].indexToLocFormat else 2
        fields["loca"] = str(len(tt.reader["loca"]) // step)
        glyf = tt["glyf"]
        order = tt.getGlyphOrder()
        present = [i for i, n in enumerate(order) if glyf[n].numberOfContours != 0]
        fields["glyphs"] = ",".join(str(i) for i in present)
        parts_ok = True
        for i in present:
            g = glyf[order[i]]
            if g.isComposite():
                for c in g.components:
                    if glyf[c.glyphName].numberOfContours == 0:
                        parts_ok = False
        fields["parts"] = "ok" if parts_ok else "missing"
        cmaps = []
        for t in tt["cmap"].tables:
            if t.platformID == 3:
                entries = ",".join("%04x=%d" % (c, tt.getGlyphID(n)) for c, n in sorted(t.cmap.items()))
                cmaps.append("%d.%d:%s" % (t.platformID, t.platEncID, entries))
        fields["cmap"] = ";".join(cmaps)
        fields["os2"] = "%d/%d" % (tt["OS/2"].version, len(tt.reader["OS/2"]))
        fields["name"] = str(tt["name"].getName(6, 3, tt["cmap"].tables[-1].platEncID, 0x409))
        loca = tt.reader["loca"]
        first = struct.unpack(">I" if step == 4 else ">H", loca[step:2 * step])[0] * (1 if step == 4 else 2)
        fields["notdef"] = str(first)
        if len(loca) // step <= 64:
            unit = 1 if step == 4 else 2
            values = struct.unpack(">%d%s" % (len(loca) // step, "I" if step == 4 else "H"), loca)
            fields["locaoffsets"] = ",".join(str(v * unit) for v in values)
        fields["os2hash"] = hashlib.md5(tt.reader["OS/2"]).hexdigest()
        if "/CIDToGIDMap" in font:
            m = font.CIDToGIDMap
            if isinstance(m, pikepdf.Name):
                fields["cidtogid"] = str(m)[1:]
            else:
                b = m.read_bytes()
                pairs = struct.unpack(">%dH" % (len(b) // 2), b)
                fields["cidtogid"] = ",".join("%d:%d" % (c, g) for c, g in enumerate(pairs) if g)
        print(" ".join("%s=%s" % kv for kv in fields.items()))


def whole(path, out, source):
    pdf = pikepdf.open(path)
    for _, descriptor in font_files(pdf):
        subset = TTFont(io.BytesIO(descriptor.FontFile2.read_bytes()))
        full = TTFont(source)
        order = full.getGlyphOrder()
        cmap = subset["cmap"]
        for t in cmap.tables:
            t.cmap = {c: order[subset.getGlyphID(n)] for c, n in t.cmap.items()}
        full["cmap"] = cmap
        data = io.BytesIO()
        full.save(data)
        stream = pikepdf.Stream(pdf, data.getvalue())
        stream.Length1 = len(data.getvalue())
        descriptor.FontFile2 = stream
    pdf.save(out)


def first(source, count, out):
    from fontTools import subset
    font = TTFont(source)
    options = subset.Options()
    options.glyph_names = True
    options.notdef_outline = True
    options.name_IDs = ["*"]
    options.layout_features = []
    options.drop_tables += ["GDEF", "GPOS", "GSUB", "MATH", "FFTM", "kern"]
    subsetter = subset.Subsetter(options)
    subsetter.populate(glyphs=font.getGlyphOrder()[:count])
    subsetter.subset(font)
    font.save(out)


if __name__ == "__main__":
    if sys.argv[1] == "info":
        info(sys.argv[2])
    elif sys.argv[1] == "whole":
        whole(sys.argv[2], sys.argv[3], sys.argv[4])
    elif sys.argv[1] == "first":
        first(sys.argv[2], int(sys.argv[3]), sys.argv[4])

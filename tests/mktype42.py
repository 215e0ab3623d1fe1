#!/usr/bin/python3
"""Writes TrueType fonts as PostScript Type 42 and CIDFontType 2 fonts.

mktype42.py type42 FONT.ttf OUT.ps [--glyph-directory] [--text TEXT]
mktype42.py cidtype2 FONT.ttf CMAP OUT.ps [--text TEXT]

type42 writes a FontType 42 font: sfnts strings of even length at most
65534 bytes, cut at table and glyph boundaries, CharStrings (glyph name to
glyph index) and an Encoding of the font's cmap codes below 256. With
--glyph-directory the glyf and loca tables are left out, an empty gdir table
is added and the glyphs go into GlyphDirectory (empty ones that the cmap
reaches as empty strings).

cidtype2 writes a CIDFontType 2 font whose CIDMap sends each CID of the CMap
(a CMap file such as poppler-data's UniGB-UCS2-H, read for its cidchar and
cidrange entries) through the font's cmap to a glyph index (2 bytes a CID).

--text keeps only the glyphs of TEXT (and .notdef): the font is subset with
fontTools' subsetter, glyph ids kept.

--failing-program GLYPH gives the named glyph the program POP, which fails
on the glyph's empty stack (a font whose hinting breaks for that glyph).
"""
import io
import re
import struct
import sys

from fontTools import subset
from fontTools.ttLib import TTFont
from fontTools.ttLib.tables import ttProgram

MAX_STRING = 65534
# What a TrueType scaler and a PDF writer read; layout tables are left out.
KEPT_TABLES = {"head", "hhea", "hmtx", "maxp", "loca", "glyf", "cvt ", "fpgm", "prep", "cmap", "name", "post", "OS/2",
               "gasp"}


FAILING = []


def load(path, text):
    font = TTFont(path)
    for name in FAILING:
        program = ttProgram.Program()
        program.fromBytecode(b"\x21")
        font["glyf"][name].program = program
    if FAILING and text is None:
        data = io.BytesIO()
        font.save(data)
        font = TTFont(io.BytesIO(data.getvalue()))
    if text is not None:
        options = subset.Options()
        options.retain_gids = True
        options.glyph_names = True
        options.notdef_outline = True
        options.name_IDs = ["*"]
        options.layout_features = []
        subsetter = subset.Subsetter(options)
        subsetter.populate(text=text)
        subsetter.subset(font)
        data = io.BytesIO()
        font.save(data)
        font = TTFont(io.BytesIO(data.getvalue()))
    return font


def raw_tables(font, glyph_directory):
    """The font's tables as bytes, by tag, in the font's order."""
    data = io.BytesIO()
    font.save(data)
    saved = TTFont(io.BytesIO(data.getvalue()))
    tables = {}
    for tag in saved.reader.keys():
        if tag in KEPT_TABLES:
            tables[tag] = saved.reader[tag]
    glyphs = None
    if glyph_directory:
        glyphs = glyph_bytes(tables)
        del tables["glyf"]
        del tables["loca"]
        tables["gdir"] = b""
    return tables, glyphs


def glyph_offsets(tables):
    """The start of every glyph in glyf (from loca)."""
    head = tables["head"]
    long_format = struct.unpack(">h", head[50:52])[0] != 0
    loca = tables["loca"]
    if long_format:
        n = len(loca) // 4
        return list(struct.unpack(">%dI" % n, loca[: 4 * n]))
    n = len(loca) // 2
    return [2 * v for v in struct.unpack(">%dH" % n, loca[: 2 * n])]


def glyph_bytes(tables):
    offsets = glyph_offsets(tables)
    glyf = tables["glyf"]
    return [glyf[offsets[i]:offsets[i + 1]] for i in range(len(offsets) - 1)]


def sfnt_bytes(tables):
    """The sfnt and the offsets where a string may end (tables, glyphs)."""
    tags = sorted(tables)
    count = len(tags)
    power = 1
    while power * 2 <= count:
        power *= 2
    header = struct.pack(">IHHHH", 0x00010000, count, power * 16, power.bit_length() - 1, count * 16 - power * 16)
    offset = 12 + 16 * count
    directory = b""
    body = b""
    cuts = [offset]
    for tag in tags:
        data = tables[tag]
        directory += struct.pack(">4sIII", tag.encode("latin-1"), checksum(data), offset, len(data))
        if tag == "glyf":
            cuts.extend(offset + g for g in glyph_offsets(tables))
        padded = data + b"\0" * (-len(data) % 4)
        body += padded
        offset += len(padded)
        cuts.append(offset)
    return header + directory + body, sorted(set(cuts))


def checksum(data):
    data = data + b"\0" * (-len(data) % 4)
    return sum(struct.unpack(">%dI" % (len(data) // 4), data)) & 0xFFFFFFFF


def split_strings(data, cuts):
    """Strings of even length at most MAX_STRING, ending at cuts where one
    fits; a table longer than that is cut at even offsets inside it."""
    cuts = [c for c in cuts if c % 2 == 0 and 0 < c <= len(data)]
    if not cuts or cuts[-1] != len(data):
        cuts.append(len(data))
    strings = []
    start = 0
    best = None
    for cut in cuts:
        while cut - start > MAX_STRING:
            end = best if best is not None and best > start else start + MAX_STRING
            strings.append(data[start:end])
            start = end
            best = None
        best = cut
    if start < len(data):
        strings.append(data[start:])
    return strings


def hex_string(data):
    text = data.hex()
    lines = [text[i:i + 72] for i in range(0, len(text), 72)]
    return "<\n" + "\n".join(lines) + "\n>"


def ps_name(name):
    return re.sub(r"[^A-Za-z0-9._-]", "", name) or "Unnamed"


def font_bbox(font):
    head = font["head"]
    u = float(head.unitsPerEm)
    return "[%g %g %g %g]" % (head.xMin / u, head.yMin / u, head.xMax / u, head.yMax / u)


def charstrings(font):
    order = font.getGlyphOrder()
    lines = ["/CharStrings %d dict dup begin" % len(order)]
    for gid, name in enumerate(order):
        lines.append("/%s %d def" % (ps_name(name), gid))
    lines.append("end readonly def")
    return lines


def sfnts_lines(tables):
    data, cuts = sfnt_bytes(tables)
    lines = ["/sfnts ["]
    for s in split_strings(data, cuts):
        lines.append(hex_string(s))
    lines.append("] def")
    return lines


def write_type42(path, out, glyph_directory, text):
    font = load(path, text)
    name = ps_name(font["name"].getDebugName(6) or "Type42Font")
    tables, glyphs = raw_tables(font, glyph_directory)
    order = font.getGlyphOrder()
    lines = ["%!PS-TrueTypeFont-1.0-1.0", "%%%%BeginResource: font %s" % name, "12 dict begin",
             "/FontName /%s def" % name, "/FontType 42 def", "/PaintType 0 def",
             "/FontMatrix [1 0 0 1 0 0] def", "/FontBBox %s def" % font_bbox(font)]
    lines.append("/Encoding 256 array")
    lines.append("0 1 255 { 1 index exch /.notdef put } for")
    cmap = font.getBestCmap() or {}
    for code in range(256):
        if code in cmap:
            lines.append("dup %d /%s put" % (code, ps_name(cmap[code])))
    lines.append("readonly def")
    lines.extend(charstrings(font))
    lines.extend(sfnts_lines(tables))
    if glyph_directory:
        lines.append("/GlyphDirectory %d dict dup begin" % len(order))
        # Empty glyphs that characters reach (spaces) get an empty string:
        # a missing entry would draw .notdef.
        shown = {font.getGlyphID(n) for n in cmap.values()}
        for gid, g in enumerate(glyphs):
            if g or gid in shown:
                lines.append("%d %s def" % (gid, hex_string(g)))
        lines.append("end readonly def")
    lines += ["FontName currentdict end definefont pop", "%%EndResource"]
    with open(out, "w") as f:
        f.write("\n".join(lines) + "\n")


def cmap_cids(path):
    """Code to CID of a CMap file's cidchar and cidrange entries, and its
    CIDSystemInfo."""
    text = open(path, encoding="latin-1").read()
    cids = {}
    for block in re.findall(r"begincidrange(.*?)endcidrange", text, re.S):
        for lo, hi, cid in re.findall(r"<([0-9a-fA-F]+)>\s*<([0-9a-fA-F]+)>\s*(\d+)", block):
            for code in range(int(lo, 16), int(hi, 16) + 1):
                cids[code] = int(cid) + code - int(lo, 16)
    for block in re.findall(r"begincidchar(.*?)endcidchar", text, re.S):
        for code, cid in re.findall(r"<([0-9a-fA-F]+)>\s*(\d+)", block):
            cids[int(code, 16)] = int(cid)
    registry = re.search(r"/Registry\s*\((.*?)\)", text)
    ordering = re.search(r"/Ordering\s*\((.*?)\)", text)
    supplement = re.search(r"/Supplement\s+(\d+)", text)
    info = (registry.group(1) if registry else "Adobe", ordering.group(1) if ordering else "Identity",
            int(supplement.group(1)) if supplement else 0)
    return cids, info


def write_cidtype2(path, cmap_path, out, text):
    font = load(path, text)
    name = ps_name(font["name"].getDebugName(6) or "CIDType2Font")
    tables, _ = raw_tables(font, False)
    cids, (registry, ordering, supplement) = cmap_cids(cmap_path)
    unicode_cmap = font.getBestCmap() or {}
    order = font.getGlyphOrder()
    count = max(cids.values()) + 1 if cids else 1
    cidmap = bytearray(2 * count)
    for code, cid in cids.items():
        glyph = unicode_cmap.get(code)
        if glyph is not None:
            struct.pack_into(">H", cidmap, 2 * cid, font.getGlyphID(glyph))
    lines = ["%!PS-Adobe-3.0 Resource-CIDFont", "%%%%BeginResource: CIDFont %s" % name, "/CIDInit /ProcSet findresource begin",
             "20 dict begin", "/CIDFontName /%s def" % name, "/CIDFontType 2 def", "/FontType 11 def",
             "/CIDSystemInfo 3 dict dup begin", "/Registry (%s) def" % registry, "/Ordering (%s) def" % ordering,
             "/Supplement %d def" % supplement, "end def", "/PaintType 0 def", "/FontMatrix [1 0 0 1 0 0] def",
             "/FontBBox %s def" % font_bbox(font), "/CIDCount %d def" % count, "/GDBytes 2 def",
             "/CharStrings 1 dict dup begin /.notdef 0 def end readonly def"]
    pieces = [bytes(cidmap[i:i + MAX_STRING]) for i in range(0, len(cidmap), MAX_STRING)]
    lines.append("/CIDMap [")
    lines.extend(hex_string(p) for p in pieces)
    lines.append("] def")
    lines.extend(sfnts_lines(tables))
    lines += ["CIDFontName currentdict end /CIDFont defineresource pop", "end", "%%EndResource"]
    del order
    with open(out, "w") as f:
        f.write("\n".join(lines) + "\n")


def main(argv):
    text = None
    if "--text" in argv:
        i = argv.index("--text")
        text = argv[i + 1]
        del argv[i:i + 2]
    while "--failing-program" in argv:
        i = argv.index("--failing-program")
        FAILING.append(argv[i + 1])
        del argv[i:i + 2]
    glyph_directory = "--glyph-directory" in argv
    argv = [a for a in argv if a != "--glyph-directory"]
    if len(argv) == 3 and argv[0] == "type42":
        write_type42(argv[1], argv[2], glyph_directory, text)
    elif len(argv) == 4 and argv[0] == "cidtype2":
        write_cidtype2(argv[1], argv[2], argv[3], text)
    else:
        sys.stderr.write(__doc__)
        return 2
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))

# Reads the CID-keyed fonts of a PDF: one "font" line per CIDFont dictionary
# (BaseFont, Subtype, DW, the W pairs, the Type0 Encoding and the CIDSystemInfo),
# and for every embedded CIDFontType 0 file (written to OUTDIR as N.ps) its
# header fields and filters, whether the BeginData and StartData counts are right, the
# CIDMap entries ("map CID FD OFFSET"), the charstrings ("glyph CID HEX"),
# the Subrs of each FD ("subr FD N HEX") and the CIDs of the CIDSet ("cidset CID").
import os
import re
import sys

import pikepdf


def number(text, key):
    m = re.search(rb"/" + key + rb"\s+(-?\d+)\s+def", text)
    return int(m.group(1)) if m else None


def big(data, at, width):
    return int.from_bytes(data[at:at + width], "big") if width else 0


pdf = pikepdf.open(sys.argv[1])
out = sys.argv[2]
for obj in pdf.objects:
    if not isinstance(obj, pikepdf.Dictionary) or obj.get("/Subtype") != "/Type0":
        continue
    d = obj.DescendantFonts[0]
    w = []
    if "/W" in d:
        items = list(d.W)
        i = 0
        while i < len(items):
            first = int(items[i])
            for k, v in enumerate(items[i + 1]):
                w.append("%d:%d" % (first + k, int(v)))
            i += 2
    info = d.CIDSystemInfo
    print("font type0=%s base=%s subtype=%s encoding=%s dw=%s w=%s registry=%s ordering=%s supplement=%d"
          " wincharset=%s" % (
              str(obj.BaseFont)[1:], str(d.BaseFont)[1:], str(d.Subtype)[1:], str(obj.Encoding)[1:],
              int(d.DW) if "/DW" in d else "-", ",".join(w) or "-", str(info.Registry), str(info.Ordering),
              int(info.Supplement), int(d.WinCharSet) if "/WinCharSet" in d else "-"))

count = 0
for obj in pdf.objects:
    if not (isinstance(obj, pikepdf.Dictionary) and obj.get("/Type") == "/FontDescriptor" and "/FontFile3" in obj):
        continue
    ff = obj.FontFile3
    if ff.get("/Subtype") != "/CIDFontType0":
        continue
    data = bytes(ff.read_bytes())
    path = os.path.join(out, "%d.ps" % count)
    count += 1
    with open(path, "wb") as f:
        f.write(data)
    name = re.search(rb"/CIDFontName\s+/(\S+)\s+def", data).group(1).decode()
    m = re.search(rb"%%BeginData:\s+(\d+)\s+Binary Bytes\n\(Binary\)\s+(\d+)\s+StartData ", data)
    start = m.end()
    binary_length = int(m.group(2))
    tail = data[start + binary_length:]
    # The BeginData count takes the text from "(Binary) " on.
    binary_text = data.index(b"(Binary)", m.start())
    counts = "ok" if int(m.group(1)) == binary_length + (start - binary_text) and \
        tail == b"\n%%EndData\n%%EndResource\n%%EOF" else "bad"
    binary = data[start:start + binary_length]
    text = data[:m.start()]
    cid_count = number(text, b"CIDCount")
    fdb, gdb = number(text, b"FDBytes"), number(text, b"GDBytes")
    map_offset = number(text, b"CIDMapOffset")
    box = re.search(rb"/FontBBox \[([^\]]*)\]", text).group(1).decode().replace(" ", ",")
    cidset = obj.CIDSet.read_bytes() if "/CIDSet" in obj else b""
    filters = ff.get("/Filter")
    filters = "-" if filters is None else ",".join(str(x)[1:] for x in (
        filters if isinstance(filters, pikepdf.Array) else [filters]))
    print("file path=%s name=%s descriptor=%s count=%d fdbytes=%d gdbytes=%d counts=%s bbox=%s filter=%s" % (
        path, name, str(obj.FontName)[1:], cid_count, fdb, gdb, counts, box, filters))
    entries = []
    for cid in range(cid_count + 1):
        at = map_offset + cid * (fdb + gdb)
        entries.append((big(binary, at, fdb), big(binary, at + fdb, gdb)))
        print("map %d %d %d" % (cid, entries[-1][0], entries[-1][1]))
    for cid in range(cid_count):
        glyph = binary[entries[cid][1]:entries[cid + 1][1]]
        if glyph:
            print("glyph %d %s" % (cid, glyph.hex()))
    fds = text.split(b"%ADOBeginFontDict")[1:]
    for i, fd in enumerate(fds):
        sub_map, sd, sc = number(fd, b"SubrMapOffset"), number(fd, b"SDBytes"), number(fd, b"SubrCount")
        for n in range(sc):
            a = big(binary, sub_map + n * sd, sd)
            b = big(binary, sub_map + (n + 1) * sd, sd)
            print("subr %d %d %s" % (i, n, binary[a:b].hex()))
    for i, byte in enumerate(cidset):
        for k in range(8):
            if byte & (0x80 >> k):
                print("cidset %d" % (8 * i + k))

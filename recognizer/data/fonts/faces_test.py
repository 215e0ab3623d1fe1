#!/usr/bin/python3
"""The font database: measure.py remakes faces.tsv from the installed
fonts-urw-base35; kwtool fontdb make gives the build's font_tt.fdb byte for
byte every time; its entries, read here field by field, carry the faces,
styles and character boxes that python3-fonttools reads from the AFM files;
kwtool fontdb dump reads it back and refuses bad databases with 9014.

  faces_test.py KWTOOL SOURCE_FOLDER BUILT.fdb
"""
import os
import struct
import subprocess
import sys
import tempfile

KWTOOL, SOURCE, BUILT = (os.path.abspath(a) for a in sys.argv[1:4])
HERE = os.path.join(SOURCE, "recognizer", "data", "fonts")
URW = "/usr/share/fonts/type1/urw-base35"
failed = 0


def check(ok, what):
    global failed
    if not ok:
        failed += 1
        print(f"FAILED: {what}")


def kwtool(*args):
    r = subprocess.run([KWTOOL] + list(args), capture_output=True, timeout=120)
    return r.returncode, r.stdout.decode(), r.stderr.decode()


try:
    from fontTools import afmLib, agl
except ImportError:
    print("python3-fonttools is not installed")
    sys.exit(77)
if not os.path.isdir(URW):
    print("fonts-urw-base35 is not installed")
    sys.exit(77)

tmp = tempfile.mkdtemp()

# The table is what measure.py makes of the installed fonts.
remade = subprocess.run(["/usr/bin/python3", os.path.join(HERE, "measure.py"), URW], capture_output=True, check=True)
with open(os.path.join(HERE, "faces.tsv"), "rb") as f:
    table = f.read()
check(remade.stdout == table, "measure.py remakes faces.tsv")

# Two makes give the build's bytes.
made = []
for n in range(2):
    out = os.path.join(tmp, f"make{n}.fdb")
    code, _, err = kwtool("fontdb", "make", os.path.join(HERE, "faces.tsv"), out)
    check(code == 0, f"make {n}: {err}")
    with open(out, "rb") as f:
        made.append(f.read())
with open(BUILT, "rb") as f:
    built = f.read()
check(made[0] == made[1] == built, "every make gives the same database")

# The stored form, field by field, against the AFMs.
version, count, default, _ = struct.unpack_from("<HhhH", built, 0)
check(version == 2, f"version {version}")
afms = [afmLib.AFM(os.path.join(URW, f)) for f in sorted(os.listdir(URW)) if f.endswith(".afm")]
check(count == len(afms) == 35, f"{count} entries for {len(afms)} faces")
check(len(built) == 8 + 452 * count, "the file holds its entries and no more")
entries = []
for i in range(count):
    at = 8 + 452 * i
    face = built[at:at + 60].split(b"\0")[0].decode("ascii")
    style, flags, ref, first, second, v4, v5 = struct.unpack_from("<hIhhhhh", built, at + 60)
    pairs = struct.unpack_from("<188h", built, at + 76)
    entries.append((face, style, flags, ref, first, second, v4, pairs))
check(entries[default][:2] == ("Nimbus Roman", 0), f"default entry {entries[default][:2]}")
keys = [(e[0], e[1]) for e in entries]
check(keys == sorted(keys) and len(set(keys)) == count, "faces in order, each style once, bold after its face")
families = {e[0] for e in entries}
fc = subprocess.run(["fc-list", ":", "family"], capture_output=True, text=True).stdout.split("\n")
check(families <= {f.strip() for line in fc for f in line.split(",")}, "fontconfig knows every face")
for afm in afms:
    style = (1 if afm.Weight in ("Bold", "Demi") else 0) | (2 if float(afm.ItalicAngle) else 0)
    match = [e for e in entries if (e[0], e[1]) == (afm.FamilyName, style)]
    check(len(match) == 1, f"{afm.FontName}: one entry as {afm.FamilyName} style {style}")
    if not match:
        continue
    face, style, flags, ref, cap, xh, asc, pairs = match[0]
    name = afm.FontName
    symbol = face in ("Standard Symbols PS", "D050000L")
    check(bool(flags & 1) == symbol, f"{name}: symbol flag")
    check(bool(flags & 0x40) == bool(style & 2), f"{name}: italic flag")
    check((cap, xh) == (afm.CapHeight, afm.XHeight), f"{name}: cap height and x-height")
    if symbol:
        continue
    check(face not in ("Nimbus Roman", "C059", "P052", "URW Bookman", "Nimbus Mono PS") or flags & 2,
          f"{name}: serif flag")
    check(face not in ("Nimbus Sans", "Nimbus Sans Narrow", "URW Gothic") or not flags & 2, f"{name}: no serif flag")
    check(0 < ref < 250 and 0.05 < ref / cap < 0.35, f"{name}: stem {ref} for cap height {cap}")
    check(asc == afm._chars["d"][2][3], f"{name}: ascender")
    # Codes are cp1252: 39 is the straight quote, 96 the grave.
    for code in (ord("A"), ord("x"), 39, 96, 126):
        llx, lly, urx, ury = afm._chars[agl.UV2AGL[code]][2]
        got = pairs[2 * (code - 33):2 * (code - 33) + 2]
        check(got == (ury - lly, urx - llx), f"{name}: code {code} box {got}")

# The server's reading of it.
code, out, err = kwtool("fontdb", "dump", BUILT)
lines = out.split("\n")
check(code == 0 and lines[0] == f"entries 35 default {default}", f"dump: {lines[0]} {err}")
roman = [l for l in lines if l.startswith(f"{default}\tNimbus Roman\tstyle 0")]
check(len(roman) == 1, "dump names the default face")
if roman:
    ref, cap, xh = entries[default][3:6]
    check(f"ratios {ref / cap:.4f} {ref / xh:.4f}" in roman[0], f"ratios of {roman[0]}")

# Bad databases and bad rows.
header = struct.pack("<HhhH", 2, count, default, 0)
for what, data, status in [
    ("version 1", struct.pack("<HhhH", 1, count, default, 0) + built[8:], "9014"),
    ("one entry missing", built[:-452], "9014"),
    ("a negative count", struct.pack("<HhhH", 2, -3, 0, 0) + built[8:], "9014"),
    ("a cut header", header[:6], "9016"),
]:
    bad = os.path.join(tmp, "bad.fdb")
    with open(bad, "wb") as f:
        f.write(data)
    code, out, err = kwtool("fontdb", "dump", bad)
    check(code == 1 and f"status {status}" in err and out == "", f"dump of {what}: {code} {err}")
rows = table.decode().split("\n")
for what, row in [("a short row", rows[1].rsplit("\t", 1)[0]), ("a bad style", rows[1].replace("\t0\t", "\t7\t", 1)),
                  ("a bad pair", rows[1].replace(",", ";", 1)), ("a long face", "x" * 60 + rows[1][4:])]:
    src = os.path.join(tmp, "bad.tsv")
    with open(src, "w") as f:
        f.write("\n".join([rows[0], row] + rows[2:]))
    out = os.path.join(tmp, "bad-out.fdb")
    code, _, err = kwtool("fontdb", "make", src, out)
    check(code == 1 and "bad.tsv:2:" in err and not os.path.exists(out), f"make with {what}: {code} {err}")
code, _, err = kwtool("fontdb", "make", os.path.join(HERE, "faces.tsv"))
check(code == 2, "make without an output is a usage error")

if failed:
    sys.exit(1)
print("font database: all checks passed")

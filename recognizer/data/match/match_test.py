#!/usr/bin/python3
"""The match database: mkmatch.py gives the same bytes twice; the archive
holds match.db; its templates, learned from one sheet of a font held out of
training, read the glyphs of another sheet of that font (other sub-pixel
offsets) mostly right and hardly ever wrong, through kwtool matchdb eval.

  match_test.py KWTOOL SOURCE_FOLDER BUILT_ARCHIVE
"""
import filecmp
import os
import re
import subprocess
import sys
import tempfile

KWTOOL, SOURCE, ARCHIVE = (os.path.abspath(a) for a in sys.argv[1:4])
MKMATCH = os.path.join(SOURCE, "recognizer", "data", "match", "mkmatch.py")
MKPAGES = os.path.join(SOURCE, "tools", "mkpages.py")
failed = 0


def check(ok, what):
    global failed
    if not ok:
        failed += 1
        print(f"FAILED: {what}")


def sheet(work, form, em, seed):
    stem = os.path.join(work, f"{form}-{em}-{seed}")
    subprocess.run([sys.executable, MKPAGES, "--sheet", "--em", str(em), "--font", form, "--seed", str(seed),
                    stem + ".tif"], check=True, stdout=subprocess.DEVNULL)
    subprocess.run([KWTOOL, "glyphs", "cut", stem + ".tif", stem + ".glyphs"], check=True, stdout=subprocess.DEVNULL)
    return stem + ".glyphs"


with tempfile.TemporaryDirectory() as work:
    a, b = os.path.join(work, "a.db"), os.path.join(work, "b.db")
    for out, sub in ((a, "a"), (b, "b")):
        subprocess.run([sys.executable, MKMATCH, KWTOOL, SOURCE, os.path.join(work, sub), out], check=True,
                       stdout=subprocess.DEVNULL)
    check(filecmp.cmp(a, b, shallow=False), "two makes give the same bytes")
    data = open(a, "rb").read()
    check(len(data) == 2 + 94 * 390 and int.from_bytes(data[:2], "little") == 96, "94 records and the count + 2")
    codes = [int.from_bytes(data[2 + 390 * i + 2:2 + 390 * i + 4], "little") for i in range(94)]
    check(codes == list(range(33, 127)), "one record per printable character")
    listing = subprocess.run([KWTOOL, "archive", "list", ARCHIVE], capture_output=True, text=True).stdout
    check("match.db" in listing, "the archive holds match.db")

    # Rates of reading on a held-out font (fonts-liberation2), seed 1 learned, seed 2 read.
    for form, em in (("LiberationSerif-Regular", 40), ("LiberationSans-Bold", 44)):
        learn, test = sheet(work, form, em, 1), sheet(work, form, em, 2)
        out = subprocess.run([KWTOOL, "matchdb", "eval", ARCHIVE, learn, test], capture_output=True, text=True)
        m = re.search(r"right%: ([\d.]+) wrong%: ([\d.]+)", out.stdout)
        check(m is not None, f"{form}: eval answers ({out.stdout}{out.stderr})")
        if m:
            right, wrong = float(m.group(1)), float(m.group(2))
            print(f"{form} {em}: right {right} % wrong {wrong} %")
            check(right >= 80.0, f"{form}: at least 80 % read right ({right})")
            check(wrong <= 2.2, f"{form}: at most 2 of 94 read wrong ({wrong})")

sys.exit(1 if failed else 0)

#!/usr/bin/python3
"""The match database: mkmatch.py made now gives the bytes of the build's
match.db, made by another run of it; the archive holds match.db; its templates, learned from one sheet of a font held out of
training, read the glyphs of another sheet of that font (other sub-pixel
offsets) mostly right and hardly ever wrong, through kwtool matchdb eval;
and on a page of a held-out font, the characters of its first half learned
(as sure readings of their truth), those of the second half are read right
at least 90 % of the time and wrong less than 0.5 %.

  match_test.py KWTOOL SOURCE_FOLDER BUILT_ARCHIVE BUILT_MATCH_DB
"""
import filecmp
import json
import os
import re
import shlex
import subprocess
import sys
import tempfile

KWTOOL, SOURCE, ARCHIVE, BUILT = (os.path.abspath(a) for a in sys.argv[1:5])
MKMATCH = os.path.join(SOURCE, "recognizer", "data", "match", "mkmatch.py")
MKPAGES = os.path.join(SOURCE, "tools", "mkpages.py")
failed = 0


def check(ok, what):
    global failed
    if not ok:
        failed += 1
        print(f"FAILED: {what}")


def class_numbers():
    """The character class of each code: its first row's class number."""
    classes = {}
    with open(os.path.join(SOURCE, "recognizer", "data", "charclasses.tsv"), encoding="utf-8") as f:
        for line in f:
            if line.startswith("#") or line.startswith("row"):
                continue
            cells = line.rstrip("\n").split("\t")
            classes.setdefault(int(cells[1]), int(cells[7]))
    return classes


def page_halves(work, form, size):
    """Glyph sets of a page's characters (their truth boxes' dark pixels): the first half of its lines, the rest."""
    from PIL import Image
    stem = page_stem(work, form, size)
    with open(stem + ".truth.json", encoding="utf-8") as f:
        truth = json.load(f)
    pixels = Image.open(stem + ".tif").convert("L").load()
    classes = class_numbers()
    lines = [line for region in truth["pages"][0]["regions"] for line in region.get("lines", [])]
    names = [stem + ".learn.glyphs", stem + ".test.glyphs"]
    outs = [open(n, "w", encoding="utf-8") for n in names]
    for out in outs:
        out.write("# quorinth glyph set 1\n")
    for i, line in enumerate(lines):
        out = outs[0 if i < len(lines) // 2 else 1]
        for word in line["words"]:
            for ch in word["chars"]:
                x0, y0, x1, y1 = ch["box"]
                rows = []
                for y in range(y0, y1):
                    edges, inside = [], False
                    for x in range(x0, x1 + 1):
                        dark = x < x1 and pixels[x, y] < 128
                        if dark != inside:
                            edges.append(x - x0)
                            inside = dark
                    rows.append(",".join(map(str, edges)))
                out.write(f"{form}\t{classes[ch['code']]}\t0\tnone\t{x1 - x0}\t{y1 - y0}\t{';'.join(rows)}\n")
    for out in outs:
        out.close()
    return names


def rates(learn, test):
    out = subprocess.run([KWTOOL, "matchdb", "eval", ARCHIVE, learn, test], capture_output=True, text=True)
    m = re.search(r"right%: ([\d.]+) wrong%: ([\d.]+)", out.stdout)
    check(m is not None, f"{test}: eval answers ({out.stdout}{out.stderr})")
    return (float(m.group(1)), float(m.group(2))) if m else (0.0, 100.0)


def page_stem(work, form, size):
    return os.path.join(work, f"page-{form}-{size}")


def sheet_stem(work, form, em, seed):
    return os.path.join(work, f"{form}-{em}-{seed}")


def sheet(work, form, em, seed):
    stem = sheet_stem(work, form, em, seed)
    subprocess.run([KWTOOL, "glyphs", "cut", stem + ".tif", stem + ".glyphs"], check=True, stdout=subprocess.DEVNULL)
    return stem + ".glyphs"


SHEETS = [(form, em, seed) for form, em in (("LiberationSerif-Regular", 40), ("LiberationSans-Bold", 44))
          for seed in (1, 2)]
PAGES = (("LiberationSerif-Regular", 10), ("LiberationMono-Regular", 9), ("LiberationSerif-Regular", 8))

with tempfile.TemporaryDirectory() as work:
    # The build made its match.db by a run of mkmatch.py of its own: one
    # more run, in other folders, must give the same bytes.
    a = os.path.join(work, "a.db")
    subprocess.run([sys.executable, MKMATCH, KWTOOL, SOURCE, os.path.join(work, "a"), a], check=True,
                   stdout=subprocess.DEVNULL)
    check(filecmp.cmp(a, BUILT, shallow=False), "a make now gives the bytes of the build's match.db")
    # The held-out font's sheets and pages, in one run of mkpages.py.
    batch = [["--sheet", "--em", str(em), "--font", form, "--seed", str(seed), sheet_stem(work, form, em, seed) + ".tif"]
             for form, em, seed in SHEETS]
    batch += [["--text", os.path.join(SOURCE, "tests", "pages", "text", "gettysburg.txt"), "--font", form, "--size",
               str(size), page_stem(work, form, size) + ".tif"] for form, size in PAGES]
    subprocess.run([sys.executable, MKPAGES, "--batch", "-"], input="\n".join(shlex.join(b) for b in batch), text=True,
                   check=True, stdout=subprocess.DEVNULL)
    data = open(a, "rb").read()
    check(len(data) == 2 + 94 * 390 and int.from_bytes(data[:2], "little") == 96, "94 records and the count + 2")
    codes = [int.from_bytes(data[2 + 390 * i + 2:2 + 390 * i + 4], "little") for i in range(94)]
    check(codes == list(range(33, 127)), "one record per printable character")
    listing = subprocess.run([KWTOOL, "archive", "list", ARCHIVE], capture_output=True, text=True).stdout
    check("match.db" in listing, "the archive holds match.db")

    # Rates of reading on a held-out font (fonts-liberation2), seed 1 learned, seed 2 read.
    for form, em in (("LiberationSerif-Regular", 40), ("LiberationSans-Bold", 44)):
        right, wrong = rates(sheet(work, form, em, 1), sheet(work, form, em, 2))
        print(f"{form} {em}: right {right} % wrong {wrong} %")
        check(right >= 80.0, f"{form}: at least 80 % read right ({right})")
        check(wrong <= 2.2, f"{form}: at most 2 of 94 read wrong ({wrong})")

    # Pages of held-out fonts: the first half learned, the second half read.
    for form, size in PAGES:
        right, wrong = rates(*page_halves(work, form, size))
        print(f"page {form} {size} pt: right {right} % wrong {wrong} %")
        check(right >= 90.0, f"page {form} {size}: at least 90 % read right ({right})")
        check(wrong < 0.5, f"page {form} {size}: under 0.5 % read wrong ({wrong})")

sys.exit(1 if failed else 0)

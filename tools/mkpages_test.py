#!/usr/bin/python3
"""mkpages.py: the pages repeat from their seed, tiffinfo finds the TIFF
valid at the size, depth and resolution asked, the truth's boxes hold the
ink that libtiff's own reader (tiff2rgba) finds, the truth text has the text
export's form, and bad input is refused with nothing written.

  mkpages_test.py SOURCE_FOLDER        (exit 77 without PIL, numpy or tiffinfo)
"""
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile

try:
    import numpy as np
    from PIL import Image
except ImportError as e:
    print(f"{e.name} is missing")
    sys.exit(77)
if not shutil.which("tiffinfo") or not shutil.which("tiff2rgba"):
    print("libtiff-tools is missing")
    sys.exit(77)

HERE = os.path.dirname(os.path.abspath(__file__))
MKPAGES = os.path.join(HERE, "mkpages.py")
sys.path.insert(0, HERE)
import mkpages  # noqa: E402

SOURCE = sys.argv[1] if len(sys.argv) > 1 else os.path.dirname(HERE)
TEXTS = os.path.join(SOURCE, "tests", "pages", "text")


def run(args, env=None):
    return subprocess.run([sys.executable, MKPAGES] + args, capture_output=True, env=env)


def make(folder, name, args):
    os.makedirs(folder, exist_ok=True)
    out = os.path.join(folder, name)
    r = run(args + [out])
    if r.returncode != 0:
        raise AssertionError(f"mkpages {args}: {r.returncode} {r.stderr.decode()}")
    stem = out[:-4]
    return out, stem + ".truth.txt", stem + ".truth.json"


def read_bytes(path):
    with open(path, "rb") as f:
        return f.read()


def check_repeat(folder):
    """The same arguments give the same bytes; another seed another page."""
    args = ["--text", os.path.join(TEXTS, "gettysburg.txt"), "--pages", "2", "--columns", "2", "--seed", "5"]
    first = make(os.path.join(folder, "r1"), "p.tif", args)
    again = make(os.path.join(folder, "r2"), "p.tif", args)
    other = make(os.path.join(folder, "r3"), "p.tif", args[:-1] + ["6"])
    failed = 0
    for a, b in zip(first, again):
        if read_bytes(a) != read_bytes(b):
            failed += 1
            print(f"{os.path.basename(a)} differs between two runs of seed 5")
    for a, b in zip(first[:1] + first[2:], other[:1] + other[2:]):
        if read_bytes(a) == read_bytes(b):
            failed += 1
            print(f"{os.path.basename(a)} is the same for seeds 5 and 6")
    return failed


def tiff_directories(path):
    """tiffinfo -D's fields of each directory; it reads every strip."""
    r = subprocess.run(["tiffinfo", "-D", path], capture_output=True, text=True)
    if r.returncode != 0 or r.stderr.strip():
        raise AssertionError(f"tiffinfo {path}: {r.returncode} {r.stderr}")
    dirs = []
    for block in r.stdout.split("=== TIFF directory")[1:]:
        fields = {}
        for line in block.splitlines():
            m = re.match(r"\s+([A-Za-z/ ]+?):\s*(.*)$", line)
            if m:
                fields[m.group(1)] = m.group(2)
        m = re.search(r"Image Width: (\d+) Image Length: (\d+)", block)
        fields["size"] = (int(m.group(1)), int(m.group(2))) if m else None
        dirs.append(fields)
    return dirs


def read_pages(path, folder):
    """Each page's ink (True where darker than mid-grey), as libtiff's RGBA
    reader gives the pixels."""
    rgba = os.path.join(folder, "rgba.tif")
    subprocess.run(["tiff2rgba", "-c", "none", path, rgba], check=True)
    pages = []
    with Image.open(rgba) as im:
        n = 0
        while True:
            try:
                im.seek(n)
            except EOFError:
                break
            a = np.array(im.convert("RGB")).astype(np.int32)
            pages.append(a.sum(axis=2) < 3 * 128)
            n += 1
    os.unlink(rgba)
    return pages


def union(boxes):
    return [min(b[0] for b in boxes), min(b[1] for b in boxes),
            max(b[2] for b in boxes), max(b[3] for b in boxes)]


FLAT_BOTTOMED = set("xzmnrhklfiIEFHKLMNTXZ1")


def check_truth(ink, page, columns, where):
    """The boxes hold the ink; the levels' boxes nest; the baseline sits
    below the flat-bottomed letters; a region per column, left to right."""
    faults = []
    h, w = ink.shape
    if (page["width"], page["height"]) != (w, h):
        faults.append(f"page size {page['width']}x{page['height']}, image {w}x{h}")
        return faults
    covered = np.zeros_like(ink)
    regions = page["regions"]
    if len(regions) != columns:
        faults.append(f"{len(regions)} regions for {columns} columns")
    for a, b in zip(regions, regions[1:]):
        if a["box"][2] > b["box"][0]:
            faults.append(f"region {a['box']} not left of {b['box']}")
    for region in regions:
        if region["box"] != union([l["box"] for l in region["lines"]]):
            faults.append(f"region box {region['box']} is not its lines'")
        for line in region["lines"]:
            if line["box"] != union([wd["box"] for wd in line["words"]]):
                faults.append(f"line box {line['box']} is not its words'")
            for word in line["words"]:
                if word["box"] != union([c["box"] for c in word["chars"]]):
                    faults.append(f"word box {word['box']} ({word['text']}) is not its characters'")
                if "".join(c["text"] for c in word["chars"]) != word["text"]:
                    faults.append(f"word {word['text']} has characters {[c['text'] for c in word['chars']]}")
                for c in word["chars"]:
                    x0, y0, x1, y1 = c["box"]
                    if not (0 <= x0 < x1 <= w and 0 <= y0 < y1 <= h):
                        faults.append(f"{c['text']} box {c['box']} is off the page")
                        continue
                    inside = ink[y0:y1, x0:x1]
                    rows = np.nonzero(inside.any(axis=1))[0]
                    cols = np.nonzero(inside.any(axis=0))[0]
                    got = None if not len(rows) else [x0 + int(cols[0]), y0 + int(rows[0]),
                                                      x0 + int(cols[-1]) + 1, y0 + int(rows[-1]) + 1]
                    if got != c["box"]:
                        faults.append(f"{c['text']} of '{word['text']}': box {c['box']}, its ink {got}")
                    if c["text"] in FLAT_BOTTOMED and abs(y1 - line["baseline"]) > 1:
                        faults.append(f"{c['text']} of '{word['text']}' ends at {y1}, baseline {line['baseline']}")
                    # A pixel's margin round each box.
                    covered[max(0, y0 - 1):y1 + 1, max(0, x0 - 1):x1 + 1] = True
    stray = ink & ~covered
    if stray.any():
        ys, xs = np.nonzero(stray)
        faults.append(f"{len(ys)} ink pixels outside every character box, the first at ({xs[0]}, {ys[0]})")
    return [f"{where}: {f}" for f in faults[:10]]


def words_of(text_path):
    with open(text_path, encoding="utf-8") as f:
        return f.read().split()


# (text, font, size, dpi, depth, columns, pages)
PAGES = [
    ("two-paragraphs.txt", "DejaVu Sans", 10, 300, 1, 1, 2),
    ("gettysburg.txt", "Liberation Serif", 8, 200, 8, 2, 1),
    ("punctuation.txt", "Nimbus Roman", 12, 150, 24, 1, 1),
    ("gettysburg.txt", "FreeSans", 14, 100, 1, 3, 3),
]
COMPRESSION = {1: "CCITT Group 4", 8: "LZW", 24: "LZW"}
PHOTOMETRIC = {1: "min-is-white", 8: "min-is-black", 24: "RGB color"}


def check_pages(folder):
    failed = 0
    for n, (text, font, size, dpi, depth, columns, pages) in enumerate(PAGES):
        where = f"{text} {font} {size} pt {dpi} dpi {depth} bit {columns} columns {pages} pages"
        args = ["--text", os.path.join(TEXTS, text), "--font", font, "--size", str(size), "--dpi", str(dpi),
                "--depth", str(depth), "--columns", str(columns), "--pages", str(pages), "--seed", str(n)]
        tif, txt, js = make(os.path.join(folder, f"p{n}"), "page.tif", args)
        faults = []
        size_px = (round(8.5 * dpi), round(11 * dpi))
        dirs = tiff_directories(tif)
        if len(dirs) != pages:
            faults.append(f"{len(dirs)} directories")
        for d in dirs:
            want = {"size": size_px, "Bits/Sample": "1" if depth == 1 else "8",
                    "Resolution": f"{dpi}, {dpi} pixels/inch", "Compression Scheme": COMPRESSION[depth],
                    "Photometric Interpretation": PHOTOMETRIC[depth],
                    "Samples/Pixel": "3" if depth == 24 else None}
            for k, v in want.items():
                if d.get(k) != v:
                    faults.append(f"{k}: {d.get(k)}, want {v}")
            if any("Date" in k for k in d):
                faults.append("the TIFF carries a date")
        with open(js) as f:
            truth = json.load(f)
        if truth["dpi"] != dpi or truth["depth"] != depth or len(truth["pages"]) != pages:
            faults.append(f"truth dpi {truth['dpi']} depth {truth['depth']} pages {len(truth['pages'])}")
        inks = read_pages(tif, folder)
        for i, (ink, page) in enumerate(zip(inks, truth["pages"])):
            faults += check_truth(ink, page, columns, f"page {i + 1}")
        # The first page starts at the text's start; the truth text holds the
        # words of the truth's lines in their order, pages parted by form feeds.
        json_words = [[wd["text"] for r in p["regions"] for l in r["lines"] for wd in l["words"]]
                      for p in truth["pages"]]
        source = words_of(os.path.join(TEXTS, text))
        if json_words[0][:len(source)] != source[:len(json_words[0])]:
            faults.append(f"page 1 begins {json_words[0][:5]}, the text {source[:5]}")
        txt_pages = read_bytes(txt).split(b"\x0c\n")
        if len(txt_pages) != pages:
            faults.append(f"{len(txt_pages)} pages in the truth text")
        for i, (tp, jw) in enumerate(zip(txt_pages, json_words)):
            if tp.split() != [mkpages.export_word(x) for x in jw]:
                faults.append(f"truth text page {i + 1} has other words than the truth's lines")
            if not tp.endswith(b"\n\n") or b"\n\n\n" in tp:
                faults.append(f"truth text page {i + 1} is not lines in paragraphs: {tp[:200]!r}")
        for f in faults:
            print(f"{where}: {f}")
        failed += bool(faults)
    return failed


def check_pages_differ(folder):
    """Pages of one file hold different text: the second begins a paragraph
    later when the whole text fitted on the first."""
    tif, txt, js = make(os.path.join(folder, "d"), "page.tif",
                        ["--text", os.path.join(TEXTS, "two-paragraphs.txt"), "--pages", "3"])
    pages = read_bytes(txt).split(b"\x0c\n")
    paragraphs = [p.split() for p in read_bytes(os.path.join(TEXTS, "two-paragraphs.txt")).split(b"\n\n")]
    want = [paragraphs[0] + paragraphs[1], paragraphs[1] + paragraphs[0], paragraphs[0] + paragraphs[1]]
    got = [p.split() for p in pages]
    if got != want:
        print(f"pages begin {[g[:3] for g in got]}, want {[w[:3] for w in want]}")
        return 1
    return 0


def line(x0, y0, x1, y1, text, baseline=None):
    return {"box": [x0, y0, x1, y1], "baseline": y1 if baseline is None else baseline,
            "words": [{"text": t} for t in text.split()]}


def frame(*lines):
    return {"box": union([l["box"] for l in lines]), "lines": list(lines)}


# (dpi, pages of regions, the bytes the text export writes); at 1200 dpi a
# pixel is a document unit.
EXPORT_CASES = [
    (1200, [[frame(line(0, 0, 500, 100, "a"))]], b"a\n\n"),
    # A line 300 right of the one before, on its level: the same output line, 4 spaces.
    (1200, [[frame(line(0, 0, 500, 100, "a"), line(800, 0, 1000, 100, "b"))]], b"a    b\n\n"),
    # Bottoms 500 and 3000 apart with a unit of 100: 5 and (at most) 10 line ends.
    (1200, [[frame(line(0, 0, 1000, 100, "a"), line(0, 500, 1000, 600, "b"))]], b"a\n\n\n\n\nb\n\n"),
    (1200, [[frame(line(0, 0, 1000, 100, "a"), line(0, 3000, 1000, 3100, "b"))]], b"a" + b"\n" * 10 + b"b\n\n"),
    # Indents from the frame's left: under 2 units none, 2 units 2 spaces, at most 75.
    (1200, [[frame(line(0, 0, 1000, 100, "a"), line(150, 100, 1000, 200, "b"), line(200, 200, 1000, 300, "c"),
                   line(0, 300, 9000, 400, "d"), line(8000, 400, 9000, 500, "e"))]],
     b"a\nb\n  c\nd\n" + b" " * 75 + b"e\n\n"),
    # A lower line that overlaps the one before and whose baseline drops more
    # than half a unit starts an output line; a smaller drop continues it.
    (1200, [[frame(line(0, 0, 500, 100, "a", 80), line(400, 0, 900, 100, "b", 140))]], b"a\n    b\n\n"),
    (1200, [[frame(line(0, 0, 500, 100, "a", 80), line(400, 0, 900, 100, "b", 120))]], b"a b\n\n"),
    # Words part by one space; frames end with an empty line; pages after the first begin with a form feed.
    (1200, [[frame(line(0, 0, 500, 100, "one two  three")), frame(line(0, 200, 500, 300, "four"))],
            [], [frame(line(0, 0, 500, 100, "five"))]],
     b"one two three\n\nfour\n\n\x0c\n\x0c\nfive\n\n"),
    # The lines are read in 1/1200 inch: at 300 dpi 22 pixels are 88 units, a
    # unit of 90, and bottoms 45 pixels apart are 180 units, two line ends.
    (300, [[frame(line(0, 0, 250, 22, "a"), line(0, 45, 250, 67, "b"))]], b"a\n\nb\n\n"),
    # The export's code page: quotes and dashes as ASCII, other codes above 128 as '_', the euro in UTF-8.
    (1200, [[frame(line(0, 0, 500, 100, "\u2018\u2019\u201c\u201d\u2022\u2013\u2014\u00a4\u00b0\u00e9\u20acz"))]],
     b"`'\"\"o--Oo_\xe2\x82\xacz\n\n"),
]


def check_export_form():
    failed = 0
    for dpi, pages, want in EXPORT_CASES:
        got = mkpages.export_text(pages, dpi)
        if got != want:
            failed += 1
            print(f"export at {dpi} dpi: want {want!r}, got {got!r}")
    return failed


def check_errors(folder):
    """Bad input: status 2, a message, and nothing written."""
    bad = os.path.join(folder, "bad")
    os.makedirs(bad)
    texts = {"empty.txt": b"", "blank.txt": b" \n\n\t\n", "arrow.txt": "a \u2192 b\n".encode(),
             "control.txt": b"a \x01 b\n", "latin1.txt": b"caf\xe9\n"}
    for name, data in texts.items():
        with open(os.path.join(bad, name), "wb") as f:
            f.write(data)
    good = os.path.join(TEXTS, "two-paragraphs.txt")
    cases = [["--text", os.path.join(bad, n)] for n in texts] + [
        ["--text", os.path.join(bad, "none.txt")],
        ["--text", good, "--font", "No Such Face"],
        ["--text", good, "--font", os.path.join(bad, "empty.txt")],
        ["--text", good, "--depth", "4"],
        ["--text", good, "--columns", "0"],
        ["--text", good, "--dpi", "10"],
        ["--text", good, "--size", "0"],
        ["--text", good, "--pages", "0"],
        ["--text", good, "--seed", "-1"],
        ["--text", good, "--columns", "8", "--size", "144"],
    ]
    failed = 0
    for args in cases:
        r = run(args + [os.path.join(bad, "out.tif")])
        left = sorted(n for n in os.listdir(bad) if n not in texts)
        if r.returncode != 2 or not r.stderr.strip() or left:
            failed += 1
            print(f"{args}: want 2, a message and no files, got {r.returncode} {r.stderr[-200:]!r} {left}")
    r = run(["--text", good, os.path.join(bad, "no", "folder", "out.tif")])
    if r.returncode != 2 or b"cannot write" not in r.stderr:
        failed += 1
        print(f"an output in a missing folder: {r.returncode} {r.stderr!r}")
    return failed


def main():
    with tempfile.TemporaryDirectory() as folder:
        env_tmp = os.path.join(folder, "tmp")
        os.makedirs(env_tmp)
        os.environ["TMPDIR"] = env_tmp
        failed = (check_export_form() + check_repeat(folder) + check_pages(folder) + check_pages_differ(folder)
                  + check_errors(folder))
    print("ok" if not failed else f"{failed} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())

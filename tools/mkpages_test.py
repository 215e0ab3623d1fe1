#!/usr/bin/python3
"""mkpages.py: the pages repeat from their seed, tiffinfo finds the TIFF
valid at the size, depth and resolution asked, the truth's boxes hold the
ink that libtiff's own reader (tiff2rgba) finds, also on skewed, turned,
degraded pages and round the page elements, skewed ink slopes as asked,
the elements keep their white distances, the truth text has the text
export's form, and bad input is refused with nothing written.

  mkpages_test.py SOURCE_FOLDER        (exit 77 without PIL, numpy, scipy or tiffinfo)
"""
import contextlib
import io
import json
import math
import os
import re
import shlex
import shutil
import subprocess
import sys
import tempfile

try:
    import numpy as np
    from PIL import Image
    from scipy import ndimage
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


def run_here(args):
    """mkpages' main in this process (many bad inputs in little time):
    (exit status, what it wrote on stderr)."""
    err = io.StringIO()
    with contextlib.redirect_stderr(err):
        try:
            code = mkpages.main(args)
        except SystemExit as e:
            code = e.code
    return code, err.getvalue()


def make(folder, name, args, own_run=False):
    """The page of args, by mkpages' main in this process (as a line of a
    batch makes it), or with own_run by a run of its own."""
    os.makedirs(folder, exist_ok=True)
    out = os.path.join(folder, name)
    if own_run:
        r = run(args + [out])
        code, err = r.returncode, r.stderr.decode()
    else:
        code, err = run_here(args + [out])
    if code != 0:
        raise AssertionError(f"mkpages {args}: {code} {err}")
    stem = out[:-4]
    return out, stem + ".truth.txt", stem + ".truth.json"


def read_bytes(path):
    with open(path, "rb") as f:
        return f.read()


def make_batch(runs):
    """Each (folder, name, args) of runs made by one run of mkpages.py --batch."""
    lines, outs = [], []
    for folder, name, args in runs:
        os.makedirs(folder, exist_ok=True)
        out = os.path.join(folder, name)
        lines.append(shlex.join(args + [out]))
        outs.append((out, out[:-4] + ".truth.txt", out[:-4] + ".truth.json"))
    r = subprocess.run([sys.executable, MKPAGES, "--batch", "-"], input="\n".join(lines).encode(), capture_output=True)
    if r.returncode != 0:
        raise AssertionError(f"mkpages --batch: {r.returncode} {r.stderr.decode()}")
    return outs


def check_repeat(folder):
    """The same arguments give the same bytes, also as a later line of a
    batch (which must carry nothing over from the lines before it); another
    seed another page."""
    failed = 0
    text = ["--text", os.path.join(TEXTS, "gettysburg.txt")]
    degraded = ["--skew", "-1.5", "--noise", "40", "--specks", "100", "--blur", "0.7", "--depth", "24",
                "--element", "heading", "--element", "colour", "--element", "underlines", "--element", "table",
                "--paper", "fff0e0"]
    cases = [args + ["--seed", "5"] for args in (text + ["--pages", "2", "--columns", "2"], text + degraded,
                                                 text + ["--turn", "90", "--noise", "30", "--element", "halftone"])]
    # Each page made on its own; then in one batch, each again and with
    # another seed, the three cases interleaved.
    firsts = [make(os.path.join(folder, f"r{n}a"), "p.tif", args, own_run=True) for n, args in enumerate(cases)]
    batch = make_batch([run for n, args in enumerate(cases)
                        for run in ((os.path.join(folder, f"r{n}c"), "p.tif", args[:-1] + ["6"]),
                                    (os.path.join(folder, f"r{n}b"), "p.tif", args))])
    for n, args in enumerate(cases):
        first, other, again = firsts[n], batch[2 * n], batch[2 * n + 1]
        for a, b in zip(first, again):
            if read_bytes(a) != read_bytes(b):
                failed += 1
                print(f"{args}: {os.path.basename(a)} differs between two runs of seed 5")
        for a, b in zip(first[:1] + first[2:], other[:1] + other[2:]):
            if read_bytes(a) == read_bytes(b):
                failed += 1
                print(f"{args}: {os.path.basename(a)} is the same for seeds 5 and 6")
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
    with Image.open(rgba) as im, open(rgba, "rb") as f:
        n = 0
        while True:
            try:
                im.seek(n)
            except EOFError:
                break
            a = stored_rgba(im, f)
            if a is None:
                a = np.array(im.convert("RGB"))
            total = a[..., 0].astype(np.uint16)
            total += a[..., 1]
            total += a[..., 2]
            pages.append(total < 3 * 128)
            n += 1
    os.unlink(rgba)
    return pages


def stored_rgba(im, f):
    """The pixels of the frame im stands at as tiff2rgba -c none stores
    them, strip after strip of 8-bit RGBA, read at once from f; None when the
    frame is stored otherwise or its alpha is not opaque (PIL's conversion
    would then change the colours)."""
    w, h = im.size
    tiles = list(im.tile)
    if not tiles:
        return None
    offset, row = tiles[0][2], 0
    for codec, box, at, args in tiles:
        if (codec != "raw" or tuple(args) not in (("RGBA", 0, 1), ("RGBa", 0, 1)) or box[0] != 0 or box[2] != w
                or box[1] != row or at != offset + 4 * w * row):
            return None
        row = box[3]
    if row != h:
        return None
    f.seek(offset)
    data = f.read(4 * w * h)
    if len(data) != 4 * w * h:
        return None
    a = np.frombuffer(data, dtype=np.uint8).reshape(h, w, 4)
    if not (a[..., 3] == 255).all():
        return None
    return a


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


# ---- Resampling and the truth's JSON ---------------------------------------

def dense_skew(cov, label, areas, skew):
    """skew_arrays' turn computed for every pixel of the image: bilinear
    coverage, the owner of the part that gives most (the first on a tie)
    and the colour area each pixel's source point falls in."""
    h, w = cov.shape
    a = math.radians(skew)
    c, s = math.cos(a), math.sin(a)
    cx, cy = w / 2.0, h / 2.0
    ys, xs = np.mgrid[0:h, 0:w].astype(np.float64)
    px, py = xs + 0.5 - cx, ys + 0.5 - cy
    sx, sy = cx + c * px + s * py, cy - s * px + c * py
    area = np.zeros((h, w), dtype=np.uint8)
    for n, (box, *_) in enumerate(areas, 1):
        area[(sx >= box[0]) & (sx < box[2]) & (sy >= box[1]) & (sy < box[3])] = n
    u, v = sx - 0.5, sy - 0.5
    iu, iv = np.floor(u).astype(np.int64), np.floor(v).astype(np.int64)
    fu, fv = u - iu, v - iv
    value, best = np.zeros((h, w)), np.full((h, w), -1.0)
    owner = np.zeros((h, w), dtype=label.dtype)
    for du, dv, weight in ((0, 0, (1 - fu) * (1 - fv)), (1, 0, fu * (1 - fv)),
                           (0, 1, (1 - fu) * fv), (1, 1, fu * fv)):
        qx, qy = iu + du, iv + dv
        inside = (qx >= 0) & (qx < w) & (qy >= 0) & (qy < h)
        qx, qy = np.clip(qx, 0, w - 1), np.clip(qy, 0, h - 1)
        part = np.where(inside, cov[qy, qx], 0) * weight
        value += part
        more = part > best
        best = np.where(more, part, best)
        owner = np.where(more, label[qy, qx], owner)
    got = np.clip(np.rint(value), 0, 255).astype(np.uint8)
    return got, np.where(got > 0, owner, 0).astype(label.dtype), area


# Image sizes and turns, small and steep ones among them: mkpages resamples
# only the pixels near ink, which must be every pixel that gets any.
SKEW_CASES = [((70, 90), 0.3), ((70, 90), -0.7), ((64, 64), 1.5), ((41, 97), -3.0), ((97, 41), 5.0),
              ((80, 60), -10.0), ((80, 60), 10.0), ((300, 7), 7.3), ((5, 5), -4.0)]


def check_skew_resampling():
    failed = 0
    rng = np.random.default_rng(7)
    for (h, w), skew in SKEW_CASES:
        cov = np.zeros((h, w), dtype=np.uint8)
        label = np.zeros((h, w), dtype=np.int32)
        for n in range(1, 12):
            # Single pixels (at the corners too), faint and full, and small blocks.
            y, x = (int(rng.integers(0, h)), int(rng.integers(0, w))) if n > 4 else \
                ((0, h - 1)[n % 2], (0, w - 1)[n // 3])
            dy, dx = (1, 1) if n % 3 else (int(rng.integers(1, 4)), int(rng.integers(1, 4)))
            cov[y:y + dy, x:x + dx] = int(rng.integers(1, 256)) if n % 2 else 255
            label[y:y + dy, x:x + dx] = n
        areas = [([-3, 2, w // 2, h // 3], (1, 2, 3)), ([w // 3, h // 2, w + 5, h - 1], (4, 5, 6))]
        got = mkpages.skew_arrays(cov, label, areas, skew)
        want = dense_skew(cov, label, areas, skew)
        for name, g, e in zip(("coverage", "owners", "areas"), got, want):
            if not np.array_equal(g, e):
                failed += 1
                print(f"skew {skew} of {w}x{h}: {name} differ at {np.argwhere(g != e)[:3].tolist()}")
    return failed


JSON_CASES = [
    {"pages": [{"blobs": [[1, 2, 3, 4, 5], [0, 0, 1, 1, 1]], "skew": -1.5, "regions": [], "colours": {}}]},
    {"ends": [[12.25, 3.0], [1e-07, -0.0]], "mixed": [1, 2.5, True, None, "x"], "flags": [True, False]},
    {"text": "\u20ac \"quoted\" \\ \x00\u00e9", "empty": "", "nested": [[], {}, [[]], [{}]]},
    {"not finite": [float("nan"), 1.0, float("inf")]},
    {"not finite": [0.5, -2.0], "one": float("-inf")},
    {"tuple": (1, 2), "big": 10 ** 30, "keys": {"b": 1, "a": 2, "A": [3]}},
    {1: "int keys go through json", 2.5: "so do float keys"},
    [1, [2, [3, [4.5]]]],
]


def check_truth_json():
    failed = 0
    for case in JSON_CASES:
        want = json.dumps(case, indent=1, sort_keys=True) + "\n"
        got = mkpages.truth_json(case)
        if got != want:
            failed += 1
            print(f"truth JSON of {case!r}: want {want!r}, got {got!r}")
    return failed


# ---- Transformed pages ------------------------------------------------------

EIGHT = np.ones((3, 3), dtype=bool)
NOISE_PIXELS = 4            # components of noise this small may lie outside every box


def components(ink):
    """The ink's 8-connected components, as the truth's blobs list them."""
    labels, count = ndimage.label(ink, structure=EIGHT)
    sizes = np.bincount(labels.ravel(), minlength=count + 1)
    comps = [[sl[1].start, sl[0].start, sl[1].stop, sl[0].stop, int(sizes[n])]
             for n, sl in enumerate(ndimage.find_objects(labels), 1)]
    return sorted(comps, key=lambda b: (b[1], b[0], b[3], b[2], b[4]))


def ink_slope(ink):
    """The ink's skew in degrees, positive when it descends to the right:
    the shear of the rows that piles the ink into the sharpest row profile
    (the sum of squared row counts), to a tenth and then a 200th of a degree."""
    ys, xs = np.nonzero(ink)
    ys, xs = ys.astype(np.float64), xs.astype(np.float64)
    sheared = np.empty_like(ys)

    def score(angle):
        np.multiply(xs, math.tan(math.radians(angle)), out=sheared)
        np.subtract(ys, sheared, out=sheared)
        rows = np.rint(sheared, out=sheared).astype(np.int64)
        rows -= rows.min()
        # Whole counts: their squares and the sum stay exact.
        counts = np.bincount(rows)
        return float((counts * counts).sum())

    best = max(np.arange(-60, 61) / 10.0, key=score)
    return float(max(best + np.arange(-30, 31) / 200.0, key=score))


def inside(a, b):
    return b[0] <= a[0] and b[1] <= a[1] and a[2] <= b[2] and a[3] <= b[3]


def ink_box(ink, box):
    x0, y0, x1, y1 = box
    part = ink[y0:y1, x0:x1]
    rows = np.nonzero(part.any(axis=1))[0]
    cols = np.nonzero(part.any(axis=0))[0]
    if not len(rows):
        return None
    return [x0 + int(cols[0]), y0 + int(rows[0]), x0 + int(cols[-1]) + 1, y0 + int(rows[-1]) + 1]


def check_final_truth(ink, page, noisy, where):
    """On any page: each character's box is its ink's; the boxes nest; every
    component of the ink lies whole in one line, rule, table, halftone or
    speck box (on a noisy page, but for a few pixels of noise); a halftone's
    ink is one component; the truth's blobs are the ink's components."""
    faults = []
    h, w = ink.shape
    if (page["width"], page["height"]) != (w, h):
        return [f"{where}: page size {page['width']}x{page['height']}, image {w}x{h}"]
    holders = [r["box"] for r in page["rules"]] + page["specks"]
    for region in page["regions"]:
        if region["kind"] in ("table", "image"):
            holders.append(region["box"])
        boxes = [l["box"] for l in region["lines"]] + region.get("rules", [])
        if region["kind"] != "image" and region["box"] != union(boxes):
            faults.append(f"{region['kind']} region box {region['box']} is not its lines'")
        for line in region["lines"]:
            holders.append(line["box"])
            parts = [wd["box"] for wd in line["words"]] + [wd["underline"] for wd in line["words"] if "underline" in wd]
            if line["box"] != union(parts):
                faults.append(f"line box {line['box']} is not its words' and underlines'")
            for word in line["words"]:
                if word["box"] != union([c["box"] for c in word["chars"]]):
                    faults.append(f"word box {word['box']} ({word['text']}) is not its characters'")
                for c in word["chars"]:
                    got = ink_box(ink, c["box"])
                    if got != c["box"]:
                        faults.append(f"{c['text']} of '{word['text']}': box {c['box']}, its ink {got}")
    comps = components(ink)
    for comp in comps:
        if noisy and comp[4] <= NOISE_PIXELS:
            continue
        if not any(inside(comp, b) for b in holders):
            faults.append(f"ink {comp[:4]} ({comp[4]} pixels) lies in no line, rule, halftone or speck box")
    for region in page["regions"]:
        if region["kind"] == "image" and not noisy:
            mesh = [c for c in comps if inside(c, region["box"])]
            if len(mesh) != 1:
                faults.append(f"the halftone {region['box']} is {len(mesh)} components of ink, not one mesh")
    if page["blobs"] != comps:
        faults.append(f"{len(page['blobs'])} blobs in the truth, the ink has {len(comps)} components")
    return [f"{where}: {f}" for f in faults[:10]]


# (name, arguments, noisy)
FINAL_PAGES = [
    ("skew-m5", ["--text", "gettysburg.txt", "--skew", "-5", "--columns", "2", "--element", "underlines"], False),
    ("skew-3-elements", ["--text", "gettysburg.txt", "--skew", "3", "--depth", "8", "--columns", "2",
                         "--element", "heading", "--element", "rules", "--element", "table",
                         "--element", "halftone", "--element", "number"], False),
    ("noisy-skew-1.5", ["--text", "two-paragraphs.txt", "--skew", "1.5", "--noise", "50", "--specks", "300",
                        "--blur", "1", "--font", "Nimbus Roman"], True),
    ("colour-24", ["--text", "gettysburg.txt", "--depth", "24", "--element", "heading", "--element", "colour",
                   "--paper", "e6eeff", "--size", "12"], False),
    ("gradient-skew", ["--text", "gettysburg.txt", "--depth", "24", "--element", "heading", "--element", "colour",
                       "--element", "gradient", "--element", "halftone", "--skew", "1.2"], False),
    ("turned-270-skew", ["--text", "punctuation.txt", "--turn", "270", "--skew", "-0.7", "--size", "14"], False),
]


def check_final_pages(folder):
    failed = 0
    for name, args, noisy in FINAL_PAGES:
        args = [os.path.join(TEXTS, a) if a.endswith(".txt") else a for a in args]
        tif, txt, js = make(os.path.join(folder, name), "page.tif", args)
        with open(js) as f:
            truth = json.load(f)
        ink = read_pages(tif, folder)[0]
        page = truth["pages"][0]
        faults = check_final_truth(ink, page, noisy, name)
        skew = float(args[args.index("--skew") + 1]) if "--skew" in args else 0.0
        measured = ink_slope(ink) if "--turn" not in args else None
        if measured is not None and abs(measured - skew) > 0.05:
            faults.append(f"{name}: the ink slopes by {measured} degrees, not {skew}")
        if page["skew"] != skew or truth["skew"] != skew:
            faults.append(f"{name}: the truth's skew is {page['skew']}")
        if noisy and not (len(page["specks"]) == 300 and all(inside(s, [0, 0] + list(ink.shape[::-1]))
                                                           for s in page["specks"])):
            faults.append(f"{name}: {len(page['specks'])} specks")
        for f in faults:
            print(f)
        failed += bool(faults)
    return failed


def check_turns(folder):
    """A turned page is the upright page's pixels turned clockwise, its
    boxes with them; the truth text stays the upright page's."""
    failed = 0
    args = ["--text", os.path.join(TEXTS, "gettysburg.txt"), "--columns", "2", "--element", "heading",
            "--element", "number", "--seed", "3"]
    upright = make(os.path.join(folder, "t0"), "page.tif", args)
    up_ink = read_pages(upright[0], folder)[0]
    with open(upright[2]) as f:
        up = json.load(f)["pages"][0]
    h, w = up_ink.shape
    turns = {90: (-1, lambda b: [h - b[3], b[0], h - b[1], b[2]]),
             180: (2, lambda b: [w - b[2], h - b[3], w - b[0], h - b[1]]),
             270: (1, lambda b: [b[1], w - b[2], b[3], w - b[0]])}
    for turn, (k, box) in turns.items():
        out = make(os.path.join(folder, f"t{turn}"), "page.tif", args + ["--turn", str(turn)])
        ink = read_pages(out[0], folder)[0]
        with open(out[2]) as f:
            page = json.load(f)["pages"][0]
        faults = []
        if not np.array_equal(ink, np.rot90(up_ink, k)):
            faults.append("the pixels are not the upright page's turned clockwise")
        want = [box(l["box"]) for r in up["regions"] for l in r["lines"]]
        got = [l["box"] for r in page["regions"] for l in r["lines"]]
        if got != want:
            faults.append(f"line boxes {got[:2]}..., want {want[:2]}...")
        faults += check_final_truth(ink, page, False, f"turned {turn}")
        if read_bytes(out[1]) != read_bytes(upright[1]):
            faults.append("the truth text is not the upright page's")
        for f in faults:
            print(f"turn {turn}: {f}")
        failed += bool(faults)
    return failed


def check_sheet(folder):
    """A glyph sheet: the printable ASCII characters in order, each box the
    tight box of the ink in it, no ink outside the boxes, boxes apart; the
    same glyph PIL draws in the font at the sheet's pixel size."""
    out = make(os.path.join(folder, "sheet"), "sheet.tif", ["--sheet", "--font", "DejaVu Sans", "--size", "12"])
    ink = read_pages(out[0], folder)[0]
    with open(out[2]) as f:
        glyphs = json.load(f)["sheet"]["glyphs"]
    faults = []
    if [g["code"] for g in glyphs] != list(range(33, 127)) or any(chr(g["code"]) != g["char"] for g in glyphs):
        faults.append("the codes are not 33 to 126 in order")
    covered = np.zeros_like(ink)
    for g in glyphs:
        x0, y0, x1, y1 = g["box"]
        part = ink[y0:y1, x0:x1]
        if covered[y0:y1, x0:x1].any():
            faults.append(f"{g['char']!r}: its box meets another")
        covered[y0:y1, x0:x1] = True
        if not (part[0].any() and part[-1].any() and part[:, 0].any() and part[:, -1].any()):
            faults.append(f"{g['char']!r}: the box {g['box']} is not the ink's")
    if (ink & ~covered).any():
        faults.append("ink outside the glyph boxes")
    for f in faults[:10]:
        print(f"sheet: {f}")
    return bool(faults)


def check_em_sheet(folder):
    """A sheet at an em size: every class of the character class table that
    the font draws, in the table's order with its class numbers; each box the
    tight box of the ink in it (scipy's components all inside a box), boxes
    apart; the degradations in turn; another seed moves the glyphs."""
    classes = []
    with open(os.path.join(SOURCE, "recognizer", "data", "charclasses.tsv"), encoding="utf-8") as f:
        for line in f:
            if not line.startswith("#") and not line.startswith("row\t") and line.strip():
                fields = line.rstrip("\n").split("\t")
                classes.append((int(fields[1]), int(fields[7])))
    args = ["--sheet", "--em", "30", "--font", "DejaVu Sans", "--classes", "--degrade", "all", "--seed", "5"]
    out = make(os.path.join(folder, "em"), "sheet.tif", args)
    ink = read_pages(out[0], folder)[0]
    with open(out[2]) as f:
        glyphs = json.load(f)["sheet"]["glyphs"]
    faults = []
    got = [(g["code"], g["class"]) for g in glyphs]
    if len(got) < 300 or any(c not in classes for c in got) or got != [c for c in classes if c in got]:
        faults.append(f"{len(got)} classes, not the table's in order")
    kinds = ["rotate", "blur", "noise", "specks", "threshold", "erode", "dilate"]
    if [g["degradation"] for g in glyphs] != [kinds[i % 7] for i in range(len(glyphs))]:
        faults.append("the degradations are not taken in turn")
    covered = np.zeros(ink.shape, dtype=np.int32)
    for i, g in enumerate(glyphs):
        x0, y0, x1, y1 = g["box"]
        part = ink[y0:y1, x0:x1]
        if covered[y0:y1, x0:x1].any():
            faults.append(f"{g['code']}: its box meets another")
        covered[y0:y1, x0:x1] = i + 1
        if not (part[0].any() and part[-1].any() and part[:, 0].any() and part[:, -1].any()):
            faults.append(f"{g['code']}: the box {g['box']} is not the ink's")
    labels, count = ndimage.label(ink, structure=np.ones((3, 3)))
    for k, sl in enumerate(ndimage.find_objects(labels)):
        if sl is not None and not (covered[sl][labels[sl] == k + 1] > 0).all():
            faults.append(f"a component at {sl} outside the boxes")
            break
    other = make(os.path.join(folder, "em6"), "sheet.tif", args[:-1] + ["6"])
    if read_bytes(other[0]) == read_bytes(out[0]):
        faults.append("another seed gives the same sheet")
    # --ligatures: the six after the classes, each as wide as its letters set together.
    lig = make(os.path.join(folder, "emlig"), "sheet.tif", ["--sheet", "--em", "30", "--font", "DejaVu Sans", "--classes",
                                                           "--ligatures", "--seed", "5"])
    with open(lig[2]) as f:
        more = json.load(f)["sheet"]["glyphs"]
    texts = ["ff", "fi", "fl", "ti", "ffi", "ffl"]
    if [(g["char"], g["class"]) for g in more[-6:]] != list(zip(texts, range(1001, 1007))):
        faults.append(f"the ligatures: {[(g['char'], g['class']) for g in more[-6:]]}")
    if [(g["code"], g["class"]) for g in more[:-6]] != got:
        faults.append("--ligatures changes the classes before them")
    width = {g["char"]: g["box"][2] - g["box"][0] for g in more}
    if not width.get("ffi", 0) > width.get("fi", 0) > width.get("i", 99):
        faults.append(f"the ligatures' widths: {width.get('ffi')} {width.get('fi')} {width.get('i')}")
    for f in faults[:10]:
        print(f"em sheet: {f}")
    return bool(faults)


def check_accents_and_tracking(folder):
    """--accents adds the cp1252 letters without a row of the class table,
    as classes 320 to 404 in code order after the table's; --tracking -2 sets
    the letters of a word so close that pairs touch (fewer components than
    without it), and the truth's boxes move with the letters."""
    faults = []
    out = make(os.path.join(folder, "acc"), "sheet.tif",
               ["--sheet", "--em", "30", "--font", "DejaVu Sans", "--classes", "--accents", "--seed", "5"])
    with open(out[2]) as f:
        glyphs = json.load(f)["sheet"]["glyphs"]
    extra = [(g["code"], g["class"]) for g in glyphs if g["class"] > 319]
    codes = {c: k for k, c in enumerate([162, 163, 164, 165, 167, 168, 169, 170, 171, 173, 174, 176, 177, 180, 182]
                                         + list(range(186, 256)))}
    if len(extra) < 60 or any(codes.get(code) is None or cls != 320 + codes[code] for code, cls in extra):
        faults.append(f"{len(extra)} accented glyphs, not each at its class")
    if (0xe9, 320 + codes[0xe9]) not in extra:
        faults.append("no e acute among the accented glyphs")
    text = os.path.join(folder, "pairs.txt")
    with open(text, "w", encoding="utf-8") as f:
        f.write("burn modern clean\n")
    counts = []
    for tracking in ("0", "-2"):
        made = make(os.path.join(folder, "track" + tracking), "page.tif",
                    ["--text", text, "--font", "LiberationSerif-Regular", "--tracking", tracking])
        ink = read_pages(made[0], folder)[0]
        counts.append(len(components(ink)))
        with open(made[2]) as f:
            words = json.load(f)["pages"][0]["regions"][0]["lines"][0]["words"]
        for w in words:
            if ink_box(ink, w["box"]) != w["box"]:
                faults.append(f"tracking {tracking}: the box of {w['text']} is not its ink's")
    if not counts[1] < counts[0]:
        faults.append(f"tracking -2 leaves {counts[1]} components of {counts[0]}")
    for f in faults[:10]:
        print(f"accents and tracking: {f}")
    return bool(faults)


def white_bands(ink, least):
    """The heights of the runs of rows without ink between inked rows, of at least least rows."""
    rows = ink.any(axis=1)
    inked = np.nonzero(rows)[0]
    gaps = np.diff(inked) - 1
    return [int(g) for g in gaps if g >= least]


def check_white_distances(folder):
    """The elements stand the white asked from what they stand by, as the
    rows and columns of the rendered page show it."""
    one = os.path.join(folder, "one-paragraph.txt")
    with open(os.path.join(TEXTS, "gettysburg.txt")) as f:
        words = f.read().split()
    with open(one, "w") as f:
        f.write(" ".join(words[:120]) + "\n")
    # 10, 20 and 30 points at 300 dpi: 42, 83 and 125 rows; the lines of one
    # paragraph are less than 20 rows apart.
    tif, txt, js = make(os.path.join(folder, "w"), "page.tif",
                        ["--text", one, "--element", "heading:10", "--element", "table:20", "--element", "number:30",
                         "--element", "underlines:3.6"])
    ink = read_pages(tif, folder)[0]
    with open(js) as f:
        page = json.load(f)["pages"][0]
    faults = []
    bands = white_bands(ink, 20)
    if bands != [42, 83, 125]:
        faults.append(f"white bands of {bands} rows, want [42, 83, 125]")
    kinds = [r["kind"] for r in page["regions"]]
    if kinds != ["heading", "text", "table", "number"]:
        faults.append(f"regions {kinds}")
    underlines = [r for r in page["rules"] if r["kind"] == "underline"]
    if not underlines:
        faults.append("no word is underlined")
    for line in page["regions"][1]["lines"]:
        for word in line["words"]:
            if "underline" in word:
                x0, y0, x1, y1 = word["underline"]
                # 3.6 points (15 pixels) below the baseline, solid ink across the word.
                if y0 != line["baseline"] + 15 or not ink[y0:y1, x0:x1].all():
                    faults.append(f"underline {word['underline']} of '{word['text']}', baseline {line['baseline']}")
    # Column rules: 9 points (38 pixels) of white each side, between the column edges.
    tif, txt, js = make(os.path.join(folder, "r"), "page.tif",
                        ["--text", os.path.join(TEXTS, "gettysburg.txt"), "--columns", "3", "--element", "rules:9"])
    ink = read_pages(tif, folder)[0]
    with open(js) as f:
        page = json.load(f)["pages"][0]
    rules = [r["box"] for r in page["rules"]]
    regions = [r["box"] for r in page["regions"]]
    if len(rules) != 2:
        faults.append(f"{len(rules)} column rules")
    for n, rule in enumerate(rules):
        x0, y0, x1, y1 = rule
        if not ink[y0:y1, x0:x1].all():
            faults.append(f"rule {rule} is not solid")
        if ink[y0:y1, x0 - 38:x0].any() or ink[y0:y1, x1:x1 + 38].any():
            faults.append(f"ink within 38 pixels of rule {rule}")
        # The next column's ink starts at its edge but for the first glyph's bearing.
        if not 0 <= regions[n + 1][0] - (x1 + 38) <= 4:
            faults.append(f"rule {rule}, the next column's ink at {regions[n + 1][0]}")
    for f in faults:
        print(f"white distances: {f}")
    return bool(faults)


def check_colours(folder):
    """The colour page's truth names the paper, the area and the inks that
    the pixels show."""
    tif, txt, js = make(os.path.join(folder, "c"), "page.tif",
                        ["--text", os.path.join(TEXTS, "gettysburg.txt"), "--depth", "24", "--element", "heading",
                         "--element", "colour", "--paper", "e6eeff"])
    with Image.open(tif) as im:
        rgb = np.array(im.convert("RGB"))
    with open(js) as f:
        page = json.load(f)["pages"][0]
    faults = []
    colours = {c["kind"]: c for c in page["colours"]}
    hexed = lambda p: "%02x%02x%02x" % tuple(int(v) for v in p)
    if hexed(rgb[2, 2]) != colours["paper"]["colour"] or colours["paper"]["colour"] != "e6eeff":
        faults.append(f"paper {hexed(rgb[2, 2])}, truth {colours['paper']}")
    x0, y0, x1, y1 = colours["area"]["box"]
    heading = page["regions"][0]
    if hexed(rgb[y0 + 1, x0 + 1]) != colours["area"]["colour"] or hexed(rgb[y1 - 2, x1 - 2]) != colours["area"]["colour"]:
        faults.append(f"area corners {hexed(rgb[y0 + 1, x0 + 1])}, truth {colours['area']}")
    if not inside(heading["box"], colours["area"]["box"]):
        faults.append(f"the heading {heading['box']} is not on its area {colours['area']['box']}")
    darkest = rgb[heading["box"][1]:heading["box"][3], heading["box"][0]:heading["box"][2]].reshape(-1, 3)
    darkest = darkest[darkest.astype(int).sum(axis=1).argmin()]
    if hexed(darkest) != heading["ink"] or page["regions"][1]["ink"] != "000000":
        faults.append(f"heading ink {hexed(darkest)}, truth {heading['ink']}; text {page['regions'][1]['ink']}")
    for f in faults:
        print(f"colours: {f}")
    return bool(faults)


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
        [],
        ["--text", good, "--empty", "white"],
        ["--empty", "grey"],
        ["--sheet", "--text", good],
        ["--sheet", "--turn", "90"],
        ["--sheet", "--classes"],
        ["--sheet", "--ligatures"],
        ["--sheet", "--em", "7"],
        ["--sheet", "--em", "20", "--degrade", "smudge"],
        ["--text", good, "--em", "20"],
        ["--empty", "black", "--element", "heading"],
        ["--text", good, "--skew", "10.5"],
        ["--text", good, "--skew", "x"],
        ["--text", good, "--turn", "45"],
        ["--text", good, "--noise", "-1"],
        ["--text", good, "--specks", "-1"],
        ["--text", good, "--blur", "9"],
        ["--text", good, "--column-gap", "-1"],
        ["--text", good, "--element", "sidebar"],
        ["--text", good, "--element", "heading:x"],
        ["--text", good, "--element", "heading:-2"],
        ["--text", good, "--element", "heading", "--element", "heading:3"],
        ["--text", good, "--element", "colour"],
        # A colour ramp has no 1-bit form; the table stands where it would.
        ["--text", good, "--element", "gradient"],
        ["--text", good, "--depth", "24", "--element", "gradient", "--element", "table"],
        ["--text", good, "--element", "rules"],
        ["--text", good, "--columns", "2", "--element", "rules", "--column-gap", "20"],
        ["--text", good, "--paper", "ffee"],
        ["--text", good, "--paper", "ffeegg", "--depth", "24"],
        ["--text", good, "--paper", "ffeedd"],
        ["--text", good, "--paper", "808080", "--depth", "8"],
        ["--text", good, "--size", "100", "--element", "heading", "--element", "table", "--element", "number"],
    ]
    failed = 0
    for args in cases:
        code, err = run_here(args + [os.path.join(bad, "out.tif")])
        left = sorted(n for n in os.listdir(bad) if n not in texts)
        if code != 2 or not err.strip() or left:
            failed += 1
            print(f"{args}: want 2, a message and no files, got {code} {err[-200:]!r} {left}")
    r = run(["--text", good, os.path.join(bad, "no", "folder", "out.tif")])
    if r.returncode != 2 or b"cannot write" not in r.stderr:
        failed += 1
        print(f"an output in a missing folder: {r.returncode} {r.stderr!r}")
    # A batch stops at its first bad line with that line's status and number:
    # the page before it is written, none after it.
    first, after = os.path.join(folder, "batch-first.tif"), os.path.join(folder, "batch-after.tif")
    lines = ["# pages", shlex.join(["--text", good, first]), "", shlex.join(["--text", good, "--depth", "4", "x.tif"]),
             shlex.join(["--text", good, after])]
    r = subprocess.run([sys.executable, MKPAGES, "--batch", "-"], input="\n".join(lines).encode(), capture_output=True)
    if r.returncode != 2 or b":4:" not in r.stderr or not os.path.exists(first) or os.path.exists(after):
        failed += 1
        print(f"a batch with a bad line: {r.returncode} {r.stderr[-200:]!r}")
    for args in (["--batch"], ["--batch", os.path.join(bad, "none.batch")], ["--batch", "a", "b"]):
        r = run(args)
        if r.returncode != 2 or not r.stderr.strip():
            failed += 1
            print(f"{args}: want 2 and a message, got {r.returncode} {r.stderr!r}")
    return failed


def main():
    with tempfile.TemporaryDirectory() as folder:
        env_tmp = os.path.join(folder, "tmp")
        os.makedirs(env_tmp)
        os.environ["TMPDIR"] = env_tmp
        failed = (check_export_form() + check_skew_resampling() + check_truth_json() + check_repeat(folder) + check_pages(folder) + check_pages_differ(folder)
                  + check_final_pages(folder) + check_turns(folder) + check_white_distances(folder)
                  + check_colours(folder) + check_sheet(folder) + check_em_sheet(folder)
                  + check_accents_and_tracking(folder) + check_errors(folder))
    print("ok" if not failed else f"{failed} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())

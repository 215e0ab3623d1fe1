#!/usr/bin/python3
"""Page images keep their pixels in scrivserve's PDF.

Pages of tools/mkpages.py (1 bit at 300 and at 200 dpi, 8-bit grey and
24-bit colour at 300 dpi) go through scrivserve's command line into the
image-only PDF (--format 2) and the image with hidden text (--format 3).
Each PDF must pass qpdf --check and hold one image (pdfimages -list) of the
page's width, height and resolution, CCITT for the 1-bit pages and Flate
for the others (nothing on the command line asks for lossy coding), whose
pixels pdfimages -tiff gives back equal to the page's (ImageMagick's
compare -metric AE gives 0). In the hidden-text PDF the words pdftotext
-bbox finds lie on the page's words as the truth's word boxes give them.

  scrivservepixels_test.py SCRIVSERVE SOURCE_FOLDER

Exit 77 (skipped) without qpdf, poppler's pdfimages and pdftotext, or
ImageMagick's compare.
"""
import difflib
import html
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile

sys.dont_write_bytecode = True  # nothing written beside the sources
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "tools"))
from privateenv import private_env  # noqa: E402

SERVER = os.path.abspath(sys.argv[1])
SOURCE = os.path.abspath(sys.argv[2])
MKPAGES = os.path.join(SOURCE, "tools", "mkpages.py")
TEXT = os.path.join(SOURCE, "tests", "pages", "text", "two-paragraphs.txt")
TOLERANCE = 1.5  # points
# name, mkpages arguments, dpi, encoding pdfimages names
PAGES = [
    ("bilevel-300", ["--depth", "1"], 300, "ccitt"),
    ("bilevel-200", ["--depth", "1", "--dpi", "200"], 200, "ccitt"),
    ("grey-300", ["--depth", "8"], 300, "image"),
    ("colour-300", ["--depth", "24", "--paper", "F0E0C0"], 300, "image"),
]
failures = []


def check(ok, what):
    if not ok:
        failures.append(what)
        print("FAILED: " + what)
    return ok


def run(args, env=None):
    p = subprocess.run(args, capture_output=True, text=True, env=env)
    return p.returncode, p.stdout, p.stderr


def image_list(pdf):
    """The rows of pdfimages -list, each a dict of its fields."""
    code, out, err = run(["pdfimages", "-list", pdf])
    if not check(code == 0, f"pdfimages -list {pdf}: {err}"):
        return []
    lines = out.splitlines()
    keys = lines[0].split()
    return [dict(zip(keys, line.split())) for line in lines[2:] if line.strip()]


def truth_words(truth):
    words = []
    for page in truth["pages"]:
        for region in page["regions"]:
            for line in region.get("lines", []):
                words.extend((w["text"], w["box"]) for w in line["words"])
    return words


def hidden_words(pdf):
    """(text, xMin, yMin, xMax, yMax) of each word pdftotext -bbox finds, in points."""
    code, out, err = run(["pdftotext", "-bbox", pdf, "-"])
    check(code == 0, f"pdftotext -bbox {pdf}: {err}")
    found = []
    for m in re.finditer(r'<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="([\d.]+)">(.*?)</word>', out):
        found.append((html.unescape(m.group(5)),) + tuple(float(m.group(i)) for i in range(1, 5)))
    return found


def check_image(pdf, page, name, dpi, encoding, width, height):
    what = f"{name} {os.path.basename(pdf)}"
    code, _, err = run(["qpdf", "--check", pdf])
    check(code == 0, f"{what}: qpdf --check: {err}")
    rows = image_list(pdf)
    if not check(len(rows) == 1, f"{what}: {len(rows)} images, not one"):
        return
    row = rows[0]
    check((row["width"], row["height"]) == (str(width), str(height)),
          f"{what}: image of {row['width']} x {row['height']}, the page is {width} x {height}")
    check((row["x-ppi"], row["y-ppi"]) == (str(dpi), str(dpi)),
          f"{what}: image at {row['x-ppi']} x {row['y-ppi']} ppi, the page at {dpi}")
    check(row["enc"] == encoding, f"{what}: image coded as {row['enc']}, not {encoding}")
    stem = pdf[:-4] + "-image"
    code, _, err = run(["pdfimages", "-tiff", pdf, stem])
    if not check(code == 0, f"{what}: pdfimages -tiff: {err}"):
        return
    code, out, err = run(["compare", "-metric", "AE", page, stem + "-000.tif", "null:"])
    # compare answers 0 for equal images, 1 for different ones and puts the count on stderr.
    check(code == 0 and err.strip().split()[0] == "0", f"{what}: {err.strip()} pixels differ from the page's")


def check_words(pdf, truth, name, dpi):
    scale = 72.0 / dpi
    expected = truth_words(truth)
    found = hidden_words(pdf)
    matcher = difflib.SequenceMatcher(None, [t for t, _ in expected], [f[0] for f in found], autojunk=False)
    matched = 0
    for a, b, n in matcher.get_matching_blocks():
        for i in range(n):
            text, (left, top, right, bottom) = expected[a + i]
            _, x0, y0, x1, y1 = found[b + i]
            matched += 1
            cx, cy = (x0 + x1) / 2, (y0 + y1) / 2
            check(abs(x0 - left * scale) <= TOLERANCE and
                  left * scale - TOLERANCE <= cx <= right * scale + TOLERANCE and
                  top * scale - TOLERANCE <= cy <= bottom * scale + TOLERANCE,
                  f"{name}: hidden word {text!r} at ({x0:.1f}, {y0:.1f}, {x1:.1f}, {y1:.1f}) pt, its image at "
                  f"({left * scale:.1f}, {top * scale:.1f}, {right * scale:.1f}, {bottom * scale:.1f})")
    check(expected and matched >= 0.8 * len(expected),
          f"{name}: {matched} of {len(expected)} words found in the hidden text")


def main():
    for tool in ["qpdf", "pdfimages", "pdftotext", "compare"]:
        if not shutil.which(tool):
            print(f"{tool} is missing: skipped")
            return 77
    work = tempfile.mkdtemp(prefix="scrivservepixels-")
    try:
        env = private_env(work)
        for name, args, dpi, encoding in PAGES:
            page = os.path.join(work, name + ".tif")
            code, _, err = run(["/usr/bin/python3", MKPAGES, "--text", TEXT, *args, page])
            if not check(code == 0, f"{name}: mkpages.py: {err}"):
                continue
            with open(os.path.join(work, name + ".truth.json")) as f:
                truth = json.load(f)
            width, height = truth["pages"][0]["width"], truth["pages"][0]["height"]
            for form in ["2", "3"]:
                pdf = os.path.join(work, f"{name}-{form}.pdf")
                code, _, err = run([SERVER, "--format", form, "-o", pdf, page], env)
                if not check(code == 0, f"{name}: scrivserve --format {form}: exit {code}: {err}"):
                    continue
                check_image(pdf, page, name, dpi, encoding, width, height)
                if form == "3":
                    check_words(pdf, truth, name, dpi)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    if failures:
        print(f"{len(failures)} failures")
        return 1
    print("all pages kept their pixels")
    return 0


sys.exit(main())

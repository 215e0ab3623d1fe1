#!/usr/bin/python3
"""Colour pages through scrivserve read as their grey conversions read.

A cream 24-bit page (DejaVu Serif, Gettysburg) with the shadow of a bound
page darkening its left side and JPEG noise is read to plain text, and so is
its grey conversion (Pillow's "L"); the colour page's character error rate
(tools/ocrscore.py text) must be within one point of the grey page's, and
the grey page must read cleanly. The shadow and the JPEG blend leave tiles
whose ink is a faint, tinted copy of the text's, which the colour analysis
makes classes of their own: text cut into slivers and regions read out of
order, or lost.

Then one job of three colour pages (the cream page, a lavender page of
DejaVu Sans, the cream page again): every page's text comes out, each page
read to within two points of its truth, with every pool block its own
allocation (QUOR_POOLS_MALLOC=1). The second colour page of a job used
to free the first page's background area again after its pool had gone
(an abort, or a spin in the fault handler).

The cream page again through kwtool with the default strategy set to
binarize colour pages plainly (PREPARE_PAGE's PROCESS_COLOR 1): its colour
zones and regions are in page pixels too, so it reads as well.

Last, the two scans of tests/repro that showed that fault, each twice in
one job: two pages of text each, and the job ends well.

  colourread_test.py SCRIVSERVE KWTOOL SOURCE_FOLDER
"""
import io
import os
import re
import subprocess
import sys
import tempfile

sys.dont_write_bytecode = True  # nothing written beside the sources
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "tools"))
from privateenv import private_env  # noqa: E402

import numpy as np
from PIL import Image

PYTHON = "/usr/bin/python3"
SCRIVSERVE = os.path.abspath(sys.argv[1])
KWTOOL = os.path.abspath(sys.argv[2])
SOURCE = os.path.abspath(sys.argv[3])
MKPAGES = os.path.join(SOURCE, "tools", "mkpages.py")
OCRSCORE = os.path.join(SOURCE, "tools", "ocrscore.py")
TEXTS = os.path.join(SOURCE, "tests", "pages", "text")
CER = re.compile(r"overall: ([0-9.]+) %")

failed = 0


def check(ok, what):
    global failed
    print(("ok   " if ok else "FAIL ") + what)
    if not ok:
        failed += 1


def make_page(work, name, args):
    out = os.path.join(work, name + ".tif")
    subprocess.run([PYTHON, MKPAGES, "--depth", "24", "--seed", "3"] + args + [out], check=True,
                   stdout=subprocess.DEVNULL)
    return out


def shadow_and_jpeg(path, strength, quality):
    """The page darkened towards its left edge and a little down the page, then through JPEG."""
    im = Image.open(path)
    dpi = im.info.get("dpi", (300, 300))
    a = np.asarray(im.convert("RGB")).astype(np.float32)
    h, w, _ = a.shape
    x = np.linspace(0, 1, w)[None, :, None]
    y = np.linspace(0, 1, h)[:, None, None]
    a = np.clip(a * (1 - strength * np.clip(1 - x * 1.6, 0, 1) ** 2 - 0.5 * strength * y), 0, 255)
    buffer = io.BytesIO()
    Image.fromarray(a.astype(np.uint8)).save(buffer, "JPEG", quality=quality)
    buffer.seek(0)
    Image.open(buffer).convert("RGB").save(path, dpi=dpi)
    grey = path[:-4] + "-grey.tif"
    Image.open(path).convert("L").save(grey, dpi=dpi)
    return grey


def read(env, pages, out):
    try:
        run = subprocess.run([SCRIVSERVE, "--format", "4", "-o", out] + pages, env=env, capture_output=True,
                             text=True, timeout=120)
    except subprocess.TimeoutExpired:
        return -1, "still running after 120 s"
    return run.returncode, run.stderr


def cer(truth, text):
    with tempfile.NamedTemporaryFile("w", suffix=".txt", delete=False) as f:
        f.write(text)
    try:
        run = subprocess.run([PYTHON, OCRSCORE, "text", truth, f.name], capture_output=True, text=True)
    finally:
        os.unlink(f.name)
    m = CER.search(run.stdout)
    return float(m.group(1)) if m else 100.0


def main():
    with tempfile.TemporaryDirectory(prefix="colourread-") as work:
        env = private_env(work)
        cream = make_page(work, "cream", ["--text", os.path.join(TEXTS, "gettysburg.txt"), "--font", "DejaVu Serif",
                                          "--size", "11", "--paper", "F4ECD6", "--noise", "5"])
        cream_grey = shadow_and_jpeg(cream, 0.35, 50)
        lavender = make_page(work, "lavender", ["--text", os.path.join(TEXTS, "two-paragraphs.txt"),
                                                "--font", "DejaVu Sans", "--paper", "EEEEFF", "--noise", "4"])
        cream_truth = cream[:-4] + ".truth.txt"
        lavender_truth = lavender[:-4] + ".truth.txt"

        scores = {}
        for page in (cream, cream_grey):
            out = os.path.join(work, os.path.basename(page)[:-4] + ".txt")
            code, err = read(env, [page], out)
            check(code == 0, "%s reads (exit %d) %s" % (os.path.basename(page), code, err.strip()))
            text = open(out, encoding="utf-8", errors="replace").read() if os.path.exists(out) else ""
            scores[page] = cer(cream_truth, text)
        print("cream colour %.2f %%, its grey conversion %.2f %%" % (scores[cream], scores[cream_grey]))
        check(scores[cream_grey] <= 2.0, "the grey conversion reads within 2 %")
        check(scores[cream] <= scores[cream_grey] + 1.0, "the colour page reads within a point of its grey conversion")

        default = open(os.path.join(SOURCE, "recognizer", "strategies", "default.kwx")).read()
        plain = os.path.join(work, "plain.kwx")
        with open(plain, "w") as f:
            f.write(default.replace("PROCESS_COLOR = 0", "PROCESS_COLOR = 1"))
        out = os.path.join(work, "plain.txt")
        run = subprocess.run([KWTOOL, "run", "--strategy", plain, "--text", out, cream], env=env,
                             capture_output=True, text=True, timeout=120)
        text = open(out, encoding="utf-8", errors="replace").read() if os.path.exists(out) else ""
        score = cer(cream_truth, text)
        check(run.returncode == 0 and score <= scores[cream_grey] + 1.0,
              "binarized plainly, the colour page reads within a point of its grey conversion (%.2f %%)" % score)

        out = os.path.join(work, "job.txt")
        # Every pool block its own allocation: a block used after its pool
        # went is caught at once.
        job_env = dict(env, QUOR_POOLS_MALLOC="1")
        code, err = read(job_env, [cream, lavender, cream], out)
        check(code == 0, "three colour pages in one job end well (exit %d) %s" % (code, err.strip()))
        text = open(out, encoding="utf-8", errors="replace").read() if os.path.exists(out) else ""
        pages = [p for p in text.split("\f") if p.strip()]
        check(len(pages) == 3, "the job gives three pages of text (%d)" % len(pages))
        for i, (page, truth) in enumerate(zip(pages, (cream_truth, lavender_truth, cream_truth))):
            score = cer(truth, page)
            check(score <= 2.0, "page %d of the job reads within 2 %% (%.2f %%)" % (i + 1, score))

        for name in ("colour-page-twice-crash.tif", "colour-page-twice-spin.tif"):
            scan = os.path.join(SOURCE, "tests", "repro", name)
            out = os.path.join(work, name[:-4] + ".txt")
            code, err = read(env, [scan, scan], out)
            check(code == 0, "%s twice in one job ends well (exit %d) %s" % (name, code, err.strip()[-200:]))
            text = open(out, encoding="utf-8", errors="replace").read() if os.path.exists(out) else ""
            pages = [p for p in text.split("\f") if p.strip()]
            check(len(pages) == 2 and pages[0].strip() == pages[1].strip() and "Four score" in pages[0],
                  "%s gives the same page of text twice (%d pages)" % (name, len(pages)))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())

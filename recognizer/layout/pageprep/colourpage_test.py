#!/usr/bin/python3
"""The graded colour page through PREPARE_PAGE's colour analysis and the
cluster binarizer (PROCESS_COLOR 0), kwtool run: in the processed working
image the black body text and the dark red heading on its yellow area are
black and the yellow area between them is paper; TEXT_LINE_FINDER on that
image through a whole-page job zone finds the page's text lines, judged by
tools/ocrscore.py lines against the page's truth.

  colourpage_test.py KWTOOL SOURCE_FOLDER PAGES_FOLDER
"""
import json
import os
import subprocess
import sys
import tempfile

from PIL import Image

PYTHON = "/usr/bin/python3"
KWTOOL = os.path.abspath(sys.argv[1])
SOURCE = os.path.abspath(sys.argv[2])
PAGES = os.path.abspath(sys.argv[3])
OCRSCORE = os.path.join(SOURCE, "tools", "ocrscore.py")
TEXTLINES = os.path.join(SOURCE, "recognizer", "strategies", "test", "textlines.kwx")

failed = 0


def check(ok, what):
    global failed
    print(("ok   " if ok else "FAIL ") + what)
    if not ok:
        failed += 1


def environment(root):
    env = dict(os.environ)
    for var, sub in (("XDG_CONFIG_HOME", "config"), ("XDG_STATE_HOME", "state"), ("XDG_CACHE_HOME", "cache"),
                     ("XDG_DATA_HOME", "data"), ("XDG_RUNTIME_DIR", "run"), ("TMPDIR", "tmp")):
        os.makedirs(os.path.join(root, sub), mode=0o700, exist_ok=True)
        env[var] = os.path.join(root, sub)
    env["HOME"] = root
    return env


def share(image, box, black):
    """The share of the box's pixels that are black (or white)."""
    left, top, right, bottom = box
    pixels = image.crop((left, top, right, bottom)).getdata()
    n = sum(1 for p in pixels if (p == 0) == black)
    return n / max(1, (right - left) * (bottom - top))


def ink_share(original, image, box, level):
    """Of the original's pixels darker than the level inside the box, the share that is black in the image."""
    left, top, right, bottom = box
    grey = original.convert("L")
    inked = black = 0
    for y in range(top, bottom):
        for x in range(left, right):
            if grey.getpixel((x, y)) < level:
                inked += 1
                black += image.getpixel((x, y)) == 0
    return black / max(1, inked)


def main():
    page = os.path.join(PAGES, "colour-24.tif")
    truth_path = os.path.join(PAGES, "colour-24.truth.json")
    if not os.path.exists(page):
        print("no graded pages")
        return 77
    truth = json.load(open(truth_path))["pages"][0]
    heading = next(r for r in truth["regions"] if r.get("ink") == "961414")
    body = next(r for r in truth["regions"] if r.get("ink") == "000000")
    area = next(c for c in truth["colours"] if c["kind"] == "area")
    with tempfile.TemporaryDirectory() as root:
        env = environment(root)
        strategy = os.path.join(root, "colour.kwx")
        with open(strategy, "w") as f:
            f.write("procedure page {\n  run PREPARE_PAGE this PAGE\n}\n"
                    "PREPARE_PAGE parameters {\n  PROCESS_COLOR = 0\n  SAVE_PROC_IMAGE = 1\n}\n")
        run = subprocess.run([KWTOOL, "run", "--strategy", strategy, page], capture_output=True, text=True, env=env)
        check(run.returncode == 0, "PREPARE_PAGE on colour-24: exit %d %s" % (run.returncode, run.stderr.strip()))
        working = os.path.join(root, "state", "quorinth", "scrivserve", "debug", "colour-24.tif")
        check(os.path.exists(working), "the processed image is written")
        if failed:
            return 1
        image = Image.open(working).convert("1")
        original = Image.open(page)
        check(image.size == (2544, 3296), "whole raster cells of the page: %r" % (image.size,))
        # The inks, judged where the original is dark (heading ink 150, 20, 20 averages to 63).
        hb = heading["box"]
        bb = body["box"]
        h = ink_share(original, image, hb, 110)
        b = ink_share(original, image, bb, 110)
        check(h >= 0.9, "the red heading is black: %.3f of its ink" % h)
        check(b >= 0.9, "the black body text is black: %.3f of its ink" % b)
        # The yellow area above and below the heading, clear of the area's corner tiles, is paper.
        left, top, right, bottom = area["box"]
        for band in ((left + 200, top, right - 200, hb[1]), (left + 200, hb[3], right - 200, bottom)):
            w = share(image, band, False)
            check(w >= 0.95, "the yellow area %r is paper: %.3f white" % (band, w))

        dump = os.path.join(root, "lines.txt")
        run = subprocess.run([KWTOOL, "run", "--strategy", TEXTLINES, "--zones", "0,0,3296,2544", "--dump", "bb",
                              working], capture_output=True, text=True, env=env)
        check(run.returncode == 0, "TEXT_LINE_FINDER on the working image: exit %d %s" %
              (run.returncode, run.stderr.strip()))
        with open(dump, "w") as f:
            f.write(run.stdout)
        judged = subprocess.run([PYTHON, OCRSCORE, "lines", truth_path, dump], capture_output=True, text=True)
        last = (judged.stdout.strip().splitlines() or [""])[-1]
        check(judged.returncode == 0, "ocrscore lines: " + last)
    print("%d failed" % failed)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())

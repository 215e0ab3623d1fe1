#!/usr/bin/python3
"""The graded colour page through PREPARE_PAGE's colour analysis and the
cluster binarizer (PROCESS_COLOR 0), kwtool run: in the processed working
image the black body text, the dark red heading on its yellow area and the
lone page number below the colour ramp are black and the yellow area
between them is paper; TEXT_LINE_FINDER on that image through a whole-page
job zone finds the page's text lines, judged by tools/ocrscore.py lines
against the page's truth. Then REGION_FINDER after PREPARE_PAGE
(PROCESS_COLOR 0): its COLOR_ZONEs have kind 0 (text) over the body and over
the heading (carrying the heading's red and the area's yellow), kind 1
(mono-colour, carrying the yellow) over the yellow area and kind 2 (picture)
over the colour ramp, each to within a tile, and the ramp is an IMAGE_REGION
on the loaded image (ocrscore.py's pairing: IoU at least 0.5); the text
lines that TEXT_LINE_FINDER finds in the text regions pass ocrscore.py
lines, the ramp's edges giving no lines of their own.

  colourpage_test.py KWTOOL SOURCE_FOLDER PAGES_FOLDER
"""
import json
import os
import re
import subprocess
import sys
import tempfile

from PIL import Image

PYTHON = "/usr/bin/python3"
KWTOOL = os.path.abspath(sys.argv[1])
SOURCE = os.path.abspath(sys.argv[2])
PAGES = os.path.abspath(sys.argv[3])
OCRSCORE = os.path.join(SOURCE, "tools", "ocrscore.py")
sys.path.insert(0, os.path.dirname(OCRSCORE))
from ocrscore import iou  # noqa: E402  (the pairing measure the scorer uses)
TEXTLINES = os.path.join(SOURCE, "recognizer", "strategies", "test", "textlines.kwx")

failed = 0
TILE = 94                   # 8 mm at 300 dpi
ZONE = re.compile(r"^\s*COLOR_ZONE \d+ \(t,b; l,r\)=\((-?\d+),(-?\d+); (-?\d+),(-?\d+)\) kind (\d) "
                  r"colour ([0-9a-f]{6}) second ([0-9a-f]{6})", re.M)
REGION = re.compile(r"^\s*(\w+_REGION) \d+ \(t,b; l,r\)=\((-?\d+),(-?\d+); (-?\d+),(-?\d+)\) zone -?\d+ "
                    r"image \d+ of (\d+)", re.M)
PAGE_IMAGE = re.compile(r"^\s*PAGE \d+ .* image (\d+) ", re.M)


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


def near(box, truth, slack=TILE):
    """Box (left, top, right, bottom) within slack of the truth's on every edge."""
    return all(abs(a - b) <= slack for a, b in zip(box, truth))


def rgb(text):
    return tuple(int(text[i:i + 2], 16) for i in (0, 2, 4))


def is_red(c):
    return c[0] > 120 and c[1] < 80 and c[2] < 80


def is_yellow(c):
    return c[0] > 220 and c[1] > 190 and c[2] < 200


def region_finder(env, root, page, truth_path, truth):
    """PREPARE_PAGE and REGION_FINDER on the page, then the text lines of its
    text regions: zones, the picture region and the lines."""
    strategy = os.path.join(root, "regions.kwx")
    with open(strategy, "w") as f:
        f.write("procedure page {\n  run PREPARE_PAGE this PAGE\n  run REGION_FINDER this PAGE\n"
                "  do region component TEXT_REGION\n}\n"
                "procedure region {\n  run BLOB_FINDER this TEXT_REGION\n  run TEXT_LINE_FINDER this TEXT_REGION\n}\n"
                "BLOB_FINDER parameters {\n  BLOB_MIN_AREA = 1\n}\n"
                "PREPARE_PAGE parameters {\n  PROCESS_COLOR = 0\n}\n")
    run = subprocess.run([KWTOOL, "run", "--strategy", strategy, "--dump", "bb", page], capture_output=True,
                         text=True, env=env)
    check(run.returncode == 0, "REGION_FINDER on colour-24: exit %d %s" % (run.returncode, run.stderr.strip()))
    dump = os.path.join(root, "regions.txt")
    with open(dump, "w") as f:
        f.write(run.stdout)
    judged = subprocess.run([PYTHON, OCRSCORE, "lines", truth_path, dump], capture_output=True, text=True)
    last = (judged.stdout.strip().splitlines() or [""])[-1]
    check(judged.returncode == 0, "ocrscore lines after REGION_FINDER: " + last)
    zones = [((int(l), int(t), int(r), int(b)), int(k), rgb(c), rgb(c2))
             for t, b, l, r, k, c, c2 in ZONE.findall(run.stdout)]
    heading = next(r for r in truth["regions"] if r.get("ink") == "961414")["box"]
    body = next(r for r in truth["regions"] if r["kind"] == "text")["box"]
    area = next(c for c in truth["colours"] if c["kind"] == "area")["box"]
    ramp = next(r for r in truth["regions"] if r["kind"] == "image")["box"]
    red = [z for z in zones if z[1] == 0 and near(z[0], heading, TILE)]
    check(any(is_red(z[2]) and is_yellow(z[3]) or is_red(z[3]) and is_yellow(z[2]) for z in red),
          "a TEXT_ZONE over the heading carries red and yellow: %r" % red)
    # The body's class reaches over the tiles its last lines share with the paper below.
    black = [z for z in zones if z[1] == 0 and near(z[0][:2], body[:2]) and z[0][2] >= body[2] and z[0][3] >= body[3]]
    check(any(max(z[3]) < 40 and min(z[2]) > 240 or max(z[2]) < 40 and min(z[3]) > 240 for z in black),
          "a TEXT_ZONE over the body carries black and white: %r" % black)
    mono = [z for z in zones if z[1] == 1]
    check(any(near(z[0], area) and is_yellow(z[2]) and z[2] == z[3] for z in mono),
          "a MONO_ZONE of the yellow over the yellow area %r: %r" % (area, mono))
    pictures = [z for z in zones if z[1] == 2]
    check(len(pictures) == 1 and near(pictures[0][0], ramp), "one PICTURE_ZONE over the ramp %r: %r" % (ramp, pictures))
    loaded = PAGE_IMAGE.search(run.stdout)
    images = [((int(l), int(t), int(r), int(b)), base) for kind, t, b, l, r, base in REGION.findall(run.stdout)
              if kind == "IMAGE_REGION"]
    best = max(images, key=lambda i: iou(i[0], ramp), default=None)
    check(best is not None and iou(best[0], ramp) >= 0.5, "an IMAGE_REGION over the ramp %r: %r" % (ramp, best))
    check(best is not None and loaded is not None and best[1] == loaded.group(1),
          "the ramp's IMAGE_REGION is on the loaded image (%s): %r" % (loaded and loaded.group(1), best))


def main():
    page = os.path.join(PAGES, "colour-24.tif")
    truth_path = os.path.join(PAGES, "colour-24.truth.json")
    if not os.path.exists(page):
        print("no graded pages")
        return 77
    truth = json.load(open(truth_path))["pages"][0]
    heading = next(r for r in truth["regions"] if r.get("ink") == "961414")
    body = next(r for r in truth["regions"] if r["kind"] == "text")
    number = next(r for r in truth["regions"] if r["kind"] == "number")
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
        # The page number: ink in a tile of paper, too little for a tile of its own.
        n = ink_share(original, image, number["box"], 110)
        check(n >= 0.9, "the page number is black: %.3f of its ink" % n)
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
        region_finder(env, root, page, truth_path, truth)
    print("%d failed" % failed)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())

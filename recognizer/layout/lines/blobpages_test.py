#!/usr/bin/python3
"""BLOB_FINDER on generated pages through kwtool run: the blobs of a
whole-page job zone are exactly the 8-connected components of the page's
ink that scipy.ndimage finds (at least the minimum area in force: 1 at
300 dpi, 2 at 200 dpi), every character of the page's truth is covered by
blobs and no blob lies off the characters; a halftone pasted on a page
becomes one IMAGE_REGION over at least 95 % of it with no blob left inside.

  blobpages_test.py KWTOOL SOURCE_DIR
"""
import json
import os
import re
import subprocess
import sys
import tempfile

try:
    import numpy as np
    from PIL import Image
    from scipy import ndimage
except ImportError as e:  # pragma: no cover
    print(f"skipped: {e.name} is missing")
    sys.exit(77)

KWTOOL, SOURCE = sys.argv[1], sys.argv[2]
MKPAGES = os.path.join(SOURCE, "tools", "mkpages.py")
STRATEGY = os.path.join(SOURCE, "recognizer", "strategies", "test", "blobs.kwx")
TEXT = os.path.join(SOURCE, "tests", "pages", "text", "gettysburg.txt")
OBJECT = re.compile(r"^\s*(BLOB|IMAGE_REGION) \d+ \(t,b; l,r\)=\((-?\d+),(-?\d+); (-?\d+),(-?\d+)\)", re.M)
failures = []


def check(ok, what):
    if not ok:
        failures.append(what)
        print("FAIL:", what)


def make_page(folder, name, *args):
    path = os.path.join(folder, name + ".tif")
    subprocess.run(["/usr/bin/python3", MKPAGES, "--text", TEXT, "--seed", "3", *args, path], check=True)
    with open(os.path.join(folder, name + ".truth.json")) as f:
        return path, json.load(f)


def run_blobs(path, height, width):
    out = subprocess.run([KWTOOL, "run", "--strategy", STRATEGY, "--zones", f"0,0,{height},{width}", "--dump", "bb",
                          path], capture_output=True, text=True)
    check(out.returncode == 0, f"{path}: kwtool exit {out.returncode}: {out.stderr}")
    objects = {"BLOB": [], "IMAGE_REGION": []}
    for m in OBJECT.finditer(out.stdout):
        t, b, l, r = map(int, m.groups()[1:])
        objects[m.group(1)].append((t, b, l, r))
    return objects


def components(path, min_area):
    ink = np.array(Image.open(path).convert("L")) < 128
    labels, n = ndimage.label(ink, structure=np.ones((3, 3), dtype=int))
    areas = ndimage.sum(ink, labels, range(1, n + 1))
    boxes = []
    for s, a in zip(ndimage.find_objects(labels), areas):
        if a >= min_area:
            boxes.append((s[0].start, s[0].stop, s[1].start, s[1].stop))
    return sorted(boxes)


def overlaps(a, b):
    return a[0] < b[1] and b[0] < a[1] and a[2] < b[3] and b[2] < a[3]


def char_boxes(truth):
    for page in truth["pages"]:
        for region in page["regions"]:
            for line in region["lines"]:
                for word in line["words"]:
                    for ch in word["chars"]:
                        left, top, right, bottom = ch["box"]
                        yield (top, bottom, left, right)


def text_page(folder, name, min_area, *args):
    path, truth = make_page(folder, name, *args)
    page = truth["pages"][0]
    found = run_blobs(path, page["height"], page["width"])
    blobs = sorted(found["BLOB"])
    expected = components(path, min_area)
    check(len(blobs) == len(expected), f"{name}: {len(blobs)} blobs, {len(expected)} components")
    check(blobs == expected, f"{name}: blob boxes differ from the components': "
                             f"{sorted(set(blobs) ^ set(expected))[:5]}")
    check(not found["IMAGE_REGION"], f"{name}: image regions on a text page")
    chars = list(char_boxes(truth))
    for c in chars:
        on = [b for b in blobs if overlaps(b, c)]
        cover = (min(b[0] for b in on), max(b[1] for b in on), min(b[2] for b in on), max(b[3] for b in on)) if on else None
        check(cover is not None and cover[0] <= c[0] and cover[1] >= c[1] and cover[2] <= c[2] and cover[3] >= c[3],
              f"{name}: character box {c} not covered by blobs")
    stray = [b for b in blobs if not any(overlaps(b, c) for c in chars)]
    check(not stray, f"{name}: blobs off every character: {stray[:5]}")


def mixed_page(folder):
    path, truth = make_page(folder, "mixed-base")
    page = truth["pages"][0]
    # A dithered grey ramp (Floyd-Steinberg, an 8-connected mesh of dots)
    # between the page's text and its bottom edge.
    image = Image.open(path).convert("L")
    top, left, bottom, right = 2300, 400, 2900, 2100
    ramp = np.tile(np.linspace(60, 170, right - left, dtype=np.float64), (bottom - top, 1))
    halftone = Image.fromarray(ramp.astype(np.uint8)).convert("1")
    image.paste(halftone.convert("L"), (left, top))
    mixed = os.path.join(folder, "mixed.tif")
    image.convert("1").save(mixed, dpi=(300, 300), compression="group4")
    found = run_blobs(mixed, page["height"], page["width"])
    regions = found["IMAGE_REGION"]
    check(len(regions) == 1, f"mixed: {len(regions)} image regions")
    if regions:
        t, b, l, r = regions[0]
        common = max(0, min(b, bottom) - max(t, top)) * max(0, min(r, right) - max(l, left))
        check(common >= 0.95 * (bottom - top) * (right - left), f"mixed: the image region {regions[0]} covers "
                                                                 f"{common / ((bottom - top) * (right - left)):.3f}")
        inside = [x for x in found["BLOB"] if overlaps(x, (top, bottom, left, right))]
        check(not inside, f"mixed: blobs left on the halftone: {inside[:5]}")
    check(len(found["BLOB"]) > 500, f"mixed: the text lost its blobs ({len(found['BLOB'])})")


with tempfile.TemporaryDirectory() as folder:
    text_page(folder, "text-300", 1)
    text_page(folder, "text-200", 2, "--dpi", "200")
    text_page(folder, "text-8pt", 1, "--size", "8")
    text_page(folder, "cols2", 1, "--columns", "2")
    mixed_page(folder)

sys.exit(1 if failures else 0)

#!/usr/bin/python3
"""TEXT_LINE_FINDER after BLOB_FINDER on generated pages through kwtool run:
the text lines of a whole-page job zone match the truth's lines one to one
at a box overlap (intersection over union) of at least 0.9, their baselines
lie within 2 pixels of the truth's, their sort values increase strictly in
the truth's reading order, and every blob of the page sits on a line. On
the page turned 1.5 degrees clockwise (with PIL; its lines descend to the
right) the lines are the truth's and the slant of every line of at least
1000 pixels lies within 0.1 degree of 1.5. With BLOB_RETRIEVER run after
them (retrieve.kwx) the lines are the same, and a halftone pasted below the
text comes back as one IMAGE_REGION over at least 95 % of it with no blob
left on it.

  textlinepages_test.py KWTOOL SOURCE_DIR
"""
import json
import math
import os
import re
import subprocess
import sys
import tempfile

KWTOOL, SOURCE = sys.argv[1], sys.argv[2]
MKPAGES = os.path.join(SOURCE, "tools", "mkpages.py")
STRATEGY = os.path.join(SOURCE, "recognizer", "strategies", "test", "textlines.kwx")
RETRIEVE = os.path.join(SOURCE, "recognizer", "strategies", "test", "retrieve.kwx")
TEXT = os.path.join(SOURCE, "tests", "pages", "text", "gettysburg.txt")
LINE = re.compile(r"^(\s*)(\w+) \d+ \(t,b; l,r\)=\((-?\d+),(-?\d+); (-?\d+),(-?\d+)\)"
                  r"(?: baseline (-?\d+) slant (-?\d+)/(-?\d+) sort (-?\d+))?", re.M)
failures = []


def check(ok, what):
    if not ok:
        failures.append(what)
        print("FAIL:", what)


def iou(a, b):
    # Boxes as (left, top, right, bottom).
    w = min(a[2], b[2]) - max(a[0], b[0])
    h = min(a[3], b[3]) - max(a[1], b[1])
    if w <= 0 or h <= 0:
        return 0.0
    common = w * h
    return common / ((a[2] - a[0]) * (a[3] - a[1]) + (b[2] - b[0]) * (b[3] - b[1]) - common)


def page(folder, name, *args, turn=0.0, strategy=STRATEGY, picture=None):
    path = os.path.join(folder, name + ".tif")
    subprocess.run(["/usr/bin/python3", MKPAGES, "--text", TEXT, "--seed", "5", *args, path], check=True)
    if picture:
        # A dithered grey ramp (Floyd-Steinberg) between the text and the bottom edge.
        import numpy as np
        from PIL import Image
        top, left, bottom, right = picture
        image = Image.open(path).convert("L")
        ramp = np.tile(np.linspace(60, 170, right - left, dtype=np.float64), (bottom - top, 1))
        image.paste(Image.fromarray(ramp.astype(np.uint8)).convert("1").convert("L"), (left, top))
        image.convert("1").save(path, dpi=(300, 300), compression="group4")
    if turn:
        from PIL import Image
        grey = Image.open(path).convert("L").rotate(-turn, resample=Image.BICUBIC, fillcolor=255)
        grey.point(lambda v: 0 if v < 128 else 255).convert("1").save(path, dpi=(300, 300), compression="group4")
    with open(os.path.join(folder, name + ".truth.json")) as f:
        truth = json.load(f)
    p = truth["pages"][0]
    zones = f"0,0,{p['height']},{p['width']}"
    out = subprocess.run([KWTOOL, "run", "--strategy", strategy, "--zones", zones, "--dump", "bb", path],
                         capture_output=True, text=True)
    check(out.returncode == 0, f"{name}: kwtool exit {out.returncode}: {out.stderr}")
    lines, loose, images = [], [], []
    for m in LINE.finditer(out.stdout):
        kind, t, b, l, r = m.group(2), *map(int, m.groups()[2:6])
        if kind == "IMAGE_REGION":
            images.append((l, t, r, b))
        elif kind == "TEXT_LINE":
            lines.append({"box": (l, t, r, b), "baseline": int(m.group(7)), "sort": int(m.group(10)),
                          "slant": math.degrees(math.atan2(int(m.group(9)), int(m.group(8))))})
        elif kind == "BLOB" and len(m.group(1)) == 6:
            loose.append((l, t, r, b))
    if picture:
        top, left, bottom, right = picture
        check(len(images) == 1, f"{name}: {len(images)} image regions")
        if images:
            common = iou(images[0], (left, top, right, bottom))
            check(common >= 0.95, f"{name}: the image region {images[0]} overlaps the picture at {common:.3f}")
    else:
        check(not images, f"{name}: image regions {images[:3]} on a text page")
    truth_lines = [line for region in p["regions"] for line in region["lines"]]
    check(len(lines) == len(truth_lines), f"{name}: {len(lines)} lines, {len(truth_lines)} in the truth")
    if turn:
        for x in lines:
            if x["box"][2] - x["box"][0] >= 1000:
                check(abs(x["slant"] - turn) <= 0.1, f"{name}: the line over {x['box']} slants {x['slant']:.3f} degrees")
        return
    matched = []
    for tl in truth_lines:
        best = max(lines, key=lambda x: iou(x["box"], tl["box"]), default=None)
        ok = best is not None and iou(best["box"], tl["box"]) >= 0.9
        check(ok, f"{name}: no line over {tl['box']} (best {best and best['box']})")
        if ok:
            check(abs(best["baseline"] - tl["baseline"]) <= 2,
                  f"{name}: baseline {best['baseline']} of the line over {tl['box']}, truth {tl['baseline']}")
            matched.append(best)
    check(len({id(x) for x in matched}) == len(matched), f"{name}: a line matches two truth lines")
    sorts = [x["sort"] for x in matched]
    check(all(a < b for a, b in zip(sorts, sorts[1:])), f"{name}: sort values not increasing: {sorts}")
    check(not loose, f"{name}: blobs off the lines: {loose[:5]}")


with tempfile.TemporaryDirectory() as folder:
    page(folder, "text-300")
    page(folder, "text-200", "--dpi", "200")
    page(folder, "text-8pt", "--size", "8")
    page(folder, "skew-1.5", turn=1.5)
    page(folder, "retrieve-300", strategy=RETRIEVE)
    page(folder, "retrieve-mixed", strategy=RETRIEVE, picture=(2300, 400, 2900, 2100))

sys.exit(1 if failures else 0)

#!/usr/bin/python3
"""REGION_FINDER through kwtool run on the graded pages, judged by
tools/ocrscore.py against the pages' truth: after PREPARE_PAGE and
REGION_FINDER (regionfinder.kwx), text-300 gives one TEXT_REGION holding
every truth line (regions at IoU 0.9), cols2-wide two TEXT_REGIONs in reading
order 0 and 1; with BLOB_FINDER and TEXT_LINE_FINDER run in every text region
found (regions.kwx) the text lines of both pages are the truth's (lines).
Every region's box lies on the raster's cells of 8 pixels.

  regionpages_test.py KWTOOL SOURCE_DIR PAGES_DIR
"""
import os
import re
import subprocess
import sys

KWTOOL, SOURCE, PAGES = sys.argv[1], sys.argv[2], sys.argv[3]
SCORE = os.path.join(SOURCE, "tools", "ocrscore.py")
FINDER = os.path.join(SOURCE, "recognizer", "strategies", "test", "regionfinder.kwx")
REGIONS = os.path.join(SOURCE, "recognizer", "strategies", "test", "regions.kwx")
BLOCK = re.compile(r"^  block \d+ (\w+) kind (-?\d+) confidence (\d+) order (-?\d+) area (\d+)(?: inclusive)?(.*)$", re.M)
RECT = re.compile(r"\(t,b; l,r\)=\((-?\d+),(-?\d+); (-?\d+),(-?\d+)\)")
failures = []


def check(ok, what):
    if not ok:
        failures.append(what)
        print("FAIL:", what)


def run(strategy, page, *dumps):
    args = [KWTOOL, "run", "--strategy", strategy]
    for d in dumps:
        args += ["--dump", d]
    out = subprocess.run(args + [os.path.join(PAGES, page + ".tif")], capture_output=True, text=True)
    check(out.returncode == 0, "%s on %s: exit %d %s" % (os.path.basename(strategy), page, out.returncode,
                                                          out.stderr.strip()))
    return out.stdout


def score(kind, page, dump, *options):
    out = subprocess.run([sys.executable, SCORE, kind, os.path.join(PAGES, page + ".truth.json"), "-"] + list(options),
                         input=dump, capture_output=True, text=True)
    print(out.stdout.strip().splitlines()[-1] if out.stdout.strip() else out.stderr.strip())
    return out.returncode == 0, out.stdout


for page in ("text-300", "cols2-wide"):
    if not os.path.exists(os.path.join(PAGES, page + ".tif")):
        print("the pages target makes", page)
        sys.exit(77)

for page, texts in (("text-300", 1), ("cols2-wide", 2)):
    dump = run(FINDER, page, "bb", "blocks")
    blocks = BLOCK.findall(dump)
    text = [b for b in blocks if b[0] == "TEXT_REGION"]
    check(len(text) == texts, "%s: %d text regions, %d expected" % (page, len(text), texts))
    check(sorted(int(b[3]) for b in text) == list(range(texts)), "%s: reading order %s" % (page, [b[3] for b in text]))
    for b in blocks:
        for r in RECT.findall(b[5]):
            check(all(int(v) % 8 == 0 for v in r), "%s: region %s off the raster's cells" % (page, r))
    ok, _ = score("regions", page, dump, "--iou", "0.9", "--min", "1.0")
    check(ok, "%s: regions against the truth" % page)
    ok, _ = score("lines", page, run(REGIONS, page, "bb"), "--iou", "0.9", "--min", "1.0")
    check(ok, "%s: text lines inside the regions against the truth" % page)

sys.exit(1 if failures else 0)

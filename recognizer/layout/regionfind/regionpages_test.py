#!/usr/bin/python3
"""REGION_FINDER through kwtool run on the graded pages, judged against the
pages' truth: after PREPARE_PAGE and REGION_FINDER (regionfinder.kwx) every
run ends well and every region's box lies on the raster's cells of 8 pixels;
each truth paragraph's ink lies in one text block (on skewed and noisy
pages too, where the cuts follow the page's slant); on the column pages no
text block crosses a gutter and the columns are read left to right; on mixed
the heading is read first, the heading and each column are a text region
of their own, no text block holds the picture, and the rule between the
columns is a graphic region that no text block holds; with BLOB_FINDER and TEXT_LINE_FINDER run in
every text region found (regions.kwx) the text lines of text-300 and
cols2-wide are the truth's (tools/ocrscore.py lines).

  regionpages_test.py KWTOOL SOURCE_DIR PAGES_DIR
"""
import json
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


# Page structure on the graded pages: a table of pages and what each must
# show, judged against the truth's regions, lines and rules (boxes there are
# left, top, right, bottom, right and bottom one past the last pixel; the
# dump's rectangles are top, bottom, left, right with inclusive edges).
def truth_of(page):
    with open(os.path.join(PAGES, page + ".truth.json")) as f:
        t = json.load(f)
    return t["pages"][0] if "pages" in t else t


def paragraphs(region):
    """The region's lines grouped where the white between two lines is
    larger than half the lines' median height."""
    lines = sorted((l["box"] for l in region.get("lines", [])), key=lambda b: b[1])
    if not lines:
        return []
    heights = sorted(b[3] - b[1] for b in lines)
    limit = heights[len(heights) // 2] / 2
    groups = [[lines[0]]]
    for b in lines[1:]:
        if b[1] - groups[-1][-1][3] > limit:
            groups.append([])
        groups[-1].append(b)
    return groups


def text_blocks(dump):
    out = []
    for b in BLOCK.findall(dump):
        if b[0] != "TEXT_REGION":
            continue
        rects = [tuple(int(v) for v in r) for r in RECT.findall(b[5])]
        out.append((int(b[3]), rects))
    return out


def inside(box, rects):
    """How much of the truth box (l, t, r, b) the dump's rectangles cover."""
    l, t, r, b = box
    area = max(1, (r - l) * (b - t))
    got = 0
    for (rt, rb, rl, rr) in rects:
        w = min(r, rr + 1) - max(l, rl)
        h = min(b, rb + 1) - max(t, rt)
        if w > 0 and h > 0:
            got += w * h
    return got / area


def box_of(rects):
    return (min(r[2] for r in rects), min(r[0] for r in rects), max(r[3] for r in rects) + 1,
            max(r[1] for r in rects) + 1)


def regions_of(dump, kind):
    return [[tuple(int(v) for v in r) for r in RECT.findall(b[5])] for b in BLOCK.findall(dump) if b[0] == kind]


def iou(box, rects):
    got = inside(box, rects) * (box[2] - box[0]) * (box[3] - box[1])
    l, t, r, b = box_of(rects)
    return got / ((box[2] - box[0]) * (box[3] - box[1]) + (r - l) * (b - t) - got)


# page, truth region kinds each of which one TEXT_REGION must match (IoU at
# least 0.85: the 8-pixel cells widen a 73-pixel heading by a cell or two)
TEXT_REGION_PAGES = (("mixed", ("heading", "text")),)


# page, paragraphs that must lie in one text block, gutters (and column
# rules) that no text block may cross, text lines to check, whether the
# heading is read first
PAGES_TABLE = (
    ("text-300", True, "", True, False),
    ("text-200", True, "", False, False),
    ("text-8pt", True, "", False, False),
    ("cols2", True, "gutters", False, False),
    ("cols2-wide", True, "gutters", True, False),
    ("cols3-rules", True, "gutters", False, False),
    ("mixed", False, "", False, True),
    ("noisy-skew-3", True, "", False, False),
    ("noisy-skew-0.7", True, "", False, False),
    ("skew-m1.5", True, "", False, False),
    ("skew-m5", True, "", False, False),
)

for page, paras, columns, lines, heading in PAGES_TABLE:
    share = 0.95
    if not os.path.exists(os.path.join(PAGES, page + ".tif")):
        print("the pages target makes", page)
        sys.exit(77)
    dump = run(FINDER, page, "bb", "blocks")
    truth = truth_of(page)
    blocks = text_blocks(dump)
    check(blocks, "%s: no text block" % page)
    for b in BLOCK.findall(dump):
        for r in RECT.findall(b[5]):
            check(all(int(v) % 8 == 0 for v in r), "%s: region %s off the raster's cells" % (page, r))
    texts = [r for r in truth["regions"] if r["kind"] == "text"]
    for i, region in enumerate(texts):
        for j, para in enumerate(paragraphs(region) if paras else []):
            best = 0.0
            for _, rects in blocks:
                cover = sum(inside(l, rects) * (l[2] - l[0]) * (l[3] - l[1]) for l in para)
                best = max(best, cover / sum((l[2] - l[0]) * (l[3] - l[1]) for l in para))
            check(best >= share, "%s: paragraph %d of region %d has %.2f of its ink in one text block" %
                  (page, j, i, best))
    if columns:
        texts.sort(key=lambda r: r["box"][0])
        rules = [r["box"] for r in truth["rules"] if r["kind"] == "column" and columns == "rules"]
        columns_of = []
        for order, rects in blocks:
            l, t, r, b = box_of(rects)
            for k in range(len(texts) - 1):
                check(not (l < texts[k]["box"][2] - 8 and r > texts[k + 1]["box"][0] + 8),
                      "%s: text block %d crosses gutter %d" % (page, order, k))
            for rule in rules:
                check(inside(rule, rects) == 0, "%s: text block %d lies over the rule at %d" % (page, order, rule[0]))
            centre = (l + r) / 2
            columns_of.append((order, min(range(len(texts)), key=lambda k: abs(centre - (texts[k]["box"][0] +
                                                                                          texts[k]["box"][2]) / 2))))
        read = [c for _, c in sorted(columns_of)]
        check(read == sorted(read), "%s: columns read %s" % (page, read))
    if heading:
        head = [r["box"] for r in truth["regions"] if r["kind"] == "heading"]
        first = [rects for order, rects in blocks if order == 0]
        check(head and first and inside(head[0], first[0]) >= share, "%s: the heading is not read first" % page)
    for name, kinds in TEXT_REGION_PAGES:
        if name != page:
            continue
        found = regions_of(dump, "TEXT_REGION")
        for region in (r for r in truth["regions"] if r["kind"] in kinds):
            best = max((iou(region["box"], rects) for rects in found), default=0.0)
            check(best >= 0.85, "%s: the %s at %s is no text region of its own (IoU %.2f)" %
                  (page, region["kind"], region["box"], best))
        for image in (r["box"] for r in truth["regions"] if r["kind"] == "image"):
            check(all(inside(image, rects) == 0 for _, rects in blocks),
                  "%s: a text block lies over the picture at %s" % (page, image))
        graphics = regions_of(dump, "GRAPHIC_REGION")
        for rule in (r["box"] for r in truth["rules"] if r["kind"] == "column"):
            check(any(inside(rule, rects) >= share for rects in graphics),
                  "%s: the column rule at %d is in no graphic region" % (page, rule[0]))
            check(all(inside(rule, rects) == 0 for _, rects in blocks),
                  "%s: a text block lies over the column rule at %d" % (page, rule[0]))
    if lines:
        ok, _ = score("lines", page, run(REGIONS, page, "bb"), "--iou", "0.9", "--min", "1.0")
        check(ok, "%s: text lines inside the regions against the truth" % page)

sys.exit(1 if failures else 0)

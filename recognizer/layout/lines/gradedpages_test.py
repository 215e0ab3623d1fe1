#!/usr/bin/python3
"""BLOB_FINDER and TEXT_LINE_FINDER on the graded pages of build/pages/,
judged by tools/ocrscore.py against each page's truth through a whole-page
job zone: the blobs (every 8-connected component of one pixel or more) of
the pages without pictures, and the text lines of the text pages, paired
one to one at a box overlap of at least 0.9; on `mixed` the halftone one
IMAGE_REGION over at least 95 % of its truth box with no blob left on it.

  gradedpages_test.py KWTOOL SOURCE_FOLDER PAGES_FOLDER
"""
import json
import os
import re
import subprocess
import sys
import tempfile

PYTHON = "/usr/bin/python3"
KWTOOL = os.path.abspath(sys.argv[1])
SOURCE = os.path.abspath(sys.argv[2])
PAGES = os.path.abspath(sys.argv[3])
OCRSCORE = os.path.join(SOURCE, "tools", "ocrscore.py")
STRATEGIES = os.path.join(SOURCE, "recognizer", "strategies", "test")

# (strategy, ocrscore mode and options, pages)
CASES = [
    ("blobs.kwx", ["blobs", "--min", "1.0"], ["text-300", "text-200", "text-8pt", "cols2", "underlines"]),
    ("textlines.kwx", ["lines", "--iou", "0.9", "--min", "1.0"], ["text-300", "text-200", "text-8pt"]),
]

OBJECT = re.compile(r"^\s*(BLOB|IMAGE_REGION) \d+ \(t,b; l,r\)=\((-?\d+),(-?\d+); (-?\d+),(-?\d+)\)", re.M)


def page_size(path):
    """Width and height from the TIFF header, as tiffinfo reads them."""
    out = subprocess.run(["tiffinfo", path], capture_output=True, text=True, check=True).stdout
    for line in out.splitlines():
        if "Image Width:" in line:
            parts = line.split()
            return int(parts[2]), int(parts[5])
    raise SystemExit("%s: no image size" % path)


def run(strategy, page):
    """kwtool's blackboard dump of one page through a whole-page job zone, by
    a test strategy, or None (said) when kwtool fails."""
    return run_stem(os.path.join(STRATEGIES, strategy), page)


def run_stem(strategy, page):
    """The same by a strategy's path or the stem of a shipped one."""
    image = os.path.join(PAGES, page + ".tif")
    width, height = page_size(image)
    done = subprocess.run([KWTOOL, "run", "--strategy", strategy,
                           "--zones", "0,0,%d,%d" % (height, width), "--dump", "bb", image],
                          capture_output=True, text=True)
    if done.returncode != 0:
        print("FAIL %s on %s: kwtool exit %d: %s" % (strategy, page, done.returncode, done.stderr.strip()))
        return None
    return done.stdout


def overlap(a, b):
    """The common area of two (top, bottom, left, right) boxes."""
    return max(0, min(a[1], b[1]) - max(a[0], b[0])) * max(0, min(a[3], b[3]) - max(a[2], b[2]))


def check_halftone(page):
    """The page's halftone picture is one IMAGE_REGION covering at least 95 %
    of its truth box, and no blob is left on it; the text keeps its blobs."""
    dump = run("blobs.kwx", page)
    if dump is None:
        return 1
    with open(os.path.join(PAGES, page + ".truth.json")) as f:
        truth = json.load(f)["pages"][0]
    pictures = [r["box"] for r in truth["regions"] if r["kind"] == "image"]
    found = {"BLOB": [], "IMAGE_REGION": []}
    for m in OBJECT.finditer(dump):
        found[m.group(1)].append(tuple(map(int, m.groups()[1:])))
    faults = []
    if len(pictures) != 1 or len(found["IMAGE_REGION"]) != 1:
        faults.append("%d truth pictures, %d image regions" % (len(pictures), len(found["IMAGE_REGION"])))
    else:
        left, top, right, bottom = pictures[0]
        box = (top, bottom, left, right)
        share = overlap(found["IMAGE_REGION"][0], box) / ((bottom - top) * (right - left))
        if share < 0.95:
            faults.append("the image region %s covers %.3f of the picture" % (found["IMAGE_REGION"][0], share))
        on = [b for b in found["BLOB"] if overlap(b, box)]
        if on:
            faults.append("%d blobs left on the picture, as %s" % (len(on), on[:3]))
    if len(found["BLOB"]) < 500:
        faults.append("the text lost its blobs (%d)" % len(found["BLOB"]))
    print("%s halftone %s: %s" % ("FAIL" if faults else "ok  ", page, "; ".join(faults) or "one image region"))
    return 1 if faults else 0


def check_shipped_lines(page):
    """The shipped `lines` strategy (PREPARE_PAGE, then blobs and lines of
    each zone) piped into ocrscore.py lines, which reads the dump from "-"."""
    dump = run_stem("lines", page)
    if dump is None:
        return 1
    judged = subprocess.run([PYTHON, OCRSCORE, "lines", os.path.join(PAGES, page + ".truth.json"), "-"],
                            input=dump, capture_output=True, text=True)
    last = (judged.stdout.strip().splitlines() or [judged.stderr.strip()])[-1]
    print("%s lines (shipped strategy) %s: %s" % ("ok  " if judged.returncode == 0 else "FAIL", page, last))
    return 0 if judged.returncode == 0 else 1


def main():
    failures = check_halftone("mixed")
    failures += check_shipped_lines("text-300")
    with tempfile.TemporaryDirectory() as work:
        for strategy, score, pages in CASES:
            for page in pages:
                found = run(strategy, page)
                if found is None:
                    failures += 1
                    continue
                dump = os.path.join(work, "%s-%s.txt" % (page, score[0]))
                with open(dump, "w") as f:
                    f.write(found)
                truth = os.path.join(PAGES, page + ".truth.json")
                judged = subprocess.run([PYTHON, OCRSCORE, score[0], truth, dump] + score[1:],
                                        capture_output=True, text=True)
                last = (judged.stdout.strip().splitlines() or [""])[-1]
                status = "ok  " if judged.returncode == 0 else "FAIL"
                print("%s %s %s: %s" % (status, score[0], page, last))
                if judged.returncode != 0:
                    failures += 1
    print("%d failures" % failures)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/python3
"""BLOB_FINDER and TEXT_LINE_FINDER on the graded pages of build/pages/,
judged by tools/ocrscore.py against each page's truth through a whole-page
job zone: the blobs (every 8-connected component of one pixel or more) of
the pages without pictures, and the text lines of the text pages, paired
one to one at a box overlap of at least 0.9.

  gradedpages_test.py KWTOOL SOURCE_FOLDER PAGES_FOLDER
"""
import os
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


def page_size(path):
    """Width and height from the TIFF header, as tiffinfo reads them."""
    out = subprocess.run(["tiffinfo", path], capture_output=True, text=True, check=True).stdout
    for line in out.splitlines():
        if "Image Width:" in line:
            parts = line.split()
            return int(parts[2]), int(parts[5])
    raise SystemExit("%s: no image size" % path)


def main():
    failures = 0
    with tempfile.TemporaryDirectory() as work:
        for strategy, score, pages in CASES:
            for page in pages:
                image = os.path.join(PAGES, page + ".tif")
                width, height = page_size(image)
                run = subprocess.run([KWTOOL, "run", "--strategy", os.path.join(STRATEGIES, strategy),
                                      "--zones", "0,0,%d,%d" % (height, width), "--dump", "bb", image],
                                     capture_output=True, text=True)
                if run.returncode != 0:
                    print("FAIL %s on %s: kwtool exit %d: %s" % (strategy, page, run.returncode, run.stderr.strip()))
                    failures += 1
                    continue
                dump = os.path.join(work, "%s-%s.txt" % (page, score[0]))
                with open(dump, "w") as f:
                    f.write(run.stdout)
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

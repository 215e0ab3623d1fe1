#!/usr/bin/python3
"""A skewed text page for the page-preparation tests.

  skewpage.py --angle DEGREES [--angle DEGREES ...] [--dpi N] [--size PT] [--seed N] OUT.tif [OUT.tif ...]

sets the test texts (tests/pages/text/, one after the other) on a 1-bit
page with tools/mkpages.py and turns it about its centre by the angle
(positive: the lines descend to the right), pixels taken as they are
(nearest neighbour), white outside the page; writes OUT.tif with Group 4
compression at the page's resolution. With several angles the page is set
once and turned by each, the n-th angle's page written to the n-th OUT.tif.
Run from the source tree.
"""
import argparse
import os
import subprocess
import sys
import tempfile

from PIL import Image

TEXTS = ["gettysburg.txt", "two-paragraphs.txt", "punctuation.txt"]


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--angle", type=float, action="append", required=True)
    ap.add_argument("--dpi", type=int, default=300)
    ap.add_argument("--size", type=float, default=10.0)
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("out", nargs="+")
    a = ap.parse_args()
    if len(a.out) != len(a.angle):
        ap.error(f"{len(a.angle)} angles for {len(a.out)} files")
    with tempfile.TemporaryDirectory() as work:
        text = os.path.join(work, "text.txt")
        with open(text, "w", encoding="utf-8") as f:
            for name in TEXTS:
                with open(os.path.join("tests/pages/text", name), encoding="utf-8") as t:
                    f.write(t.read().strip() + "\n\n")
        page = os.path.join(work, "page.tif")
        subprocess.run([sys.executable, "tools/mkpages.py", "--text", text, "--dpi", str(a.dpi), "--size",
                        str(a.size), "--seed", str(a.seed), page], check=True)
        im = Image.open(page).convert("1")
        # PIL turns counter-clockwise as the page is seen: the lines descend
        # to the right under a clockwise turn.
        for angle, out in zip(a.angle, a.out):
            turned = im.rotate(-angle, resample=Image.NEAREST, expand=False, fillcolor=255)
            turned.save(out, compression="group4", dpi=(a.dpi, a.dpi))


if __name__ == "__main__":
    main()

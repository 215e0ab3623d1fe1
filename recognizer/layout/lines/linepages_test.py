#!/usr/bin/python3
"""UNDERLINE_FINDER and GRAPHIC_LINE_FINDER after TEXT_LINE_FINDER on the
graded pages of build/pages/, judged against each page's truth and image.

  cols3-rules  every column rule is one GRAPHIC_LINE (tools/ocrscore.py
               rules: ends within 3 px, width within 1 px) and no other
               line is found.
  underlines   every underline of at least 100 px (the finders' least
               length) is covered by one GRAPHIC_LINE whose ends lie within
               3 px of underline ends on its row (two underlined words a
               space apart may share one line: their edges chain across gaps
               of up to 32 px and the gap leaves the coverage high enough)
               and whose width is within 1 px, unless its bar became a blob
               of a text line whose baseline lies at most 2 px above the
               bar's bottom (a bar under a word without descenders, grouped
               into a line of bars or into the line below): UNDERLINE_FINDER
               then has no candidate there and GRAPHIC_LINE_FINDER takes only
               the region's own blobs, so no line may be found over it.
               Every GRAPHIC_LINE is such a line (none on plain text); and
               every letter part that touched such an
               underline (an 8-connected component of the page with the
               underlines' boxes erased, scipy.ndimage; parts of at most 2
               rows are passed over) is a BLOB, its box within 3 px or
               grown by the corner of the bar the cut across the line's end
               gave it.

  linepages_test.py KWTOOL SOURCE_FOLDER PAGES_FOLDER
"""
import json
import os
import re
import subprocess
import sys
import tempfile

import numpy
from PIL import Image
from scipy import ndimage

PYTHON = "/usr/bin/python3"
KWTOOL = os.path.abspath(sys.argv[1])
SOURCE = os.path.abspath(sys.argv[2])
PAGES = os.path.abspath(sys.argv[3])
OCRSCORE = os.path.join(SOURCE, "tools", "ocrscore.py")
STRATEGY = os.path.join(SOURCE, "recognizer", "strategies", "test", "graphiclines.kwx")
TOL = 3
LEAST = 100

OBJECT = re.compile(r"^( *)([A-Z_]+) (-?\d+) \(t,b; l,r\)=\((-?\d+),(-?\d+); (-?\d+),(-?\d+)\)(.*)$")
GRLINE = re.compile(r"\bstart (-?\d+),(-?\d+) end (-?\d+),(-?\d+) width (-?\d+)")
BASELINE = re.compile(r"\bbaseline (-?\d+) slant (-?\d+)/(-?\d+)")


def run(page, work):
    image = os.path.join(PAGES, page + ".tif")
    width, height = Image.open(image).size
    out = subprocess.run([KWTOOL, "run", "--strategy", STRATEGY, "--zones", "0,0,%d,%d" % (height, width),
                          "--dump", "bb", image], capture_output=True, text=True)
    if out.returncode != 0:
        raise SystemExit("kwtool on %s: exit %d: %s" % (page, out.returncode, out.stderr.strip()))
    dump = os.path.join(work, page + ".txt")
    with open(dump, "w") as f:
        f.write(out.stdout)
    return dump


def objects(dump):
    """(type, [left, top, right, bottom], parent, rest) of every object, the
    parent as (type, box, rest) or None."""
    out, stack = [], []
    with open(dump) as f:
        for line in f:
            m = OBJECT.match(line.rstrip("\n"))
            if not m:
                continue
            depth = len(m.group(1)) // 2
            kind = m.group(2)
            top, bottom, left, right = (int(m.group(k)) for k in (4, 5, 6, 7))
            del stack[depth:]
            out.append((kind, [left, top, right, bottom], stack[-1] if stack else None, m.group(8)))
            stack.append((kind, [left, top, right, bottom], m.group(8)))
    return out


def check_rules(page, dump):
    truth = os.path.join(PAGES, page + ".truth.json")
    judged = subprocess.run([PYTHON, OCRSCORE, "rules", truth, dump, "--tol", str(TOL), "--width", "1",
                             "--min", "1.0"], capture_output=True, text=True)
    print(judged.stdout.strip().splitlines()[-1] if judged.stdout.strip() else judged.stderr.strip())
    return 0 if judged.returncode == 0 else 1


def check_underlines(page, dump):
    truth = json.load(open(os.path.join(PAGES, page + ".truth.json")))["pages"][0]
    ink = numpy.array(Image.open(os.path.join(PAGES, page + ".tif")).convert("L")) < 128
    rules = [r["box"] for r in truth["rules"] if r["kind"] == "underline"]
    found = objects(dump)
    lines = []
    for kind, box, _, rest in found:
        if kind == "GRAPHIC_LINE":
            m = GRLINE.search(rest)
            lines.append(tuple(int(m.group(k)) for k in range(1, 6)))

    def touched(r):
        left, top, right, bottom = r
        ring = ink[top - 1:bottom + 1, left - 1:right + 1].copy()
        ring[1:-1, 1:-1] = False
        return bool(ring.any())

    def on_row(line, r):
        return r[1] - 1 <= line[0] <= r[3] and r[1] - 1 <= line[2] <= r[3]

    def ends_ok(line):
        row = [r for r in rules if on_row(line, r)]
        return (any(abs(line[1] - r[0]) <= TOL for r in row) and any(abs(line[3] - r[2]) <= TOL for r in row)
                and any(abs(line[4] - (r[3] - r[1])) <= 1 for r in row))

    def keeps(part, blob, r):
        """The blob is the letter part, or the part with a corner of the bar
        that the cut across the line's end left it (within 32 px along)."""
        if max(abs(part[i] - blob[i]) for i in range(4)) <= TOL:
            return True
        return (abs(part[1] - blob[1]) <= TOL and blob[0] <= part[0] + TOL and blob[2] >= part[2] - TOL
                and blob[3] >= part[3] - TOL and blob[3] <= max(part[3], r[3]) + TOL
                and part[0] - blob[0] <= 32 and blob[2] - part[2] <= 32
                and blob[0] >= min(part[0], r[0]) - TOL and blob[2] <= max(part[2], r[2]) + TOL)

    def no_candidate(r):
        """The bar is a text line's blob ending at most 2 px below the line's
        baseline (taken at the bar's left end)."""
        for kind, box, parent, _ in found:
            if kind != "BLOB" or not parent or parent[0] != "TEXT_LINE":
                continue
            if max(abs(box[i] - r[i]) for i in range(4)) > 1:
                continue
            m = BASELINE.search(parent[2])
            base, run, rise = (int(m.group(k)) for k in (1, 2, 3))
            if run:
                base += rise * (box[0] - parent[1][0]) // run
            return box[3] - base <= 2
        return False

    failures = 0
    long = [r for r in rules if r[2] - r[0] >= LEAST]
    left_out = 0
    for r in long:
        cover = [l for l in lines if on_row(l, r) and l[1] <= r[0] + TOL and l[3] >= r[2] - TOL and ends_ok(l)]
        if not cover and no_candidate(r):
            print("underline %s: its bar is a text line's blob that is no underline candidate" % r)
            left_out += 1
        elif len(cover) != 1:
            print("FAIL underline %s: %d lines cover it" % (r, len(cover)))
            failures += 1
    print("%d underlines of %d px or more, %d covered, %d no candidate"
          % (len(long), LEAST, len(long) - left_out - failures, left_out))
    judged = [r for r in long if touched(r)]
    for l in lines:
        if not ends_ok(l):
            print("FAIL line start %d,%d end %d,%d width %d: not an underline's" % l)
            failures += 1
    # The letter parts that touched the judged underlines, as blobs of the text lines.
    erased = ink.copy()
    for r in rules:
        erased[r[1]:r[3], r[0]:r[2]] = False
    labels, _ = ndimage.label(erased, structure=numpy.ones((3, 3)))
    boxes = ndimage.find_objects(labels)
    blobs = [box for kind, box, _, _ in found if kind == "BLOB"]
    parts = 0
    for r in judged:
        left, top, right, bottom = r
        near = set(numpy.unique(labels[top - 1:bottom + 1, left - 1:right + 1])) - {0}
        for k in near:
            s = boxes[k - 1]
            part = [s[1].start, s[0].start, s[1].stop, s[0].stop]
            if part[3] - part[1] <= 2:
                continue  # within the 2 px a line's own contours may reach past its edges
            parts += 1
            if not any(keeps(part, b, r) for b in blobs):
                print("FAIL letter part %s beside underline %s is no blob" % (part, r))
                failures += 1
    print("%d touched underlines of %d px or more, %d lines, %d letter parts beside them"
          % (len(judged), LEAST, len(lines), parts))
    return failures


def main():
    failures = 0
    with tempfile.TemporaryDirectory() as work:
        for page, check in (("cols3-rules", check_rules), ("underlines", check_underlines)):
            n = check(page, run(page, work))
            print("%s %s" % ("ok  " if n == 0 else "FAIL", page))
            failures += n
    print("%d failures" % failures)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())

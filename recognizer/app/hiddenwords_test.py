#!/usr/bin/python3
"""The hidden text of an image + hidden text PDF lies where its words lie.

Each page is read with kwtool run (default.kwx, --format 2 --res 300,
--dump words) and its PDF read back with pdftotext -bbox-layout. Every word
pdftotext finds must start within 1.5 pt of its recognized word's box and
end within 1.5 pt past it or short of it by at most a space (0.3 of the
word's height) and those 1.5 pt, and every line pdftotext forms must hold
the words of one recognized line, whole and in order: a hidden word that ends
short of its image leaves a gap pdftotext takes for a column break and
puts the rest of the line elsewhere.

  hiddenwords_test.py KWTOOL SOURCE_FOLDER PAGES_FOLDER [PAGE...]

Exit 77 (skipped) without pdftotext or the pages.
"""
import html
import os
import re
import shutil
import subprocess
import sys
import tempfile

KWTOOL = os.path.abspath(sys.argv[1])
SOURCE = os.path.abspath(sys.argv[2])
PAGES = os.path.abspath(sys.argv[3])
NAMES = sys.argv[4:] or ["text-8pt", "text-200", "text-300"]
STRATEGY = os.path.join(SOURCE, "recognizer", "strategies", "default.kwx")
TOLERANCE = 1.5  # points
failures = []


def check(ok, what):
    if not ok:
        failures.append(what)
        print("FAILED: " + what)
    return ok


def points_per_pixel(image):
    from PIL import Image
    with Image.open(image) as im:
        return 72.0 / float(im.info.get("dpi", (300, 300))[0])


def dumped_lines(out, scale):
    """[[(text, left, right), ...] per line] of --dump words, in points, each word's best reading."""
    lines, word = [], None
    for raw in out.splitlines():
        if re.match(r"  line \d+ box ", raw):
            lines.append([])
            word = None
            continue
        m = re.match(r"    word \d+ box \(t,b; l,r\)=\((-?\d+),(-?\d+); (-?\d+),(-?\d+)\)", raw)
        if m and lines:
            word = (int(m.group(3)) * scale, int(m.group(4)) * scale)
            continue
        m = re.match(r'      "(.*)" kind ', raw)
        if m and word is not None:
            lines[-1].append((m.group(1), word[0], word[1]))
            word = None
    return [line for line in lines if line]


def layout_lines(path):
    """[[(text, xMin, xMax, height), ...] per line] of pdftotext -bbox-layout."""
    lines = []
    for block in re.findall(r"<line[^>]*>(.*?)</line>", open(path, encoding="utf-8").read(), re.S):
        lines.append([(html.unescape(m.group(5)), float(m.group(1)), float(m.group(3)),
                       float(m.group(4)) - float(m.group(2)))
                      for m in re.finditer(r'<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" '
                                           r'yMax="([\d.]+)">([^<]*)</word>', block)])
    return [line for line in lines if line]


def grade(name, folder):
    stem = os.path.join(folder, name)
    image = os.path.join(PAGES, name + ".tif")
    p = subprocess.run([KWTOOL, "run", "--strategy", STRATEGY, image, "--output", stem,
                        "--format", "2", "--res", "300", "--dump", "words"],
                       capture_output=True, text=True, errors="replace")
    if not check(p.returncode == 0, f"{name}: kwtool run {p.returncode} {p.stderr[-300:]!r}"):
        return
    recognized = dumped_lines(p.stdout, points_per_pixel(image))
    check(recognized, f"{name}: no words dumped")
    layout = stem + ".html"
    q = subprocess.run(["pdftotext", "-bbox-layout", stem + ".pdf", layout], capture_output=True, text=True)
    if not check(q.returncode == 0, f"{name}: pdftotext {q.stderr!r}"):
        return
    found = layout_lines(layout)
    # Each line pdftotext forms is one recognized line, whole.
    expected = {tuple(w[0] for w in line) for line in recognized}
    for line in found:
        check(tuple(w[0] for w in line) in expected,
              f"{name}: pdftotext line {' '.join(w[0] for w in line)!r} is no recognized line")
    check(len(found) == len(recognized), f"{name}: {len(found)} lines in the PDF, {len(recognized)} recognized")
    # Each word covers its recognized box.
    flat = [w for line in found for w in line]
    want = [w for line in recognized for w in line]
    by_text = {}
    for w in want:
        by_text.setdefault(w[0], []).append(w)
    for text, x0, x1, height in flat:
        near = by_text.get(text)
        if not check(near, f"{name}: word {text!r} of the PDF not recognized"):
            continue
        best = min(near, key=lambda w: abs(w[1] - x0))
        check(abs(best[1] - x0) <= TOLERANCE and best[2] - 0.3 * height - TOLERANCE <= x1 <= best[2] + TOLERANCE,
              f"{name}: word {text!r} spans {x0:.1f}-{x1:.1f} pt, its image {best[1]:.1f}-{best[2]:.1f} pt")


def main():
    if not shutil.which("pdftotext"):
        print("skipped: pdftotext is missing")
        return 77
    if not os.path.exists(os.path.join(PAGES, NAMES[0] + ".tif")):
        print(f"skipped: no {NAMES[0]}.tif in {PAGES}")
        return 77
    with tempfile.TemporaryDirectory() as folder:
        for name in NAMES:
            grade(name, folder)
    print(f"{len(failures)} failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/python3
"""PAGE_STRUCTURE_ANALYZER on graded pages of build/pages/ read back from
their truth by the oracle fakes (every region kind, words and characters read
at confidence 95, lines measured from their characters), through kwtool run
--dump structure: cols2 one region per paragraph, numbered down the left
column and then the right; mixed the heading first and the picture's
neighbours apart; noisy-skew-3 every line's output box within 16 units of its
truth box; and the image + hidden text PDF of text-300, cols2 and mixed read
by pdftotext -raw (the text in the order it is drawn) scored 0 by
tools/ocrscore.py text against the truth; --trace-stages on mixed shows the
stages in run order with the counts each changed; on figures (a ruled table
of figures), photo-tint (a photograph on a tinted area), mixed and contents
every region of the truth is found with its kind, the text regions in the
truth's reading order, each table cell its own line and each leader one
word of full stops.

  structurepages_test.py KWTOOL SOURCE_FOLDER PAGES_FOLDER   (exit 77 without pdftotext)
  structurepages_test.py KWTOOL SOURCE_FOLDER PAGES_FOLDER --road | --road-paragraphs

--road runs cols2 through the default strategy instead (the real finders and
recognizers, the super word recognizer's trace fake): one region per
paragraph, numbered down the left column and then the right, each region's
lines on its paragraph's lines; --road-paragraphs lets a region hold a line
of its paragraph in pieces.
"""
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile

PYTHON = "/usr/bin/python3"
KWTOOL = os.path.abspath(sys.argv[1])
SOURCE = os.path.abspath(sys.argv[2])
PAGES = os.path.abspath(sys.argv[3])
OCRSCORE = os.path.join(SOURCE, "tools", "ocrscore.py")
STRATEGY = os.path.join(SOURCE, "recognizer", "strategies", "test", "structure.kwx")
FAKES = ["--fake", "REGION_FINDER=oracle-regions:all", "--fake", "TEXT_LINE_FINDER=oracle-lines",
         "--fake", "WORD_MAKER=oracle-words:95"]
UNITS = 1200

RECT = r"\(t,b; l,r\)=\((-?\d+),(-?\d+); (-?\d+),(-?\d+)\)"
REGION = re.compile(r"^  region (\w+) order (-?\d+) box " + RECT + " output " + RECT, re.M)
LINE = re.compile(r"^    line box " + RECT + " output " + RECT + r' baseline (-?\d+) text "(.*)"$', re.M)

failed = 0


def check(ok, what):
    global failed
    if not ok:
        failed += 1
        print(f"FAILED: {what}")


def run(args, timeout=300):
    r = subprocess.run(args, capture_output=True, timeout=timeout)
    return r.returncode, r.stdout.decode("utf-8", "replace"), r.stderr.decode("utf-8", "replace")


def truth(name):
    with open(os.path.join(PAGES, name + ".truth.json")) as f:
        return json.load(f)


def structure(name, strategy=STRATEGY, fakes=FAKES):
    """The regions of the dump, in page order: (type, order, box, [(line box, output box, text)])."""
    code, out, err = run([KWTOOL, "run", "--strategy", strategy, *fakes, os.path.join(PAGES, name + ".tif"),
                          "--dump", "structure"])
    check(code == 0, f"{name}: kwtool run {code} {err!r}")
    regions = []
    for block in re.split(r"(?=^  region )", out, flags=re.M)[1:]:
        m = REGION.match(block)
        if not m:
            continue
        lines = [(tuple(map(int, l.groups()[0:4])), tuple(map(int, l.groups()[4:8])), l.group(10))
                 for l in LINE.finditer(block)]
        regions.append((m.group(1), int(m.group(2)), tuple(map(int, m.groups()[2:6])), lines))
    return regions


def paragraphs(name):
    """The truth's paragraphs of each text region (runs of lines parted by a gap wider than twice the usual)."""
    out = []
    for region in truth(name)["pages"][0]["regions"]:
        if region["kind"] != "text":
            continue
        lines = region["lines"]
        gaps = sorted(b["box"][1] - a["box"][3] for a, b in zip(lines, lines[1:]))
        usual = gaps[len(gaps) // 2] if gaps else 0
        part = [lines[0]]
        for a, b in zip(lines, lines[1:]):
            if b["box"][1] - a["box"][3] > 2 * usual + 4:
                out.append(part)
                part = []
            part.append(b)
        out.append(part)
    return out


def words_of(line):
    return " ".join(w["text"] for w in line["words"])


def check_cols2():
    got = sorted((r for r in structure("cols2") if r[0] == "TEXT_REGION"), key=lambda r: r[1])
    want = paragraphs("cols2")
    check([r[1] for r in got] == list(range(1, len(want) + 1)), f"cols2: orders {[r[1] for r in got]}")
    check([[l[2] for l in r[3]] for r in got] == [[words_of(l) for l in p] for p in want],
          f"cols2: one region per paragraph, left column first\n{[len(r[3]) for r in got]}\n{[len(p) for p in want]}")
    if len(got) >= 2:
        left = [r for r in got if r[2][2] < 1275]
        check(got[:len(left)] == left, "cols2: the left column's regions come before the right's")


def check_cols2_road(strict=True):
    """cols2 through the default strategy (the real region, blob and line
    finders and recognizers): one
    text region per paragraph of the truth, its lines on the paragraph's
    lines (a line's box within 8 pixels of the truth's), numbered down the
    left column and then the right. Not strict: every line of the paragraph
    is in its region, which may hold it in pieces (a dash that opens a line
    kept as a line of its own)."""
    road = os.path.join(SOURCE, "recognizer", "strategies", "default.kwx")
    got = sorted((r for r in structure("cols2", road, [])
                  if r[0] == "TEXT_REGION"), key=lambda r: r[1])
    want = paragraphs("cols2")
    check([r[1] for r in got] == list(range(1, len(want) + 1)), f"cols2 road: orders {[r[1] for r in got]}")

    def near(box, line):
        x0, y0, x1, y1 = line["box"]
        return max(abs(a - b) for a, b in zip(box, (y0, y1, x0, x1))) <= 8

    for k, (region, paragraph) in enumerate(zip(got, want)):
        boxes = [l[0] for l in region[3]]
        if not strict:
            # Each truth line against the union of the region's lines lying on it.
            def covered(line):
                x0, y0, x1, y1 = line["box"]
                on = [b for b in boxes if min(b[1], y1) - max(b[0], y0) > 0]
                return bool(on) and near((min(b[0] for b in on), max(b[1] for b in on),
                                          min(b[2] for b in on), max(b[3] for b in on)), line)
            check(all(covered(l) for l in paragraph),
                  f"cols2 road: region {region[1]} {region[2]} holds lines {boxes}, paragraph {k + 1} "
                  f"{[l['box'] for l in paragraph]}")
            continue
        check(len(boxes) == len(paragraph) and all(near(b, l) for b, l in zip(boxes, paragraph)),
              f"cols2 road: region {region[1]} {region[2]} holds lines {boxes}, paragraph {k + 1} "
              f"{[l['box'] for l in paragraph]}")


def check_mixed():
    got = structure("mixed")
    text = sorted((r for r in got if r[0] == "TEXT_REGION"), key=lambda r: r[1])
    regions = truth("mixed")["pages"][0]["regions"]
    heading = [r for r in regions if r["kind"] == "heading"][0]
    picture = [r for r in regions if r["kind"] == "image"][0]
    check(text and text[0][1] == 1 and [l[2] for l in text[0][3]] == [words_of(l) for l in heading["lines"]],
          f"mixed: the heading is read first {text[:1]}")
    x0, y0, x1, y1 = picture["box"]
    for t, order, box, lines in text:
        top, bottom, left, right = box
        check(not (left < x1 and x0 < right and top < y1 and y0 < bottom),
              f"mixed: region {order} {box} keeps clear of the picture {picture['box']}")


def check_skew():
    """Every truth line against the dump's lines on its baseline (a line snapped at a
    wide gap keeps its baseline), their output boxes united."""
    t = truth("noisy-skew-3")
    dpi = t["dpi"]
    want = [l for r in t["pages"][0]["regions"] for l in r.get("lines", [])]
    code, out, err = run([KWTOOL, "run", "--strategy", STRATEGY, *FAKES, os.path.join(PAGES, "noisy-skew-3.tif"),
                          "--dump", "structure"])
    check(code == 0, f"noisy-skew-3: kwtool run {code} {err!r}")
    got = [(tuple(map(int, m.groups()[4:8])), int(m.group(9)), m.group(10)) for m in LINE.finditer(out)]
    check(len(want) > 0 and len(got) >= len(want), f"noisy-skew-3: {len(got)} lines, truth {len(want)}")
    worst = 0
    for line in want:
        x0, y0, x1, y1 = line["box"]
        units = (y0 * UNITS // dpi, y1 * UNITS // dpi, x0 * UNITS // dpi, x1 * UNITS // dpi)
        base = (2 * UNITS * line["baseline"] + dpi) // (2 * dpi)
        parts = sorted((g for g in got if g[1] == base), key=lambda g: g[0][2])
        if " ".join(g[2] for g in parts) != words_of(line):
            check(False, f"noisy-skew-3: the lines on baseline {base} read {[g[2] for g in parts]}")
            continue
        box = (min(g[0][0] for g in parts), max(g[0][1] for g in parts), min(g[0][2] for g in parts),
               max(g[0][3] for g in parts))
        worst = max(worst, max(abs(a - b) for a, b in zip(box, units)))
    check(worst <= 16, f"noisy-skew-3: an output box lies {worst} units from its truth")


KINDS = {"heading": "TEXT_REGION", "text": "TEXT_REGION", "table": "TEXT_REGION", "number": "TEXT_REGION",
         "image": "IMAGE_REGION"}


def inside(box, truth_box, slack=4):
    """A dump box (top, bottom, left, right) within a truth box [left, top, right, bottom]."""
    top, bottom, left, right = box
    x0, y0, x1, y1 = truth_box
    return x0 - slack <= left and right <= x1 + slack and y0 - slack <= top and bottom <= y1 + slack


def overlap_share(box, truth_box):
    top, bottom, left, right = box
    x0, y0, x1, y1 = truth_box
    w, h = min(right, x1) - max(left, x0), min(bottom, y1) - max(top, y0)
    inter = w * h if w > 0 and h > 0 else 0
    union = (right - left) * (bottom - top) + (x1 - x0) * (y1 - y0) - inter
    return inter / union if union > 0 else 0


def check_regions(name):
    """Every region of the truth found with its kind: a text column as the text
    regions that lie within it, any other region as one region of its type
    over its box; the text regions numbered in the truth's reading order;
    every table cell its own line, every leader a word of full stops."""
    got = structure(name)
    want = truth(name)["pages"][0]["regions"]
    owner = {}
    for i, region in enumerate(want):
        kind = KINDS[region["kind"]]
        if region["kind"] == "text":
            mine = [r for r in got if r[0] == kind and inside(r[2], region["box"])]
            lines = [l[2] for r in mine for l in r[3]]
            check(lines == [words_of(l) for l in region["lines"]],
                  f"{name}: the text column {region['box']} reads {lines}")
        else:
            mine = [r for r in got if r[0] == kind and overlap_share(r[2], region["box"]) >= 0.5]
            check(len(mine) == 1, f"{name}: the {region['kind']} {region['box']} as one {kind}: {[r[2] for r in mine]}")
        for r in mine:
            owner[id(r)] = i
        if region["kind"] == "table" and mine:
            cells = sorted(((l[0][0], l[0][2]), l[2]) for l in mine[0][3])
            want_cells = sorted(((l["box"][1], l["box"][0]), words_of(l)) for l in region["lines"])
            check([c[1] for c in cells] == [c[1] for c in want_cells], f"{name}: the table's lines {cells}")
    text = sorted((r for r in got if r[0] == "TEXT_REGION"), key=lambda r: r[1])
    check(all(id(r) in owner for r in text), f"{name}: text regions outside the truth's {[r[2] for r in text]}")
    if len(text) > 1:
        order = [owner.get(id(r), -1) for r in text]
        check([r[1] for r in text] == list(range(1, len(text) + 1)) and order == sorted(order),
              f"{name}: reading order {[(r[1], owner.get(id(r))) for r in text]}")
    for region in want:
        for line in region["lines"]:
            for word in line["words"]:
                if set(word["text"]) == {"."}:
                    found = [l[2] for r in got for l in r[3] if word["text"] in l[2].split(" ")]
                    check(len(found) >= 1, f"{name}: the leader of {words_of(line)!r} as one word of full stops")


STAGE = re.compile(r"^stage ([A-Z_ ()a-z]+): (.*)$", re.M)


def check_trace():
    """--trace-stages on mixed: the page at the start, then every stage that ran in
    run order, each count a stage changed shown with the count before it, and
    the last line's counts those of the page the dump shows."""
    code, out, err = run([KWTOOL, "run", "--strategy", STRATEGY, *FAKES, os.path.join(PAGES, "mixed.tif"),
                          "--trace-stages", "--dump", "structure"])
    check(code == 0, f"mixed: kwtool run --trace-stages {code} {err!r}")
    stages = STAGE.findall(out)
    names = [n for n, _ in stages]
    check(names[:1] == ["START"] and names[-1:] == ["IDEALIZE_COORDINATES"] and "LOGICAL_STRUCTURE" in names,
          f"mixed: traced stages {names}")
    before = None
    for name, rest in stages:
        counts = {}
        for part in rest.split(", "):
            m = re.match(r"([a-z ]+) (\d+)(?: \(was (\d+)\))?$", part)
            check(m is not None, f"mixed: stage {name}: {part!r}")
            if not m:
                continue
            counts[m.group(1)] = int(m.group(2))
            if before is not None:
                was = int(m.group(3)) if m.group(3) else int(m.group(2))
                check(before.get(m.group(1)) == was, f"mixed: stage {name}: {part!r} after {before}")
        before = counts
    regions = [r for r in re.findall(r"^  region (\w+) ", out, re.M)]
    if before:
        check(before.get("text regions") == regions.count("TEXT_REGION"),
              f"mixed: {before} at the end, the dump {regions}")


def check_export(folder):
    for name in ["text-300", "cols2", "mixed"]:
        stem = os.path.join(folder, name)
        code, _, err = run([KWTOOL, "run", "--strategy", STRATEGY, *FAKES, os.path.join(PAGES, name + ".tif"),
                            "--output", stem, "--format", "2"])
        check(code == 0 and os.path.exists(stem + ".pdf"), f"{name}: export {code} {err!r}")
        if code != 0:
            continue
        code, _, err = run(["pdftotext", "-raw", stem + ".pdf", stem + ".txt"])
        check(code == 0, f"{name}: pdftotext {err!r}")
        code, score, err = run([PYTHON, OCRSCORE, "text", os.path.join(PAGES, name + ".truth.txt"), stem + ".txt",
                                "--max", "0"])
        check(code == 0 and "overall: 0.00 %" in score, f"{name}: ocrscore text {code} {score!r} {err!r}")


def main():
    if sys.argv[4:] in (["--road"], ["--road-paragraphs"]):
        check_cols2_road(strict=sys.argv[4] == "--road")
        return 1 if failed else 0
    if not shutil.which("pdftotext"):
        print("pdftotext is missing")
        return 77
    check_cols2()
    check_mixed()
    check_skew()
    check_trace()
    for name in ["figures", "photo-tint", "mixed", "contents"]:
        check_regions(name)
    with tempfile.TemporaryDirectory() as folder:
        check_export(folder)
    return 1 if failed else 0


sys.exit(main())

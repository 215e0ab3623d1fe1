#!/usr/bin/python3
"""ocrscore.py: text mode's rates, pages, limit and bad input as its command
line gives them, and its edit distance against the plain table; the skew,
lines, regions, blobs, rules and chars modes on small truths and dumps.

  ocrscore_test.py
"""
import json
import os
import random
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
SCORE = os.path.join(HERE, "ocrscore.py")
sys.path.insert(0, HERE)
import ocrscore  # noqa: E402

HUNDRED = bytes(ord("a") + i % 26 for i in range(100))
ONE_WRONG = HUNDRED[:40] + b"#" + HUNDRED[41:]

# (truth bytes, output bytes, extra arguments, exit status, lines the output must hold)
CASES = [
    (b"The same text.\n", b"The same text.\n", [], 0, ["page 1: 0.00 %", "overall: 0.00 % (0 errors in 14"]),
    (HUNDRED, ONE_WRONG, [], 0, ["overall: 1.00 % (1 errors in 100 characters)"]),
    (b"a  b\n", b"a b", [], 0, ["overall: 0.00 % (0 errors in 3 characters)"]),
    # White space of any kind and amount is one space; none counts at the ends.
    (b"  one\ttwo\n\nthree  \n", b"one two three", [], 0, ["overall: 0.00 %"]),
    # Missing white space is an error like any other character.
    (b"one two", b"onetwo", [], 0, ["overall: 14.29 % (1 errors in 7 characters)"]),
    (b"", b"anything", [], 2, []),
    (b" \n\n\x0c\n \n", b"anything", [], 2, []),
    # The limit: above it fails, at it passes.
    (HUNDRED, ONE_WRONG, ["--max", "0.5"], 1, ["overall: 1.00 %"]),
    (HUNDRED, ONE_WRONG, ["--max", "1"], 0, ["overall: 1.00 %"]),
    (b"abc", b"abc", ["--max", "0"], 0, []),
    (b"abc", b"abc", ["--max", "x"], 2, []),
    (b"abc", b"abc", ["--max", "-1"], 2, []),
    (b"abc", b"abc", ["--max"], 2, []),
    (b"abc", b"abc", ["--min", "3"], 2, []),
    # Pages: each scored alone, the overall rate over all truth characters.
    (b"abcd\n\x0c\nefgh\n", b"abcd\n\x0c\nefgX\n", [], 0,
     ["page 1: 0.00 % (0 errors in 4", "page 2: 25.00 % (1 errors in 4", "overall: 12.50 % (1 errors in 8"]),
    # A page the output lacks is all errors; one the truth lacks too.
    (b"abcd\x0cefgh", b"abcd", [], 0, ["page 2: 100.00 % (4 errors in 4", "overall: 50.00 %"]),
    (b"abcd", b"abcd\x0cxy", [], 0, ["page 2: no truth text (2 characters", "overall: 50.00 % (2 errors in 4"]),
    # Text moved from one page to the next is an error on both.
    (b"ab\x0ccd", b"abc\x0cd", [], 0, ["page 1: 50.00 %", "page 2: 50.00 %"]),
    # Bytes are characters: the export's code page, any byte.
    (b"caf\xe9 \x80", b"caf_ \x80", [], 0, ["overall: 16.67 % (1 errors in 6"]),
]


def run(args):
    return subprocess.run([sys.executable, SCORE] + args, capture_output=True)


def check_cases(folder):
    failed = 0
    truth, out = os.path.join(folder, "truth.txt"), os.path.join(folder, "out.txt")
    for t, o, extra, status, want in CASES:
        with open(truth, "wb") as f:
            f.write(t)
        with open(out, "wb") as f:
            f.write(o)
        r = run(["text", truth, out] + extra)
        text = r.stdout.decode()
        missing = [w for w in want if w not in text]
        bad_stderr = (status == 2) != bool(r.stderr.strip())
        if r.returncode != status or missing or bad_stderr:
            failed += 1
            print(f"{t!r} / {o!r} {extra}: want {status} with {missing}, got {r.returncode}:\n"
                  f"{text}{r.stderr.decode()}")
    return failed


def check_command_line(folder):
    failed = 0
    truth = os.path.join(folder, "t.txt")
    with open(truth, "wb") as f:
        f.write(b"abc")
    for args in (["text", truth], ["text", truth, truth, truth], ["text", truth, os.path.join(folder, "none")],
                 ["lines", truth, truth], []):
        r = run(args)
        if r.returncode != 2 or not r.stderr:
            failed += 1
            print(f"{args}: want 2 with a message, got {r.returncode} {r.stderr!r}")
    return failed


def dump(*pages):
    """A blackboard dump as kwtool prints it: pages of (type, (t, b, l, r), rest)."""
    out = ["pools after page 0", "  page       12 blocks          100 bytes"]
    for n, objects in enumerate(pages, 1):
        out.append(f"blackboard after page {n} (page.tif)")
        for depth, kind, (t, b, l, r), rest in objects:
            out.append(f"{'  ' * depth}{kind} {n * 10 + depth} (t,b; l,r)=({t},{b}; {l},{r}){rest}")
    return "\n".join(out) + "\n"


def page_object(slant):
    return (1, "PAGE", (0, 3300, 0, 2550), f" image 256 300x300 dpi work none {slant}")


def truth(*pages):
    """A truth: pages of {skew, lines: [box...], regions: [box...], blobs: [...]}."""
    out = []
    for n, p in enumerate(pages, 1):
        regions = [{"kind": "text", "box": b, "lines": []} for b in p.get("regions", [])]
        if p.get("lines"):
            regions.append({"kind": "text", "box": [0, 0, 2550, 3300], "lines": [{"box": b} for b in p["lines"]]})
        out.append({"number": n, "width": 2550, "height": 3300, "skew": p.get("skew", 0.0),
                    "regions": regions, "blobs": p.get("blobs", []),
                    "rules": [{"kind": "underline", "box": b} for b in p.get("rules", [])]})
    return json.dumps({"pages": out})


def grline(sy, sx, ey, ex, width):
    box = (min(sy, ey) - width // 2, max(sy, ey) + (width + 1) // 2, min(sx, ex), max(sx, ex))
    return (4, "GRAPHIC_LINE", box, f" start {sy},{sx} end {ey},{ex} width {width}")


def lines_of(*boxes):
    return [(3, "TEXT_LINE", (b[1], b[3], b[0], b[2]), "") for b in boxes]


TEN = [[100, 100 + 50 * i, 1000, 130 + 50 * i] for i in range(10)]

# (mode, truth, dump, extra arguments, exit status, text the output must hold)
def char_truth(*lines):
    """A one-page truth of one region of lines, each (text, box); its words
    cut from the line box by their share of the text."""
    out = []
    for text, (left, top, right, bottom) in lines:
        words, at = [], 0
        for w in text.split(" "):
            l = left + (right - left) * at // len(text)
            r = left + (right - left) * (at + len(w)) // len(text)
            words.append({"text": w, "box": [l, top, r, bottom]})
            at += len(w) + 1
        out.append({"box": [left, top, right, bottom], "words": words})
    return json.dumps({"pages": [{"number": 1, "regions": [{"box": [0, 0, 1000, 1000], "lines": out}]}]})


def char_dump(*lines):
    """A --dump chars page of lines, each (text, box, [(word text, word box)])."""
    rows = ["chars after page 1 (test)"]
    for text, (left, top, right, bottom), words in lines:
        rows.append(f"  line (t,b; l,r)=({top},{bottom}; {left},{right}) pitch 20 mono 0 text \"{text}\"")
        for w, (l, t, r, b) in words:
            rows.append(f"    word (t,b; l,r)=({t},{b}; {l},{r}) case 12 x -1 cap -1 desc -1 ew -1 text \"{w}\"")
    return "\n".join(rows) + "\n"


TWO_LINES = char_truth(("Four score", [0, 10, 200, 40]), ("and seven", [0, 60, 180, 90]))
FOUR_SCO_RE = char_dump(("Four sco re", [0, 11, 201, 40], [("Four", [0, 11, 80, 40]), ("sco", [100, 11, 145, 40]),
                                                        ("re", [150, 11, 201, 40])]),
                        ("and Seven", [0, 60, 180, 90], [("and", [0, 60, 60, 90]), ("Seven", [80, 60, 180, 90])]))

LAYOUT_CASES = [
    # skew: atan(rise / run) against the truth, within 0.1 degree unless --tol says otherwise.
    ("skew", truth({"skew": 3.0}), dump([page_object("slant 1000,52")]), [], 0, "is 2.977 degrees"),
    ("skew", truth({"skew": 3.0}), dump([page_object("slant 1000,50")]), [], 1, "off by 0.138"),
    ("skew", truth({"skew": 5.0}), dump([page_object("slant 100,9")]), ["--tol", "0.2"], 0, "5.143"),
    ("skew", truth({"skew": 5.0}), dump([page_object("slant 100,9")]), [], 1, ""),
    ("skew", truth({"skew": -1.5}), dump([page_object("slant (1000, -26) flags 3")]), [], 0, "-1.489"),
    # A negative run is the same slope with both signs turned; a wrong sign fails.
    ("skew", truth({"skew": -1.5}), dump([page_object("slant -1000,26")]), [], 0, "slant 1000,-26"),
    ("skew", truth({"skew": 1.5}), dump([page_object("slant 1000,-26")]), [], 1, "off by 2.989"),
    ("skew", truth({}), dump([page_object("slant 1,0")]), ["--tol", "0"], 0, "off by 0.000"),
    # Every page is judged; a page the dump lacks fails.
    ("skew", truth({"skew": 1.0}, {"skew": 2.0}), dump([page_object("slant 1000,17")], [page_object("slant 1000,17")]),
     [], 1, "page 2: slant 1000,17 is 0.974"),
    ("skew", truth({"skew": 1.0}, {"skew": 1.0}), dump([page_object("slant 1000,17")]), [], 1, "page 2: not in the dump"),
    ("skew", truth({}), dump([page_object("")]), [], 2, ""),
    ("skew", truth({}), dump([page_object("slant 0,5")]), [], 2, ""),
    ("skew", truth({}), dump([page_object("slant 1,0")]), ["--tol", "x"], 2, ""),
    ("skew", truth({}), dump([page_object("slant 1,0")]), ["--tol", "-1"], 2, ""),
    ("skew", truth({}), dump([page_object("slant 1,0")]), ["--max", "1"], 2, ""),
    ("skew", truth({}), "PAGE 1 (t,b; l,r)=(0,10; 0,10) slant 1,0\n", [], 2, ""),
    ("skew", "not json", dump([page_object("slant 1,0")]), [], 2, ""),
    ("skew", json.dumps({"pages": []}), dump([page_object("slant 1,0")]), [], 2, ""),
    # lines: pairs by overlap, one each; recall and precision from 0.9.
    ("lines", truth({"lines": TEN}), dump([page_object("")] + lines_of(*TEN)), [], 0, "recall 1.000, precision 1.000"),
    # A few pixels off still overlaps by more than half.
    ("lines", truth({"lines": TEN}), dump(lines_of(*[[b[0] + 2, b[1] + 1, b[2] + 2, b[3] + 1] for b in TEN])), [], 0,
     "10 of 10 truth lines paired"),
    # Two lines found as one overlap each by less than half: neither is paired.
    ("lines", truth({"lines": TEN[:2]}), dump(lines_of([100, 100, 1000, 180])), [], 1, "recall 0.000, precision 0.000"),
    ("lines", truth({"lines": TEN[:2]}), dump(lines_of([100, 100, 1000, 180])), ["--iou", "0.3"], 1,
     "recall 0.500, precision 1.000"),
    # An extra line found: precision 10/11 passes at 0.9, not at 0.95.
    ("lines", truth({"lines": TEN}), dump(lines_of(*TEN, [100, 700, 300, 720])), [], 0, "precision 0.909"),
    ("lines", truth({"lines": TEN}), dump(lines_of(*TEN, [100, 700, 300, 720])), ["--min", "0.95"], 1, ""),
    # A truth line pairs once, however often it is found.
    ("lines", truth({"lines": TEN[:1]}), dump(lines_of(TEN[0], TEN[0])), [], 1, "1 of 2 found (precision 0.500)"),
    # Lines are not regions, and the other way round.
    ("lines", truth({"lines": TEN[:1]}), dump([(2, "TEXT_REGION", (100, 130, 100, 1000), "")]), [], 1, "0 found"),
    ("regions", truth({"regions": [[100, 100, 1000, 600], [100, 700, 900, 900]]}),
     dump([(2, "TEXT_REGION", (100, 600, 100, 1000), " zone 1"), (2, "IMAGE_REGION", (690, 910, 95, 905), "")]
          + lines_of(*TEN)), [], 0, "2 of 2 truth regions paired"),
    # Two regions found as one: it pairs with the one it overlaps most.
    ("regions", truth({"regions": [[100, 100, 1000, 600], [100, 700, 900, 900]]}),
     dump([(2, "GRAPHIC_REGION", (100, 900, 100, 1000), "")]), [], 1, "1 of 2 truth regions paired (recall 0.500)"),
    ("regions", truth({}), dump([]), [], 0, "recall 1.000, precision 1.000"),
    ("lines", truth({"lines": TEN}), dump(lines_of(*TEN)), ["--iou"], 2, ""),
    ("lines", truth({"lines": TEN}), dump(lines_of(*TEN)), ["--iou", "0.5", "x"], 2, ""),
    # blobs: no edge more than --tol pixels off; --min-area leaves small truth blobs out.
    ("blobs", truth({"blobs": [[10, 10, 20, 30, 150], [40, 10, 50, 30, 120]]}),
     dump([(4, "BLOB", (11, 30, 10, 21), ""), (4, "BLOB", (10, 29, 39, 50), "")]), [], 0, "2 of 2 truth blobs"),
    ("blobs", truth({"blobs": [[10, 10, 20, 30, 150], [40, 10, 50, 30, 120]]}),
     dump([(4, "BLOB", (12, 30, 10, 20), ""), (4, "BLOB", (10, 30, 40, 50), "")]), [], 1, "recall 0.500"),
    ("blobs", truth({"blobs": [[10, 10, 20, 30, 150], [40, 10, 50, 30, 120]]}),
     dump([(4, "BLOB", (12, 30, 10, 20), ""), (4, "BLOB", (10, 30, 40, 50), "")]), ["--tol", "2"], 0, ""),
    ("blobs", truth({"blobs": [[10, 10, 20, 30, 150]] + [[100 + 5 * i, 100, 101 + 5 * i, 101, 1] for i in range(9)]}),
     dump([(4, "BLOB", (10, 30, 10, 20), "")]), [], 1, "1 of 10 truth blobs"),
    ("blobs", truth({"blobs": [[10, 10, 20, 30, 150]] + [[100 + 5 * i, 100, 101 + 5 * i, 101, 1] for i in range(9)]}),
     dump([(4, "BLOB", (10, 30, 10, 20), "")]), ["--min-area", "2"], 0, "1 of 1 truth blobs"),
    ("blobs", truth({"blobs": [[10, 10, 20]]}), dump([]), [], 2, ""),
    # rules: a GRAPHIC_LINE of the rule's orientation, ends within --tol, width within --width.
    ("rules", truth({"rules": [[100, 200, 300, 203], [50, 100, 52, 600]]}),
     dump([grline(201, 100, 201, 300, 3), grline(100, 51, 600, 51, 2)]), ["--min", "1"], 0, "2 of 2 truth rules paired"),
    ("rules", truth({"rules": [[100, 200, 300, 203]]}), dump([grline(201, 104, 201, 300, 3)]), [], 1, "recall 0.000"),
    ("rules", truth({"rules": [[100, 200, 300, 203]]}), dump([grline(201, 104, 201, 300, 3)]), ["--tol", "4"], 0, ""),
    ("rules", truth({"rules": [[100, 200, 300, 203]]}), dump([grline(201, 100, 201, 300, 5)]), [], 1, "recall 0.000"),
    ("rules", truth({"rules": [[100, 200, 300, 203]]}), dump([grline(208, 100, 208, 300, 3)]), [], 1, "recall 0.000"),
    # A vertical line does not pair with a horizontal rule.
    ("rules", truth({"rules": [[100, 200, 300, 203]]}), dump([grline(100, 200, 300, 200, 3)]), [], 1, "0 of 1"),
    # A line on no rule lowers the precision; short rules can be left out.
    ("rules", truth({"rules": [[100, 200, 300, 203], [400, 200, 450, 203]]}),
     dump([grline(201, 100, 201, 300, 3), grline(901, 100, 901, 300, 3)]), ["--min-length", "100"], 1,
     "1 of 1 truth rules paired (recall 1.000), 1 of 2 found (precision 0.500)"),
    # Two rules a gap apart taken as one with --join.
    ("rules", truth({"rules": [[100, 200, 200, 203], [214, 200, 300, 203]]}), dump([grline(201, 100, 201, 300, 3)]),
     ["--join", "14"], 0, "1 of 1 truth rules paired"),
    ("rules", truth({"rules": [[100, 200, 200, 203], [214, 200, 300, 203]]}), dump([grline(201, 100, 201, 300, 3)]),
     ["--join", "13"], 1, "0 of 2 truth rules paired"),
    ("rules", truth({}), dump([(4, "GRAPHIC_LINE", (10, 13, 10, 200), "")]), [], 2, ""),
    # chars: lines paired by overlap, their texts compared without white space;
    # a word split so that neither piece overlaps it by half is not found whole.
    ("chars", TWO_LINES, FOUR_SCO_RE, ["--max", "6"], 0,
     "overall: 5.88 % (1 errors in 17 characters), 3 of 4 truth words found whole (0.750)"),
    ("chars", TWO_LINES, FOUR_SCO_RE, ["--max", "5"], 1, "overall: 5.88 %"),
    ("chars", TWO_LINES, FOUR_SCO_RE, ["--words", "0.8"], 1, "3 of 4 truth words found whole"),
    # A line only the truth has counts all its characters, one only the dump has too.
    ("chars", char_truth(("abc", [0, 10, 60, 40]), ("de", [0, 60, 40, 90])),
     char_dump(("abc", [0, 10, 60, 40], []), ("xyz", [500, 10, 560, 40], [])), [], 0,
     "overall: 100.00 % (5 errors in 5 characters)"),
    ("chars", char_truth(("abc", [0, 10, 60, 40])), dump([]), [], 2, ""),
]


def check_layout(folder):
    failed = 0
    truth_path, dump_path = os.path.join(folder, "t.json"), os.path.join(folder, "d.txt")
    for mode, t, d, extra, status, want in LAYOUT_CASES:
        with open(truth_path, "w") as f:
            f.write(t)
        with open(dump_path, "w") as f:
            f.write(d)
        r = run([mode, truth_path, dump_path] + extra)
        text = r.stdout.decode()
        bad_stderr = (status == 2) != bool(r.stderr.strip())
        if r.returncode != status or want not in text or bad_stderr:
            failed += 1
            print(f"{mode} {extra} on\n{t}\n{d}want {status} with {want!r}, got {r.returncode}:\n"
                  f"{text}{r.stderr.decode()}")
    for args in (["skew", truth_path], ["blobs", truth_path, os.path.join(folder, "none")],
                 ["regions", os.path.join(folder, "none"), dump_path]):
        r = run(args)
        if r.returncode != 2 or not r.stderr:
            failed += 1
            print(f"{args}: want 2 with a message, got {r.returncode} {r.stderr!r}")
    return failed


def table_distance(a, b):
    row = list(range(len(b) + 1))
    for i, ca in enumerate(a, 1):
        prev, row[0] = row[0], i
        for j, cb in enumerate(b, 1):
            prev, row[j] = row[j], min(row[j] + 1, row[j - 1] + 1, prev + (ca != cb))
    return row[-1]


def check_distance():
    """The bit-parallel distance equals the table's, over lengths on both
    sides of a long integer's word size and few-letter alphabets."""
    rng = random.Random(7)
    failed = 0
    pairs = [("", ""), ("", "abc"), ("abc", ""), ("kitten", "sitting"), ("a" * 70, "a" * 69 + "b")]
    for _ in range(300):
        a = "".join(rng.choice("ab c") for _ in range(rng.randrange(0, 90)))
        b = list(a)
        for _ in range(rng.randrange(0, 12)):
            k = rng.randrange(0, len(b) + 1)
            op = rng.randrange(3)
            if op == 0:
                b.insert(k, rng.choice("abcd"))
            elif b and k < len(b):
                if op == 1:
                    del b[k]
                else:
                    b[k] = rng.choice("abcd")
        pairs.append((a, "".join(b)))
    for a, b in pairs:
        want, got = table_distance(a, b), ocrscore.edit_distance(a, b)
        if want != got:
            failed += 1
            print(f"distance {a!r} {b!r}: want {want}, got {got}")
    return failed


def main():
    with tempfile.TemporaryDirectory() as folder:
        failed = check_cases(folder) + check_command_line(folder) + check_distance() + check_layout(folder)
    print("ok" if not failed else f"{failed} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())

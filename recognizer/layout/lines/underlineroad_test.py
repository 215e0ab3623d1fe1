#!/usr/bin/python3
"""The underlines page of build/pages/ through the default strategy (the
real finders and recognizers): no
letter of an underlined word of the truth lies more than half under the
IMAGE_REGIONs of kwtool run --dump bb (the letters stayed text, not a
picture of letters and bar), and the recognized text scores within the page's limit by
tools/ocrscore.py text.

  underlineroad_test.py KWTOOL SOURCE_FOLDER PAGES_FOLDER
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
PAGE = "underlines"
# Character error rate limit in percent.
LIMIT = 5.0

REGION = re.compile(r"^\s*IMAGE_REGION \d+ \(t,b; l,r\)=\((-?\d+),(-?\d+); (-?\d+),(-?\d+)\)", re.M)


def overlap(a, b):
    """Area common to two [left, top, right, bottom] boxes."""
    w = min(a[2], b[2]) - max(a[0], b[0])
    h = min(a[3], b[3]) - max(a[1], b[1])
    return w * h if w > 0 and h > 0 else 0


def underlined_words(truth):
    """The truth words with an underline under them, as (text, [character boxes])."""
    page = truth["pages"][0]
    rules = [r["box"] for r in page["rules"] if r["kind"] == "underline"]
    words = []
    for region in page["regions"]:
        for line in region.get("lines", []):
            for w in line["words"]:
                box = w["box"]
                # The bar below the word's middle and at most 12 px below its box
                # (a descender that reaches the bar takes the box down to it).
                under = [r for r in rules if r[0] < box[2] and r[2] > box[0] and
                         2 * r[1] > box[1] + box[3] and r[1] - box[3] <= 12]
                if under:
                    words.append((w["text"], [c["box"] for c in w["chars"]]))
    return words


def main():
    failures = 0
    with open(os.path.join(PAGES, PAGE + ".truth.json")) as f:
        truth = json.load(f)
    words = underlined_words(truth)
    if len(words) < 20:
        print("FAIL only %d underlined words in the truth" % len(words))
        return 1
    with tempfile.TemporaryDirectory() as work:
        text = os.path.join(work, PAGE + ".txt")
        road = os.path.join(SOURCE, "recognizer", "strategies", "default.kwx")
        done = subprocess.run([KWTOOL, "run", "--strategy", road,
                               "--text", text, "--dump", "bb", os.path.join(PAGES, PAGE + ".tif")],
                              capture_output=True, text=True)
        if done.returncode != 0:
            print("FAIL kwtool exit %d: %s" % (done.returncode, done.stderr.strip()))
            return 1
        pictures = [[int(m.group(3)), int(m.group(1)), int(m.group(4)), int(m.group(2))]
                    for m in REGION.finditer(done.stdout)]
        for word, chars in words:
            for box in chars:
                area = (box[2] - box[0]) * (box[3] - box[1])
                covered = sum(overlap(box, p) for p in pictures)
                if 2 * covered > area:
                    print("FAIL a letter %s of the underlined word %r lies under image regions" % (box, word))
                    failures += 1
        score = subprocess.run([PYTHON, OCRSCORE, "text", os.path.join(PAGES, PAGE + ".truth.txt"), text],
                               capture_output=True, text=True)
        m = re.search(r"overall: ([\d.]+) %", score.stdout)
        if not m:
            print("FAIL ocrscore: %s %s" % (score.stdout.strip(), score.stderr.strip()))
            failures += 1
        elif float(m.group(1)) > LIMIT:
            print("FAIL %s: character error rate %s %% above %.1f %%" % (PAGE, m.group(1), LIMIT))
            failures += 1
        else:
            print("%s: %s %% (limit %.1f %%), %d underlined words" % (PAGE, m.group(1), LIMIT, len(words)))
    print("%d failures" % failures)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())

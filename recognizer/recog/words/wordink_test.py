#!/usr/bin/python3
"""No word loses the ink of its characters: through the default strategy
(kwtool run --dump bb --dump words), every word's first result has at least
as many characters as the word has characters holding ink of 5 pixels or more
either way (smaller ones are specks). Pages: DejaVu Serif set 2 pixels tight
(mkpages.py --tracking -2, where touching letters are cut and read in pieces)
and the graded page skew-m3 of build/pages/ (its dashes).

  wordink_test.py KWTOOL SOURCE_FOLDER PAGES_FOLDER

Exit 77 (skipped) while the default strategy cannot run here.
"""
import os
import re
import subprocess
import sys
import tempfile

PYTHON = "/usr/bin/python3"
KWTOOL = os.path.abspath(sys.argv[1])
SOURCE = os.path.abspath(sys.argv[2])
PAGES = os.path.abspath(sys.argv[3])
MKPAGES = os.path.join(SOURCE, "tools", "mkpages.py")
TEXT = os.path.join(SOURCE, "tests", "pages", "text", "gettysburg.txt")
# Smaller pieces of ink are specks of dust, which may read as nothing.
LETTER_SIZE = 5

WORD = re.compile(r"^\s+WORD (\d+) \(t,b; l,r\)")
CHAR = re.compile(r"^\s+CHAR \d+ \(t,b; l,r\)=\((-?\d+),(-?\d+); (-?\d+),(-?\d+)\)")
BLOB = re.compile(r"^\s+BLOB ")
DUMPED_WORD = re.compile(r"^\s+word (\d+) box")
RESULT = re.compile(r'^\s+"((?:[^"\\]|\\x[0-9A-Fa-f]{2})*)" kind ')


def short_words(page):
    """(serial, inked characters, result text) of every word whose first result is shorter."""
    run = subprocess.run([KWTOOL, "run", "--strategy", "default", "--dump", "bb", "--dump", "words", page],
                         capture_output=True, text=True, errors="replace", env=dict(os.environ, OMP_THREAD_LIMIT="1"))
    if run.returncode != 0:
        if "cannot be made" in run.stderr or "9015" in run.stderr:
            print(f"the default strategy cannot run here: {run.stderr.strip()}")
            sys.exit(77)
        sys.exit(f"kwtool run {page} failed ({run.returncode}): {run.stderr.strip()}")
    inked, first = {}, {}
    word = char_inked = dumped = None
    for line in run.stdout.splitlines():
        if m := WORD.match(line):
            word, char_inked = m.group(1), False
            inked[word] = 0
        elif (m := CHAR.match(line)) and word:
            t, b, l, r = map(int, m.groups())
            char_inked = max(b - t, r - l) >= LETTER_SIZE
        elif BLOB.match(line) and word and char_inked:
            inked[word] += 1
            char_inked = False
        elif m := DUMPED_WORD.match(line):
            dumped = m.group(1)
        elif (m := RESULT.match(line)) and dumped and dumped not in first:
            first[dumped] = re.sub(r"\\x[0-9A-Fa-f]{2}", "#", m.group(1))
    if not inked:
        sys.exit(f"{page}: the blackboard dump shows no words")
    return [(w, n, first.get(w, "")) for w, n in inked.items() if len(first.get(w, "")) < n]


def main():
    faults = []
    with tempfile.TemporaryDirectory() as folder:
        tight = os.path.join(folder, "serif-tight.tif")
        subprocess.run([PYTHON, MKPAGES, "--text", TEXT, "--font", "DejaVu Serif", "--tracking", "-2",
                        "--seed", "60", tight], check=True, capture_output=True)
        for page in (tight, os.path.join(PAGES, "skew-m3.tif")):
            for serial, n, text in short_words(page):
                faults.append(f"{os.path.basename(page)}: word {serial} has {n} inked characters, reads \"{text}\"")
    for f in faults:
        print(f)
    print(f"{len(faults)} words lose characters")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())

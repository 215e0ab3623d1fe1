#!/usr/bin/python3
"""WORD_CHAR_FINDER, the super character recognizer's first two passes and
LP_ANALYSIS on the graded text pages of build/pages/ through a whole-page
job zone (recognizer/strategies/test/chars.kwx), the characters on each
line judged by tools/ocrscore.py chars against the page's truth: the
character error rate with white space ignored, and on text-300 the share
of truth words the finder found whole. Then the default road as it runs
(default.kwx) on graded
pages, each page's text export judged by tools/ocrscore.py text: most of
them are cut into two text regions (cols2 one a column), so every region
must be read by all the character passes, and hires-1200 has letters that
touch after its reduction, which the character cutter parts once the
line's lettering is measured. Without trained nets in the data archive
there is nothing to read the characters: exit 77 (skipped).

  charpages_test.py KWTOOL SOURCE_FOLDER PAGES_FOLDER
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
STRATEGY = os.path.join(SOURCE, "recognizer", "strategies", "test", "chars.kwx")
ROAD = os.path.join(SOURCE, "recognizer", "strategies", "default.kwx")

# (page, largest error rate in percent, least share of truth words found whole)
CASES = [("text-300", 2.5, 0.99), ("text-200", 4.0, 0.0), ("text-8pt", 4.0, 0.0)]
# (page, largest character error rate of the default road's text in percent)
ROAD_CASES = [("text-300", 0.3), ("text-200", 0.6), ("text-8pt", 0.6), ("cols2", 0.5), ("colour-bg", 0.6),
              ("hires-1200", 0.3)]


def data_archive():
    """The data archive kwtool reads: the one of QUORINTH_DATA, else the build's."""
    folder = os.environ.get("QUORINTH_DATA") or os.path.join(os.path.dirname(KWTOOL), "..")
    return os.path.join(folder, "scrivserve.db")


def has_nets():
    done = subprocess.run([KWTOOL, "archive", "list", data_archive()], capture_output=True, text=True)
    return done.returncode == 0 and any(line.split()[:1] == ["in01.db"] for line in done.stdout.splitlines())


def page_size(path):
    out = subprocess.run(["tiffinfo", path], capture_output=True, text=True, check=True).stdout
    for line in out.splitlines():
        if "Image Width:" in line:
            parts = line.split()
            return int(parts[2]), int(parts[5])
    raise SystemExit("%s: no image size" % path)


def main():
    if not has_nets():
        print("SKIP: %s holds no trained nets" % data_archive())
        return 77
    failed = False
    for page, most, words in CASES:
        image = os.path.join(PAGES, page + ".tif")
        width, height = page_size(image)
        done = subprocess.run([KWTOOL, "run", "--strategy", STRATEGY, "--zones", "0,0,%d,%d" % (height, width),
                               "--dump", "chars", image], capture_output=True)
        if done.returncode != 0:
            print("FAIL %s: kwtool exit %d: %s" % (page, done.returncode, done.stderr.decode("latin-1").strip()))
            failed = True
            continue
        score = subprocess.run([PYTHON, OCRSCORE, "chars", os.path.join(PAGES, page + ".truth.json"), "-",
                                "--max", str(most), "--words", str(words)],
                               input=done.stdout, capture_output=True)
        out = score.stdout.decode("latin-1").strip()
        print("%s: %s" % (page, out.splitlines()[-1] if out else score.stderr.decode("latin-1")))
        if score.returncode != 0:
            print("FAIL %s: above %.1f %% or below %.2f of the words whole" % (page, most, words))
            failed = True
    return 1 if road_pages() or failed else 0


def road_pages():
    """The default road's text of each page against its truth: whether any page failed."""
    failed = False
    with tempfile.TemporaryDirectory() as work:
        for page, most in ROAD_CASES:
            text = os.path.join(work, page + ".txt")
            done = subprocess.run([KWTOOL, "run", "--strategy", ROAD,
                                   "--text", text, os.path.join(PAGES, page + ".tif")], capture_output=True)
            if done.returncode != 0 or not os.path.exists(text):
                print("FAIL road %s: kwtool exit %d: %s" % (page, done.returncode,
                                                            done.stderr.decode("latin-1").strip()))
                failed = True
                continue
            score = subprocess.run([PYTHON, OCRSCORE, "text", os.path.join(PAGES, page + ".truth.txt"), text,
                                    "--max", str(most)], capture_output=True)
            out = score.stdout.decode("latin-1").strip()
            print("road %s: %s" % (page, out.splitlines()[-1] if out else score.stderr.decode("latin-1").strip()))
            if score.returncode != 0:
                print("FAIL road %s: above %.1f %%" % (page, most))
                failed = True
    return failed


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/python3
"""Skewed pages through kwtool run as the server runs them: the graded
skewed pages of build/pages/ (clean and noisy, 3 and 5 degrees either way)
through the default road without a job type given, each text export judged
by tools/ocrscore.py text against the page's truth: at most 3 % of the
characters wrong (the grade of noisy-skew-3), and the level text-300 and
text-200 at their grades of 0.3 % and 0.6 %. kwtool run's job is the
server's own (job type 0): the skewed page is deskewed, its work image the
deskewed one and its transform keeping the slope taken out; a job given
type 5 (no processing preference) leaves the page as it was scanned.

A knowledge source of default.kwx that cannot be made yet (so far
SUPER_WORD_RECOGNIZER) is faked (trace) until it can.

  skewroad_test.py KWTOOL SOURCE_FOLDER PAGES_FOLDER
"""
import concurrent.futures
import os
import re
import sys
import tempfile

KWTOOL = os.path.abspath(sys.argv[1])
SOURCE = os.path.abspath(sys.argv[2])
PAGES = os.path.abspath(sys.argv[3])
sys.path.insert(0, os.path.join(SOURCE, "recognizer", "recog"))
from gradedtext_test import check, failures, rate, run  # noqa: E402  (the final grades' own judging)

ROAD = ["--strategy", "default"]
GRADES = [("noisy-skew-3", 3.0), ("noisy-skew-m3", 3.0), ("noisy-skew-5", 3.0), ("noisy-skew-m5", 3.0),
          ("skew-3", 3.0), ("skew-m3", 3.0), ("skew-5", 3.0), ("skew-m5", 3.0), ("text-300", 0.3), ("text-200", 0.6)]


def page_line(name, extra, text=None):
    """The PAGE line of --dump bb for a page, or None, and the run's exit status; with text, the same run
    also writes the page's text export there."""
    also = ["--text", text] if text else []
    code, out, err = run([KWTOOL, "run"] + ROAD + extra + also + ["--dump", "bb", os.path.join(PAGES, name + ".tif")])
    check(code == 0, f"{name} {extra}: {code} {err[-300:]!r}")
    m = re.search(r"^\s*PAGE .*$", out, re.M)
    check(m is not None, f"{name} {extra}: no PAGE line in {out[:300]!r}")
    return (m.group(0) if m else None), code


def grade(name, limit, folder, ran):
    """The page's text export through the road and its character error rate, or None; ran holds the exit
    status of the pages whose export a run before made already."""
    out = os.path.join(folder, name + ".txt")
    if name in ran:
        code = ran[name]
    else:
        code, _, err = run([KWTOOL, "run"] + ROAD + ["--text", out, os.path.join(PAGES, name + ".tif")])
        check(code == 0, f"{name}: {code} {err[-300:]!r}")
    return name, limit, rate(os.path.join(PAGES, name + ".truth.txt"), out) if code == 0 else None


def main():
    with tempfile.TemporaryDirectory() as folder:
        for _ in range(8):
            code, _, err = run([KWTOOL, "run"] + ROAD + ["--text", os.path.join(folder, "probe.txt"),
                                                       os.path.join(PAGES, "blank.tif")])
            missing = re.search(r"(\S+) \(\d+\) cannot be made", err)
            if code == 0 or not missing:
                break
            ROAD.extend(["--fake", missing.group(1) + "=trace"])
    print("kwtool run " + " ".join(ROAD))
    texts = tempfile.TemporaryDirectory()
    # The default job deskews a page skewed by 3 degrees; type 5 never does.
    # The default job's run is also the page's text export graded below.
    line, code = page_line("noisy-skew-3", [], os.path.join(texts.name, "noisy-skew-3.txt"))
    ran = {"noisy-skew-3": code}
    if line:
        check(re.search(r" work \d+ ", line) is not None, f"default job: no deskewed work image: {line}")
        slope = re.search(r"slope (-?\d+),(-?\d+)", line)
        check(slope is not None and 40 <= 1000 * int(slope.group(2)) // int(slope.group(1)) <= 65,
              f"default job: the transform keeps no slope of about 3 degrees: {line}")
    line, _ = page_line("noisy-skew-3", ["--job-type", "5"])
    if line:
        check(" work none " in line and "slope 1,0" in line, f"job type 5: the page was deskewed: {line}")
    with texts as folder:
        with concurrent.futures.ThreadPoolExecutor(max_workers=4) as pool:
            for name, limit, cer in pool.map(lambda g: grade(g[0], g[1], folder, ran), GRADES):
                if cer is not None:
                    print(f"{name}: {cer:.2f} % (at most {limit} %)")
                    check(cer <= limit, f"{name}: CER {cer:.2f} % above {limit} %")
    print(f"{len(failures)} failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/python3
"""The recognition server's own command line on the graded pages text-300
and noisy-skew-3: `scrivserve -o OUT.pdf --format 3 PAGE.tif` (image with
hidden text), the PDF's text read back by pdftotext and judged by
tools/ocrscore.py text against the page's truth: a character error rate of
at most 0.3 % on text-300, and 3 % on noisy-skew-3, which the server's job
(performPref 16, job type 0) deskews before reading. The scanned sample the
README converts, samples/scan.tif (the page cols2), the same way with the
format the command line takes when none is given: cols2's grade, 0.5 %.

  scrivservegrade_test.py SCRIVSERVE KWTOOL SOURCE_FOLDER PAGES_FOLDER

Exit 77 (skipped, with the reason) without pdftotext or while default.kwx
names a knowledge source that cannot be made yet.
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile

sys.dont_write_bytecode = True  # nothing written beside the sources
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "tools"))
from privateenv import private_env  # noqa: E402

SCRIVSERVE, KWTOOL, SOURCE, PAGES = (os.path.abspath(a) for a in sys.argv[1:5])
OCRSCORE = os.path.join(SOURCE, "tools", "ocrscore.py")
# (name, page image, truth, limit, the format options)
GRADES = [("text-300", os.path.join(PAGES, "text-300.tif"), "text-300", 0.3, ["--format", "3"]),
          ("noisy-skew-3", os.path.join(PAGES, "noisy-skew-3.tif"), "noisy-skew-3", 3.0, ["--format", "3"]),
          ("samples/scan.tif", os.path.join(SOURCE, "samples", "scan.tif"), "cols2", 0.5, [])]


def main():
    if not shutil.which("pdftotext"):
        print("skipped: pdftotext is missing")
        return 77
    with tempfile.TemporaryDirectory() as work:
        env = private_env(work)
        probe = subprocess.run([KWTOOL, "run", "--strategy", "default", "--text", os.path.join(work, "probe.txt"),
                                os.path.join(PAGES, "blank.tif")], capture_output=True, text=True, env=env)
        missing = re.search(r"(\S+ \(\d+\)) cannot be made", probe.stderr)
        if missing:
            print(f"skipped: default.kwx runs {missing.group(1)}, which cannot be made yet; "
                  "the grade is checked once it can")
            return 77
        failed = 0
        for name, page, truthName, limit, formats in GRADES:
            truth = os.path.join(PAGES, truthName + ".truth.txt")
            out = os.path.join(work, truthName + ".pdf")
            p = subprocess.run([SCRIVSERVE, "-o", out, *formats, page], capture_output=True, text=True,
                               env=env)
            if p.returncode != 0:
                print(f"FAILED: scrivserve on {name} exited {p.returncode}: {p.stderr[-500:]!r}")
                failed += 1
                continue
            hidden = os.path.join(work, truthName + ".txt")
            p = subprocess.run(["pdftotext", out, hidden], capture_output=True, text=True)
            if p.returncode != 0:
                print(f"FAILED: pdftotext of {name}: {p.stderr!r}")
                failed += 1
                continue
            p = subprocess.run(["/usr/bin/python3", OCRSCORE, "text", truth, hidden], capture_output=True, text=True)
            m = re.search(r"overall: ([0-9.]+) %", p.stdout)
            if not m:
                print(f"FAILED: ocrscore of {name}: {p.stdout!r} {p.stderr!r}")
                failed += 1
                continue
            cer = float(m.group(1))
            print(f"{name} through scrivserve, hidden PDF text: {cer:.2f} % (at most {limit} %)")
            if cer > limit:
                print(f"FAILED: {name}: CER {cer:.2f} % above {limit} %")
                failed += 1
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())

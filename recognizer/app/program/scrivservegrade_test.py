#!/usr/bin/python3
"""The recognition server's own command line on the graded page text-300:
`scrivserve -o OUT.pdf --format 3 text-300.tif` (image with hidden text),
the PDF's text read back by pdftotext and judged by tools/ocrscore.py text
against the page's truth: a character error rate of at most 0.3 %.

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

SCRIVSERVE, KWTOOL, SOURCE, PAGES = (os.path.abspath(a) for a in sys.argv[1:5])
OCRSCORE = os.path.join(SOURCE, "tools", "ocrscore.py")
LIMIT = 0.3


def main():
    if not shutil.which("pdftotext"):
        print("skipped: pdftotext is missing")
        return 77
    page = os.path.join(PAGES, "text-300.tif")
    truth = os.path.join(PAGES, "text-300.truth.txt")
    with tempfile.TemporaryDirectory() as work:
        env = dict(os.environ)
        for sub in ("config", "state", "data", "cache", "run", "tmp"):
            os.makedirs(os.path.join(work, sub), mode=0o700)
        env.update(XDG_CONFIG_HOME=os.path.join(work, "config"), XDG_STATE_HOME=os.path.join(work, "state"),
                   XDG_DATA_HOME=os.path.join(work, "data"), XDG_CACHE_HOME=os.path.join(work, "cache"),
                   XDG_RUNTIME_DIR=os.path.join(work, "run"), TMPDIR=os.path.join(work, "tmp"))
        env.pop("DISPLAY", None)
        env.pop("QUORINTH_DATA", None)
        probe = subprocess.run([KWTOOL, "run", "--strategy", "default", "--text", os.path.join(work, "probe.txt"),
                                os.path.join(PAGES, "blank.tif")], capture_output=True, text=True, env=env)
        missing = re.search(r"(\S+ \(\d+\)) cannot be made", probe.stderr)
        if missing:
            print(f"skipped: default.kwx runs {missing.group(1)}, which cannot be made yet; "
                  "the grade is checked once it can")
            return 77
        out = os.path.join(work, "out.pdf")
        p = subprocess.run([SCRIVSERVE, "-o", out, "--format", "3", page], capture_output=True, text=True, env=env)
        if p.returncode != 0:
            print(f"FAILED: scrivserve exited {p.returncode}: {p.stderr[-500:]!r}")
            return 1
        hidden = os.path.join(work, "out.txt")
        p = subprocess.run(["pdftotext", out, hidden], capture_output=True, text=True)
        if p.returncode != 0:
            print(f"FAILED: pdftotext: {p.stderr!r}")
            return 1
        p = subprocess.run(["/usr/bin/python3", OCRSCORE, "text", truth, hidden], capture_output=True, text=True)
        m = re.search(r"overall: ([0-9.]+) %", p.stdout)
        if not m:
            print(f"FAILED: ocrscore: {p.stdout!r} {p.stderr!r}")
            return 1
        cer = float(m.group(1))
        print(f"text-300 through scrivserve, hidden PDF text: {cer:.2f} % (at most {LIMIT} %)")
        if cer > LIMIT:
            print(f"FAILED: CER {cer:.2f} % above {LIMIT} %")
            return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())

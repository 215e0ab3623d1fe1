#!/usr/bin/python3
"""Turned pages read as their upright pages read. The server's command line
gives its jobs all four orientations, and so does kwtool run without
--orient: a page turned by a quarter, a half or three quarters is found
turned, turned back and read; tools/ocrscore.py text judges its text
against the page's truth, and its character error rate must stay within a
point of the upright page's. The build's pages: the 1-bit text page turned
each way (text-300 upright), and the grey and colour pages turned-grey-* and
turned-colour-* (the colour one on tinted paper, so that it takes the colour
road). The sample regions of the orientation test need a page of text; a
few lines are too few for them. A page set in Nimbus Roman, made here
upright and turned by three quarters: the rows across its turned lines
pass as faint horizontal lines, and the page must still be found on its
side.

  scrivserveturns_test.py SCRIVSERVE KWTOOL SOURCE_FOLDER PAGES_FOLDER
"""
import os
import re
import subprocess
import sys
import tempfile

sys.dont_write_bytecode = True  # nothing written beside the sources
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "tools"))
from privateenv import private_env  # noqa: E402

SCRIVSERVE, KWTOOL, SOURCE, PAGES = (os.path.abspath(a) for a in sys.argv[1:5])
OCRSCORE = os.path.join(SOURCE, "tools", "ocrscore.py")
MKPAGES = os.path.join(SOURCE, "tools", "mkpages.py")
TEXT = os.path.join(SOURCE, "tests", "pages", "text", "gettysburg.txt")
# (upright page, its turned pages)
SETS = [("text-300", ["turned-90", "turned-180", "turned-270"]),
        ("turned-grey-0", ["turned-grey-90", "turned-grey-180", "turned-grey-270"]),
        ("turned-colour-0", ["turned-colour-90", "turned-colour-180", "turned-colour-270"])]
# Pages kwtool run reads with its default orientations.
KWTOOL_PAGES = ["turned-180", "turned-grey-90", "turned-colour-270"]
MARGIN = 1.0

failures = []


def check(ok, what):
    print(("ok: " if ok else "FAILED: ") + what)
    if not ok:
        failures.append(what)


def cer(name, text, folder=PAGES):
    p = subprocess.run(["/usr/bin/python3", OCRSCORE, "text", os.path.join(folder, name + ".truth.txt"), text],
                       capture_output=True, text=True)
    m = re.search(r"overall: ([0-9.]+) %", p.stdout)
    return float(m.group(1)) if m else None


def main():
    with tempfile.TemporaryDirectory() as work:
        env = private_env(work)

        def server(name, folder=PAGES):
            out = os.path.join(work, name)
            p = subprocess.run([SCRIVSERVE, "--format", "4", "-o", out, os.path.join(folder, name + ".tif")],
                               capture_output=True, text=True, env=env)
            check(p.returncode == 0, f"scrivserve on {name} exits 0 ({p.returncode}: {p.stderr[-300:]!r})")
            return cer(name, out + ".txt", folder) if os.path.exists(out + ".txt") else None

        made = os.path.join(work, "made")
        os.makedirs(made)
        for turn in ("0", "270"):
            subprocess.run(["/usr/bin/python3", MKPAGES, "--seed", "7", "--text", TEXT, "--font", "Nimbus Roman",
                            "--turn", turn, os.path.join(made, f"roman-{turn}.tif")], check=True)
        roman = server("roman-0", made)
        turned = server("roman-270", made)
        check(roman is not None and turned is not None and turned <= roman + MARGIN,
              f"Nimbus Roman turned 270 through scrivserve: {turned} % (upright {roman} %)")

        upright = {}
        for base, turned in SETS:
            upright[base] = server(base)
            check(upright[base] is not None and upright[base] < 5, f"{base} reads upright: {upright[base]} %")
            if upright[base] is None:
                continue
            for name in turned:
                rate = server(name)
                check(rate is not None and rate <= upright[base] + MARGIN,
                      f"{name} through scrivserve: {rate} % (upright {upright[base]:.2f} %)")
        for name in KWTOOL_PAGES:
            base = next(b for b, turned in SETS if name in turned)
            out = os.path.join(work, name + ".kwtool.txt")
            p = subprocess.run([KWTOOL, "run", "--text", out, os.path.join(PAGES, name + ".tif")],
                               capture_output=True, text=True, env=env)
            rate = cer(name, out) if p.returncode == 0 and os.path.exists(out) else None
            check(rate is not None and upright[base] is not None and rate <= upright[base] + MARGIN,
                  f"{name} through kwtool run's default orientations: {rate} % ({p.returncode}: {p.stderr[-300:]!r})")
    if failures:
        print(f"{len(failures)} failed")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/python3
"""The slant PREPARE_PAGE measures on the graded pages, judged by
tools/ocrscore.py skew against each page's truth: the clean and noisy
skewed pages of build/pages/ and text-300, and skewed pages at 200 dpi and
in 8 point type made here with tools/mkpages.py. Then the clean pages
deskewed (DESKEW_THRESHOLD 1): the working image has the two shears' size,
the transform keeps the slope taken out, and the deskewed page measures
level, both in PREPARE_PAGE's own second measurement and when the saved
image is run again. Blank and black pages are left as they are.

  skewpages_test.py KWTOOL SOURCE_FOLDER PAGES_FOLDER   (exit 77 without PIL, numpy or scipy)
"""
import concurrent.futures
import contextlib
import io
import json
import math
import os
import re
import shlex
import subprocess
import sys
import tempfile
import traceback

PYTHON = "/usr/bin/python3"
KWTOOL = os.path.abspath(sys.argv[1])
SOURCE = os.path.abspath(sys.argv[2])
PAGES = os.path.abspath(sys.argv[3])
MKPAGES = os.path.join(SOURCE, "tools", "mkpages.py")
# The judge, tools/ocrscore.py, whose main scores each page in this process.
sys.path.insert(0, os.path.join(SOURCE, "tools"))
import ocrscore  # noqa: E402
TEXT = os.path.join(SOURCE, "tests", "pages", "text", "gettysburg.txt")
MEASURE = os.path.join(SOURCE, "recognizer", "strategies", "pd_only.kwx")
DESKEW = os.path.join(SOURCE, "recognizer", "strategies", "test", "deskew.kwx")
ANGLES = (0.3, 0.7, 1.5, 3, 5, -0.3, -0.7, -1.5, -3, -5)

# A strip that holds only part of a line sees it move less than the strip's
# width, so steep skews read flat by a few per cent: above a couple of
# degrees the tolerance grows with the angle.
FLAT_SHARE = 0.05
# Dust on the noisy pages stretches the content box out to the page's edges
# and puts short pieces between the lines; the strips then read flatter
# still, by up to about an eighth of the angle on these pages.
NOISY_BASE, NOISY_SHARE = 0.15, 0.15
# What the deskewed page may keep of its skew: what the first measurement
# missed, measured again.
LEVEL_BASE, LEVEL_SHARE = 0.1, 0.03

passed = 0
failed = 0


def check(ok, what):
    global passed, failed
    if ok:
        passed += 1
    else:
        failed += 1
        print(f"FAILED: {what}")


def mark(angle):
    return f"{'m' if angle < 0 else ''}{abs(angle):g}"


class Home:
    """HOME, the XDG folders and TMPDIR of the runs, in a folder of their own."""

    def __init__(self, path):
        self.env = dict(os.environ)
        for var, sub in (("XDG_CONFIG_HOME", "config"), ("XDG_STATE_HOME", "state"), ("XDG_CACHE_HOME", "cache"),
                         ("XDG_DATA_HOME", "data"), ("XDG_RUNTIME_DIR", "run"), ("TMPDIR", "tmp")):
            os.makedirs(os.path.join(path, sub), mode=0o700, exist_ok=True)
            self.env[var] = os.path.join(path, sub)
        self.env["HOME"] = path
        self.debug = os.path.join(path, "state", "quorinth", "scrivserve", "debug")

    def run(self, strategy, page, dump):
        # A job without a processing preference (type 5): pd_only.kwx's threshold of the job type is then
        # "never", so the slant is measured on the page as it was scanned.
        r = subprocess.run([KWTOOL, "run", "--strategy", strategy, "--job-type", "5", "--dump", "bb", page],
                           capture_output=True, text=True, env=self.env)
        with open(dump, "w") as f:
            f.write(r.stdout)
        line = next((l for l in r.stdout.splitlines() if l.strip().startswith("PAGE ")), "")
        return r.returncode, line, r.stderr


def score(truth, dump, tol):
    """ocrscore.py skew's exit status and the first line it says, as a run of its own would give them."""
    out, err = io.StringIO(), io.StringIO()
    with contextlib.redirect_stdout(out), contextlib.redirect_stderr(err):
        try:
            code = ocrscore.main(["skew", truth, dump, "--tol", f"{tol:.4f}"])
        except SystemExit as e:
            code = 0 if e.code is None else e.code if isinstance(e.code, int) else 1
        except Exception:
            traceback.print_exc()
            code = 1
    said = (out.getvalue() + err.getvalue()).strip().splitlines()
    return code, said[0] if said else ""


def field(line, pattern):
    m = re.search(pattern, line)
    return tuple(int(v) for v in m.groups()) if m else None


def rounded(a, b, c):
    """a * b / c to the nearest whole number, as the deskew rounds."""
    return (2 * a * b + c) // (2 * c)


def deskewed_size(width, height, run, rise):
    """The size of the deskewed copy of a width x height page: one row more
    per vertical slice, the height to a multiple of 8, then each row shifted
    sideways, whole bytes."""
    if run <= 0:
        run, rise = -run, -rise
    rise = abs(rise)
    slices = width * rise // run + 1
    target_height = (height + slices - 1 + 7) // 8 * 8
    shift = rounded(target_height, rise, run)
    return 8 * ((shift + width + 8) // 8), target_height


def make_pages(folder):
    """{name: (path, angle)}: the 200 dpi and 8 point pages at each skew, and
    a noisy page at no skew degraded as the build's noisy pages are."""
    with open(os.path.join(PAGES, "noisy-skew-3.truth.json")) as f:
        noisy = json.load(f)
    jobs = {"noisy-skew-0": (0.0, ["--noise", f"{noisy['noise']:g}", "--specks", str(noisy["specks"]),
                                   "--blur", f"{noisy['blur']:g}"], 60)}
    seed = 61
    for angle in ANGLES:
        jobs[f"text-200-skew-{mark(angle)}"] = (angle, ["--dpi", "200", "--skew", f"{angle:g}"], seed)
        jobs[f"text-8pt-skew-{mark(angle)}"] = (angle, ["--size", "8", "--skew", f"{angle:g}"], seed + 1)
        seed += 2
    made = {name: (os.path.join(folder, name + ".tif"), angle) for name, (angle, _, _) in jobs.items()}

    def make(names):
        # The pages of names by one run of mkpages.py --batch.
        lines = [shlex.join(["--seed", str(jobs[n][2]), "--text", TEXT, *jobs[n][1], made[n][0]]) for n in names]
        r = subprocess.run([PYTHON, MKPAGES, "--batch", "-"], input="\n".join(lines), capture_output=True, text=True,
                           cwd=SOURCE)
        return names, r.returncode, r.stderr

    names = list(jobs)
    with concurrent.futures.ThreadPoolExecutor(max_workers=3) as pool:
        for part, code, err in pool.map(make, [names[k::3] for k in range(3)]):
            check(code == 0, f"mkpages {', '.join(part)}: {err}")
    return made


def measure_pages(home, scratch, made):
    """Every page's slant through kwtool and ocrscore; {name: slant} of the clean 300 dpi pages."""
    rows = [("text-300", os.path.join(PAGES, "text-300.tif"), 0.0, 0.1, FLAT_SHARE)]
    for angle in ANGLES:
        rows.append((f"skew-{mark(angle)}", os.path.join(PAGES, f"skew-{mark(angle)}.tif"), angle, 0.1, FLAT_SHARE))
        rows.append((f"noisy-skew-{mark(angle)}", os.path.join(PAGES, f"noisy-skew-{mark(angle)}.tif"), angle,
                     NOISY_BASE, NOISY_SHARE))
    rows.append(("noisy-skew-0", made["noisy-skew-0"][0], 0.0, NOISY_BASE, NOISY_SHARE))
    rows.append(("text-200", os.path.join(PAGES, "text-200.tif"), 0.0, 0.15, FLAT_SHARE))
    rows.append(("text-8pt", os.path.join(PAGES, "text-8pt.tif"), 0.0, 0.15, FLAT_SHARE))
    for angle in ANGLES:
        for kind in ("200", "8pt"):
            name = f"text-{kind}-skew-{mark(angle)}"
            rows.append((name, made[name][0], angle, 0.15, FLAT_SHARE))
    slants = {}
    for name, page, angle, base, share in rows:
        dump = os.path.join(scratch, name + ".dump")
        code, line, err = home.run(MEASURE, page, dump)
        check(code == 0 and " work none" in line, f"{name}: measured only: {code} {line} {err}")
        tol = max(base, share * abs(angle))
        rc, said = score(page[:-len(".tif")] + ".truth.json", dump, tol)
        print(f"{name}: {said} (tolerance {tol:.3f})")
        check(rc == 0, f"{name}: the slant within {tol:.3f} degrees of {angle:g}: {said}")
        slant = field(line, r" slant (-?\d+),(-?\d+) ")
        if name == "text-300" or name.startswith("skew-"):
            slants[name] = (slant, angle, page)
    return slants


def deskew_pages(home, scratch, slants):
    """The clean pages deskewed by their measured slant, and measured again."""
    for name, (slant, angle, page) in slants.items():
        dump = os.path.join(scratch, name + ".deskew.dump")
        code, line, err = home.run(DESKEW, page, dump)
        check(code == 0, f"{name} deskew: exit {code} {err}")
        # The saved image is named by the page's stem up to its first '.'.
        saved = os.path.join(home.debug, name.split(".")[0] + ".tif")
        if slant is None or abs(math.degrees(math.atan2(slant[1], slant[0]))) <= 0.1:
            # Level enough: the page keeps its image and no image is saved.
            check(" work none" in line and not os.path.exists(saved), f"{name}: not deskewed: {line}")
            continue
        size = field(line, r"working 1bit (\d+)x(\d+)")
        slope = field(line, r" slope (-?\d+),(-?\d+)")
        again = field(line, r" slant (-?\d+),(-?\d+) ")
        want = deskewed_size(2550, 3300, *slant)
        check(" work 512" in line and size == want, f"{name}: deskewed to {size}, want {want}: {line}")
        check(slope == slant, f"{name}: the transform keeps the slope {slant}: {slope}")
        tol = max(LEVEL_BASE, LEVEL_SHARE * abs(angle))
        # The truth of a level page: the same page with no skew.
        truth = os.path.join(scratch, name + ".level.truth.json")
        with open(page[:-len(".tif")] + ".truth.json") as f:
            level = json.load(f)
        level["pages"][0]["skew"] = 0.0
        with open(truth, "w") as f:
            json.dump(level, f)
        rc, said = score(truth, dump, tol)
        print(f"{name} deskewed: {said} (tolerance {tol:.3f})")
        check(again is not None and rc == 0, f"{name}: measured level after the deskew: {said}")
        redump = os.path.join(scratch, name + ".remeasure.dump")
        code, reline, err = home.run(MEASURE, saved, redump)
        rc, said = score(truth, redump, tol)
        print(f"{name} deskewed and saved: {said} (tolerance {tol:.3f})")
        check(code == 0 and rc == 0, f"{name}: the saved deskewed page measures level: {code} {said} {err}")
        check(field(reline, r"working 1bit (\d+)x(\d+)") == want, f"{name}: the saved page's size: {reline}")
        if os.path.exists(saved):
            os.remove(saved)


def main():
    try:
        import numpy  # noqa: F401  (mkpages needs them)
        import scipy  # noqa: F401
        import PIL  # noqa: F401
    except ImportError:
        print("skewpages_test: needs python3-pil, python3-numpy and python3-scipy")
        return 77
    with tempfile.TemporaryDirectory() as root:
        scratch = os.path.join(root, "scratch")
        os.makedirs(scratch)
        home = Home(os.path.join(root, "home"))
        made = make_pages(scratch)
        slants = measure_pages(home, scratch, made)
        deskew_pages(home, scratch, slants)
        # Nothing to measure: blank and black pages keep their image, level.
        for name in ("blank", "black"):
            code, line, err = home.run(DESKEW, os.path.join(PAGES, name + ".tif"), os.path.join(scratch, name))
            check(code == 0 and " work none" in line and " slant 1,0 " in line and "slope 1,0" in line,
                  f"{name}: unchanged: {code} {line} {err}")
    print(f"{passed} passed, {failed} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())

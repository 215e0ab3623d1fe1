#!/usr/bin/python3
"""PREPARE_PAGE through kwtool run on pages made by tools/mkpages.py and
skewpage.py: blank and black pages, 1-bit pages of 300, 600 and 1200 dpi,
a grey and a colour page, skewed pages under the deskew thresholds, the
processed image (judged by tiffinfo) and the raster tables in the debug
folder, and a user stop.

  preparepage_test.py KWTOOL SOURCE_FOLDER
"""
import os
import re
import shlex
import struct
import subprocess
import sys
import tempfile

from PIL import Image

KWTOOL = os.path.abspath(sys.argv[1])
SOURCE = os.path.abspath(sys.argv[2])
MKPAGES = os.path.join(SOURCE, "tools", "mkpages.py")
SKEWPAGE = os.path.join(SOURCE, "recognizer", "layout", "pageprep", "skewpage.py")
TEXT = os.path.join(SOURCE, "tests", "pages", "text", "gettysburg.txt")

passed = 0
failed = 0


def check(ok, what):
    global passed, failed
    if ok:
        passed += 1
    else:
        failed += 1
        print(f"FAILED: {what}")


class Home:
    """HOME, the XDG folders and TMPDIR of one run in a folder of their own."""

    def __init__(self, root, name):
        self.path = os.path.join(root, name)
        self.env = dict(os.environ)
        for var, sub in (("XDG_CONFIG_HOME", "config"), ("XDG_STATE_HOME", "state"), ("XDG_CACHE_HOME", "cache"),
                         ("XDG_DATA_HOME", "data"), ("XDG_RUNTIME_DIR", "run"), ("TMPDIR", "tmp")):
            os.makedirs(os.path.join(self.path, sub), mode=0o700, exist_ok=True)
            self.env[var] = os.path.join(self.path, sub)
        self.env["HOME"] = self.path
        self.debug = os.path.join(self.path, "state", "quorinth", "scrivserve", "debug")

    def run(self, *args):
        r = subprocess.run([KWTOOL, "run", *args], capture_output=True, text=True, env=self.env)
        return r.returncode, r.stdout, r.stderr


def page_line(out):
    lines = [l for l in out.splitlines() if l.strip().startswith("PAGE ")]
    return lines[0] if lines else ""


def field(line, pattern):
    m = re.search(pattern, line)
    return m.groups() if m else None


def strategy(folder, name, **parameters):
    path = os.path.join(folder, name + ".kwx")
    with open(path, "w") as f:
        f.write("procedure page {\n  run PREPARE_PAGE this PAGE\n}\n")
        if parameters:
            f.write("PREPARE_PAGE parameters {\n")
            for k, v in parameters.items():
                f.write(f"  {k} = {v}\n")
            f.write("}\n")
    return path


def mkpages(folder, pages):
    """The text's pages, each {name: its options} of pages, in folder by one
    run of mkpages.py --batch: {name: its TIFF}."""
    paths = {name: os.path.join(folder, name + ".tif") for name in pages}
    lines = [shlex.join(["--text", TEXT, *args, paths[name]]) for name, args in pages.items()]
    subprocess.run([sys.executable, MKPAGES, "--batch", "-"], input="\n".join(lines), text=True, check=True,
                   cwd=SOURCE)
    return paths


def tiffinfo(path):
    r = subprocess.run(["tiffinfo", path], capture_output=True, text=True)
    return r.returncode, r.stdout + r.stderr


def main():
    with tempfile.TemporaryDirectory() as root:
        pages = os.path.join(root, "pages")
        os.makedirs(pages)
        made = mkpages(pages, {"text-300": [], "grey-8": ["--depth", "8"], "colour-24": ["--depth", "24"],
                               "hires-600": ["--dpi", "600"], "hires-1200": ["--dpi", "1200"],
                               "grey-600": ["--dpi", "600", "--depth", "8"]})
        text, grey, colour = made["text-300"], made["grey-8"], made["colour-24"]
        hires600, hires1200, grey600 = made["hires-600"], made["hires-1200"], made["grey-600"]
        blank = os.path.join(pages, "blank.tif")
        black = os.path.join(pages, "black.tif")
        Image.new("1", (2550, 3300), 1).save(blank, compression="group4", dpi=(300, 300))
        Image.new("1", (2550, 3300), 0).save(black, compression="group4", dpi=(300, 300))
        # The skewed pages: one page set once, turned by each angle.
        skewed = {angle: os.path.join(pages, f"skew{angle}.tif") for angle in ("0.5", "0.3", "-0.5", "3")}
        subprocess.run([sys.executable, SKEWPAGE, *(a for angle in skewed for a in ("--angle", angle)),
                        *skewed.values()], check=True, cwd=SOURCE)

        plain = strategy(root, "plain")
        saving = strategy(root, "saving", SAVE_PROC_IMAGE=1, SAVE_DISTR_FUNC=1)
        by_job = strategy(root, "byjob", DESKEW_THRESHOLD=999)
        never = strategy(root, "never", DESKEW_THRESHOLD=0)
        above = strategy(root, "above", DESKEW_THRESHOLD=450)
        home = Home(root, "home")

        # Blank and black pages: nothing to measure, the page as it was.
        for page in (blank, black):
            code, out, err = home.run("--strategy", by_job, "--job-type", "2", "--dump", "bb", page)
            line = page_line(out)
            check(code == 0, f"{page}: exit {code} {err}")
            check(" work none" in line and " slant 1,0 " in line, f"{page} unchanged: {line}")

        # 1-bit pages: 300 dpi needs nothing; 1200 dpi is reduced by 4 to 300 dpi.
        code, out, err = home.run("--strategy", plain, "--dump", "bb", text)
        check(code == 0 and " work none" in page_line(out), f"text-300 keeps its image: {page_line(out)} {err}")
        for job in ("0", "3", "4"):
            code, out, err = home.run("--strategy", plain, "--job-type", job, "--dump", "bb", hires1200)
            line = page_line(out)
            size = field(line, r"working 1bit (\d+)x(\d+)")
            check(code == 0 and " work 512 300x300 dpi" in line, f"hires-1200 job type {job} reduced: {line} {err}")
            check(size is not None and 2540 <= int(size[0]) <= 2550 and int(size[1]) == 3300,
                  f"hires-1200 by 4: {size}")
            check(" factor 8 " in line, f"hires-1200 job type {job} at factor 8: {line}")

        # 600 dpi: built at the coarse factor 16, rebuilt at 8 with the
        # statistics rescaled by 2 unless the job type is 3 or 4.
        stats = {}
        for job in ("0", "3", "4"):
            code, out, err = home.run("--strategy", plain, "--job-type", job, "--dump", "bb", hires600)
            line = page_line(out)
            got = field(line, r"factor (\d+) s0-s8((?: -?\d+){9})")
            check(code == 0 and got is not None, f"hires-600 job type {job}: {line} {err}")
            if got:
                stats[job] = (int(got[0]), [int(v) for v in got[1].split()])
        if len(stats) == 3:
            check(stats["3"][0] == 16 and stats["4"][0] == 16, f"job types 3 and 4 keep factor 16: {stats}")
            check(stats["0"][0] == 8, f"job type 0 rebuilds at factor 8: {stats}")
            check(stats["0"][1][:8] == [2 * v for v in stats["3"][1][:8]], f"heights times 2: {stats}")
            check(stats["0"][1][8] == stats["3"][1][8], f"the density kept: {stats}")

        # The same for a grey 600 dpi page, binarized at 600 dpi.
        for job, factor in (("0", "8"), ("3", "16"), ("4", "16")):
            code, out, err = home.run("--strategy", plain, "--job-type", job, "--dump", "bb", grey600)
            line = page_line(out)
            check(code == 0 and f" factor {factor} " in line and "grey=1" in line,
                  f"grey-600 job type {job} at factor {factor}: {line} {err}")

        # A grey page is binarized and marked grey; a colour page under
        # PROCESS_COLOR 0 gets a 1-bit working image from the cluster
        # binarizer, whole raster cells of the page (318 x 412 cells of 8).
        code, out, err = home.run("--strategy", plain, "--dump", "bb", grey)
        line = page_line(out)
        check(code == 0 and "grey=1" in line and "working 1bit 2550x3300" in line and " work 512" in line,
              f"grey-8: {line} {err}")
        colour_home = Home(root, "colour")
        code, out, err = colour_home.run("--strategy", "pd_only", "--dump", "bb", colour)
        line = page_line(out)
        check(code == 0 and "grey=0" in line and "working 1bit 2544x3296" in line and " work 512" in line,
              f"colour-24: {line} {err}")

        # The debug files: the processed grey page as a 1-bit TIFF at its
        # resolution, the raster tables beside it; none for a page that needed nothing.
        save_home = Home(root, "save")
        code, out, err = save_home.run("--strategy", saving, "--dump", "bb", grey)
        slant = field(page_line(out), r"slant (-?\d+),(-?\d+)")
        tif = os.path.join(save_home.debug, "grey-8.tif")
        rc, info = tiffinfo(tif)
        check(code == 0 and rc == 0, f"processed image readable: {code} {rc} {info} {err}")
        check("Bits/Sample: 1" in info and "Resolution: 300, 300 pixels/inch" in info and
              "Image Width: 2550 Image Length: 3300" in info, f"tiffinfo of the processed image: {info}")
        blw = os.path.join(save_home.debug, "grey-8.blw")
        data = open(blw, "rb").read() if os.path.exists(blw) else b""
        check(len(data) > 4 and slant is not None and struct.unpack("<hh", data[:4]) == tuple(map(int, slant)),
              f"the tables start with the slant {slant}: {data[:4]!r}")
        check(not os.path.exists(os.path.join(save_home.debug, "grey-8.clr")), "a grey page has no colour raster")
        code, out, err = save_home.run("--strategy", saving, text)
        check(code == 0 and not os.path.exists(os.path.join(save_home.debug, "text-300.tif")),
              "no processed image for a 1-bit page that needed nothing")
        check(os.path.exists(os.path.join(save_home.debug, "text-300.blw")), "its tables are written")
        # DebugFolder names another folder.
        elsewhere = os.path.join(root, "elsewhere", "debug")
        os.makedirs(os.path.join(save_home.path, "config", "quorinth"), exist_ok=True)
        with open(os.path.join(save_home.path, "config", "quorinth", "scrivserve.conf"), "w") as f:
            f.write(f"[ScrivServe]\nDebugFolder={elsewhere}\n")
        code, out, err = save_home.run("--strategy", saving, colour)
        check(code == 0 and os.path.exists(os.path.join(elsewhere, "colour-24.tif")) and
              os.stat(elsewhere).st_mode & 0o777 == 0o700, f"DebugFolder: {os.listdir(os.path.dirname(elsewhere))}")
        check(os.path.exists(os.path.join(elsewhere, "colour-24.clr")), "the colour raster's tables")

        # Deskew: threshold 999 with job type 2 (limit 0.4 degrees) turns 0.5
        # and -0.5 but not 0.3; thresholds 0 and 450 never deskew.
        for angle, deskewed in (("0.5", True), ("-0.5", True), ("0.3", False)):
            code, out, err = home.run("--strategy", by_job, "--job-type", "2", "--dump", "bb", skewed[angle])
            line = page_line(out)
            size = field(line, r"working 1bit (\d+)x(\d+)")
            slope = field(line, r" slope (-?\d+),(-?\d+)")
            check(code == 0 and (" work 512" in line) == deskewed, f"skew {angle}: deskewed {deskewed}: {line} {err}")
            if deskewed and size and slope:
                check(int(size[0]) > 2550 and int(size[1]) > 3300, f"skew {angle}: the deskewed copy is larger {size}")
                check((int(slope[1]) > 0) == (float(angle) > 0) and "orient=1," in line,
                      f"skew {angle}: the transform holds the removed slope {slope}")
        for s in (never, above):
            code, out, err = home.run("--strategy", s, "--job-type", "2", "--dump", "bb", skewed["3"])
            check(code == 0 and " work none" in page_line(out), f"{s}: never deskewed: {page_line(out)} {err}")

        # A user stop at the first and second question gives 9026.
        for n in ("1", "2"):
            code, out, err = home.run("--strategy", by_job, "--job-type", "2", "--stop-after", n, skewed["3"])
            check(code == 1 and "status 9026" in err, f"stop after {n}: {code} {err}")
        code, out, err = home.run("--strategy", plain, "--stop-after", "1", grey)
        check(code == 1 and "status 9026" in err, f"a stop in the binarization of a grey page: {code} {err}")
        code, out, err = home.run("--strategy", by_job, "--job-type", "2", "--stop-after", "1000000", skewed["3"])
        check(code == 0, f"a stop past the page's last question: {code} {err}")
        code, out, err = home.run("--strategy", plain, "--job-type", "9", text)
        check(code == 2, f"--job-type 9 is a usage error: {code}")
        code, out, err = home.run("--strategy", plain, "--orient", "0,4", text)
        check(code == 2, f"--orient 4 is a usage error: {code}")
        code, out, err = home.run("--strategy", plain, "--orient", "0,3", text)
        check(code == 0, f"--orient 0,3: {code} {err}")

    print(f"{passed} passed, {failed} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())

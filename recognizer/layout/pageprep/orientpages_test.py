#!/usr/bin/env python3
"""PREPARE_PAGE's orientation test through kwtool run on generated pages.

Pages of mkpages.py turned a quarter, half and three quarters come out
upright when the job allows every orientation and the template recognizer
and word finder fakes read the sample regions (templates cut from a glyph
sheet of the page's font, mkpages.py --sheet); the processed image is judged
against the upright page pixel by pixel (numpy, and ImageMagick's compare
-metric AE where it is installed). An upright page is not turned. Without
the fakes, the interim recognizers read nothing, and options {0, 1} leave
every upright page unturned.

PAGE_TEXT_REGION with the rotate flag runs the same test on the whole page:
the turned-180 page is turned in place, its one region is a TEXT_REGION
though the strategy asks for an image region, the text lines found in it are
the upright page's (ocrscore.py lines), and the page transform kwtool dumps
maps them, and the region's corners, back onto the turned page and its truth.

    orientpages_test.py KWTOOL SOURCE_DIR
"""
import json
import os
import re
import shlex
import shutil
import subprocess
import sys
import tempfile

import numpy as np
from PIL import Image

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from preparepage_test import Home, strategy  # noqa: E402

KWTOOL = os.path.abspath(sys.argv[1])
SOURCE = os.path.abspath(sys.argv[2])
MKPAGES = os.path.join(SOURCE, "tools", "mkpages.py")
TEXT = os.path.join(SOURCE, "tests", "pages", "text", "gettysburg.txt")
SCORE = os.path.join(SOURCE, "tools", "ocrscore.py")
CELLS = 32
RECT = re.compile(r"\(t,b; l,r\)=\((-?\d+),(-?\d+); (-?\d+),(-?\d+)\)")
TRANSFORM = re.compile(r" transform rot=\d orient=(\d),(-?\d+) .* sin (-?\d+) cos (-?\d+) centre (-?\d+),(-?\d+) "
                       r"offset (-?\d+),(-?\d+) ")
TEXT_REGION_KWX = """procedure page {
  run PAGE_TEXT_REGION this PAGE
  do region component TEXT_REGION
}
procedure region {
  run BLOB_FINDER this TEXT_REGION
  run TEXT_LINE_FINDER this TEXT_REGION
}
PAGE_TEXT_REGION parameters {
  TEXT_REGION_ROTATE = 1
  TEXT_REGION_TYPE = 1
  TEXT_REGION_BORDER = 16
}
BLOB_FINDER parameters {
  BLOB_MIN_AREA = 1
}
"""

failures = []


def check(ok, what):
    print(("ok: " if ok else "FAILED: ") + what)
    if not ok:
        failures.append(what)


def ink_of(path):
    """A 1-bit TIFF as a boolean array, True for ink."""
    with Image.open(path) as im:
        return np.array(im.convert("L")) < 128


def normalise(ink):
    """The glyph scaled into 32 x 32 with its proportions, centred, as the fake does it."""
    h, w = ink.shape
    out = np.zeros((CELLS, CELLS), dtype=bool)
    m = max(w, h)
    tw, th = max(1, (w * CELLS + m // 2) // m), max(1, (h * CELLS + m // 2) // m)
    ox, oy = (CELLS - tw) // 2, (CELLS - th) // 2
    for ty in range(th):
        for tx in range(tw):
            out[oy + ty, ox + tx] = ink[(2 * ty + 1) * h // (2 * th), (2 * tx + 1) * w // (2 * tw)]
    return out


def write_templates(sheet, path):
    ink = ink_of(sheet)
    with open(os.path.splitext(sheet)[0] + ".truth.json") as f:
        glyphs = json.load(f)["sheet"]["glyphs"]
    with open(path, "w") as out:
        for g in glyphs:
            x0, y0, x1, y1 = g["box"]
            bits = np.packbits(normalise(ink[y0:y1, x0:x1]), axis=1)
            out.write(f"{g['code']} {bits.tobytes().hex()}\n")
    return len(glyphs)


def bounds(ink):
    rows, cols = np.nonzero(ink.any(axis=1))[0], np.nonzero(ink.any(axis=0))[0]
    return rows[0], cols[0]


def laid_on(processed, upright):
    """The processed page on the upright page's grid: the turns keep every
    pixel where it belongs, so the ink lies exactly where the upright page's
    lies and the page has the upright page's size."""
    (ut, ul), (pt, pl) = bounds(upright), bounds(processed)
    dy, dx = pt - ut, pl - ul
    if (dy, dx) != (0, 0) or processed.shape != upright.shape:
        return None, (dy, dx, processed.shape)
    return processed, (dy, dx)


def compare_ae(a, ink, folder):
    """ImageMagick's count of differing pixels between the page a and the ink, or None without it."""
    tool = shutil.which("compare-im6.q16") or shutil.which("compare")
    if not tool:
        return None
    b = os.path.join(folder, "laid-back.png")
    Image.fromarray(np.where(ink, 0, 255).astype(np.uint8)).convert("1").save(b)
    r = subprocess.run([tool, "-metric", "AE", a, b, "null:"], capture_output=True, text=True)
    m = re.match(r"\s*([0-9.e+]+)", r.stderr)
    return float(m.group(1)) if m else -1


def score_lines(truth, dump):
    r = subprocess.run([sys.executable, SCORE, "lines", truth, "-"], input=dump, capture_output=True, text=True)
    lines = (r.stdout or r.stderr).strip().splitlines()
    return r.returncode == 0, lines[-1] if lines else ""


def inverse(t, x, y):
    """A point of the working image back on the scanned image, as kwPosTransform does it."""
    sine, cosine, cx, cy, ox, oy = t
    px, py = x + ox - cx, y + oy - cy
    div = lambda v: int(v / 1000)  # truncation toward zero, as in C++
    return max(0, cx + div(cosine * px - sine * py)), max(0, cy + div(sine * px + cosine * py))


def mapped_back(dump, t):
    """The dump with every box replaced by the bounding box of its corners mapped back."""
    def one(m):
        top, bottom, left, right = (int(v) for v in m.groups())
        xs, ys = zip(*(inverse(t, x, y) for x in (left, right) for y in (top, bottom)))
        return f"(t,b; l,r)=({min(ys)},{max(ys)}; {min(xs)},{max(xs)})"
    return RECT.sub(one, dump)


def page_text_region(root, templates, made):
    """PAGE_TEXT_REGION's turn of the whole page, judged by the truth of both pages."""
    kwx = os.path.join(root, "textregion.kwx")
    with open(kwx, "w") as f:
        f.write(TEXT_REGION_KWX)
    fakes = ["--fake", f"CHAR_REC_RR=templates:{templates}", "--fake", "WORD_CHAR_FINDER=wordchars"]
    for turn in ("180", "0"):
        home = Home(root, f"textregion-{turn}")
        code, out, err = home.run("--strategy", kwx, "--orient", "0,1,2,3", *fakes, "--dump", "bb", made[turn])
        check(code == 0, f"PAGE_TEXT_REGION on turned {turn}: kwtool runs ({code}: {err.strip()})")
        objects = [line.split()[0] for line in out.splitlines()[1:] if line.strip()]
        regions = [o for o in objects if o.endswith("REGION")]
        check(regions == ["TEXT_REGION"], f"turned {turn}: one TEXT_REGION whatever the kind says ({regions})")
        page_line = next((line for line in out.splitlines() if line.strip().startswith("PAGE ")), "")
        check(" work none" in page_line, f"turned {turn}: the page image itself is the working image")
        upright_truth = os.path.splitext(made["0"])[0] + ".truth.json"
        ok, summary = score_lines(upright_truth, out)
        check(ok, f"turned {turn}: the region's lines are the upright page's ({summary})")
        m = TRANSFORM.search(page_line)
        if turn == "0":
            check(m is None, "an upright page keeps the identity transform")
            continue
        if not m:
            check(False, f"turned {turn}: the page transform learns the turn ({page_line.strip()[:200]})")
            continue
        check(m.group(1, 2) == ("1", "2"), f"turned {turn}: the transform's orientation is the half turn {m.group(1, 2)}")
        t = tuple(int(v) for v in m.groups()[2:])
        turned_truth = os.path.splitext(made[turn])[0] + ".truth.json"
        back = mapped_back(out, t)
        ok, summary = score_lines(turned_truth, back)
        check(ok, f"turned {turn}: the lines mapped back are the turned page's ({summary})")
        # The region's corners land on the turned page.
        with Image.open(made[turn]) as im:
            width, height = im.size
        region = next(line for line in back.splitlines() if line.strip().startswith("TEXT_REGION"))
        top, bottom, left, right = (int(v) for v in RECT.search(region).groups())
        check(0 <= left < right <= width and 0 <= top < bottom <= height,
              f"turned {turn}: the region maps back inside the turned page ({top},{bottom}; {left},{right})")


def main():
    with tempfile.TemporaryDirectory() as root:
        pages = os.path.join(root, "pages")
        os.makedirs(pages)
        font = ["--font", "DejaVu Sans", "--size", "12"]
        made = {turn: os.path.join(pages, f"turn-{turn}.tif") for turn in ("0", "90", "180", "270")}
        sheet = os.path.join(pages, "sheet.tif")
        plain = (("dejavu-12", font), ("nimbus-10", ["--font", "Nimbus Roman", "--size", "10"]),
                 ("courier-11", ["--font", "Nimbus Mono PS", "--size", "11"]))
        # Every page and the sheet by one run of mkpages.py.
        batch = [["--text", TEXT, *font, "--turn", turn, page] for turn, page in made.items()]
        batch.append(["--sheet", *font, sheet])
        batch += [["--text", TEXT, *args, os.path.join(pages, f"{name}.tif")] for name, args in plain]
        subprocess.run([sys.executable, MKPAGES, "--batch", "-"], input="".join(shlex.join(b) + "\n" for b in batch),
                       text=True, check=True)
        templates = os.path.join(root, "templates.txt")
        check(write_templates(sheet, templates) == 94, "templates of the sheet's 94 characters")
        kwx = strategy(root, "orient", DESKEW_THRESHOLD=0, SAVE_PROC_IMAGE=1)
        upright = ink_of(made["0"])
        fakes = ["--fake", f"CHAR_REC_RR=templates:{templates}", "--fake", "WORD_CHAR_FINDER=wordchars"]
        for turn, page in made.items():
            home = Home(root, f"fakes-{turn}")
            code, out, err = home.run("--strategy", kwx, "--orient", "0,1,2,3", *fakes, "--dump", "bb", page)
            check(code == 0, f"turned {turn}: kwtool runs ({code}: {err.strip()})")
            processed = os.path.join(home.debug, f"turn-{turn}.tif")
            if turn == "0":
                check(not os.path.exists(processed), "an upright page is not turned")
                continue
            if not os.path.exists(processed):
                check(False, f"turned {turn}: a turned page is written ({out.strip()[:300]})")
                continue
            result = ink_of(processed)
            laid, shift = laid_on(result, upright)
            if laid is None:
                check(False, f"turned {turn}: the page's ink lies {shift} off the upright page's")
                continue
            diff = int(np.count_nonzero(laid != upright))
            check(diff == 0, f"turned {turn}: upright again, {diff} pixels differ")
            ae = compare_ae(made["0"], laid, home.path)
            if ae is not None:
                check(ae == 0, f"turned {turn}: compare -metric AE gives {ae}")
        page_text_region(root, templates, made)
        # Without the fakes nothing is read: options {0, 1} leave upright pages as they are.
        for name, _ in plain:
            page = os.path.join(pages, f"{name}.tif")
            home = Home(root, f"plain-{name}")
            code, out, err = home.run("--strategy", kwx, "--orient", "0,1", "--dump", "bb", page)
            check(code == 0, f"{name} without fakes: PREPARE_PAGE succeeds ({code}: {err.strip()})")
            check(not os.path.exists(os.path.join(home.debug, f"{name}.tif")), f"{name} without fakes is not turned")
    if failures:
        print(f"{len(failures)} failed")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())

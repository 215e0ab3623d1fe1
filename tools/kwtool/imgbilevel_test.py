#!/usr/bin/python3
"""kwtool img binarize and reduce as programs, judged by libtiff's and
netpbm's own tools: an mkpages.py page made 8-bit (0 and 255) and 24-bit
(two colours) comes back as its 1-bit twin by threshold and adaptively;
1-bit pages above 800 dpi come back OR-reduced (an enlarged twin gives the
twin, cut to whole bytes), other pages as they were; bad usage exits 2,
unreadable or unwritable files exit 1 with the status on stderr; a page in
faint grey ink keeps about the black of its dark twin under the tile
analysis.

  imgbilevel_test.py KWTOOL SOURCE_FOLDER
"""
import os
import random
import re
import subprocess
import sys
import tempfile

KWTOOL = os.path.abspath(sys.argv[1])
SOURCE = os.path.abspath(sys.argv[2])
# mkpages.py needs Debian's python3-pil and python3-numpy.
PYTHON = "/usr/bin/python3"

passed = 0
failed = 0


def check(ok, what):
    global passed, failed
    if ok:
        passed += 1
    else:
        failed += 1
        print(f"FAILED: {what}")


def kwtool(*args):
    r = subprocess.run([KWTOOL] + list(args), capture_output=True, timeout=120)
    return r.returncode, r.stdout.decode("utf-8", "replace"), r.stderr.decode("utf-8", "replace")


def shell(command):
    subprocess.run(command, shell=True, check=True, stderr=subprocess.DEVNULL)


def pnm(tif):
    """The page as netpbm reads it (tifftopnm), or b"" when it cannot."""
    r = subprocess.run(["tifftopnm", "-quiet", tif], capture_output=True)
    return r.stdout if r.returncode == 0 else b""


def black_pixels(body):
    """The black pixels of a raw PBM, -1 for anything else."""
    m = re.match(rb"P4\s+(\d+)\s+(\d+)\s", body)
    if not m:
        return -1
    width, height = int(m.group(1)), int(m.group(2))
    stride = (width + 7) // 8
    data = body[m.end():]
    if len(data) != stride * height:
        return -1
    mask = (0xFF << (8 - width % 8)) & 0xFF if width % 8 else 0xFF
    total = 0
    for y in range(height):
        row = data[y * stride:(y + 1) * stride]
        total += sum(bin(b).count("1") for b in row[:-1]) + bin(row[-1] & mask).count("1")
    return total


def write_pbm(path, pixels):
    """Rows of 0 (white) and 1 (black) as a raw PBM."""
    width = len(pixels[0])
    body = bytearray(f"P4\n{width} {len(pixels)}\n".encode())
    for row in pixels:
        for x in range(0, width, 8):
            byte = 0
            for i, bit in enumerate(row[x:x + 8]):
                byte |= bit << (7 - i)
            body.append(byte)
    with open(path, "wb") as f:
        f.write(body)


def tiff_fields(tif):
    """Width, length, bits a sample and x resolution as tiffinfo reports them."""
    out = subprocess.run(["tiffinfo", tif], capture_output=True, text=True).stdout
    size = re.search(r"Image Width: (\d+) Image Length: (\d+)", out)
    bits = re.search(r"Bits/Sample: (\d+)", out)
    res = re.search(r"Resolution: ([\d.]+)", out)
    if not (size and bits and res):
        return None
    return int(size.group(1)), int(size.group(2)), int(bits.group(1)), round(float(res.group(1)))


def make_pages(work):
    page = os.path.join(work, "text300")
    subprocess.run([PYTHON, os.path.join(SOURCE, "tools", "mkpages.py"), "--text",
                    os.path.join(SOURCE, "tests", "pages", "text", "gettysburg.txt"), "--dpi", "300", "--seed", "3",
                    page + ".tif"], check=True, stdout=subprocess.DEVNULL)
    shell(f"tifftopnm -quiet {page}.tif > {page}.pbm")
    # The twin as 8-bit grey of 0 and 255, and as 24-bit blue ink on cream.
    shell(f"pbmtopgm 1 1 < {page}.pbm | pamdepth 255 > {page}-8.pgm")
    shell(f"pnmtotiff -xresolution 300 -yresolution 300 < {page}-8.pgm > {page}-8.tif")
    shell(f"pgmtoppm rgb:20/30/a0-rgb:f0/e8/d0 < {page}-8.pgm | pnmtotiff -truecolor -xresolution 300 "
          f"-yresolution 300 > {page}-24.tif")
    return page


def check_binarize(work, page):
    twin = open(page + ".pbm", "rb").read()
    check(tiff_fields(page + "-8.tif")[2] == 8 and tiff_fields(page + "-24.tif")[2] == 8, "the deep pages' depths")
    rows = [("8", ["--threshold", "128"]), ("8", ["--adaptive"]), ("8", []), ("8", ["--tiles"]),
            ("24", ["--threshold", "128"]), ("24", ["--adaptive"])]
    for depth, options in rows:
        out = os.path.join(work, f"b{depth}{''.join(options)}.tif")
        code, stdout, err = kwtool("img", "binarize", f"{page}-{depth}.tif", out, *options)
        what = f"binarize {depth}-bit {options}"
        check(code == 0 and err == "" and stdout == "", f"{what}: {code} {err!r}")
        check(tiff_fields(out) == (2550, 3300, 1, 300), f"{what}: {tiff_fields(out)}")
        check(pnm(out) == twin, f"{what}: not the twin")
    # The ink's grey is 0, the paper's 255: threshold 1 still gives the twin, 255 makes all of it black.
    for threshold, black in [("1", black_pixels(twin)), ("255", 2550 * 3300)]:
        out = os.path.join(work, f"t{threshold}.tif")
        code, _, err = kwtool("img", "binarize", f"{page}-8.tif", out, "--threshold", threshold)
        check(code == 0 and black_pixels(pnm(out)) == black, f"threshold {threshold}: {code} {err!r}")
    # The tile analysis is for grey and palette pages only.
    code, _, err = kwtool("img", "binarize", f"{page}-24.tif", os.path.join(work, "x.tif"), "--tiles")
    check(code == 1 and "--tiles needs" in err, f"tiles on 24 bits: {code} {err!r}")
    check(not os.path.exists(os.path.join(work, "x.tif")), "nothing written for a refused page")


def check_faint(work):
    """A page in pencil-grey ink (the paper 255, the darkest ink near 180) keeps its letters whole under the
    tile analysis: about the black of its dark twin, not the broken strokes of a threshold that trails the
    paper by a black page's margin."""
    page = os.path.join(work, "grey300")
    subprocess.run([PYTHON, os.path.join(SOURCE, "tools", "mkpages.py"), "--text",
                    os.path.join(SOURCE, "tests", "pages", "text", "gettysburg.txt"), "--dpi", "300", "--depth", "8",
                    "--blur", "0.6", "--noise", "3", "--seed", "3", page + ".tif"], check=True,
                   stdout=subprocess.DEVNULL)
    shell(f"tifftopnm -quiet {page}.tif | pnminvert | pamfunc -multiplier 0.3 | pnminvert "
          f"| pnmtotiff -xresolution 300 -yresolution 300 > {page}-faint.tif")
    counts = []
    for name in ["", "-faint"]:
        out = os.path.join(work, f"grey{name}-b.tif")
        code, _, err = kwtool("img", "binarize", f"{page}{name}.tif", out, "--tiles")
        check(code == 0 and err == "", f"tiles on grey{name}: {code} {err!r}")
        counts.append(black_pixels(pnm(out)))
    dark, faint = counts
    check(dark > 100000 and dark * 9 <= faint * 10 <= dark * 11, f"faint ink: {faint} black pixels, dark {dark}")


def check_reduce(work, page):
    twin = open(page + ".pbm", "rb").read()
    cut = subprocess.run(f"pamcut -width 2544 {page}.pbm", shell=True, capture_output=True).stdout
    # The twin enlarged by k at k x 300 dpi (850 dpi for k 2: 425 dpi) reduces to the twin cut to whole bytes.
    for k, dpi, expected in [(4, 1200, (2544, 3300, 1, 300)), (3, 900, (2544, 3300, 1, 300)),
                             (2, 850, (2544, 3300, 1, 425))]:
        big = os.path.join(work, f"big{k}.tif")
        shell(f"pnmenlarge {k} {page}.pbm | pnmtotiff -g4 -xresolution {dpi} -yresolution {dpi} > {big}")
        out = os.path.join(work, f"r{k}.tif")
        code, _, err = kwtool("img", "reduce", big, out)
        check(code == 0 and err == "", f"reduce x{k}: {code} {err!r}")
        check(tiff_fields(out) == expected, f"reduce x{k}: {tiff_fields(out)}")
        check(pnm(out) == cut, f"reduce x{k}: not the OR of the blocks")
    # Sparse random pixels at 900 dpi: each reduced pixel is the OR of its 3 x 3 block, as counted here;
    # 1,000 columns give 41 whole bytes (328 pixels), the rest is dropped.
    rng = random.Random(5)
    width, height = 1000, 601
    pixels = [[1 if rng.random() < 0.03 else 0 for _ in range(width)] for _ in range(height)]
    write_pbm(os.path.join(work, "sparse.pbm"), pixels)
    shell(f"pnmtotiff -g4 -xresolution 900 -yresolution 900 < {work}/sparse.pbm > {work}/sparse.tif")
    reduced = [[int(any(pixels[3 * y + i][3 * x + j] for i in range(3) for j in range(3))) for x in range(328)]
               for y in range(200)]
    code, _, err = kwtool("img", "reduce", f"{work}/sparse.tif", f"{work}/sparse-r.tif")
    check(code == 0 and tiff_fields(f"{work}/sparse-r.tif") == (328, 200, 1, 300), f"sparse: {code} {err!r}")
    write_pbm(os.path.join(work, "sparse-or.pbm"), reduced)
    check(pnm(f"{work}/sparse-r.tif") == open(f"{work}/sparse-or.pbm", "rb").read(), "sparse: not the OR of the blocks")
    # Pages at 800 dpi and below, and deep pages, are written as they are.
    shell(f"pnmtotiff -g4 -xresolution 600 -yresolution 600 < {page}.pbm > {work}/p600.tif")
    shell(f"pnmenlarge 4 {page}-8.pgm | pnmtotiff -xresolution 1200 -yresolution 1200 > {work}/g1200.tif")
    for name, expected in [("p600", (2550, 3300, 1, 600)), ("g1200", (10200, 13200, 8, 1200))]:
        out = os.path.join(work, name + "-r.tif")
        code, _, err = kwtool("img", "reduce", os.path.join(work, name + ".tif"), out)
        check(code == 0 and "written as it is" in err, f"{name}: {code} {err!r}")
        check(tiff_fields(out) == expected, f"{name}: {tiff_fields(out)}")
    # (The grey page's levels go through the reader's grey ramp; the 1-bit page's pixels stay.)
    check(pnm(os.path.join(work, "p600-r.tif")) == twin, "p600: changed")


def check_failures(work, page):
    cases = [
        (["binarize"], 2, "needs IN and OUT"),
        (["binarize", "a.tif"], 2, "needs IN and OUT"),
        (["binarize", "a.tif", "b.tif", "c.tif"], 2, "too many files"),
        (["binarize", "a.tif", "b.tif", "--threshold"], 2, "needs a value"),
        (["binarize", "a.tif", "b.tif", "--threshold", "0"], 2, "1 to 255"),
        (["binarize", "a.tif", "b.tif", "--threshold", "256"], 2, "1 to 255"),
        (["binarize", "a.tif", "b.tif", "--threshold", "12x"], 2, "1 to 255"),
        (["binarize", "a.tif", "b.tif", "--tiles", "--adaptive"], 2, "give one of"),
        (["binarize", "a.tif", "b.tif", "--fine"], 2, "unknown option"),
        (["reduce", "a.tif", "b.tif", "--tiles"], 2, "unknown option"),
        (["reduce", "a.tif"], 2, "needs IN and OUT"),
        (["frob"], 2, "unknown img subcommand"),
        (["reduce", "a" * 4096 + ".tif", "b.tif"], 2, "path longer than 4095 bytes"),
        ([], 2, "no subcommand"),
        (["binarize", os.path.join(work, "missing.tif"), os.path.join(work, "m.tif")], 1, "status 9040"),
        (["reduce", os.path.join(work, "missing.tif"), os.path.join(work, "m.tif")], 1, "status 9040"),
        (["binarize", page + "-8.tif", os.path.join(work, "no", "such", "folder.tif")], 1,
         "status 9094: " + os.path.join(work, "no", "such", "folder.tif")),
    ]
    for args, code_wanted, text in cases:
        code, out, err = kwtool("img", *args)
        check(code == code_wanted and text in err and out == "", f"img {args}: {code} {err!r}")
    check(not os.path.exists(os.path.join(work, "m.tif")), "nothing written for a missing page")


def main():
    with tempfile.TemporaryDirectory() as folder:
        for sub in ["home", "tmp", "work"]:
            os.makedirs(os.path.join(folder, sub))
        os.environ.update(HOME=os.path.join(folder, "home"), TMPDIR=os.path.join(folder, "tmp"), TZ="UTC0")
        work = os.path.join(folder, "work")
        page = make_pages(work)
        check_binarize(work, page)
        check_faint(work)
        check_reduce(work, page)
        check_failures(work, page)
    print(f"{passed} passed, {failed} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())

"""What the PDF tests of kwtool share: the pages of tools/mkpages.py, and
qpdf and poppler as the judges of a PDF file (its check, header, pages,
image list and the images' pixels as pdfimages -tiff gives them back).
The importer checks first that PIL, numpy and the tools are there."""
import os
import shlex
import subprocess
import sys

import numpy as np
from PIL import Image

TOOLS = ["qpdf", "pdfimages", "pdfinfo", "pdftocairo", "pdftotext"]

passed = 0
failed = 0


def check(ok, what):
    global passed, failed
    if ok:
        passed += 1
    else:
        failed += 1
        print(f"FAILED: {what}")


def run(args, env=None, timeout=300):
    r = subprocess.run(args, capture_output=True, timeout=timeout, env=env)
    return r.returncode, r.stdout.decode("utf-8", "replace"), r.stderr.decode("utf-8", "replace")


def read(path):
    with open(path, "rb") as f:
        return f.read()


def make_pages(mkpages, text, folder, pages):
    """The pages of the text, seed 11, each {name: its further options} of
    pages, in folder by one run of mkpages.py --batch: {name: its TIFF}."""
    outs = {name: os.path.join(folder, name + ".tif") for name in pages}
    lines = [shlex.join(["--text", text, "--seed", "11", *extra, outs[name]]) for name, extra in pages.items()]
    r = subprocess.run([sys.executable, mkpages, "--batch", "-"], input="\n".join(lines).encode(), capture_output=True,
                       timeout=300)
    if r.returncode != 0:
        raise SystemExit(f"mkpages --batch: {r.stderr.decode('utf-8', 'replace')}")
    return outs


def frames(tif):
    """The TIFF's pages as arrays: 1-bit pages as booleans (True ink), others as they are."""
    image = Image.open(tif)
    pages = []
    for i in range(getattr(image, "n_frames", 1)):
        image.seek(i)
        if image.mode == "1":
            pages.append(np.array(image.convert("L")) < 128)
        else:
            pages.append(np.array(image.convert("RGB" if image.mode in ("RGB", "P") else "L")))
    return pages


def image_list(pdf):
    """pdfimages -list: a dict of the fields of each image."""
    code, out, _ = run(["pdfimages", "-list", pdf])
    names = ["page", "num", "type", "width", "height", "color", "comp", "bpc", "enc", "interp", "object", "id",
             "x-ppi", "y-ppi", "size", "ratio"]
    rows = []
    for line in out.splitlines()[2:]:
        fields = line.split()
        if len(fields) >= 14:
            rows.append(dict(zip(names, fields)))
    return rows


def extracted(pdf, folder):
    """The images of the PDF as pdfimages -tiff writes them, as frames() reads them."""
    stem = os.path.join(folder, "x")
    for name in os.listdir(folder):
        if name.startswith("x-"):
            os.unlink(os.path.join(folder, name))
    code, _, err = run(["pdfimages", "-tiff", pdf, stem])
    names = sorted(n for n in os.listdir(folder) if n.startswith("x-"))
    return [frames(os.path.join(folder, n))[0] for n in names]


def pdf_pages(pdf):
    """pdfinfo's page count and first page size."""
    _, out, _ = run(["pdfinfo", pdf])
    info = dict(line.split(":", 1) for line in out.splitlines() if ":" in line)
    return int(info.get("Pages", "0").strip()), info.get("Page size", "").strip()


def check_pdf(pdf, what):
    code, out, err = run(["qpdf", "--check", pdf])
    check(code == 0, f"{what}: qpdf --check: {out[-300:]} {err[-300:]}")
    check(read(pdf).startswith(b"%PDF-1.2"), f"{what}: header {read(pdf)[:8]!r}")


def painted_ink_differs(pdf, ink, folder, dpi=300):
    """The share of the page's ink pixels that poppler paints otherwise at dpi in grey, thresholded
    at 128. pdftocairo, not pdftoppm: pdftoppm smooths 1-bit images even at their own resolution (a
    tiff2pdf file of a mkpages.py page differs in 18 % of its ink there)."""
    stem = os.path.join(folder, "painted")
    code, _, _ = run(["pdftocairo", "-r", str(dpi), "-gray", "-png", "-singlefile", pdf, stem])
    if code != 0:
        return 1.0
    painted = np.array(Image.open(stem + ".png").convert("L")) < 128
    if painted.shape != ink.shape:
        return 1.0
    return float(np.count_nonzero(painted != ink)) / max(1, np.count_nonzero(ink))


def env_with(**extra):
    env = dict(os.environ)
    env.update(extra)
    return env



def isolate(folder):
    """The user's folders (XDG, HOME, TMPDIR) inside folder, so that a run reads and writes nothing else."""
    for sub in ["config", "state", "data", "cache", "tmp", "run"]:
        os.makedirs(os.path.join(folder, sub), exist_ok=True)
    os.chmod(os.path.join(folder, "run"), 0o700)
    os.environ.update(HOME=folder, XDG_CONFIG_HOME=os.path.join(folder, "config"),
                      XDG_STATE_HOME=os.path.join(folder, "state"), XDG_DATA_HOME=os.path.join(folder, "data"),
                      XDG_CACHE_HOME=os.path.join(folder, "cache"), XDG_RUNTIME_DIR=os.path.join(folder, "run"),
                      TMPDIR=os.path.join(folder, "tmp"))
    os.environ.pop("SOURCE_DATE_EPOCH", None)


def summary():
    print(f"{passed} passed, {failed} failed")
    return 1 if failed else 0

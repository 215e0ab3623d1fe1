#!/usr/bin/python3
"""Pages of tools/mkpages.py and of SANE's test scanner through kwtool run
into image-only PDF, judged by qpdf and poppler alone: the file is valid
PDF 1.2, a page of the image's size a page, one image a page (never a band
an image) whose pixels pdfimages gives back exactly and that poppler paints
where the page's ink is, no text; the image output resolution picks CCITT
or Flate at the page's resolution or the reduced 199 (1 bit) and 149 dpi
(DCT); SOURCE_DATE_EPOCH repeats the bytes. Then the export's names and
formats (PDF and text of one run, the truth's text with the oracle), an
export code past the list, and kwtool doc export of a run's document.

  runexport_test.py KWTOOL SOURCE_FOLDER     (exit 77 without PIL, numpy or poppler)
"""
import os
import shutil
import sys
import tempfile

try:
    import numpy as np
    from PIL import Image  # noqa: F401
except ImportError as e:
    print(f"{e.name} is missing")
    sys.exit(77)
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import pdfcheck  # noqa: E402
from pdfcheck import (check, check_pdf, env_with, extracted, frames, image_list, painted_ink_differs,  # noqa: E402
                      pdf_pages, read, run)

for tool in pdfcheck.TOOLS:
    if not shutil.which(tool):
        print(f"{tool} is missing")
        sys.exit(77)

KWTOOL = os.path.abspath(sys.argv[1])
SOURCE = os.path.abspath(sys.argv[2])
MKPAGES = os.path.join(SOURCE, "tools", "mkpages.py")
TEXT = os.path.join(SOURCE, "tests", "pages", "text", "two-paragraphs.txt")
EMPTY = os.path.join(SOURCE, "recognizer", "strategies", "test", "empty.kwx")
ORACLE = ["--strategy", os.path.join(SOURCE, "recognizer", "strategies", "test", "oracle.kwx"),
          "--fake", "REGION_FINDER=oracle-regions", "--fake", "TEXT_LINE_FINDER=oracle-lines",
          "--fake", "WORD_MAKER=oracle-words"]
SANE_PAGE = "sane:test:0?mode=Gray&depth=1&resolution=300&test-picture=Grid"


def kwtool(*args, env=None):
    return run([KWTOOL] + list(args), env=env)


# The pages of the checks: {name: mkpages options}.
PAGES = {"page": (), "three": ("--pages", "3"), "deep8": ("--depth", "8"), "deep24": ("--depth", "24"),
         "text200": ("--dpi", "200"), "scan": ("--pages", "2")}


def check_one_bit_page(folder, pages):
    tif = pages["page"]
    page = frames(tif)[0]
    out = os.path.join(folder, "out")
    code, _, err = kwtool("run", "--strategy", EMPTY, tif, "--output", os.path.join(out, "page"), "--format", "1",
                          "--res", "300", env=env_with(SOURCE_DATE_EPOCH="1772706030"))
    pdf = os.path.join(out, "page.pdf")
    check(code == 0 and os.path.exists(pdf), f"1-bit page: {code} {err!r}")
    if code != 0 or not os.path.exists(pdf):
        return
    check_pdf(pdf, "1-bit page")
    check(pdf_pages(pdf) == (1, "612 x 792 pts (letter)"), f"1-bit page: pdfinfo {pdf_pages(pdf)}")
    images = image_list(pdf)
    check([(i["width"], i["height"], i["bpc"], i["enc"], i["x-ppi"], i["y-ppi"]) for i in images] ==
          [("2550", "3300", "1", "ccitt", "300", "300")], f"1-bit page: images {images}")
    got = extracted(pdf, folder)
    check(len(got) == 1 and got[0].shape == page.shape and np.array_equal(got[0], page),
          "1-bit page: pdfimages -tiff gives the page's pixels")
    share = painted_ink_differs(pdf, page, folder)
    check(share < 0.01, f"1-bit page: poppler paints {share:.2%} of the ink otherwise")
    _, text, _ = run(["pdftotext", pdf, "-"])
    check(text.strip() == "", f"1-bit page: pdftotext gives {text[:80]!r}")
    first = read(pdf)
    os.unlink(pdf)
    code, _, err = kwtool("run", "--strategy", EMPTY, tif, "--output", os.path.join(out, "page"), "--format", "1",
                          "--res", "300", env=env_with(SOURCE_DATE_EPOCH="1772706030"))
    check(code == 0 and read(pdf) == first, f"1-bit page: a second run gives the same bytes {code} {err!r}")
    # The image output resolution's default, 75: the printer reduces the image to 199 dpi.
    code, _, err = kwtool("run", "--strategy", EMPTY, tif, "--output", os.path.join(out, "low"), "--format", "1")
    images = image_list(os.path.join(out, "low.pdf")) if code == 0 else []
    check([(i["enc"], i["x-ppi"], i["y-ppi"]) for i in images] == [("ccitt", "199", "199")],
          f"1-bit page without --res: {code} {err!r} {images}")


def check_pages_and_depths(folder, pages):
    out = os.path.join(folder, "out")
    # Three pages in order.
    tif = pages["three"]
    code, _, err = kwtool("run", "--strategy", EMPTY, tif, "--output", os.path.join(out, "three"), "--format", "1",
                          "--res", "300")
    pdf = os.path.join(out, "three.pdf")
    if code == 0 and os.path.exists(pdf):
        check_pdf(pdf, "3 pages")
        want = frames(tif)
        got = extracted(pdf, folder)
        check(pdf_pages(pdf)[0] == 3 and len(got) == 3 and all(np.array_equal(g, w) for g, w in zip(got, want)),
              "3 pages: three images, the pages' pixels in order")
        check(len({w.tobytes() for w in want}) == 3, "3 pages: the pages differ")
    else:
        check(False, f"3 pages: {code} {err!r}")
    # Grey and colour: Flate at 300, exact; DCT at 149 without --res.
    for depth, colour in [("8", "gray"), ("24", "rgb")]:
        tif = pages["deep" + depth]
        stem = os.path.join(out, "deep" + depth)
        code, _, err = kwtool("run", "--strategy", EMPTY, tif, "--output", stem, "--format", "1", "--res", "300")
        if code != 0 or not os.path.exists(stem + ".pdf"):
            check(False, f"{depth}-bit page: {code} {err!r}")
            continue
        check_pdf(stem + ".pdf", f"{depth}-bit page")
        images = image_list(stem + ".pdf")
        check([(i["color"], i["enc"], i["x-ppi"]) for i in images] == [(colour, "image", "300")],
              f"{depth}-bit page: {images}")
        got = extracted(stem + ".pdf", folder)
        want = frames(tif)[0]
        check(len(got) == 1 and got[0].shape == want.shape and np.array_equal(got[0], want),
              f"{depth}-bit page: pdfimages -tiff gives the page's pixels")
        code, _, err = kwtool("run", "--strategy", EMPTY, tif, "--output", stem + "-low", "--format", "1")
        images = image_list(stem + "-low.pdf") if code == 0 else []
        check([(i["color"], i["enc"], i["x-ppi"], i["y-ppi"]) for i in images] == [(colour, "jpeg", "149", "149")],
              f"{depth}-bit page without --res: {code} {err!r} {images}")
    # A 200 dpi page fills the letter page at its own resolution.
    tif = pages["text200"]
    code, _, err = kwtool("run", "--strategy", EMPTY, tif, "--output", os.path.join(out, "text200"), "--format", "1",
                          "--res", "300")
    pdf = os.path.join(out, "text200.pdf")
    images = image_list(pdf) if code == 0 else []
    check(code == 0 and pdf_pages(pdf) == (1, "612 x 792 pts (letter)") and
          [(i["width"], i["height"], i["x-ppi"], i["y-ppi"]) for i in images] == [("1700", "2200", "200", "200")],
          f"200 dpi page: {code} {err!r} {images}")
    if code == 0:
        # Painted at the page's own resolution, the ink lands where it is.
        share = painted_ink_differs(pdf, frames(tif)[0], folder, 200)
        check(share < 0.01, f"200 dpi page: poppler paints {share:.2%} of the ink otherwise at 200 dpi")


def check_scanner_page(folder):
    code, out, _ = run(["scanimage", "-L"], env=env_with(SANE_CONFIG_DIR=folder))
    code, _, err = kwtool("run", "--strategy", EMPTY, SANE_PAGE, "--output", os.path.join(folder, "out", "scan"),
                          "--format", "1", "--res", "300")
    if code != 0 and ("9075" in err or "9090" in err):
        print("the SANE test backend is missing: the scanner page is not checked")
        return
    pdf = os.path.join(folder, "out", "scan.pdf")
    images = image_list(pdf) if code == 0 else []
    check(code == 0 and [(i["width"], i["height"], i["enc"]) for i in images] == [("944", "1181", "ccitt")],
          f"scanner page: {code} {err!r} {images}")


def check_export(folder, pages):
    out = os.path.join(folder, "out")
    tif = pages["scan"]
    truth = read(os.path.join(folder, "scan.truth.txt"))
    stem = os.path.join(out, "Scan7")
    code, _, err = kwtool("run", *ORACLE, tif, "--output", stem, "--format", "1,3", "--res", "300")
    check(code == 0, f"formats 1 and 3: {code} {err!r}")
    if code == 0:
        check(os.path.exists(stem + ".pdf") and os.path.exists(stem + ".txt"), "formats 1 and 3: Scan7.pdf, Scan7.txt")
        check_pdf(stem + ".pdf", "formats 1 and 3")
        check(read(stem + ".txt") == truth, "formats 1 and 3: the text is the truth's")
        check(len(image_list(stem + ".pdf")) == 2, "formats 1 and 3: two pages, two images")
        _, text, _ = run(["pdftotext", stem + ".pdf", "-"])
        check(text.strip() == "", f"image only: no text in the PDF ({text[:60]!r})")
        # kwtool doc export of the run's document: the same files; the document stays as it was.
        qsd = stem + ".qsd"
        check(os.path.exists(qsd), "the run keeps its document")
        if os.path.exists(qsd):
            before = read(qsd)
            os.makedirs(os.path.join(folder, "again"))
            again = os.path.join(folder, "again", "Scan7")
            code, _, err = kwtool("doc", "export", qsd, again, "--format", "1,3", "--res", "300")
            check(code == 0 and read(again + ".txt") == truth and read(qsd) == before,
                  f"doc export: {code} {err!r}")
            if code == 0:
                check_pdf(again + ".pdf", "doc export")
                check([extracted(again + ".pdf", folder)[i].tobytes() for i in (0, 1)] ==
                      [f.tobytes() for f in frames(tif)], "doc export: the pages' pixels")
            code, _, err = kwtool("doc", "export", qsd, again, "--format", "4")
            check(code == 1 and "9019" in err, f"doc export of format 4: {code} {err!r}")
    # An export code past the list: 9019, nothing written.
    code, _, err = kwtool("run", "--strategy", EMPTY, tif, "--output", os.path.join(out, "past"), "--format", "4")
    check(code == 1 and "9019" in err and not os.path.exists(os.path.join(out, "past.pdf")),
          f"format 4: {code} {err!r}")
    # Bad usage.
    for args in [["--format", "1"], ["--output", stem, "--format", "x"], ["--output", stem, "--format", "1,"],
                 ["--output", stem, "--res", "0", "--format", "1"], ["--output", stem, "--format", "-1"]]:
        code, _, err = kwtool("run", "--strategy", EMPTY, tif, *args)
        check(code == 2, f"run {args}: {code} {err!r}")
    for args in [["doc", "export", tif], ["doc", "export", os.path.join(folder, "none.qsd"), stem, "--format", "1"]]:
        code, _, err = kwtool(*args)
        check(code != 0, f"{args}: {code} {err!r}")


def main():
    with tempfile.TemporaryDirectory() as folder:
        pdfcheck.isolate(folder)
        work = os.path.join(folder, "work")
        os.makedirs(os.path.join(work, "out"))
        pages = pdfcheck.make_pages(MKPAGES, TEXT, work, PAGES)
        check_one_bit_page(work, pages)
        check_pages_and_depths(work, pages)
        check_scanner_page(work)
        check_export(work, pages)
    return pdfcheck.summary()


if __name__ == "__main__":
    sys.exit(main())

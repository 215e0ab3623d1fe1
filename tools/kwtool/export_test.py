#!/usr/bin/python3
"""kwtool img print and kwtool doc export's arguments, judged by qpdf and
poppler: a page of tools/mkpages.py at 1, 8 and 24 bits and 200 dpi, and
SANE's test scanner page, printed as one PDF 1.2 page of one image (never
a band an image) whose pixels pdfimages gives back exactly (grey pages in
the levels their file holds), on letter paper; the first page of a 3-page file; a missing file, a bad command line.

  export_test.py KWTOOL SOURCE_FOLDER     (exit 77 without PIL, numpy or poppler)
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
from pdfcheck import check, check_pdf, extracted, frames, image_list, pdf_pages, run  # noqa: E402

for tool in pdfcheck.TOOLS:
    if not shutil.which(tool):
        print(f"{tool} is missing")
        sys.exit(77)

KWTOOL = os.path.abspath(sys.argv[1])
SOURCE = os.path.abspath(sys.argv[2])
MKPAGES = os.path.join(SOURCE, "tools", "mkpages.py")
TEXT = os.path.join(SOURCE, "tests", "pages", "text", "two-paragraphs.txt")
SANE_PAGE = "sane:test:0?mode=Gray&depth=1&resolution=300&test-picture=Grid"


def kwtool(*args):
    return run([KWTOOL] + list(args))


# {mkpages options, the image's width, height, colour, coding, resolution}
PRINT_CASES = [
    ((), ("2550", "3300", "gray", "1", "ccitt", "300")),
    (("--depth", "8"), ("2550", "3300", "gray", "8", "image", "300")),
    (("--depth", "24"), ("2550", "3300", "rgb", "8", "image", "300")),
    (("--dpi", "200"), ("1700", "2200", "gray", "1", "ccitt", "200")),
]
# The pages of the checks: {name: mkpages options}.
PAGES = {**{f"print{n}": extra for n, (extra, _) in enumerate(PRINT_CASES)}, "three": ("--pages", "3"), "doc": ()}


def check_print(folder, pages):
    for n, (extra, want) in enumerate(PRINT_CASES):
        tif = pages[f"print{n}"]
        pdf = os.path.join(folder, f"printed{n}.pdf")
        code, _, err = kwtool("img", "print", tif, pdf)
        check(code == 0, f"img print {extra}: {code} {err!r}")
        if code != 0:
            continue
        check_pdf(pdf, f"img print {extra}")
        check(pdf_pages(pdf) == (1, "612 x 792 pts (letter)"), f"img print {extra}: pdfinfo {pdf_pages(pdf)}")
        images = image_list(pdf)
        check([(i["width"], i["height"], i["color"], i["bpc"], i["enc"], i["x-ppi"]) for i in images] == [want],
              f"img print {extra}: {images}")
        got = extracted(pdf, folder)
        page = frames(tif)[0]
        check(len(got) == 1 and got[0].shape == page.shape and np.array_equal(got[0], page),
              f"img print {extra}: pdfimages -tiff gives the page's pixels")
    # A 3-page file: its first page.
    tif = pages["three"]
    pdf = os.path.join(folder, "three.pdf")
    code, _, err = kwtool("img", "print", tif, pdf)
    got = extracted(pdf, folder) if code == 0 else []
    want = frames(tif)
    check(code == 0 and pdf_pages(pdf)[0] == 1 and len(got) == 1 and np.array_equal(got[0], want[0]) and
          not np.array_equal(want[0], want[1]), f"img print of 3 pages: the first {code} {err!r}")
    # A file that stays as it was when the print fails.
    code, _, err = kwtool("img", "print", os.path.join(folder, "none.tif"), pdf)
    check(code == 1 and "none.tif" in err and len(extracted(pdf, folder)) == 1,
          f"img print of a missing file: {code} {err!r}")
    for args in [["img", "print", tif], ["img", "print", tif, pdf, pdf], ["img", "paint", tif, pdf],
                 ["img", "print", "a" * 4096 + ".tif", pdf], ["img", "print", tif, "/" + "b" * 256 + ".pdf"]]:
        code, _, err = kwtool(*args)
        check(code == 2, f"{args[:2]} {len(args)} arguments: {code} {err!r}")


def check_scanner_page(folder):
    pdf = os.path.join(folder, "scan.pdf")
    code, _, err = kwtool("img", "print", SANE_PAGE, pdf)
    if code != 0 and ("9075" in err or "9090" in err):
        print("the SANE test backend is missing: the scanner page is not checked")
        return
    images = image_list(pdf) if code == 0 else []
    check(code == 0 and [(i["width"], i["height"], i["enc"], i["x-ppi"]) for i in images] ==
          [("944", "1181", "ccitt", "300")], f"scanner page: {code} {err!r} {images}")


def check_doc_export_arguments(folder, pages):
    tif = pages["doc"]
    stem = os.path.join(folder, "out", "doc")
    missing = os.path.join(folder, "none.qsd")
    for args in [[tif], [tif, stem], [tif, stem, "--format", "x"], [tif, stem, "--format", "1,"],
                 [tif, stem, "--format", "-1"], [tif, stem, "--format", "1", "--res", "0"],
                 [tif, stem, "--res", "300"], [tif, stem, "--format", "1", "--colour"],
                 [tif, folder + "/", "--format", "1"]]:
        code, _, err = kwtool("doc", "export", *args)
        check(code == 2, f"doc export {args[1:]}: {code} {err!r}")
    code, _, err = kwtool("doc", "export", missing, stem, "--format", "1")
    check(code == 1 and "out" in err, f"doc export into a missing folder: {code} {err!r}")
    os.makedirs(os.path.dirname(stem))
    code, _, err = kwtool("doc", "export", missing, stem, "--format", "1")
    check(code == 1 and "none.qsd" in err and os.listdir(os.path.dirname(stem)) == [],
          f"doc export of a missing document: {code} {err!r}")


def main():
    with tempfile.TemporaryDirectory() as folder:
        pdfcheck.isolate(folder)
        work = os.path.join(folder, "work")
        os.makedirs(work)
        pages = pdfcheck.make_pages(MKPAGES, TEXT, work, PAGES)
        check_print(work, pages)
        check_scanner_page(work)
        check_doc_export_arguments(work, pages)
    return pdfcheck.summary()


if __name__ == "__main__":
    sys.exit(main())

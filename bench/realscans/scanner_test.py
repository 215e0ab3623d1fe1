#!/usr/bin/python3
"""The real-scans set's own pieces that a wrong sign or a swapped bit would
spoil without notice: the fax file's resolution and polarity, the skew's
direction, the text form's decoding and leaders, and the benchmark's
medians counting a failed page. Exit 77 without numpy, scipy or PIL."""
import os
import sys

sys.dont_write_bytecode = True          # nothing written beside the sources
import tempfile

try:
    import numpy as np
    from PIL import Image
except ImportError as e:
    print(f"skipped: {e.name} is missing")
    sys.exit(77)

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import run  # noqa: E402
import scanner  # noqa: E402
import textform  # noqa: E402

failures = []


def check(ok, what):
    if not ok:
        failures.append(what)
        print("FAIL:", what)


def test_fax_file():
    page = np.full((600, 400), 255.0)
    page[100:200, 50:150] = 0.0                      # a black square at 200 dpi
    ink = scanner.fax(page, 200, 98, np.random.Generator(np.random.PCG64(1)))
    check(ink.shape == (294, 408), f"a 2 x 3 inch page at 204 x 98 is {ink.shape[::-1]}")
    with tempfile.TemporaryDirectory() as work:
        path = os.path.join(work, "fax.tif")
        scanner.write_bilevel_tiff(ink, 204, 98, path, "group3")
        image = Image.open(path)
        check(tuple(round(v) for v in image.info.get("dpi", (0, 0))) == (204, 98),
              f"fax resolution {image.info.get('dpi')}")
        check(image.info.get("compression") == "group3", f"fax compression {image.info.get('compression')}")
        grey = np.asarray(image.convert("L"))
        check(grey[70, 100] < 128 and grey[10, 10] > 128, "the fax's square is not black on white")


def test_skew_direction():
    page = np.full((400, 400), 255.0)
    page[198:202, 50:350] = 0.0                      # a horizontal rule
    turned = scanner.skew(page, 3.0)
    rows = [np.argmin(turned[:, x]) for x in (80, 320)]
    check(rows[1] > rows[0] + 8, f"skew 3 should descend to the right: rows {rows}")


def test_text_form():
    truth = "Caf\u00e9 \u201cfine\u201d \ufb01le\nPreface . . . . . . . vii\n".encode("utf-8")
    out = 'Caf\xe9 "fine" file Preface ........ vii'.encode("cp1252")
    check(textform.cer(truth, out) == 0.0, f"equal texts score {textform.cer(truth, out)}")
    check(textform.cer(b"abcd", b"abxd") == 25.0, "one substitution in four is not 25 %")


def test_medians():
    good = run.Outcome(text=b"x", seconds=1.0)
    good.cer = 2.0
    failed = run.Outcome(failure="crash SIGSEGV", seconds=0.5)
    empty = run.Outcome(text=b"  \n", seconds=0.5)
    med, med_read, n = run.summary([good, failed, empty])
    check((med, med_read, n) == (100.0, 2.0, 1), f"summary {(med, med_read, n)}")


for test in (test_fax_file, test_skew_direction, test_text_form, test_medians):
    test()
sys.exit(1 if failures else 0)

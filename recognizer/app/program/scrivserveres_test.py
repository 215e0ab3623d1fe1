#!/usr/bin/python3
"""Pages of every resolution the recognition jobs read, through scrivserve's
command line into image with hidden text and text (--format 3,4), the PDF's
words read back by pdftotext -bbox:

- a few lines made by tools/mkpages.py at 300 dpi and directly at 200, 150
  (1, 8 and 24 bits) and 400 dpi (8 bits), and a standard-resolution fax
  (204 x 98 dpi, the 204 dpi page with rows dropped, Group 4):
  each page's text within 2 points of character error rate
  (tools/ocrscore.py text) of the 300 dpi page's, and every word the PDF
  places where the page's truth puts it, in the page's own pixels (the
  PDF's points at the page's resolution; the truth's boxes are in final
  pixels);
- the page without a resolution, as PNG and TIFF: read with --dpi 300 (also
  by kwtool run), refused without it by a message that says it has none and
  names --dpi;
- the refusals' messages with their values: a 96 dpi PNG (the resolution
  and the range), a TIFF of 300 x 331 dpi (the two resolutions).

  scrivserveres_test.py SCRIVSERVE KWTOOL SOURCE_FOLDER

Exit 77 (skipped, with the reason) without pdftotext or PIL, or while
default.kwx names a knowledge source that cannot be made yet.
"""
import os
import re
import shlex
import shutil
import subprocess
import sys
import tempfile

sys.dont_write_bytecode = True  # nothing written beside the sources
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "tools"))
from privateenv import private_env  # noqa: E402

SCRIVSERVE, KWTOOL, SOURCE = (os.path.abspath(a) for a in sys.argv[1:4])
OCRSCORE = os.path.join(SOURCE, "tools", "ocrscore.py")
MKPAGES = os.path.join(SOURCE, "tools", "mkpages.py")
TEXT = os.path.join(SOURCE, "tests", "pages", "text", "gettysburg.txt")
# (page, mkpages options) of the pages made directly.
MADE = [("p300", []), ("p200", ["--dpi", "200"]), ("p150", ["--dpi", "150"]),
        ("g150", ["--dpi", "150", "--depth", "8"]), ("c150", ["--dpi", "150", "--depth", "24"]),
        ("g400", ["--dpi", "400", "--depth", "8"]), ("p204", ["--dpi", "204"])]
# (page read, the page whose truth it has, its x and y resolution)
READ = [("p300.tif", "p300", 300, 300), ("p200.tif", "p200", 200, 200), ("p150.tif", "p150", 150, 150),
        ("g150.tif", "g150", 150, 150), ("c150.tif", "c150", 150, 150), ("g400.tif", "g400", 400, 400),
        ("fax.tif", "p204", 204, 98)]
failed = 0


def check(ok, what):
    global failed
    if not ok:
        print("FAILED:", what)
        failed += 1
    return ok


def cer(truth, out):
    p = subprocess.run(["/usr/bin/python3", OCRSCORE, "text", truth, out], capture_output=True, text=True)
    m = re.search(r"overall: ([0-9.]+) %", p.stdout)
    return float(m.group(1)) if m else None


def truth_words(truth_json):
    import json
    with open(truth_json) as f:
        page = json.load(f)["pages"][0]
    return [w for region in page["regions"] for line in region.get("lines", []) for w in line["words"]]


def pdf_words(pdf):
    p = subprocess.run(["pdftotext", "-bbox", pdf, "-"], capture_output=True, text=True)
    word = r'<word xMin="([0-9.]+)" yMin="([0-9.]+)" xMax="([0-9.]+)" yMax="([0-9.]+)">([^<]*)</word>'
    return [(m.group(5), [float(m.group(i)) for i in range(1, 5)]) for m in re.finditer(word, p.stdout)]


def fax(source, out):
    """The 204 dpi page as a standard-resolution fax: 98 of every 204 rows kept, Group 4."""
    from PIL import Image
    im = Image.open(source).convert("1")
    w, h = im.size
    rows = h * 98 // 204
    page = Image.new("1", (w, rows))
    for y in range(rows):
        row = (2 * y + 1) * 204 // 196
        page.paste(im.crop((0, row, w, row + 1)), (0, y))
    page.save(out, compression="group4", dpi=(204, 98))


def main():
    if not shutil.which("pdftotext"):
        print("skipped: pdftotext is missing")
        return 77
    try:
        from PIL import Image
    except ImportError:
        print("skipped: PIL is missing")
        return 77
    with tempfile.TemporaryDirectory() as work:
        env = private_env(work)
        at = lambda name: os.path.join(work, name)
        probe = subprocess.run([KWTOOL, "run", "--strategy", "default", "--text", at("probe.txt"),
                                os.path.join(SOURCE, "samples", "scan.tif")], capture_output=True, text=True, env=env)
        missing = re.search(r"(\S+ \(\d+\)) cannot be made", probe.stderr)
        if missing:
            print(f"skipped: default.kwx runs {missing.group(1)}, which cannot be made yet")
            return 77
        # A few lines: the text's first two paragraphs.
        with open(TEXT, encoding="utf-8") as f:
            few = "\n\n".join(f.read().split("\n\n")[:2]) + "\n"
        with open(at("few.txt"), "w", encoding="utf-8") as f:
            f.write(few)
        batch = "".join(shlex.join(["--seed", "5", "--text", at("few.txt"), *options, at(name + ".tif")]) + "\n"
                        for name, options in MADE)
        p = subprocess.run(["/usr/bin/python3", MKPAGES, "--batch", "-"], input=batch, capture_output=True, text=True)
        if not check(p.returncode == 0, f"mkpages: {p.stderr[-500:]!r}"):
            return 1
        fax(at("p204.tif"), at("fax.tif"))
        # The 300 dpi page without a resolution, and the refused ones.
        page = Image.open(at("p300.tif")).convert("L")
        page.save(at("nores.png"))
        Image.frombytes("1", page.size, page.convert("1").tobytes()).save(at("nores.tif"), compression="group4")
        page.crop((0, 0, 1000, 800)).convert("RGB").save(at("map96.png"), dpi=(96, 96))
        page.convert("1").save(at("x300y331.tif"), dpi=(300, 331), compression="group4")

        # The page as image with hidden text and as text: the text export
        # is what was read, the PDF where its words lie.
        def serve(image, *options):
            out = at(os.path.splitext(image)[0] + ".pdf")
            p = subprocess.run([SCRIVSERVE, "-o", out, "--format", "3,4", *options, at(image)], capture_output=True,
                               text=True, env=env)
            return p, out, at(os.path.splitext(image)[0] + ".txt")

        reference = None
        for image, truth, xdpi, ydpi in READ:
            p, pdf, text = serve(image)
            if not check(p.returncode == 0, f"{image}: scrivserve exited {p.returncode}: {p.stderr[-500:]!r}"):
                continue
            rate = cer(at(truth + ".truth.txt"), text)
            if reference is None:
                reference = rate
            print(f"{image} ({xdpi} x {ydpi} dpi): {rate:.2f} % (300 dpi: {reference:.2f} %)")
            check(rate is not None and rate <= reference + 2.0, f"{image}: CER {rate} % more than 2 points above "
                  f"the 300 dpi page's {reference} %")
            # The words in the page's own pixels: the truth's are at the
            # resolution the page was made at (the fax's 204 dpi page).
            made = 204 if image == "fax.tif" else xdpi
            expected = truth_words(at(truth + ".truth.json"))
            placed = pdf_words(pdf)
            matched, worst = 0, 0.0
            i = 0
            for text_, box in placed:
                # A word misread is passed over: the next truth words are searched for the one read.
                ahead = [j for j in range(i, min(i + 6, len(expected))) if expected[j]["text"] == text_]
                if not ahead:
                    continue
                want = expected[ahead[0]]["box"]
                i = ahead[0] + 1
                matched += 1
                # Left edges (where the PDF places the word) and baselines
                # below the tops (the truth's bottom takes descenders).
                worst = max(worst, abs(box[0] - want[0] * 72 / made))
                check(want[1] * 72 / made - 4 <= box[3] <= want[3] * 72 / made + 4,
                      f"{image}: {text_} from {box[1]:.1f} to {box[3]:.1f} pt, the truth's from "
                      f"{want[1] * 72 / made:.1f} to {want[3] * 72 / made:.1f}")
            print(f"  {matched} of {len(expected)} words placed where the truth has them, within {worst:.2f} pt")
            check(matched >= len(expected) * 0.8, f"{image}: only {matched} of {len(expected)} words matched")
            check(worst <= 1.5, f"{image}: a word's left edge {worst:.2f} pt from the truth's")

        # Without a resolution: --dpi reads it (scrivserve and kwtool run); without, the message says so.
        for image in ("nores.png", "nores.tif"):
            p, pdf, text = serve(image, "--dpi", "300")
            if check(p.returncode == 0, f"{image} --dpi 300: exit {p.returncode}: {p.stderr[-300:]!r}"):
                rate = cer(at("p300.truth.txt"), text)
                check(rate is not None and rate <= reference + 2.0, f"{image} --dpi 300: CER {rate} %")
            p, _, _ = serve(image)
            check(p.returncode == 1 and "status 9006" in p.stderr and "none in the file" in p.stderr
                  and "--dpi" in p.stderr, f"{image} without --dpi: exit {p.returncode}: {p.stderr!r}")
            k = subprocess.run([KWTOOL, "run", "--dpi", "300", "--text", at("k.txt"), at(image)], capture_output=True,
                               text=True, env=env)
            if check(k.returncode == 0, f"kwtool run --dpi 300 {image}: exit {k.returncode}: {k.stderr[-300:]!r}"):
                rate = cer(at("p300.truth.txt"), at("k.txt"))
                check(rate is not None and rate <= reference + 2.0, f"kwtool run --dpi 300 {image}: CER {rate} %")
            k = subprocess.run([KWTOOL, "run", "--text", at("k.txt"), at(image)], capture_output=True, text=True,
                               env=env)
            check(k.returncode == 1 and "none in the file" in k.stderr and "--dpi" in k.stderr,
                  f"kwtool run {image} without --dpi: exit {k.returncode}: {k.stderr!r}")
        # The refusals with their values.
        for image, values in [("map96.png", ["(96 dpi)", "(100 to 810 dpi)"]),
                              ("x300y331.tif", ["(300 and 331 dpi)"])]:
            p, _, _ = serve(image)
            check(p.returncode == 1 and all(v in p.stderr for v in values) and "--dpi" not in p.stderr,
                  f"{image}: exit {p.returncode}, the message {p.stderr!r} without {values}")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/python3
"""The document's fonts on pages of tools/mkpages.py: kwtool run with the
fonts strategy (regions, lines and words from the oracle fakes, each
character read as its truth code and inked from the page), FONT_SEGREGATOR
and FONT_RECOGNIZER, judged by --dump fonts against the page's font: the
words of a face in one font, named after a database face of the same kind
(serif, sans, mono; italic, bold) at the page's size; a heading at 1.8 times
the size a font of its own; exported as PDF (format 0), the words are set
in the standard font of the recognized face (pdffonts).

  fontpages_test.py KWTOOL SOURCE_FOLDER
"""
import os
import re
import shlex
import subprocess
import sys
import tempfile

KWTOOL, SOURCE = (os.path.abspath(a) for a in sys.argv[1:3])
MKPAGES = os.path.join(SOURCE, "tools", "mkpages.py")
STRATEGY = os.path.join(SOURCE, "recognizer", "strategies", "test", "fonts.kwx")
TEXT = os.path.join(SOURCE, "tests", "pages", "text", "gettysburg.txt")
FAKES = ["--fake", "REGION_FINDER=oracle-regions:all", "--fake", "TEXT_LINE_FINDER=oracle-lines",
         "--fake", "WORD_MAKER=oracle-chars:95"]
SERIF = {"Nimbus Roman", "C059", "P052", "URW Bookman"}
SANS = {"Nimbus Sans", "Nimbus Sans Narrow"}
FONT = re.compile(r'^  font (\d+) words (\d+) samples (\d+) stems \S+ \S+ slant (\S+) face "([^"]*)" size (\d+) style (\d+)')
failed = 0


def check(ok, what):
    global failed
    if not ok:
        failed += 1
        print(f"FAILED: {what}")


def fonts_of(tif, *more):
    out = subprocess.run([KWTOOL, "run", "--strategy", STRATEGY] + FAKES + ["--dump", "fonts"] + list(more) + [tif],
                         capture_output=True, text=True)
    check(out.returncode == 0, f"{tif}: kwtool run ({out.returncode}: {out.stderr.strip()})")
    fonts, words = [], []
    for line in out.stdout.splitlines():
        m = FONT.match(line)
        if m:
            fonts.append({"index": int(m.group(1)), "words": int(m.group(2)), "face": m.group(5),
                          "size": int(m.group(6)), "style": int(m.group(7)), "slant": float(m.group(4))})
        w = re.match(r"^    word (-?\d+) (.*)$", line)
        if w:
            words.append((int(w.group(1)), w.group(2)))
    return fonts, words


with tempfile.TemporaryDirectory() as work:
    # form, size, the faces that fit, the styles that fit
    # form, size, the faces that fit, the styles that fit, the standard font of the export
    cases = [("LiberationSerif-Regular", 10, SERIF, {0}, "Times-Roman"),
             ("NimbusMonoPS-Regular", 9, {"Nimbus Mono PS"}, {0}, "Courier"),
             ("DejaVuSans-Oblique", 10, SANS, {2}, "Helvetica-Oblique"),
             ("LiberationSans-Bold", 14, SANS, {1}, "Helvetica-Bold")]
    # Every page in one run of mkpages.py.
    heading_tif = os.path.join(work, "heading.tif")
    batch = [["--text", TEXT, "--font", form, "--size", str(size), os.path.join(work, f"{form}.tif")]
             for form, size, _, _, _ in cases]
    batch.append(["--text", TEXT, "--font", "LiberationSerif-Regular", "--size", "10", "--element", "heading",
                  heading_tif])
    subprocess.run([sys.executable, MKPAGES, "--batch", "-"], input="\n".join(shlex.join(b) for b in batch),
                   text=True, check=True, stdout=subprocess.DEVNULL)
    for form, size, faces, styles, standard in cases:
        tif = os.path.join(work, f"{form}.tif")
        stem = os.path.join(work, form)
        fonts, words = fonts_of(tif, "--output", stem, "--format", "0")
        listed = subprocess.run(["pdffonts", stem + ".pdf"], capture_output=True, text=True).stdout.split("\n")[2:]
        names = [line.split()[0] for line in listed if line.strip()]
        check(names == [standard], f"{form}: the export's fonts {names}, not [{standard}]")
        check(len(fonts) >= 1, f"{form}: a font")
        if not fonts:
            continue
        body = max(fonts, key=lambda f: f["words"])
        print(f"{form} {size}: {body}")
        check(body["words"] >= 0.95 * len(words), f"{form}: {body['words']} of {len(words)} words in one font")
        check(body["face"] in faces, f"{form}: face {body['face']}")
        check(abs(body["size"] - size) <= 1, f"{form}: size {body['size']} for {size}")
        check(body["style"] in styles, f"{form}: style {body['style']}")

    # A serif body under a heading of the same face at 1.8 times the size: two fonts.
    fonts, words = fonts_of(heading_tif)
    fonts.sort(key=lambda f: f["size"])
    print(f"heading page: {fonts}")
    check(len(fonts) == 2, f"two fonts on the heading page ({len(fonts)})")
    if len(fonts) == 2:
        text, heading = fonts
        check(abs(text["size"] - 10) <= 1 and text["face"] in SERIF, f"the body font: {text}")
        check(abs(heading["size"] - 18) <= 2 and heading["face"] in SERIF, f"the heading font: {heading}")
        check(heading["words"] == 6, f"the heading's six words in its font ({heading['words']})")
        check(words[:6] and all(i == heading["index"] for i, _ in words[:6]), "the first six words are the heading's")
    check(all(i != -1 for i, _ in words), "every word has a font")

sys.exit(1 if failed else 0)

#!/usr/bin/python3
"""Recognized text in the PDF: a 2550 x 3300 1-bit page set by tools/mkpages.py
in faces of fonts-urw-base35 (three text lines with quotes, a bullet and a
dash), a rule and a captioned picture added, written as a document by
`kwtool doc make`, then exported by `kwtool doc export ... --res 300` as
normal (0), image with hidden text (2) and image only (1) output in one job
(Scan7.pdf, Scan7-text.pdf, Scan7-image.pdf), judged by qpdf, pdffonts,
pdftotext (-bbox), pdfimages, pdftoppm, pdftocairo and tools/ocrscore.py.

  textpdf_test.py KWTOOL SOURCE_FOLDER     (exit 77 without PIL, numpy or poppler)
"""
import html
import json
import os
import re
import shutil
import sys
import tempfile

try:
    import numpy as np
    from PIL import Image, ImageDraw
except ImportError as e:
    print(f"{e.name} is missing")
    sys.exit(77)
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import pdfcheck  # noqa: E402
from pdfcheck import check, check_pdf, extracted, frames, run  # noqa: E402

for tool in pdfcheck.TOOLS + ["pdffonts", "pdftoppm"]:
    if not shutil.which(tool):
        print(f"{tool} is missing")
        sys.exit(77)

KWTOOL = os.path.abspath(sys.argv[1])
SOURCE = os.path.abspath(sys.argv[2])
MKPAGES = os.path.join(SOURCE, "tools", "mkpages.py")
OCRSCORE = os.path.join(SOURCE, "tools", "ocrscore.py")
LINES = ["\u201cQuoted\u201d words and \u2018single\u2019 ones", "\u2022 A bullet line \u2013 with a dash",
         "The third line ends here."]
CAPTION = "Figure 1 of the page"
STANDARD = {"Times-Roman", "Times-Bold", "Times-Italic", "Times-BoldItalic", "Helvetica", "Helvetica-Bold",
            "Helvetica-Oblique", "Helvetica-BoldOblique", "Courier", "Courier-Bold", "Courier-Oblique",
            "Courier-BoldOblique", "Symbol", "ZapfDingbats"}
FIXED_PITCH = {"Nimbus Mono PS"}
RULE = (276, 1500, 2274, 1506)        # left, top, right, bottom: 6 pixels thick
PICTURE = (276, 1700, 876, 2100)


def kwtool(*args):
    return run([KWTOOL] + list(args))


def make_fixture(folder, face):
    """The page image, its words and the document made of them."""
    text = os.path.join(folder, "lines.txt")
    with open(text, "w", encoding="utf-8") as f:
        f.write("\n\n".join(LINES) + "\n")
    tif = os.path.join(folder, "page.tif")
    code, _, err = run([sys.executable, MKPAGES, "--text", text, "--font", face, "--size", "12", "--seed", "5", tif])
    if code != 0:
        raise SystemExit(f"mkpages: {err}")
    with open(os.path.join(folder, "page.truth.json"), encoding="utf-8") as f:
        truth = json.load(f)["pages"][0]
    # The rule and the picture (a checker of 20-pixel squares) in the white below the text.
    image = Image.open(tif).convert("1")
    draw = ImageDraw.Draw(image)
    draw.rectangle([RULE[0], RULE[1], RULE[2] - 1, RULE[3] - 1], fill=0)
    for y in range(PICTURE[1], PICTURE[3], 20):
        for x in range(PICTURE[0], PICTURE[2], 20):
            if ((x - PICTURE[0]) // 20 + (y - PICTURE[1]) // 20) % 2 == 0:
                draw.rectangle([x, y, x + 19, y + 19], fill=0)
    image.save(tif, compression="group4", dpi=(300, 300))
    lines = [line for region in truth["regions"] for line in region["lines"]]
    desc = [f"page\t{tif}\t300\t{truth['width']}\t{truth['height']}", f"font\t{face}\t0\t12"]
    words = []
    for line in lines:
        b = line["box"]
        desc.append(f"line\t{b[0]}\t{b[1]}\t{b[2]}\t{b[3]}\t{line['baseline']}")
        for w in line["words"]:
            b = w["box"]
            desc.append(f"word\t{b[0]}\t{b[1]}\t{b[2]}\t{b[3]}\t0\t{w['text']}")
            words.append(w)
    mid = (RULE[1] + RULE[3]) // 2
    desc.append(f"rule\t{RULE[0]}\t{mid}\t{RULE[2] - 1}\t{mid}\t{RULE[3] - RULE[1]}")
    desc.append(f"picture\t{PICTURE[0]}\t{PICTURE[1]}\t{PICTURE[2]}\t{PICTURE[3]}\t{CAPTION}")
    description = os.path.join(folder, "page.desc")
    with open(description, "wb") as f:
        f.write(("\n".join(desc) + "\n").encode("cp1252"))
    doc = os.path.join(folder, "page.qsd")
    code, out, err = kwtool("doc", "make", description, doc)
    check(code == 0, f"doc make {face}: {code} {out} {err}")
    code, out, err = kwtool("doc", "fonts", doc)
    check(code == 0 and f'font 0 number 0 "{face}" style 0 size 12' in out and "1 fonts, 1 indices" in out,
          f"doc fonts {face}: {code} {out} {err}")
    return tif, doc, lines, words


def check_bad_descriptions(folder):
    """A line doc make cannot read names its file and line and leaves no document."""
    cases = [["font\tNimbus Roman\t0\t12"],                       # before the page
             ["page\tx.tif\t300\t2550\t3300", "word\t1\t2\t3\t4\t0\tw"],  # a word outside a line
             ["page\tx.tif\t300\t2550\t3300", "line\t1\t2\t3"],          # too few numbers
             ["page\tx.tif\t300\t2550\t3300", "circle\t1\t2\t3\t4"]]     # no such line
    for n, lines in enumerate(cases):
        description = os.path.join(folder, f"bad{n}.desc")
        with open(description, "w") as f:
            f.write("\n".join(lines) + "\n")
        doc = os.path.join(folder, f"bad{n}.qsd")
        code, _, err = kwtool("doc", "make", description, doc)
        check(code == 1 and f"bad{n}.desc:{len(lines)}: not a description line" in err and not os.path.exists(doc),
              f"doc make {lines}: {code} {err!r}")


def text_of(pdf, *extra):
    code, out, err = run(["pdftotext", "-enc", "UTF-8"] + list(extra) + [pdf, "-"])
    check(code == 0, f"pdftotext {pdf}: {err}")
    return out


def bbox_words(pdf):
    """pdftotext -bbox's words: (text, xMin, xMax) in points."""
    out = text_of(pdf, "-bbox")
    found = []
    for m in re.finditer(r'<word xMin="([\d.]+)" yMin="[\d.]+" xMax="([\d.]+)" yMax="[\d.]+">([^<]*)</word>', out):
        found.append((html.unescape(m.group(3)), float(m.group(1)), float(m.group(2))))
    return found


def check_normal(pdf, face):
    check_pdf(pdf, f"normal {face}")
    code, out, err = run(["pdffonts", pdf])
    rows = out.splitlines()[2:]
    check(code == 0 and rows, f"pdffonts {face}: {out} {err}")
    for row in rows:
        fields = row.split()
        # name type encoding emb sub uni object ID
        check(fields[0] in STANDARD and fields[1] == "Type" and fields[2] == "1" and fields[4] == "no",
              f"normal {face}: a font that is not a standard Type 1 font or is embedded: {row}")
    text = text_of(pdf)
    for line in LINES:
        check(line in text, f"normal {face}: {line!r} not in {text!r}")
    # No image but the picture's.
    images = pdfcheck.image_list(pdf)
    check(len(images) == 1 and images[0]["width"] == str(PICTURE[2] - PICTURE[0]),
          f"normal {face}: images {images}")


def check_image_only(pdf, tif, face, folder):
    check_pdf(pdf, f"image only {face}")
    text = " ".join(text_of(pdf).split())
    check(text == CAPTION, f"image only {face}: the caption alone, not {text!r}")
    check_page_image(pdf, tif, f"image only {face}", folder)


def check_page_image(pdf, tif, what, folder):
    page = frames(tif)[0]
    got = extracted(pdf, folder)
    check(len(got) == 1 and got[0].shape == page.shape and np.array_equal(got[0], page),
          f"{what}: pdfimages does not give the page back")
    # Nothing but the page shows: pdftocairo paints it, thresholded at 128.
    share = pdfcheck.painted_ink_differs(pdf, page, folder)
    check(share < 0.01, f"{what}: pdftocairo paints {share:.2%} of the ink otherwise")


def toppm(pdf, folder):
    """pdftoppm's painting of the page at 300 dpi in grey, thresholded at 128 (True ink)."""
    stem = os.path.join(folder, "toppm")
    code, _, _ = run(["pdftoppm", "-r", "300", "-gray", "-singlefile", pdf, stem])
    return np.array(Image.open(stem + ".pgm")) < 128 if code == 0 else None


def check_nothing_shows(text_pdf, image_pdf, tif, face, folder):
    """pdftoppm smooths 1-bit images, so the page is judged against the image-only
    file's painting: the hidden words add no painted pixel."""
    ink = np.count_nonzero(frames(tif)[0])
    with_text, alone = toppm(text_pdf, folder), toppm(image_pdf, folder)
    ok = with_text is not None and alone is not None and with_text.shape == alone.shape
    differ = np.count_nonzero(with_text != alone) if ok else ink
    check(ok and differ < 0.01 * ink, f"hidden text {face}: pdftoppm paints {differ} pixels otherwise ({ink} ink)")


def check_hidden_text(pdf, tif, face, folder, words):
    check_pdf(pdf, f"hidden text {face}")
    text = text_of(pdf)
    truth = os.path.join(folder, "words.txt")
    out = os.path.join(folder, "extracted.txt")
    with open(truth, "w", encoding="utf-8") as f:
        f.write("\n".join(LINES + [CAPTION]) + "\n")
    with open(out, "w", encoding="utf-8") as f:
        f.write(text)
    code, score, err = run([sys.executable, OCRSCORE, "text", truth, out, "--max", "0"])
    check(code == 0, f"hidden text {face}: ocrscore {score} {err}; {text!r}")
    # Each word's x-range inside its image's box, within a point.
    found = [w for w in bbox_words(pdf) if w[0] not in CAPTION.split()]
    check(len(found) == len(words), f"hidden text {face}: {len(found)} words, {len(words)} in the document")
    for (got, x0, x1), w in zip(found, words):
        left, right = w["box"][0] * 0.24, w["box"][2] * 0.24
        check(got == w["text"], f"hidden text {face}: {got!r} for {w['text']!r}")
        # A word of one character in a fixed-pitch face is as wide as its cell, not as its ink.
        if face in FIXED_PITCH and len(got) == 1:
            check(x0 >= left - 1, f"hidden text {face}: {got!r} starts at {x0:.1f} pt, its image at {left:.1f}")
            continue
        check(x0 >= left - 1 and x1 <= right + 1,
              f"hidden text {face}: {got!r} at {x0:.1f}-{x1:.1f} pt, its image {left:.1f}-{right:.1f}")
    check_page_image(pdf, tif, f"hidden text {face}", folder)


def main():
    folder = tempfile.mkdtemp(prefix="textpdf-")
    try:
        pdfcheck.isolate(folder)
        check_bad_descriptions(folder)
        for face in ["Nimbus Roman", "Nimbus Sans", "Nimbus Mono PS"]:
            sub = os.path.join(folder, face.replace(" ", ""))
            os.makedirs(sub)
            tif, doc, lines, words = make_fixture(sub, face)
            outdir = os.path.join(sub, "out")
            os.makedirs(outdir)
            code, out, err = kwtool("doc", "export", doc, os.path.join(outdir, "Scan7"), "--format", "0,2,1",
                                    "--res", "300")
            check(code == 0, f"doc export {face}: {code} {out} {err}")
            names = sorted(os.listdir(outdir))
            check(names == ["Scan7-image.pdf", "Scan7-text.pdf", "Scan7.pdf"], f"doc export {face}: {names}")
            if code != 0:
                continue
            check_normal(os.path.join(outdir, "Scan7.pdf"), face)
            check_hidden_text(os.path.join(outdir, "Scan7-text.pdf"), tif, face, sub, words)
            check_image_only(os.path.join(outdir, "Scan7-image.pdf"), tif, face, sub)
            check_nothing_shows(os.path.join(outdir, "Scan7-text.pdf"), os.path.join(outdir, "Scan7-image.pdf"), tif,
                                face, sub)
    finally:
        shutil.rmtree(folder, ignore_errors=True)
    return pdfcheck.summary()


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/python3
"""Makes the real-scans development set: documents set by real typesetters
(pdflatex, LibreOffice without a window, groff) in faces held out of our
training, rasterized by poppler's pdftoppm and put through the scanner
model of scanner.py.

  mkset.py [--out DIR] [--only REGEX] [--variants] [--keep-pdf] [--draft-truth]

writes into DIR (default: build/realscans beside this source tree) one image
a page of the set, named after the page, truth/PAGE.txt (the source's text
in reading order, copied from truth/ here) and set.tsv, the list the
benchmark reads: name, image, truth, language, producer, face, dpi, scan
(the scanner model's steps), kind (page or variant) and trained (1 when the
page is set in a face our training saw: groff's standard faces).
--variants adds, for every page, its other file kinds (TIFF, PNG, JPEG as
fit it), the grey of a colour page, the page turned by 90, 180 and 270
degrees, resampled to 150, 200 and 400 dpi, as a 204 x 98 dpi fax, and as
PNG and TIFF without a resolution; they are listed with kind "variant".
--only makes the pages whose names match. Each document's own text (the
PDF's, by pdftotext) is checked against its truth: a rate above 1 % is
reported, since then the truth file, not a reader, is at fault.
--draft-truth writes a missing truth file from the PDF's text, to be read
over by hand before it is checked in. Exit 0 made, 1 a producer failed.

Sources are sources/*.tex (pdflatex), *.ms (groff -ms -t), and *.txt: a
small markup that this script writes into a flat ODF file (.fodt for Writer,
.fods for Calc when it has @title) and LibreOffice sets; their truth is
the markup's text, which the checked-in truth file must equal.
"""
import argparse
import os
import re
import shutil
import subprocess
import sys

sys.dont_write_bytecode = True          # nothing written beside the sources
import tempfile
import zlib
from xml.sax.saxutils import escape, quoteattr

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.normpath(os.path.join(HERE, "..", ".."))
SOURCES = os.path.join(HERE, "sources")
TRUTHS = os.path.join(HERE, "truth")

import numpy as np  # noqa: E402
from PIL import Image  # noqa: E402

import scanner  # noqa: E402
import textform  # noqa: E402

# The documents: name -> (source file, language, producer's face).
DOCUMENTS = {
    "letter-lm": ("letter-lm.tex", "eng", "Latin Modern Roman"),
    "article2": ("article2.tex", "eng", "TeX Gyre Termes"),
    "article3": ("article3.tex", "eng", "TeX Gyre Heros"),
    "report": ("report.tex", "eng", "TeX Gyre Pagella"),
    "contents": ("contents.tex", "eng", "Computer Modern"),
    "brief-de": ("brief-de.tex", "deu", "TeX Gyre Schola"),
    "essai-fr": ("essai-fr.tex", "fra", "TeX Gyre Bonum"),
    "timetable": ("timetable.tex", "eng", "Computer Modern Sans"),
    "faded": ("faded.tex", "eng", "Latin Modern Roman (grey ink)"),
    "book": ("book.tex", "eng", "Computer Modern"),
    "form": ("form.tex", "eng", "Latin Modern Roman and Typewriter"),
    "receipt": ("receipt.tex", "eng", "TeX Gyre Cursor"),
    "minutes": ("minutes.ms", "eng", "groff Times (trained)"),
    "manual": ("manual.ms", "eng", "groff Helvetica (trained)"),
    "invoice": ("invoice.txt", "eng", "Carlito"),
    "recipe": ("recipe.txt", "eng", "Noto Serif"),
    "memo-tint": ("memo-tint.txt", "eng", "Noto Sans"),
    "bericht-de": ("bericht-de.txt", "deu", "Linux Biolinum"),
    "lettre-fr": ("lettre-fr.txt", "fra", "Caladea"),
    "minutes-lib": ("minutes-lib.txt", "eng", "Linux Libertine"),
    "notice-lib2": ("notice-lib2.txt", "eng", "Liberation Sans"),
    "budget": ("budget.txt", "eng", "Carlito"),
    "stock": ("stock.txt", "eng", "Noto Sans"),
}
# Documents whose truth reads in another order than pdftotext's: the form's
# boxes side by side read box by box (label, then its value).
OWN_ORDER = {"form"}
TRAINED = {"minutes", "manual"}      # groff's faces are the standard 35 ones our training reads

# The pages: (name, document, dpi, pdftoppm mode, scanner steps, file).
# Modes: gray, mono, colour. Files: tif (as the samples are: bilevel Group 4,
# else LZW), bw (a scanner's black-and-white mode: thresholded, Group 4),
# png, jpg:QUALITY, fax98 (standard, Group 3), fax196 (fine, Group 4),
# photo (a telephone's JPEG of the page on a desk; 72 dpi, as they say).
PAGES = [
    ("letter-lm-300", "letter-lm", 300, "gray", "skew=0.6 blur=0.6 light=0.12 noise=3", "tif"),
    ("letter-lm-fax", "letter-lm", 204, "gray", "skew=-1.1 blur=0.5", "fax98"),
    ("article2-300", "article2", 300, "gray", "skew=-1.2 lid=0.5 noise=4", "png"),
    ("article2-180", "article2", 180, "gray", "blur=0.5 noise=3 turn=180", "tif"),
    ("article3-240", "article3", 240, "gray", "skew=0.8 blur=0.7 light=0.15", "tif"),
    ("report-300bw", "report", 300, "mono", "specks=250 skew=0.5", "tif"),
    ("report-200", "report", 200, "gray", "blur=0.6 noise=5", "jpg:70"),
    ("contents-300", "contents", 300, "gray", "bleed=book:0.22 skew=-0.7 noise=3", "tif"),
    ("brief-de-300", "brief-de", 300, "gray", "skew=1.0 light=0.18 noise=3", "tif"),
    ("brief-de-fine", "brief-de", 204, "gray", "skew=0.4", "fax196"),
    ("essai-fr-spine", "essai-fr", 300, "gray", "spine=0.22 skew=0.9 noise=3", "tif"),
    ("essai-fr-200bw", "essai-fr", 200, "gray", "blur=0.5 noise=6", "bw"),
    ("timetable-300", "timetable", 300, "gray", "skew=-2.5 noise=3", "png"),
    ("faded-300", "faded", 300, "gray", "fade=0.55 blur=0.6 noise=4", "tif"),
    ("faded-150", "faded", 150, "gray", "fade=0.7 noise=3", "png"),
    ("book-spine", "book", 300, "gray", "spine=0.3 lid=0.4 skew=-0.6 noise=3", "tif"),
    ("book-150", "book", 150, "gray", "blur=0.5 noise=3 skew=1.4", "jpg:60"),
    ("form-300bw", "form", 300, "mono", "specks=150 skew=1.8", "tif"),
    ("form-fax", "form", 204, "gray", "skew=-0.5 dropouts=12", "fax98"),
    ("receipt-photo", "receipt", 300, "colour", "fade=0.8 paper=f4f1ea", "photo"),
    ("receipt-200", "receipt", 200, "gray", "fade=0.6 blur=0.5 noise=4 skew=-2.0", "tif"),
    ("invoice-300c", "invoice", 300, "colour", "paper=f3ecd7 skew=0.7 noise=3", "jpg:75"),
    ("invoice-fax", "invoice", 204, "gray", "dropouts=8", "fax98"),
    ("recipe-300c", "recipe", 300, "colour", "light=0.1 noise=3", "png"),
    ("recipe-200c", "recipe", 200, "colour", "skew=3.0 blur=0.5 noise=3", "jpg:80"),
    ("memo-tint-300c", "memo-tint", 300, "colour", "skew=-0.8 noise=3", "tif"),
    ("bericht-de-300", "bericht-de", 300, "gray", "skew=-0.8 lid=0.3 noise=3", "png"),
    ("lettre-fr-300bw", "lettre-fr", 300, "mono", "specks=120 skew=0.9", "tif"),
    ("lettre-fr-photo", "lettre-fr", 300, "colour", "paper=f6f4ef", "photo"),
    ("minutes-lib-300", "minutes-lib", 300, "gray", "bleed=recipe:0.2 skew=1.3 noise=3", "tif"),
    ("notice-lib2-300", "notice-lib2", 300, "gray", "skew=0.5 blur=0.5 noise=3", "tif"),
    ("budget-300", "budget", 300, "gray", "skew=0.5 noise=3", "tif"),
    ("budget-200bw", "budget", 200, "gray", "blur=0.6 noise=5", "bw"),
    ("stock-300c", "stock", 300, "colour", "paper=f5f2e8 skew=-0.6 light=0.1 noise=3", "png"),
    ("minutes-300", "minutes", 300, "gray", "skew=0.7 noise=3", "tif"),
    ("manual-300bw", "manual", 300, "mono", "specks=200 skew=2.0", "tif"),
]


# ---- The markup of the .txt sources ----------------------------------------

def parse_markup(path):
    """(settings, blocks): blocks of (kind, text or cells) in reading order."""
    settings, blocks, para = {}, [], []

    def end_para():
        if para:
            blocks.append(("p", " ".join(para)))
            para.clear()
    with open(path, encoding="utf-8") as f:
        for raw in f:
            line = raw.rstrip("\n").strip()
            if line.startswith("@"):
                key, _, value = line[1:].partition(" ")
                settings[key] = value.strip()
            elif not line:
                end_para()
            elif line.startswith("## "):
                end_para()
                blocks.append(("h2", line[3:]))
            elif line.startswith("# "):
                end_para()
                blocks.append(("h1", line[2:]))
            elif line.startswith("> "):
                end_para()
                blocks.append(("tint", line[2:]))
            elif line.startswith("|"):
                end_para()
                cells = [c.strip() for c in line.strip("|").split("|")]
                if blocks and blocks[-1][0] == "table":
                    blocks[-1][1].append(cells)
                else:
                    blocks.append(("table", [cells]))
            else:
                # Each line is a paragraph of its own.
                para.append(line)
                end_para()
    end_para()
    return settings, blocks


def markup_truth(settings, blocks):
    lines = []
    if "title" in settings:
        lines.append(settings["title"])
    for kind, value in blocks:
        if kind == "table":
            lines += [" ".join(c for c in row if c) for row in value]
        else:
            lines.append(value)
    return "\n".join(lines) + "\n"


NUMBER = re.compile(r"^[-+]?[\d,.:%]+$")
NS = ('xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" '
      'xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0" '
      'xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0" '
      'xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0" '
      'xmlns:fo="urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0" '
      'xmlns:svg="urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0" office:version="1.3"')


def _language(settings):
    lang, _, country = settings.get("language", "en-GB").partition("-")
    return f'fo:language="{lang}" fo:country="{country}" fo:hyphenate="false"'


def writer_document(settings, blocks):
    font, size = settings.get("font", "Carlito"), settings.get("size", "11")
    colour = "#" + settings.get("heading-colour", "000000")
    paper = settings.get("paper")
    tint = "#" + settings.get("tint", "e8e8e8")
    background = f' fo:background-color="#{paper}"' if paper else ""
    body = []
    for kind, value in blocks:
        if kind == "table":
            n = max(len(r) for r in value)
            rows = []
            for i, row in enumerate(value):
                cells = []
                for c in row + [""] * (n - len(row)):
                    style = "CellHead" if i == 0 else "CellNum" if NUMBER.match(c) else "Cell"
                    cells.append(f'<table:table-cell table:style-name="TC" office:value-type="string">'
                                 f'<text:p text:style-name="{style}">{escape(c)}</text:p></table:table-cell>')
                rows.append("<table:table-row>" + "".join(cells) + "</table:table-row>")
            body.append(f'<table:table table:name="T{len(body)}" table:style-name="Tbl">'
                        f'<table:table-column table:number-columns-repeated="{n}"/>' + "".join(rows) + "</table:table>")
        else:
            style = {"p": "Body", "h1": "H1", "h2": "H2", "tint": "Tint"}[kind]
            body.append(f'<text:p text:style-name="{style}">{escape(value)}</text:p>')
    return f"""<?xml version="1.0" encoding="UTF-8"?>
<office:document {NS} office:mimetype="application/vnd.oasis.opendocument.text">
<office:font-face-decls><style:font-face style:name="F" svg:font-family={quoteattr(font)}/></office:font-face-decls>
<office:styles>
<style:default-style style:family="paragraph"><style:text-properties style:font-name="F" fo:font-size="{size}pt" {_language(settings)}/></style:default-style>
<style:style style:name="Body" style:family="paragraph"><style:paragraph-properties fo:margin-top="0mm" fo:margin-bottom="2.5mm" fo:line-height="125%"/></style:style>
<style:style style:name="H1" style:family="paragraph"><style:paragraph-properties fo:margin-top="0mm" fo:margin-bottom="5mm"/><style:text-properties fo:font-size="22pt" fo:font-weight="bold" fo:color="{colour}"/></style:style>
<style:style style:name="H2" style:family="paragraph"><style:paragraph-properties fo:margin-top="4mm" fo:margin-bottom="2mm"/><style:text-properties fo:font-size="15pt" fo:font-weight="bold" fo:color="{colour}"/></style:style>
<style:style style:name="Tint" style:family="paragraph"><style:paragraph-properties fo:margin-top="2mm" fo:margin-bottom="4mm" fo:padding="3mm" fo:background-color="{tint}"/></style:style>
<style:style style:name="Cell" style:family="paragraph"><style:paragraph-properties fo:margin="0mm"/></style:style>
<style:style style:name="CellNum" style:family="paragraph"><style:paragraph-properties fo:margin="0mm" fo:text-align="end"/></style:style>
<style:style style:name="CellHead" style:family="paragraph"><style:paragraph-properties fo:margin="0mm"/><style:text-properties fo:font-weight="bold"/></style:style>
</office:styles>
<office:automatic-styles>
<style:page-layout style:name="pm1"><style:page-layout-properties fo:page-width="210mm" fo:page-height="297mm" fo:margin-top="20mm" fo:margin-bottom="20mm" fo:margin-left="22mm" fo:margin-right="22mm"{background}/></style:page-layout>
<style:style style:name="Tbl" style:family="table"><style:table-properties style:width="166mm" table:align="left" fo:margin-top="2mm" fo:margin-bottom="5mm"/></style:style>
<style:style style:name="TC" style:family="table-cell"><style:table-cell-properties fo:border="0.5pt solid #000000" fo:padding="1.2mm"/></style:style>
</office:automatic-styles>
<office:master-styles><style:master-page style:name="Standard" style:page-layout-name="pm1"/></office:master-styles>
<office:body><office:text>
{chr(10).join(body)}
</office:text></office:body></office:document>
"""


def calc_document(settings, blocks):
    font, size = settings.get("font", "Carlito"), float(settings.get("size", "10"))
    rows = [r for kind, value in blocks if kind == "table" for r in value]
    n = max(len(r) for r in rows)
    widths = [max(14.0, 0.62 * size * max(len(r[i]) if i < len(r) else 0 for r in rows) / 2.5 + 5) for i in range(n)]
    landscape = sum(widths) > 175
    page = ('fo:page-width="297mm" fo:page-height="210mm" style:print-orientation="landscape"' if landscape
            else 'fo:page-width="210mm" fo:page-height="297mm" style:print-orientation="portrait"')
    tint = settings.get("header-tint")
    head_bg = f' fo:background-color="#{tint}"' if tint else ""
    cols = "".join(f'<style:style style:name="co{i}" style:family="table-column"><style:table-column-properties '
                   f'style:column-width="{w:.1f}mm"/></style:style>' for i, w in enumerate(widths))
    out_rows = []
    if "title" in settings:
        out_rows.append(f'<table:table-row><table:table-cell table:style-name="Title" office:value-type="string">'
                        f'<text:p>{escape(settings["title"])}</text:p></table:table-cell></table:table-row>')
        out_rows.append('<table:table-row><table:table-cell/></table:table-row>')
    for i, row in enumerate(rows):
        cells = []
        for c in row + [""] * (n - len(row)):
            style = "Head" if i == 0 else "Num" if NUMBER.match(c) else "Text"
            cells.append(f'<table:table-cell table:style-name="{style}" office:value-type="string">'
                         f'<text:p>{escape(c)}</text:p></table:table-cell>')
        out_rows.append("<table:table-row>" + "".join(cells) + "</table:table-row>")
    columns = "".join(f'<table:table-column table:style-name="co{i}"/>' for i in range(n))
    rule = 'fo:border="0.06pt solid #000000"'
    return f"""<?xml version="1.0" encoding="UTF-8"?>
<office:document {NS} office:mimetype="application/vnd.oasis.opendocument.spreadsheet">
<office:font-face-decls><style:font-face style:name="F" svg:font-family={quoteattr(font)}/></office:font-face-decls>
<office:styles>
<style:default-style style:family="table-cell"><style:text-properties style:font-name="F" fo:font-size="{size}pt" {_language(settings)}/></style:default-style>
</office:styles>
<office:automatic-styles>
{cols}
<style:style style:name="ta1" style:family="table" style:master-page-name="Page"><style:table-properties table:display="true"/></style:style>
<style:style style:name="Title" style:family="table-cell"><style:text-properties fo:font-size="{size * 1.5:.1f}pt" fo:font-weight="bold"/></style:style>
<style:style style:name="Head" style:family="table-cell"><style:table-cell-properties {rule}{head_bg}/><style:text-properties fo:font-weight="bold"/></style:style>
<style:style style:name="Text" style:family="table-cell"><style:table-cell-properties {rule}/></style:style>
<style:style style:name="Num" style:family="table-cell"><style:table-cell-properties {rule}/><style:paragraph-properties fo:text-align="end"/></style:style>
<style:page-layout style:name="pm1"><style:page-layout-properties {page} fo:margin="15mm" style:print="objects charts drawings"/></style:page-layout>
</office:automatic-styles>
<office:master-styles><style:master-page style:name="Page" style:page-layout-name="pm1"><style:header style:display="false"/><style:footer style:display="false"/></style:master-page></office:master-styles>
<office:body><office:spreadsheet>
<table:table table:name="Sheet" table:style-name="ta1">{columns}
{chr(10).join(out_rows)}
</table:table>
</office:spreadsheet></office:body></office:document>
"""


# ---- Producers ---------------------------------------------------------------

def run(argv, cwd=None, env=None, timeout=300):
    p = subprocess.run(argv, cwd=cwd, env=env, capture_output=True, timeout=timeout)
    if p.returncode != 0:
        tail = (p.stdout + p.stderr).decode("utf-8", "replace")[-1500:]
        raise RuntimeError(f"{argv[0]} failed ({p.returncode}):\n{tail}")
    return p.stdout


def make_pdfs(names, work):
    """Each document's PDF, name -> path; the markup's truth, name -> text."""
    pdfs, markup = {}, {}
    office = []
    for name in names:
        source = DOCUMENTS[name][0]
        path = os.path.join(SOURCES, source)
        if source.endswith(".tex"):
            shutil.copy(path, os.path.join(work, source))
            for _ in range(2):
                run(["pdflatex", "-interaction=nonstopmode", "-halt-on-error", source], cwd=work)
            pdfs[name] = os.path.join(work, name + ".pdf")
        elif source.endswith(".ms"):
            pdf = run(["groff", "-ms", "-t", "-Tpdf", "-dpaper=a4", "-P-pa4", path])
            pdfs[name] = os.path.join(work, name + ".pdf")
            with open(pdfs[name], "wb") as f:
                f.write(pdf)
        else:
            settings, blocks = parse_markup(path)
            markup[name] = markup_truth(settings, blocks)
            calc = "title" in settings
            doc = os.path.join(work, name + (".fods" if calc else ".fodt"))
            with open(doc, "w", encoding="utf-8") as f:
                f.write(calc_document(settings, blocks) if calc else writer_document(settings, blocks))
            office.append(doc)
            pdfs[name] = os.path.join(work, name + ".pdf")
    if office:
        profile = os.path.join(work, "office-profile")
        run(["soffice", f"-env:UserInstallation=file://{profile}", "--headless", "--norestore",
             "--convert-to", "pdf", "--outdir", work] + office, timeout=600)
    for name, pdf in pdfs.items():
        info = run(["pdfinfo", pdf]).decode("utf-8", "replace")
        pages = re.search(r"^Pages:\s+(\d+)", info, re.M)
        if not pages or pages.group(1) != "1":
            raise RuntimeError(f"{name}: the document takes {pages.group(1) if pages else '?'} pages, not one")
    return pdfs, markup


def rasterize(pdf, dpi, mode, work):
    prefix = os.path.join(work, f"r-{os.path.basename(pdf)[:-4]}-{dpi}-{mode}")
    argv = ["pdftoppm", "-r", str(dpi), "-singlefile", "-png"]
    if mode == "gray":
        argv.append("-gray")
    elif mode == "mono":
        argv.append("-mono")
    run(argv + [pdf, prefix])
    image = Image.open(prefix + ".png")
    image = image.convert("RGB" if mode == "colour" else "L")
    return np.asarray(image, dtype=np.float64)


# ---- The scan ---------------------------------------------------------------

def parse_steps(text):
    steps = {}
    for item in text.split():
        key, _, value = item.partition("=")
        steps[key] = value
    return steps


def scan(page, steps, dpi, rng, other=None):
    """The scanner model's steps on a rasterized page, in the order paper,
    glass, optics and lamp, sensor."""
    if "fade" in steps:
        page = scanner.fade(page, float(steps["fade"]))
    if "bleed" in steps and other is not None:
        page = scanner.bleed(page, other, float(steps["bleed"].split(":")[1]), dpi)
    if "skew" in steps:
        page = scanner.skew(page, float(steps["skew"]))
    if "specks" in steps:
        page = scanner.specks(page, int(steps["specks"]), dpi, rng)
    if "spine" in steps:
        page = scanner.spine(page, float(steps["spine"]), dpi)
    if "blur" in steps:
        page = scanner.blur(page, float(steps["blur"]), dpi)
    if "paper" in steps:
        p = steps["paper"]
        page = scanner.paper(page, [int(p[i:i + 2], 16) for i in (0, 2, 4)])
    if "light" in steps:
        page = scanner.light(page, float(steps["light"]), rng)
    if "lid" in steps:
        page = scanner.lid(page, float(steps["lid"]), dpi)
    if "noise" in steps:
        page = scanner.noise(page, float(steps["noise"]), rng)
    return page


def write_page(page, mode, steps, dpi, kind, rng, path_stem):
    """Writes the page's file; returns its path and the samples written (for the variants)."""
    turn = int(steps.get("turn", 0))
    k = {0: 0, 90: -1, 180: 2, 270: 1}[turn]
    if kind in ("fax98", "fax196"):
        ink = scanner.fax(page, dpi, 98 if kind == "fax98" else 196, rng, int(steps.get("dropouts", 0)))
        ink = np.ascontiguousarray(np.rot90(ink, k))
        path = path_stem + ".tif"
        scanner.write_bilevel_tiff(ink, 204, 98 if kind == "fax98" else 196, path,
                                   "group3" if kind == "fax98" else "group4")
        return path, ink, None
    if kind == "photo":
        shot = scanner.samples(np.rot90(scanner.photo(page, dpi, rng), k))
        path = path_stem + ".jpg"
        scanner.write_jpeg(shot, 85, 72, path)
        return path, shot, 72
    if mode == "mono" or kind == "bw":
        out = scanner.threshold(page)
    else:
        out = scanner.samples(page)
    out = np.ascontiguousarray(np.rot90(out, k))
    if kind in ("tif", "bw"):
        path = path_stem + ".tif"
        scanner.write_tiff(out, dpi, path)
    elif kind == "png":
        path = path_stem + ".png"
        scanner.write_png(out, dpi, path)
    elif kind.startswith("jpg:"):
        path = path_stem + ".jpg"
        scanner.write_jpeg(out, int(kind[4:]), dpi, path)
    else:
        raise ValueError(f"unknown file kind {kind}")
    return path, out, dpi


def variants(name, samples_written, dpi, kind, folder, rng):
    """(suffix, path) of the page's variants."""
    out = []
    stem = os.path.join(folder, "variants", name)
    bilevel = samples_written.dtype == bool
    fax = kind in ("fax98", "fax196")

    def emit(suffix, arr, fmt, res):
        path = f"{stem}.{suffix}.{fmt}" if suffix else f"{stem}.{fmt}"
        if fmt == "tif":
            scanner.write_tiff(arr, res, path)
        elif fmt == "png":
            scanner.write_png(arr, res, path)
        else:
            scanner.write_jpeg(arr, 90, res, path)
        out.append(path)
    own = "tif" if kind in ("tif", "bw") or fax else "png" if kind == "png" else "jpg"
    if not fax:
        for fmt in (("tif", "png") if bilevel else ("tif", "png", "jpg")):
            if fmt != own:
                emit("", samples_written, fmt, dpi)
    if samples_written.ndim == 3:
        grey = scanner.samples(scanner.grey_of(samples_written.astype(np.float64)))
        emit("grey", grey, "png", dpi)
        emit("grey", grey, "tif", dpi)
    for turn, k in ((90, -1), (180, 2), (270, 1)):
        arr = np.ascontiguousarray(np.rot90(samples_written, k))
        if fax:
            path = f"{stem}.r{turn}.tif"
            xr, yr = (204, 98 if kind == "fax98" else 196)
            scanner.write_bilevel_tiff(arr, *((yr, xr) if turn != 180 else (xr, yr)), path)
            out.append(path)
        else:
            emit(f"r{turn}", arr, own, dpi)
    if not fax and kind != "photo":
        grey = (np.where(samples_written, 0.0, 255.0) if bilevel else samples_written.astype(np.float64))
        for res in (150, 200, 400):
            if res == dpi:
                continue
            image = Image.fromarray(scanner.samples(grey), "RGB" if grey.ndim == 3 else "L")
            size = (round(image.width * res / dpi), round(image.height * res / dpi))
            arr = np.asarray(image.resize(size, Image.LANCZOS), dtype=np.float64)
            emit(f"{res}dpi", scanner.threshold(arr) if bilevel else scanner.samples(arr), "tif", res)
        scanner.write_bilevel_tiff(scanner.fax(grey, dpi, 98, rng), 204, 98, f"{stem}.fax98.tif", "group3")
        out.append(f"{stem}.fax98.tif")
    emit("nores", samples_written, "png", None)
    emit("nores", samples_written, "tif", None)
    return out


def read_truth(name):
    path = os.path.join(TRUTHS, name + ".txt")
    if not os.path.exists(path):
        return None
    with open(path, "rb") as f:
        return f.read()


def main(argv):
    ap = argparse.ArgumentParser(description="Makes the real-scans development set.")
    ap.add_argument("--out", default=os.path.join(ROOT, "build", "realscans"))
    ap.add_argument("--only")
    ap.add_argument("--variants", action="store_true")
    ap.add_argument("--keep-pdf", action="store_true")
    ap.add_argument("--draft-truth", action="store_true")
    args = ap.parse_args(argv)
    pages = [p for p in PAGES if not args.only or re.search(args.only, p[0])]
    wanted = {p[1] for p in pages}
    wanted |= {parse_steps(p[4])["bleed"].split(":")[0] for p in pages if "bleed" in parse_steps(p[4])}
    os.makedirs(os.path.join(args.out, "truth"), exist_ok=True)
    if args.variants:
        os.makedirs(os.path.join(args.out, "variants"), exist_ok=True)
    status = 0
    with tempfile.TemporaryDirectory(prefix="realscans-") as work:
        env_home = os.path.join(work, "home")
        os.makedirs(env_home)
        os.environ["HOME"] = env_home          # pdflatex and soffice keep their caches there
        try:
            pdfs, markup = make_pdfs(sorted(wanted), work)
        except (RuntimeError, subprocess.TimeoutExpired) as e:
            print(f"mkset: {e}", file=sys.stderr)
            return 1
        for name in sorted(wanted):
            # pdftotext's own order reads a table by columns, its layout order
            # columns side by side: the truth matches one of the two.
            own = run(["pdftotext", "-enc", "UTF-8", pdfs[name], "-"])
            laid_out = run(["pdftotext", "-layout", "-enc", "UTF-8", pdfs[name], "-"])
            truth = read_truth(name)
            if name in markup and truth is not None and truth.decode("utf-8") != markup[name]:
                print(f"mkset: truth/{name}.txt differs from the text of sources/{DOCUMENTS[name][0]}")
                status = 1
            if truth is None:
                if args.draft_truth:
                    with open(os.path.join(TRUTHS, name + ".txt"), "wb") as f:
                        f.write(markup[name].encode("utf-8") if name in markup else own)
                    print(f"mkset: drafted truth/{name}.txt: read it over")
                    truth = read_truth(name)
                else:
                    print(f"mkset: truth/{name}.txt is missing")
                    status = 1
                    continue
            rate = min(textform.cer(truth, own), textform.cer(truth, laid_out))
            if rate > 1.0 and name not in OWN_ORDER:
                print(f"mkset: {name}: the PDF's own text is {rate:.2f} % off its truth")
            if args.keep_pdf:
                shutil.copy(pdfs[name], os.path.join(args.out, name + ".pdf"))
        rows = []
        for name, doc, dpi, mode, step_text, kind in pages:
            if read_truth(doc) is None:
                continue
            steps = parse_steps(step_text)
            rng = np.random.Generator(np.random.PCG64(zlib.crc32(name.encode())))
            page = rasterize(pdfs[doc], dpi, mode, work)
            other = None
            if "bleed" in steps:
                source = steps["bleed"].split(":")[0]
                other = rasterize(pdfs[source], dpi, "gray", work)
            page = scan(page, steps, dpi, rng, other)
            path, written, res = write_page(page, mode, steps, dpi, kind, rng, os.path.join(args.out, name))
            shutil.copy(os.path.join(TRUTHS, doc + ".txt"), os.path.join(args.out, "truth", doc + ".txt"))
            source, lang, face = DOCUMENTS[doc]
            producer = {"tex": "pdflatex", "ms": "groff", "txt": "libreoffice"}[source.rsplit(".", 1)[1]]
            common = [f"truth/{doc}.txt", lang, producer, face]
            trained = "1" if doc in TRAINED else "0"
            rows.append([name, os.path.basename(path)] + common + [str(res or "-"), step_text + " " + kind,
                                                                    "page", trained])
            print(f"{name}: {os.path.basename(path)}", flush=True)
            if args.variants:
                for v in variants(name, written, res, kind, args.out, rng):
                    suffix = os.path.basename(v)[len(name) + 1:]
                    rows.append([f"{name}.{suffix}", os.path.relpath(v, args.out)] + common +
                                ["-", suffix, "variant", trained])
    with open(os.path.join(args.out, "set.tsv"), "w", encoding="utf-8") as f:
        f.write("name\timage\ttruth\tlanguage\tproducer\tface\tdpi\tscan\tkind\ttrained\n")
        for r in rows:
            f.write("\t".join(r) + "\n")
    print(f"mkset: {sum(r[8] == 'page' for r in rows)} pages, {sum(r[8] == 'variant' for r in rows)} variants "
          f"in {args.out}")
    return status


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))

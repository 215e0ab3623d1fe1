#!/usr/bin/python3
"""Test pages for the recognizer: text set in a font, with page elements,
turned, skewed and degraded as a scanner would, written as a TIFF with its
truth.

  mkpages.py --sheet [--font F] [--size PT] [--dpi N] OUT.tif
  mkpages.py --sheet --em PX [--font F] [--classes] [--ligatures]
             [--degrade KIND,...] [--seed N] OUT.tif
  mkpages.py (--text FILE | --empty white|black) [--font F] [--size PT]
             [--dpi N] [--depth 1|8|24] [--columns N] [--column-gap PT]
             [--element KIND[:GAP]]... [--paper RRGGBB] [--turn 0|90|180|270]
             [--skew DEG] [--noise SIGMA] [--specks N] [--blur R]
             [--pages N] [--seed N] [--tracking PX] [--figures] OUT.tif
  mkpages.py --batch FILE

writes OUT.tif (one image a page), OUT.truth.txt (the text as the "ASCII
Text" export writes the page's lines, for the upright and unskewed page)
and OUT.truth.json (the page's regions, lines, words, characters, rules,
colours, specks, blobs and skew, in pixels of the image as written). Exit 0
written, 2 bad input (nothing written).

--batch makes many pages or sheets in one run: each line of FILE ("-" for
the standard input) holds the arguments of one run, quoted as a POSIX shell
quotes them; blank lines and lines starting with # are left out. Each line
gives the same files, byte for byte, as a run of its own; the batch stops
at the first line that fails, with that line's exit status.

The text file is UTF-8; blank lines end its paragraphs, other white space
separates words. Its characters must be in code page 1252, the recognizer's.
--font takes a font file or a face of fonts-dejavu-core, fonts-liberation2,
fonts-freefont-ttf or fonts-urw-base35 by family ("DejaVu Sans"), family and
style ("Nimbus Roman Bold") or file name ("LiberationSerif-Regular"); by
default DejaVu Sans at 10 points, 300 dpi, 1 bit, one column, one page.
--empty makes pages without text: all paper or all ink.

--sheet writes a glyph sheet instead: the font's printable ASCII
characters (33 to 126) on a grid of cells twice the font's pixel size, and
OUT.truth.json with each glyph's code and ink box. With --em the font is set
at an em of PX pixels (8 to 160), each glyph at a seeded sub-pixel offset
(drawn at four times the size and reduced); --classes takes every character
class of recognizer/data/charclasses.tsv that the font draws (its own glyph,
not the missing-glyph box) in place of ASCII, and --accents with it the
letters and signs of code page 1252 that have no row there (accented
letters: classes 320 to 404 in the order of the build's code map);
--ligatures adds the letter pairs and triples that print as one piece (ff
fi fl ti ffi ffl, classes 1001 to 1006 in that order) after the others;
--degrade puts each glyph in
turn through one of the page degradations (rotate, blur, noise, specks,
threshold, erode, dilate, or all of them), its strength drawn from the seed:
a turn of up to 1.5 degrees either way, a threshold of 35 to 65 % coverage.
The truth then also gives each glyph's character class and degradation, and
the box holds all the ink drawn for the glyph (its specks too). The forms
the training and test sheets use are listed in recognizer/data/train/fonts.tsv.

Pages are US Letter with margins of an inch; the columns are a quarter inch
apart (--column-gap in points). The paragraphs flow through the columns and
pages in order; a page ends when it is full or when it has set the whole
text once, and the next one takes up where it stopped (after the text's
end, at its start again), except that it never begins where the page
before began: then it begins one paragraph later. A page that does not fill
its columns shares its lines out evenly among them. The seed places each
page's text block (up to a sixth of an inch from where the margins put it);
the same arguments and seed give the same bytes.

--element adds a page element, GAP points of white from what it stands by
(defaults in brackets):
  heading     the text's first words at 1.8 times the size above the text,
              GAP above the text's ink (12)
  rules       a rule between each two columns, GAP from each column's edge
              (9; the column gap becomes twice GAP and the rule)
  underlines  about one word in five underlined, GAP below the baseline (1.5)
  table       a ruled table of 4 rows and 3 columns of words below the
              text, GAP below the text's ink (14)
  halftone    a dot screen at 75 lines an inch, 1.8 by 1.1 inches, at the
              right below the text, GAP below the text's ink (14)
  colour      a light colour area behind the heading, GAP of it round the
              heading's ink (6; needs heading; drawn on 8- and 24-bit pages)
  tint        a light colour area behind the halftone, GAP of it round the
              halftone's box (9; needs halftone; drawn on 8- and 24-bit pages)
  gradient    a colour ramp picture, 2.4 by 1.4 inches, at the left below
              the text, GAP below the text's ink (14): the hue turns once
              round from left to right and the colours darken from top to
              bottom in steps of 30 by 52 pixels at 300 dpi (8- and 24-bit
              pages; not with table, which stands there)
  number      the page number centred below everything else, GAP below it (18)
--figures fills the table's cells with figures (whole numbers, decimals and
thousands) in place of words of the text.
--tracking adds PX pixels (-8 to 8, fractions too) after every character
of the text, so that a negative value makes letters touch.
--paper colours the paper of 8- and 24-bit pages (a light colour, its mean
of red, green and blue at least 160). Then, in this order: --skew
turns the page by DEG degrees about its centre, positive when the lines
descend to the right (as a slope whose rise is positive), resampling its
coverage bilinearly; --turn turns it by quarter turns clockwise (the page's
width and height change places at 90 and 270); --specks scatters N specks of
dirt (discs 1 to 3 pixels across at 300 dpi, as dust on a scanner's glass)
in the white, clear of the ink; --blur blurs with a Gaussian of radius R
pixels; --noise adds Gaussian noise of SIGMA grey levels to every sample
before the page is quantized (at 1 bit: to the coverage before the
threshold). At 1 bit a SIGMA up to about 25 roughens the ink's edges and
leaves the paper clean; from about 30 it also turns single pixels of the
paper black, some 6000 a letter page at 40 (one pixel in 1500), which no
scanner does. The build's noisy pages model a noisy office scan with
--noise 24 --specks 300 --blur 0.7: soft optics, rough edges and some
hundreds of specks of dust.

Boxes in the truth are [left, top, right, bottom] in pixels of the image,
right and bottom one past the last pixel. Ink is coverage of at least half
(1 bit) or a sample whose mean of red, green and blue is below 128. On a
page that is neither turned, skewed nor degraded, a character's box holds
its glyph's ink; otherwise, and on 8- and 24-bit pages, each ink pixel of
the final image belongs to the character, rule, halftone or speck that
gave it most coverage (ink that noise or blur adds next to it joins it) and
every box is that ink's. A word's box holds its characters', a line's its
words' and their underlines', a region's its lines' (a table's also its
rules); a halftone's region box is its ink's, a gradient's its picture's. A character that loses all its
ink keeps a one-pixel box where it would be. A line's "baseline" is the row
just below the ink of its letters without descenders at the line's middle
(the column on pages turned by 90 or 270), "baseline_ends" its ends. Regions
come in reading order, each of kind "heading", "text" (a column), "table",
"image" (the halftone or the gradient) or "number"; "rules" are of kind "column", "underline"
or "table"; "colours" (8 and 24 bits) are the paper and the colour areas
with their corners; "specks" the specks' boxes; "blobs" the final image's
8-connected components of ink as [left, top, right, bottom, pixels], by
top, left, bottom and right. The text form reads the boxes in 1/1200 inch
(pixels x 1200 / dpi, truncated; the baseline rounded).
"""
import argparse
import colorsys
import json
import math
import os
import random
import sys

try:
    import numpy as np
    from PIL import Image, ImageDraw, ImageFilter, ImageFont
    from scipy import ndimage
except ImportError as e:  # pragma: no cover - a missing package is a set-up fault
    print(f"mkpages: {e.name} is missing (install python3-pil, python3-numpy and python3-scipy)", file=sys.stderr)
    sys.exit(2)

FONT_FOLDERS = [
    "/usr/share/fonts/truetype/dejavu",
    "/usr/share/fonts/truetype/liberation2",
    "/usr/share/fonts/truetype/freefont",
    "/usr/share/fonts/opentype/urw-base35",
]
DEFAULT_FONT = "DejaVu Sans"
REGULAR_STYLES = ("regular", "roman", "book", "normal")

PAGE_INCHES = (8.5, 11.0)
MARGIN_INCHES = 1.0
COLUMN_GAP_INCHES = 0.25
SHIFT_INCHES = 1.0 / 6.0
LINE_PITCH = 1.2            # of the font size
PARAGRAPH_GAP = 0.8         # of the line pitch, between paragraphs of a column
INK = 128                   # coverage from which a pixel is ink

UNITS = 1200                # document units an inch


class InputError(Exception):
    pass


# ---- Fonts ---------------------------------------------------------------

def _key(name):
    return "".join(c for c in name.lower() if c.isalnum())


# The faces found by name, and the faces last drawn with: a batch opens
# every font of the folders to find a face only once, and draws the glyphs
# of a face it uses again (the seeds of a sheet) only once.
_found_fonts = {}
_faces = {}
FACES_KEPT = 4


def find_font(name):
    """The font file for a path or a face name of the font packages."""
    if os.sep in name or os.path.isfile(name):
        if not os.path.isfile(name):
            raise InputError(f"no font file {name}")
        return name
    path = _found_fonts.get(name)
    if path is not None and os.path.isfile(path):
        return path
    want = _key(name)
    for folder in FONT_FOLDERS:
        if not os.path.isdir(folder):
            continue
        for entry in sorted(os.listdir(folder)):
            if not entry.lower().endswith((".ttf", ".otf")):
                continue
            path = os.path.join(folder, entry)
            stem = os.path.splitext(entry)[0]
            keys = {_key(stem)}
            try:
                family, style = ImageFont.truetype(path, 12).getname()
            except OSError:
                continue
            keys.add(_key(family + style))
            if style.lower() in REGULAR_STYLES:
                keys.add(_key(family))
            if want in keys:
                _found_fonts[name] = path
                return path
    raise InputError(f"no font '{name}' in {', '.join(FONT_FOLDERS)}")


class Face:
    """A font at the page's pixel size, with each glyph's ink mask cached."""

    def __init__(self, path, size_pt, dpi, tracking=0):
        self.path = path
        self.tracking = tracking
        self.pixels = max(1, round(size_pt * dpi / 72.0))
        try:
            self.font = ImageFont.truetype(path, self.pixels)
        except OSError as e:
            raise InputError(f"cannot read font {path}: {e}")
        self.family, self.style = self.font.getname()
        self.ascent, self.descent = self.font.getmetrics()
        self.space = self.font.getlength(" ")
        self._glyphs = {}
        self._advances = {}

    def advance(self, ch):
        a = self._advances.get(ch)
        if a is None:
            a = self._advances[ch] = self.font.getlength(ch) + self.tracking
        return a

    def glyph(self, ch):
        """(coverage array, left and top of it from the pen on the baseline,
        ink box within the array [x0, y0, x1, y1])."""
        g = self._glyphs.get(ch)
        if g is None:
            x0, y0, x1, y1 = self.font.getbbox(ch, anchor="ls")
            w, h = max(1, x1 - x0), max(1, y1 - y0)
            im = Image.new("L", (w, h), 0)
            ImageDraw.Draw(im).text((-x0, -y0), ch, font=self.font, fill=255, anchor="ls")
            cov = np.array(im, dtype=np.uint8)
            ink = cov >= INK
            if not ink.any():
                # A glyph too faint to leave ink anywhere keeps its darkest
                # pixels, at full ink, so that it is still on the page.
                peak = cov.max()
                if peak == 0:
                    raise InputError(f"the font draws nothing for {ch!r}")
                cov = cov.copy()
                cov[cov == peak] = 255
                ink = cov >= INK
            rows = np.nonzero(ink.any(axis=1))[0]
            cols = np.nonzero(ink.any(axis=0))[0]
            box = [int(cols[0]), int(rows[0]), int(cols[-1]) + 1, int(rows[-1]) + 1]
            g = (cov, x0, y0, box)
            self._glyphs[ch] = g
        return g


def face_of(path, size_pt, dpi, tracking=0):
    """Face(path, size_pt, dpi, tracking), the one made for the same file
    (unchanged since) and size when it is among the last few asked for."""
    try:
        st = os.stat(path)
    except OSError:
        return Face(path, size_pt, dpi, tracking)
    key = (path, size_pt, dpi, tracking, st.st_ino, st.st_size, st.st_mtime_ns)
    face = _faces.pop(key, None)
    if face is None:
        face = Face(path, size_pt, dpi, tracking)
        while len(_faces) >= FACES_KEPT:
            del _faces[next(iter(_faces))]
    _faces[key] = face
    return face


# ---- Text ----------------------------------------------------------------

def read_paragraphs(path):
    try:
        with open(path, "rb") as f:
            data = f.read()
    except OSError as e:
        raise InputError(f"cannot read {path}: {e.strerror}")
    try:
        text = data.decode("utf-8")
    except UnicodeDecodeError as e:
        raise InputError(f"{path} is not UTF-8 (byte {e.start})")
    text = text.replace("\r\n", "\n").replace("\r", "\n")
    paragraphs, words = [], []
    for number, line in enumerate(text.split("\n"), 1):
        for ch in line:
            if ch in "\t\f\v":
                continue
            if ord(ch) < 32 or ord(ch) == 127:
                raise InputError(f"{path}:{number}: control character {ord(ch):#x}")
            try:
                ch.encode("cp1252")
            except UnicodeEncodeError:
                raise InputError(f"{path}:{number}: {ch!r} is not in code page 1252")
        line_words = line.split()
        if line_words:
            words.extend(line_words)
        elif words:
            paragraphs.append(words)
            words = []
    if words:
        paragraphs.append(words)
    if not paragraphs:
        raise InputError(f"{path} holds no words")
    return paragraphs


def break_lines(face, words, width):
    """Greedy lines of at most width pixels; a word wider than a line is
    broken between characters."""
    pieces = []
    for word in words:
        while sum(face.advance(c) for c in word) > width and len(word) > 1:
            n = 1
            while n < len(word) and sum(face.advance(c) for c in word[:n + 1]) <= width:
                n += 1
            pieces.append(word[:n])
            word = word[n:]
        pieces.append(word)
    lines, line, used = [], [], 0.0
    for piece in pieces:
        w = sum(face.advance(c) for c in piece)
        if line and used + face.space + w > width:
            lines.append(line)
            line, used = [], 0.0
        used += (face.space if line else 0.0) + w
        line.append(piece)
    if line:
        lines.append(line)
    return lines


# ---- Layout ----

# Page elements and the white they keep, in points, when --element gives none:
# the heading above the text, the rules from the column edges, the table and
# the halftone below the text, underlines below the baseline, the colour area
# round the heading's ink and the page number below everything else.
ELEMENT_GAPS = {"heading": 12.0, "rules": 9.0, "table": 14.0, "underlines": 1.5,
                "halftone": 14.0, "colour": 6.0, "tint": 9.0, "gradient": 14.0, "number": 18.0}
HEADING_SCALE = 1.8         # of the text size
HEADING_WORDS = 6
TABLE_ROWS, TABLE_COLUMNS = 4, 3
TABLE_CELL_INCHES = 1.2     # wide; a cell is 1.5 line pitches high
HALFTONE_INCHES = (1.8, 1.1)
HALFTONE_LPI = 75
GRADIENT_INCHES = (2.4, 1.4)
GRADIENT_STEPS = (24, 8)    # hues across, shades down
GRADIENT_VALUES = (1.0, 0.3)  # the top row's brightness and the bottom row's
GRADIENT_SATURATION = 0.8
UNDERLINE_SHARE = 5         # about one word in five is underlined

BLACK = (0, 0, 0)
WHITE = (255, 255, 255)
HEADING_INK = (150, 20, 20)     # the heading's ink on a page with a colour area
AREA_COLOUR = (255, 232, 160)
TINT_COLOUR = (214, 232, 250)   # the area behind the halftone
PAPER_LEAST = 160           # the mean of a paper colour's red, green and blue


def points(pt, dpi):
    return round(pt * dpi / 72.0)


def rule_thickness(dpi):
    return max(1, round(dpi / 150.0))


class Layout:
    def __init__(self, face, dpi, columns, column_gap, top_reserved=0, bottom_reserved=0):
        self.face = face
        self.dpi = dpi
        self.width = round(PAGE_INCHES[0] * dpi)
        self.height = round(PAGE_INCHES[1] * dpi)
        margin = round(MARGIN_INCHES * dpi)
        self.left, self.top = margin, margin + top_reserved
        self.text_width = self.width - 2 * margin
        self.column_width = (self.text_width - (columns - 1) * column_gap) // columns
        if self.column_width < face.pixels:
            raise InputError(f"{columns} columns leave no room for text")
        self.column_gap = column_gap
        self.columns = columns
        self.area_height = self.height - 2 * margin - top_reserved - bottom_reserved
        self.pitch = LINE_PITCH * face.pixels
        self.gap = PARAGRAPH_GAP * self.pitch
        # The line boxes the text area must hold: from the first ascent to
        # the last descent.
        if face.ascent + face.descent > self.area_height:
            if top_reserved or bottom_reserved:
                raise InputError("the page elements leave no room for the text")
            raise InputError("the font is too large for the page")

    def fill_column(self, items, start, height):
        """Lines of items from start that fit one column of the given height:
        (their offsets of baseline from the column's top, the next index)."""
        y = float(self.face.ascent)
        placed, i = [], start
        while i < len(items):
            para, line, first = items[i]
            if placed and first:
                y += self.gap
            if placed:
                y += self.pitch
            if round(y) + self.face.descent > height:
                break
            placed.append((round(y), i))
            i += 1
        return placed, i

    def fill_page(self, items, height):
        cols, i = [], 0
        for _ in range(self.columns):
            placed, i = self.fill_column(items, i, height)
            cols.append(placed)
        return cols, i


def page_items(all_lines, start, limit):
    """The lines a page may take from start (paragraph, line): through the
    text's end and on from its start, once round; (paragraph, line, first)."""
    items = []
    p, j = start
    count = len(all_lines)
    total = sum(len(lines) for lines in all_lines)
    while len(items) < min(total, limit):
        items.append((p, j, j == 0))
        j += 1
        if j == len(all_lines[p]):
            p, j = (p + 1) % count, 0
    return items


def lay_out(paragraphs, face, dpi, columns, pages, rng, column_gap=None, top_reserved=0, bottom_reserved=0):
    if column_gap is None:
        column_gap = round(COLUMN_GAP_INCHES * dpi)
    layout = Layout(face, dpi, columns, column_gap, top_reserved, bottom_reserved)
    all_lines = [break_lines(face, words, layout.column_width) for words in paragraphs]
    result = []
    start = (0, 0)
    starts = []
    capacity = columns * (int(layout.area_height / layout.pitch) + 1)
    for _ in range(pages):
        if starts and start == starts[-1]:
            start = ((start[0] + 1) % len(all_lines), 0)
        starts.append(start)
        items = page_items(all_lines, start, capacity)
        cols, used = layout.fill_page(items, layout.area_height)
        if used == 0:
            raise InputError("no line fits on the page")
        if used == len(items):
            # Everything fits: the smallest column height that still holds it.
            lo, hi = 1, layout.area_height
            while lo < hi:
                mid = (lo + hi) // 2
                if layout.fill_page(items, mid)[1] == len(items):
                    hi = mid
                else:
                    lo = mid + 1
            cols, used = layout.fill_page(items, lo)
        shift = round(SHIFT_INCHES * dpi)
        dx = round((rng.random() * 2 - 1) * shift)
        dy = round((rng.random() * 2 - 1) * shift)
        page = {"width": layout.width, "height": layout.height, "columns": [],
                "text_left": layout.left + dx, "text_width": layout.text_width,
                "column_width": layout.column_width, "column_gap": layout.column_gap}
        for c, placed in enumerate(cols):
            x = layout.left + dx + c * (layout.column_width + layout.column_gap)
            lines = []
            for baseline, i in placed:
                p, j, _ = items[i]
                lines.append((x, layout.top + dy + baseline, all_lines[p][j]))
            page["columns"].append(lines)
        result.append(page)
        last = items[used - 1]
        p, j = last[0], last[1] + 1
        if j == len(all_lines[p]):
            p, j = (p + 1) % len(all_lines), 0
        start = (p, j)
    return result


def reserved_space(elements, face, heading_face, dpi):
    """The room above and below the text area that the elements take."""
    top = bottom = 0
    if "heading" in elements:
        top = heading_face.ascent + heading_face.descent + elements["heading"] + 2 * elements.get("colour", 0)
    figures = []
    if "table" in elements:
        figures.append(elements["table"] + table_size(face, dpi)[1])
    if "halftone" in elements:
        figures.append(elements["halftone"] + round(HALFTONE_INCHES[1] * dpi))
    if "gradient" in elements:
        figures.append(elements["gradient"] + round(GRADIENT_INCHES[1] * dpi))
    bottom = max(figures, default=0)
    if "number" in elements:
        bottom += elements["number"] + face.ascent + face.descent
    return top, bottom


def table_size(face, dpi):
    cell_w = round(TABLE_CELL_INCHES * dpi)
    cell_h = round(1.5 * LINE_PITCH * face.pixels)
    t = rule_thickness(dpi)
    return TABLE_COLUMNS * cell_w + t, TABLE_ROWS * cell_h + t


# ---- Drawing ---------------------------------------------------------------

def union(boxes):
    return [min(b[0] for b in boxes), min(b[1] for b in boxes),
            max(b[2] for b in boxes), max(b[3] for b in boxes)]


class Canvas:
    """The upright page's ink coverage (0 paper, 255 full ink) and, with
    labels, which drawn thing owns each pixel (the one that covers it most,
    the first drawn on a tie), with each owner's ink colour."""

    def __init__(self, width, height, labels):
        self.width, self.height = width, height
        self.cov = np.zeros((height, width), dtype=np.uint8)
        self.label = np.zeros((height, width), dtype=np.int32) if labels else None
        self.owners = [None]
        self.inks = [BLACK]

    def owner(self, record, ink=BLACK):
        self.owners.append(record)
        self.inks.append(ink)
        return len(self.owners) - 1

    def put(self, cov, x, y, owner):
        h, w = cov.shape
        if x < 0 or y < 0 or x + w > self.width or y + h > self.height:
            raise InputError("the text runs off the page")
        dst = self.cov[y:y + h, x:x + w]
        if self.label is not None:
            self.label[y:y + h, x:x + w][cov > dst] = owner
        np.maximum(dst, cov, out=dst)

    def fill(self, box, owner):
        x0, y0, x1, y1 = box
        self.put(np.full((y1 - y0, x1 - x0), 255, dtype=np.uint8), x0, y0, owner)


def line_extent(face, words):
    """The ink's top and bottom of a line of words, from its baseline."""
    tops, bottoms = [], []
    for ch in "".join(words):
        g, gx, gy, box = face.glyph(ch)
        tops.append(gy + box[1])
        bottoms.append(gy + box[3])
    return min(tops), max(bottoms)


def line_advance(face, words):
    return sum(face.advance(c) for c in "".join(words)) + face.space * (len(words) - 1)


def draw_line(canvas, face, x0, baseline, words, ink=BLACK, underline=None):
    """Draws a line of words; underline (rng, gap, thickness) underlines some
    of them. The line's truth and the rules it drew."""
    pen = float(x0)
    truth_words, rules = [], []
    for n, word in enumerate(words):
        if n:
            pen += face.space
        start = pen
        chars = []
        for ch in word:
            g, gx, gy, box = face.glyph(ch)
            ox, oy = round(pen) + gx, baseline + gy
            c = {"text": ch, "code": ch.encode("cp1252")[0],
                 "box": [ox + box[0], oy + box[1], ox + box[2], oy + box[3]]}
            canvas.put(g, ox, oy, canvas.owner(c, ink))
            chars.append(c)
            pen += face.advance(ch)
        w = {"text": word, "box": union([c["box"] for c in chars]), "chars": chars}
        if underline and underline[0].randrange(UNDERLINE_SHARE) == 0:
            rng, gap, thick = underline
            x1 = max(round(pen), round(start) + 1)
            rule = {"kind": "underline", "box": [round(start), baseline + gap, x1, baseline + gap + thick]}
            canvas.fill(rule["box"], canvas.owner(rule, ink))
            w["underline"] = rule["box"]
            rules.append(rule)
        truth_words.append(w)
    line = {"box": None, "baseline": baseline, "baseline_ends": [[x0, baseline], [round(pen), baseline]],
            "words": truth_words}
    settle_line(line)
    return line, rules


def settle_line(line):
    boxes = [w["box"] for w in line["words"]] + [w["underline"] for w in line["words"] if "underline" in w]
    line["box"] = union(boxes)


def draw_halftone(canvas, box, dpi, record):
    """A dot screen whose tone grows from left to right and swells and
    thins from top to bottom, through the middle and dark tones of a
    photograph, where each dot touches its neighbours (at 200 dpi and up):
    one 8-connected mesh of ink, as a scanned halftone picture is."""
    x0, y0, x1, y1 = box
    w, h = x1 - x0, y1 - y0
    period = max(2, round(dpi / HALFTONE_LPI))
    ys, xs = np.mgrid[0:h, 0:w]
    tone = 0.55 + 0.3 * (xs / max(1, w - 1)) * (0.75 + 0.25 * np.cos(2 * np.pi * ys / max(1, h)))
    cx = (xs % period) + 0.5 - period / 2.0
    cy = (ys % period) + 0.5 - period / 2.0
    radius = np.sqrt(tone / np.pi) * period
    dots = np.where(cx * cx + cy * cy <= radius * radius, 255, 0).astype(np.uint8)
    canvas.put(dots, x0, y0, canvas.owner(record))
    rows = np.nonzero(dots.any(axis=1))[0]
    cols = np.nonzero(dots.any(axis=0))[0]
    record["box"][:] = [x0 + int(cols[0]), y0 + int(rows[0]), x0 + int(cols[-1]) + 1, y0 + int(rows[-1]) + 1]


def gradient_areas(box):
    """The colour ramp as areas of one colour each: the hue turns once round
    across, the brightness falls from top to bottom. Its darkest row is ink
    of every hue, and each column's ink reaches up from there unbroken, so
    the ink is one component, as a scanned picture's is."""
    x0, y0, x1, y1 = box
    across, down = GRADIENT_STEPS
    top, bottom = GRADIENT_VALUES
    areas = []
    for j in range(down):
        value = top + (bottom - top) * j / (down - 1)
        for i in range(across):
            r, g, b = colorsys.hsv_to_rgb(i / across, GRADIENT_SATURATION, value)
            cell = [x0 + (x1 - x0) * i // across, y0 + (y1 - y0) * j // down,
                    x0 + (x1 - x0) * (i + 1) // across, y0 + (y1 - y0) * (j + 1) // down]
            areas.append((cell, (round(r * 255), round(g * 255), round(b * 255)), "gradient"))
    return areas


def draw_page(face, page, elements=None, heading_face=None, heading_words=(), labels=False,
              number=1, rng=None, cell_words=()):
    """The upright page: its canvas, its regions in reading order (heading,
    columns, table, halftone, gradient, page number), its rules and its colour
    areas (a gradient's cells are areas marked "gradient")."""
    elements = elements or {}
    dpi = page["dpi"]
    canvas = Canvas(page["width"], page["height"], labels)
    underline = None
    if "underlines" in elements:
        underline = (rng, elements["underlines"], max(1, round(face.pixels / 14.0)))
    rules, areas = [], []
    regions = []
    for lines in page["columns"]:
        truth_lines = []
        for x0, baseline, words in lines:
            line, line_rules = draw_line(canvas, face, x0, baseline, words, underline=underline)
            truth_lines.append(line)
            rules += line_rules
        if truth_lines:
            regions.append({"kind": "text", "box": union([l["box"] for l in truth_lines]), "lines": truth_lines})
    if not regions:
        return canvas, regions, rules, areas
    text_top = min(r["box"][1] for r in regions)
    text_bottom = max(r["box"][3] for r in regions)
    left, right = page["text_left"], page["text_left"] + page["text_width"]
    first = []
    if "heading" in elements:
        pad = elements.get("colour", 0)
        top, bottom = line_extent(heading_face, heading_words)
        baseline = text_top - elements["heading"] - pad - bottom
        ink = HEADING_INK if "colour" in elements else BLACK
        line, _ = draw_line(canvas, heading_face, left, baseline, list(heading_words), ink=ink)
        first.append({"kind": "heading", "box": list(line["box"]), "lines": [line]})
        if "colour" in elements:
            b = line["box"]
            areas.append(([b[0] - pad, b[1] - pad, b[2] + pad, b[3] + pad], AREA_COLOUR))
            if areas[-1][0][1] < 0 or areas[-1][0][0] < 0:
                raise InputError("the colour area runs off the page")
    t = rule_thickness(dpi)
    if "rules" in elements:
        for c in range(len(page["columns"]) - 1):
            x = left + (c + 1) * page["column_width"] + c * page["column_gap"] + elements["rules"]
            rule = {"kind": "column", "box": [x, text_top, x + t, text_bottom]}
            canvas.fill(rule["box"], canvas.owner(rule))
            rules.append(rule)
    after = []
    if "table" in elements:
        tw, th = table_size(face, dpi)
        cell_w, cell_h = (tw - t) // TABLE_COLUMNS, (th - t) // TABLE_ROWS
        x0, y0 = left, text_bottom + elements["table"]
        table_rules = []
        for r in range(TABLE_ROWS + 1):
            table_rules.append({"kind": "table", "box": [x0, y0 + r * cell_h, x0 + tw, y0 + r * cell_h + t]})
        for c in range(TABLE_COLUMNS + 1):
            table_rules.append({"kind": "table", "box": [x0 + c * cell_w, y0, x0 + c * cell_w + t, y0 + th]})
        for rule in table_rules:
            canvas.fill(rule["box"], canvas.owner(rule))
        lines = []
        pad_x = t + max(1, face.pixels // 3)
        for r in range(TABLE_ROWS):
            for c in range(TABLE_COLUMNS):
                word = cell_words[(r * TABLE_COLUMNS + c) % len(cell_words)]
                baseline = y0 + r * cell_h + t + (cell_h - t + face.ascent - face.descent) // 2
                line, _ = draw_line(canvas, face, x0 + c * cell_w + pad_x, baseline, [word])
                lines.append(line)
        rules += table_rules
        after.append({"kind": "table", "box": union([l["box"] for l in lines] + [r["box"] for r in table_rules]),
                      "lines": lines, "rules": [r["box"] for r in table_rules]})
    if "halftone" in elements:
        w, h = round(HALFTONE_INCHES[0] * dpi), round(HALFTONE_INCHES[1] * dpi)
        box = [right - w, text_bottom + elements["halftone"], right, text_bottom + elements["halftone"] + h]
        if after and after[0]["box"][2] + max(elements["table"], elements["halftone"]) > box[0]:
            raise InputError("the table and the halftone do not fit side by side")
        region = {"kind": "image", "box": box, "lines": []}
        draw_halftone(canvas, box, dpi, region)
        after.append(region)
        if "tint" in elements:
            pad = elements["tint"]
            areas.append(([box[0] - pad, box[1] - pad, box[2] + pad, box[3] + pad], TINT_COLOUR))
    if "gradient" in elements:
        w, h = round(GRADIENT_INCHES[0] * dpi), round(GRADIENT_INCHES[1] * dpi)
        box = [left, text_bottom + elements["gradient"], left + w, text_bottom + elements["gradient"] + h]
        halftone = [r["box"] for r in after if r["kind"] == "image"]
        if box[2] > right or (halftone and box[2] + elements["gradient"] > halftone[0][0]):
            raise InputError("the gradient does not fit below the text")
        areas += gradient_areas(box)
        # Its box is placed with the page; no ink of the canvas gives it.
        after.append({"kind": "image", "box": box, "lines": [], "_picture": list(box)})
    if "number" in elements:
        bottom = max([text_bottom] + [r["box"][3] for r in after])
        words = [str(number)]
        top, _ = line_extent(face, words)
        x = left + round((page["text_width"] - line_advance(face, words)) / 2)
        line, _ = draw_line(canvas, face, x, bottom + elements["number"] - top, words)
        after.append({"kind": "number", "box": list(line["box"]), "lines": [line]})
    return canvas, first + regions + after, rules, areas


# ---- Turning, skewing and degrading --------------------------------------

BAND = 128                  # rows resampled at a time


class Placement:
    """Where the upright page's points land on the final image: turned by
    skew degrees about the page's centre (positive: lines descend to the
    right), then by quarter turns clockwise."""

    def __init__(self, width, height, skew, turn):
        self.width, self.height = width, height
        self.skew, self.turn = skew, turn
        a = math.radians(skew)
        self.cos, self.sin = math.cos(a), math.sin(a)
        self.final = (height, width) if turn in (90, 270) else (width, height)

    def point(self, x, y):
        cx, cy = self.width / 2.0, self.height / 2.0
        x, y = (cx + self.cos * (x - cx) - self.sin * (y - cy), cy + self.sin * (x - cx) + self.cos * (y - cy))
        if self.turn == 90:
            return self.height - y, x
        if self.turn == 180:
            return self.width - x, self.height - y
        if self.turn == 270:
            return y, self.width - x
        return x, y

    def box(self, b):
        pts = [self.point(x, y) for x in (b[0], b[2]) for y in (b[1], b[3])]
        return [min(p[0] for p in pts), min(p[1] for p in pts), max(p[0] for p in pts), max(p[1] for p in pts)]


def near_pixels(near, c, s, cx, cy):
    """The pixels of the turned image (h x w) that may sample a source
    pixel marked in near ((h + 1) x (w + 1), [j, i] for the source square
    whose bilinear samples start at pixel (i - 1, j - 1)): each marked
    square's centre turned back onto the image, rounded to a pixel, and
    that pixel's eight neighbours. The pixels that sample a square have
    their centres in the square turned back, within half a diagonal (0.71)
    of its centre along each axis: within 1.21 of the rounded pixel."""
    h, w = near.shape[0] - 1, near.shape[1] - 1
    j, i = np.nonzero(near)
    di, dj = i - cx, j - cy
    x = np.rint(cx + c * di - s * dj - 0.5).astype(np.int64)
    y = np.rint(cy + s * di + c * dj - 0.5).astype(np.int64)
    hit = np.zeros((h + 2, w + 2), dtype=bool)
    hit[np.clip(y + 1, 0, h + 1), np.clip(x + 1, 0, w + 1)] = True
    across = hit[:, :-2] | hit[:, 1:-1] | hit[:, 2:]
    return across[:-2] | across[1:-1] | across[2:]


def skew_arrays(cov, label, areas, skew):
    """Coverage turned by skew degrees about the centre (bilinear), each
    pixel owned by the source pixel that gives it most, and the colour area
    (0 paper, n the n-th area) it falls in. Only the pixels with inked
    source pixels among their four are resampled: the others are paper,
    without an owner."""
    h, w = cov.shape
    a = math.radians(skew)
    c, s = math.cos(a), math.sin(a)
    cx, cy = w / 2.0, h / 2.0
    out_cov = np.zeros_like(cov)
    out_label = np.zeros_like(label)
    out_area = np.zeros((h, w), dtype=np.uint8)
    # near[j, i]: some of the source pixels (i - 1 .. i, j - 1 .. j) is inked.
    inked = np.zeros((h + 2, w + 2), dtype=bool)
    inked[1:h + 1, 1:w + 1] = cov > 0
    near = inked[:-1, :-1] | inked[1:, :-1] | inked[:-1, 1:] | inked[1:, 1:]
    maybe = near_pixels(near, c, s, cx, cy)
    xs_all = np.arange(w, dtype=np.float64) + 0.5 - cx
    xs = xs_all[None, :]
    for y0 in range(0, h, BAND):
        y1 = min(h, y0 + BAND)
        ys_all = np.arange(y0, y1, dtype=np.float64) + 0.5 - cy
        if areas:
            ys = ys_all[:, None]
            sx = cx + c * xs + s * ys
            sy = cy - s * xs + c * ys
            for n, (box, *_) in enumerate(areas, 1):
                out_area[y0:y1][(sx >= box[0]) & (sx < box[2]) & (sy >= box[1]) & (sy < box[3])] = n
        # Only the pixels that may sample ink are resampled, each as the
        # whole band's arrays would give it.
        rows, cols = np.nonzero(maybe[y0:y1])
        if not len(rows):
            continue
        xs_at, ys_at = xs_all[cols], ys_all[rows]
        sx = cx + c * xs_at + s * ys_at
        sy = cy - s * xs_at + c * ys_at
        u, v = sx - 0.5, sy - 0.5
        iu, iv = np.floor(u).astype(np.int64), np.floor(v).astype(np.int64)
        some = (iu >= -1) & (iu < w) & (iv >= -1) & (iv < h)
        some[some] = near[iv[some] + 1, iu[some] + 1]
        picked = np.nonzero(some)[0]
        if not len(picked):
            continue
        at = (rows[picked], cols[picked])
        u, v, iu, iv = u[picked], v[picked], iu[picked], iv[picked]
        fu, fv = u - iu, v - iv
        value = np.zeros(u.shape)
        best = np.full(u.shape, -1.0)
        owner = np.zeros(u.shape, dtype=label.dtype)
        for du, dv, weight in ((0, 0, (1 - fu) * (1 - fv)), (1, 0, fu * (1 - fv)),
                               (0, 1, (1 - fu) * fv), (1, 1, fu * fv)):
            qx, qy = iu + du, iv + dv
            inside = (qx >= 0) & (qx < w) & (qy >= 0) & (qy < h)
            qx, qy = np.clip(qx, 0, w - 1), np.clip(qy, 0, h - 1)
            part = np.where(inside, cov[qy, qx], 0) * weight
            value += part
            more = part > best
            best = np.where(more, part, best)
            owner = np.where(more, label[qy, qx], owner)
        got = np.clip(np.rint(value), 0, 255).astype(np.uint8)
        band_cov, band_label = out_cov[y0:y1], out_label[y0:y1]
        band_cov[at] = got
        band_label[at] = np.where(got > 0, owner, 0)
    return out_cov, out_label, out_area


def area_map(areas, width, height):
    m = np.zeros((height, width), dtype=np.uint8)
    for n, (box, *_) in enumerate(areas, 1):
        m[max(0, box[1]):box[3], max(0, box[0]):box[2]] = n
    return m


TURNS = {0: 0, 90: -1, 180: 2, 270: 1}      # np.rot90's k for a clockwise turn


def place(canvas, areas, placement):
    """The final coverage, owners and colour areas."""
    cov, label = canvas.cov, canvas.label
    if placement.skew:
        cov, label, amap = skew_arrays(cov, label, areas, placement.skew)
    else:
        amap = area_map(areas, canvas.width, canvas.height)
    k = TURNS[placement.turn]
    if k:
        cov, amap = np.ascontiguousarray(np.rot90(cov, k)), np.ascontiguousarray(np.rot90(amap, k))
        if label is not None:
            label = np.ascontiguousarray(np.rot90(label, k))
    return cov, label, amap


def add_specks(cov, label, canvas, count, dpi, rng):
    """Specks of dirt: small discs in the white, clear of all ink by a few
    pixels. Dust on a scanner's glass is mostly tiny: a disc is 1 to 3
    pixels across at 300 dpi (scaled with the resolution), each size as
    likely as the others."""
    h, w = cov.shape
    biggest = max(1, round(3 * dpi / 300.0))
    clear = max(2, round(4 * dpi / 300.0))
    specks = []
    for _ in range(count):
        for _ in range(20):
            d = int(rng.integers(1, biggest + 1))
            x, y = int(rng.integers(d + clear, w - d - clear)), int(rng.integers(d + clear, h - d - clear))
            if cov[y - clear:y + d + clear, x - clear:x + d + clear].any():
                continue
            # Pixels whose centres lie within the disc's radius (and a little).
            yy, xx = np.mgrid[0:d, 0:d] - (d - 1) / 2.0
            disc = np.where(xx * xx + yy * yy <= d * d / 4.0 + 0.5, 255, 0).astype(np.uint8)
            record = {"box": [x, y, x + d, y + d]}
            owner = canvas.owner(record)
            sub = cov[y:y + d, x:x + d]
            label[y:y + d, x:x + d][disc > sub] = owner
            np.maximum(sub, disc, out=sub)
            specks.append(record)
            break
    return specks


def compose(cov, amap, label, canvas, areas, paper, depth, noise, rng):
    """The image's samples (H x W, or H x W x 3) and its ink (the mean of
    the colour below 128; for 1 bit, coverage with noise from 128)."""
    h, w = cov.shape
    if depth == 1:
        if not noise:
            ink = cov >= INK
            return ink, ink
        ink = np.empty((h, w), dtype=bool)
        for y0 in range(0, h, BAND):
            y1 = min(h, y0 + BAND)
            ink[y0:y1] = cov[y0:y1] + rng.normal(0.0, noise, size=(y1 - y0, w)) >= INK
        return ink, ink
    palette = np.array([paper] + [a[1] for a in areas], dtype=np.float64)
    inks = np.array(canvas.inks, dtype=np.float64)
    out = np.empty((h, w, 3) if depth == 24 else (h, w), dtype=np.uint8)
    ink = np.empty((h, w), dtype=bool)
    for y0 in range(0, h, BAND):
        y1 = min(h, y0 + BAND)
        if len(palette) == 1:
            rgb = np.empty((y1 - y0, w, 3))
            rgb[...] = palette[0]
        else:
            rgb = palette[amap[y0:y1]]
        # Paper (no coverage) is its colour as it is; the rest is mixed
        # with the ink of its owner.
        band = cov[y0:y1]
        at = np.nonzero(band)
        if len(at[0]):
            alpha = band[at].astype(np.float64)[:, None] / 255.0
            fg = inks[label[y0:y1][at]] if label is not None else np.zeros((len(at[0]), 3))
            rgb[at] = rgb[at] * (1.0 - alpha) + fg * alpha
        if depth == 8:
            rgb = (rgb @ np.array([299.0, 587.0, 114.0]) / 1000.0)
        if noise:
            rgb = rgb + rng.normal(0.0, noise, size=rgb.shape)
        samples = np.clip(np.rint(rgb), 0, 255).astype(np.uint8)
        out[y0:y1] = samples
        ink[y0:y1] = (samples.astype(np.int32).sum(axis=2) < 3 * INK) if depth == 24 else (samples < INK)
    return out, ink


def grow_owners(label, ink, steps):
    """Ink that no drawn thing owns but that touches owned ink joins its
    neighbour (blur and noise grow the ink a little)."""
    h, w = label.shape
    for _ in range(steps):
        ys, xs = np.nonzero(ink & (label == 0))
        if not len(ys):
            return
        # Each loose pixel takes its first owned neighbour in this order,
        # from the owners as they were before the step.
        grown = np.zeros(len(ys), dtype=label.dtype)
        for dy in (-1, 0, 1):
            for dx in (-1, 0, 1):
                if not dx and not dy:
                    continue
                ny, nx = ys - dy, xs - dx
                inside = (ny >= 0) & (ny < h) & (nx >= 0) & (nx < w)
                there = np.where(inside, label[np.clip(ny, 0, h - 1), np.clip(nx, 0, w - 1)], 0)
                take = (grown == 0) & (there > 0)
                grown[take] = there[take]
        label[ys, xs] = grown


def owned_boxes(label, ink):
    """{owner: [left, top, right, bottom]} of each owner's ink."""
    h, w = label.shape
    flat = np.flatnonzero(ink & (label > 0))
    if not len(flat):
        return {}
    owners = label.ravel()[flat]
    order = np.argsort(owners, kind="stable")
    owners, flat = owners[order], flat[order]
    ys, xs = flat // w, flat % w
    ids, starts = np.unique(owners, return_index=True)
    x0, x1 = np.minimum.reduceat(xs, starts), np.maximum.reduceat(xs, starts)
    y0, y1 = np.minimum.reduceat(ys, starts), np.maximum.reduceat(ys, starts)
    return {int(i): [int(a), int(b), int(c) + 1, int(d) + 1] for i, a, b, c, d in zip(ids, x0, y0, x1, y1)}


def settle_boxes(canvas, regions, placement, boxes):
    """Every box from the ink its owner has on the final image; a thing
    left without ink keeps a pixel at where it would be."""
    for n, record in enumerate(canvas.owners[1:], 1):
        b = boxes.get(n)
        if b is None:
            x0, y0, x1, y1 = placement.box(record["box"])
            cx, cy = int((x0 + x1) / 2), int((y0 + y1) / 2)
            b = [cx, cy, cx + 1, cy + 1]
        record["box"][:] = b
    for region in regions:
        for line in region["lines"]:
            for word in line["words"]:
                word["box"][:] = union([c["box"] for c in word["chars"]])
            settle_line(line)
            ends = [placement.point(x, y) for x, y in line["baseline_ends"]]
            line["baseline_ends"] = [[round(x, 2), round(y, 2)] for x, y in ends]
            across = 0 if placement.turn in (90, 270) else 1
            line["baseline"] = round((ends[0][across] + ends[1][across]) / 2)
        if "_picture" in region:
            x0, y0, x1, y1 = placement.box(region.pop("_picture"))
            w, h = placement.final
            region["box"][:] = [max(0, math.floor(x0)), max(0, math.floor(y0)), min(w, math.ceil(x1)),
                                min(h, math.ceil(y1))]
        elif region["kind"] != "image":
            region["box"][:] = union([l["box"] for l in region["lines"]] + region.get("rules", []))


BLOB_BAND = 1024            # rows labelled at a time


def find_blobs(ink):
    """The ink's 8-connected components: [left, top, right, bottom, pixels],
    ordered by top, left, bottom, right. Labelled a band of rows at a time
    (the labeller's work arrays are many times the image), the parts that
    touch across a band's edge joined."""
    eight = np.ones((3, 3), dtype=bool)
    h, w = ink.shape
    boxes, parent = [], []

    def find(i):
        while parent[i] != i:
            parent[i] = parent[parent[i]]
            i = parent[i]
        return i

    def edge_row(row, x0):
        # A row of the band's labels (from x0) as global ids across the page.
        out = np.full(w, -1, dtype=np.int64)
        out[x0:x0 + len(row)] = np.where(row > 0, row.astype(np.int64) + base - 1, -1)
        return out

    below = None            # the band above's last row, as global ids (-1 paper); None: no ink
    for y0 in range(0, h, BLOB_BAND):
        y1 = min(h, y0 + BLOB_BAND)
        band = ink[y0:y1]
        # Labelled within the box of the band's ink (the components and their
        # order are the band's).
        rows = np.flatnonzero(band.any(axis=1))
        if not len(rows):
            below = None
            continue
        r0, r1 = int(rows[0]), int(rows[-1]) + 1
        cols = np.flatnonzero(band[r0:r1].any(axis=0))
        c0, c1 = int(cols[0]), int(cols[-1]) + 1
        labels, count = ndimage.label(band[r0:r1, c0:c1], structure=eight)
        base = len(boxes)
        sizes = np.bincount(labels.ravel(), minlength=count + 1)
        top = y0 + r0
        for n, sl in enumerate(ndimage.find_objects(labels), 1):
            boxes.append([c0 + sl[1].start, top + sl[0].start, c0 + sl[1].stop, top + sl[0].stop, int(sizes[n])])
            parent.append(len(parent))
        first = edge_row(labels[0], c0) if r0 == 0 else None
        if below is not None and first is not None:
            for dx in (-1, 0, 1):
                a = below[max(0, -dx):w - max(0, dx)]
                b = first[max(0, dx):w - max(0, -dx)]
                touch = (a >= 0) & (b >= 0)
                for i, j in set(zip(a[touch].tolist(), b[touch].tolist())):
                    ri, rj = find(i), find(j)
                    if ri != rj:
                        parent[max(ri, rj)] = min(ri, rj)
        below = edge_row(labels[-1], c0) if r1 == y1 - y0 else None
    merged = {}
    for i, b in enumerate(boxes):
        r = find(i)
        if r not in merged:
            merged[r] = list(b)
        else:
            m = merged[r]
            m[:] = [min(m[0], b[0]), min(m[1], b[1]), max(m[2], b[2]), max(m[3], b[3]), m[4] + b[4]]
    return sorted(merged.values(), key=lambda b: (b[1], b[0], b[3], b[2], b[4]))


def hex_colour(rgb):
    return "%02x%02x%02x" % tuple(rgb)


def to_image(samples, depth):
    if depth == 1:
        # A bit a pixel, 1 for ink: min-is-white's bits (see write_tiff).
        return Image.frombytes("1", (samples.shape[1], samples.shape[0]), np.packbits(samples, axis=1).tobytes())
    return Image.fromarray(samples, "RGB" if depth == 24 else "L")


def set_min_is_white(path):
    """Marks every directory of a little-endian TIFF min-is-white."""
    with open(path, "r+b") as f:
        data = bytearray(f.read())
        if data[:4] != b"II*\0":
            raise OSError(f"{path}: not a little-endian TIFF")
        offset = int.from_bytes(data[4:8], "little")
        seen = set()
        while offset and offset not in seen and offset + 2 <= len(data):
            seen.add(offset)
            count = int.from_bytes(data[offset:offset + 2], "little")
            for i in range(count):
                entry = offset + 2 + 12 * i
                if int.from_bytes(data[entry:entry + 2], "little") == 262:
                    data[entry + 8:entry + 10] = (0).to_bytes(2, "little")
            next_at = offset + 2 + 12 * count
            offset = int.from_bytes(data[next_at:next_at + 4], "little")
        f.seek(0)
        f.write(data)


def write_tiff(images, dpi, depth, path):
    if depth == 1:
        # Bilevel pages as a fax or scanner writes them: Group 4, white is
        # zero. The ink bits go out as they are, marked min-is-black, and
        # the mark is then turned (letting the writer invert every pixel
        # for min-is-white is many times slower).
        images[0].save(path, format="TIFF", save_all=True, append_images=images[1:], dpi=(dpi, dpi),
                       compression="group4")
        set_min_is_white(path)
        return
    images[0].save(path, format="TIFF", save_all=True, append_images=images[1:], dpi=(dpi, dpi),
                   compression="tiff_lzw")


# ---- The text export's form ----------------------------------------------

def _div(a, b):
    """Integer division truncating toward zero."""
    q = abs(a) // abs(b)
    return q if (a >= 0) == (b >= 0) else -q


def to_units(px, dpi):
    return _div(px * UNITS, dpi)


def baseline_units(px, dpi):
    return _div(2 * UNITS * px + dpi, 2 * dpi)


def _separate(p, r, unit, bp, b):
    # p and r are (top, bottom, left, right) in document units.
    if p[3] - unit > r[2]:
        return True
    if 32 * (r[1] - p[1] - unit) > r[2] - p[3]:
        return True
    return r[2] < p[3] and b > bp and 2 * (b - bp) > unit


# The euro sign, the one code above 128 kept, leaves the code page as UTF-8.
EXPORT_MAP = {145: b"`", 146: b"'", 147: b'"', 148: b'"', 149: b"o", 176: b"o",
              150: b"-", 151: b"-", 164: b"O", 128: "\u20ac".encode()}


def export_word(text):
    out = bytearray()
    for code in text.encode("cp1252"):
        if code in EXPORT_MAP:
            out += EXPORT_MAP[code]
        elif code > 128:
            out += b"_"
        else:
            out.append(code)
    return bytes(out)


def export_text(pages, dpi):
    """The bytes the "ASCII Text" export writes for pages of truth regions."""
    out = bytearray()
    for n, regions in enumerate(pages):
        if n:
            out += b"\x0c\n"
        for region in regions:
            left = to_units(region["box"][0], dpi)
            prev = None
            for line in region["lines"]:
                x0, y0, x1, y1 = line["box"]
                r = (to_units(y0, dpi), to_units(y1, dpi), to_units(x0, dpi), to_units(x1, dpi))
                unit = max(r[1] - r[0], 90)
                b = baseline_units(line["baseline"], dpi)
                same_line = False
                if prev is not None and _separate(prev[0], r, unit, prev[1], b):
                    out += b"\n" * min(10, max(1, _div(r[1] - prev[0][1], unit)))
                    x = left
                elif prev is not None:
                    x = prev[0][3]
                    same_line = True
                else:
                    x = left
                spaces = _div(r[2] - x, unit)
                if same_line:
                    spaces = max(1, spaces + 1)
                elif spaces < 2:
                    spaces = 0
                out += b" " * min(spaces, 75)
                out += b" ".join(export_word(w["text"]) for w in line["words"])
                prev = (r, b)
            out += b"\n\n"
    return bytes(out)


# ---- The truth's JSON ----------------------------------------------------

class _NotPlain(Exception):
    pass


_JSON_CONSTANTS = {None: "null", True: "true", False: "false"}
_NUMBER_TYPES = ({int}, {float}, {int, float})
_NOT_FINITE = ("nan", "inf", "-inf")


def _json_parts(obj, level, out):
    """Appends obj as json.dumps(indent=1, sort_keys=True) writes it at
    nesting level; lists of plain numbers (most of a page's truth) go out
    in one join instead of an element at a time."""
    kind = type(obj)
    if kind is dict:
        if not obj:
            out.append("{}")
            return
        inner = "\n" + " " * (level + 1)
        sep = "{" + inner
        for key, value in sorted(obj.items()):
            if type(key) is not str:
                raise _NotPlain()
            out.append(sep)
            out.append(_encode_string(key))
            out.append(": ")
            _json_value(value, level + 1, out)
            sep = "," + inner
        out.append("\n" + " " * level + "}")
    elif kind is list or kind is tuple:
        if not obj:
            out.append("[]")
            return
        inner = "\n" + " " * (level + 1)
        types = set(map(type, obj))
        if types in _NUMBER_TYPES:
            texts = list(map(repr, obj))
            if float in types and any(t in _NOT_FINITE for t in texts):
                raise _NotPlain()
            out.append("[" + inner + ("," + inner).join(texts) + "\n" + " " * level + "]")
            return
        sep = "[" + inner
        for value in obj:
            out.append(sep)
            _json_value(value, level + 1, out)
            sep = "," + inner
        out.append("\n" + " " * level + "]")
    else:
        raise _NotPlain()


def _json_value(value, level, out):
    kind = type(value)
    if kind is str:
        out.append(_encode_string(value))
    elif kind is int:
        out.append(int.__repr__(value))
    elif kind is float:
        text = float.__repr__(value)
        if text in _NOT_FINITE:
            raise _NotPlain()
        out.append(text)
    elif value is None or kind is bool:
        out.append(_JSON_CONSTANTS[value])
    else:
        _json_parts(value, level, out)


_encode_string = json.encoder.encode_basestring_ascii


def truth_json(truth):
    """The truth as json.dumps(truth, indent=1, sort_keys=True) writes it,
    and a newline; whatever is not plain dicts, lists, strings, numbers,
    booleans and None goes through json itself."""
    out = []
    try:
        _json_value(truth, 0, out)
    except _NotPlain:
        return json.dumps(truth, indent=1, sort_keys=True) + "\n"
    out.append("\n")
    return "".join(out)


# ---- Command line --------------------------------------------------------

def truth_names(out):
    stem = out
    for suffix in (".tif", ".tiff", ".TIF", ".TIFF"):
        if stem.endswith(suffix):
            stem = stem[:-len(suffix)]
            break
    return stem + ".truth.txt", stem + ".truth.json"


def write_replacing(path, data):
    """Writes under a temporary name beside path, then renames over it."""
    tmp = os.path.join(os.path.dirname(path) or ".", "." + os.path.basename(path) + f".{os.getpid()}.part")
    try:
        if callable(data):
            data(tmp)
        else:
            with open(tmp, "wb") as f:
                f.write(data)
        os.replace(tmp, path)
    except BaseException:
        if os.path.exists(tmp):
            os.unlink(tmp)
        raise


def parse_element(text):
    kind, _, gap = text.partition(":")
    if kind not in ELEMENT_GAPS:
        raise argparse.ArgumentTypeError(f"no element '{kind}' (elements: {', '.join(ELEMENT_GAPS)})")
    if not gap:
        return kind, ELEMENT_GAPS[kind]
    try:
        value = float(gap)
    except ValueError:
        raise argparse.ArgumentTypeError(f"{kind} takes a white distance in points, not '{gap}'")
    if not 0 <= value <= 144:
        raise argparse.ArgumentTypeError(f"{kind} takes a white distance of 0 to 144 points")
    return kind, value


DEGRADATIONS = ("rotate", "blur", "noise", "specks", "threshold", "erode", "dilate")


def parse_degradations(text):
    kinds = list(DEGRADATIONS) if text == "all" else text.split(",")
    for k in kinds:
        if k not in DEGRADATIONS:
            raise argparse.ArgumentTypeError(f"not a degradation: {k} (one of {', '.join(DEGRADATIONS)} or all)")
    return kinds


def parse_colour(text):
    if len(text) != 6 or any(c not in "0123456789abcdefABCDEF" for c in text):
        raise argparse.ArgumentTypeError(f"a colour is RRGGBB in hexadecimal, not '{text}'")
    return tuple(int(text[i:i + 2], 16) for i in (0, 2, 4))


def parse_args(argv):
    ap = argparse.ArgumentParser(prog="mkpages.py", description=__doc__,
                                 formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--text")
    ap.add_argument("--empty", choices=("white", "black"))
    ap.add_argument("--sheet", action="store_true")
    ap.add_argument("--font", default=DEFAULT_FONT)
    ap.add_argument("--size", type=float, default=10.0)
    ap.add_argument("--dpi", type=int, default=300)
    ap.add_argument("--depth", type=int, default=1, choices=(1, 8, 24))
    ap.add_argument("--columns", type=int, default=1)
    ap.add_argument("--column-gap", type=float)
    ap.add_argument("--element", type=parse_element, action="append", default=[])
    ap.add_argument("--paper", type=parse_colour, default=WHITE)
    ap.add_argument("--turn", type=int, default=0, choices=(0, 90, 180, 270))
    ap.add_argument("--skew", type=float, default=0.0)
    ap.add_argument("--noise", type=float, default=0.0)
    ap.add_argument("--specks", type=int, default=0)
    ap.add_argument("--blur", type=float, default=0.0)
    ap.add_argument("--pages", type=int, default=1)
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--tracking", type=float, default=0.0)
    ap.add_argument("--figures", action="store_true")
    ap.add_argument("--em", type=int)
    ap.add_argument("--classes", action="store_true")
    ap.add_argument("--accents", action="store_true")
    ap.add_argument("--ligatures", action="store_true")
    ap.add_argument("--degrade", type=parse_degradations, default=[])
    ap.add_argument("out", metavar="OUT.tif")
    args = ap.parse_args(argv)
    if args.sheet:
        if args.text is not None or args.empty is not None:
            ap.error("--sheet takes no --text or --empty")
        if (args.depth != 1 or args.turn or args.skew or args.noise or args.specks or args.blur or args.element
                or args.pages != 1 or args.columns != 1 or args.column_gap is not None or args.paper != WHITE):
            ap.error("--sheet takes only --font, --size, --dpi, --em, --classes, --accents, --ligatures, --degrade and --seed")
        if args.em is None and (args.classes or args.ligatures or args.degrade):
            ap.error("--classes, --ligatures and --degrade need --em")
        if args.accents and not args.classes:
            ap.error("--accents needs --classes")
        if args.em is not None and not 8 <= args.em <= 160:
            ap.error("--em takes 8 to 160 pixels")
    elif args.em is not None or args.classes or args.accents or args.ligatures or args.degrade:
        ap.error("--em, --classes, --accents, --ligatures and --degrade are for --sheet")
    elif (args.text is None) == (args.empty is None):
        ap.error("give --text or --empty")
    if args.tracking and (args.sheet or not -8 <= args.tracking <= 8):
        ap.error("--tracking takes -8 to 8 pixels, on text pages")
    if not 4 <= args.size <= 144:
        ap.error("--size takes 4 to 144 points")
    if not 50 <= args.dpi <= 1200:
        ap.error("--dpi takes 50 to 1200")
    if not 1 <= args.columns <= 8:
        ap.error("--columns takes 1 to 8")
    if args.column_gap is not None and not 0 <= args.column_gap <= 216:
        ap.error("--column-gap takes 0 to 216 points")
    if not 1 <= args.pages <= 100:
        ap.error("--pages takes 1 to 100")
    if args.seed < 0:
        ap.error("--seed takes a number from 0")
    if not -10 <= args.skew <= 10:
        ap.error("--skew takes -10 to 10 degrees")
    if not 0 <= args.noise <= 128:
        ap.error("--noise takes 0 to 128 grey levels")
    if not 0 <= args.specks <= 10000:
        ap.error("--specks takes 0 to 10000")
    if not 0 <= args.blur <= 8:
        ap.error("--blur takes 0 to 8 pixels")
    kinds = [k for k, _ in args.element]
    if len(set(kinds)) != len(kinds):
        ap.error("each --element once")
    if "gradient" in kinds and args.depth == 1:
        ap.error("--element gradient needs --depth 8 or 24")
    if "gradient" in kinds and "table" in kinds:
        ap.error("--element gradient and --element table both stand at the left below the text")
    if "colour" in kinds and "heading" not in kinds:
        ap.error("--element colour needs --element heading (the area lies behind it)")
    if "tint" in kinds and ("halftone" not in kinds or args.depth == 1):
        ap.error("--element tint needs --element halftone (the area lies behind it) and --depth 8 or 24")
    if args.figures and "table" not in kinds:
        ap.error("--figures needs --element table (its cells hold the figures)")
    if "rules" in kinds and args.columns < 2:
        ap.error("--element rules needs two columns or more")
    if "rules" in kinds and args.column_gap is not None:
        ap.error("--element rules sets the column gap; leave out --column-gap")
    if args.paper != WHITE and args.depth == 1:
        ap.error("--paper needs --depth 8 or 24")
    if sum(args.paper) < 3 * PAPER_LEAST:
        # Darker paper would be ink itself.
        ap.error(f"--paper takes a light colour (a mean of red, green and blue from {PAPER_LEAST})")
    if args.empty and args.element:
        ap.error("an --empty page has no elements")
    return args


def heading_of(paragraphs, face, width):
    words = []
    for word in paragraphs[0][:HEADING_WORDS]:
        if line_advance(face, words + [word]) > width:
            break
        words.append(word)
    if not words:
        raise InputError("the heading's first word is wider than the text")
    return words


def cell_words_of(paragraphs, face, width, rng):
    fitting = sorted({w for p in paragraphs for w in p if line_advance(face, [w]) <= width})
    if not fitting:
        raise InputError("no word of the text fits a table cell")
    return [rng.choice(fitting) for _ in range(TABLE_ROWS * TABLE_COLUMNS)]


def figures_of(face, width, rng):
    """The cells of a table of figures: whole numbers, decimals and thousands."""
    forms = (lambda: str(rng.randint(1, 999)), lambda: f"{rng.randint(1, 99)}.{rng.randint(0, 99):02d}",
             lambda: f"{rng.randint(1, 9)},{rng.randint(0, 999):03d}")
    cells = [forms[i % len(forms)]() for i in range(TABLE_ROWS * TABLE_COLUMNS)]
    if any(line_advance(face, [c]) > width for c in cells):
        raise InputError("a figure is wider than a table cell")
    return cells


def empty_pages(args):
    width, height = round(PAGE_INCHES[0] * args.dpi), round(PAGE_INCHES[1] * args.dpi)
    return [{"width": width, "height": height, "columns": []} for _ in range(args.pages)]


def make_pages(args):
    """The pages' images, their truth and the truth text."""
    dpi = args.dpi
    elements = {k: points(gap, dpi) for k, gap in args.element}
    face = heading_face = None
    paragraphs = None
    if args.empty:
        pages = empty_pages(args)
    else:
        paragraphs = read_paragraphs(args.text)
        face = face_of(find_font(args.font), args.size, dpi, args.tracking)
        if "heading" in elements:
            heading_face = face_of(face.path, min(144.0, args.size * HEADING_SCALE), dpi)
        column_gap = None if args.column_gap is None else points(args.column_gap, dpi)
        if "rules" in elements:
            column_gap = 2 * elements["rules"] + rule_thickness(dpi)
        top, bottom = reserved_space(elements, face, heading_face, dpi) if elements else (0, 0)
        pages = lay_out(paragraphs, face, dpi, args.columns, args.pages, random.Random(args.seed),
                        column_gap, top, bottom)
    transformed = bool(args.skew or args.turn or args.noise or args.specks or args.blur)
    labels = transformed or args.depth > 1
    images, truth_pages, texts = [], [], []
    for n, page in enumerate(pages):
        page["dpi"] = dpi
        canvas, regions, rules, areas = Canvas(page["width"], page["height"], labels), [], [], []
        if args.empty == "black":
            canvas.cov[:] = 255
        elif face is not None:
            rng = random.Random(f"{args.seed}/{n}")
            heading = heading_of(paragraphs, heading_face, page["text_width"]) if heading_face else ()
            cells = ()
            if "table" in elements:
                width = round(TABLE_CELL_INCHES * dpi) - 3 * face.pixels
                cells = figures_of(face, width, rng) if args.figures else cell_words_of(paragraphs, face, width, rng)
            canvas, regions, rules, areas = draw_page(face, page, elements, heading_face, heading, labels,
                                                      n + 1, rng, cells)
        # The text a recognizer gives back for the upright, unskewed page.
        texts.append(export_text([[r for r in regions if r["lines"]]], dpi))
        placement = Placement(page["width"], page["height"], args.skew, args.turn)
        final_w, final_h = placement.final
        if args.skew:
            for record in canvas.owners[1:]:
                b = placement.box(record["box"])
                if b[0] < 0 or b[1] < 0 or b[2] > final_w or b[3] > final_h:
                    raise InputError(f"at {args.skew} degrees the ink runs off the page")
        cov, label, amap = place(canvas, areas, placement)
        noise_rng = np.random.Generator(np.random.PCG64([args.seed, n]))
        specks = add_specks(cov, label, canvas, args.specks, dpi, noise_rng) if args.specks else []
        if args.blur:
            cov = np.array(Image.fromarray(cov).filter(ImageFilter.GaussianBlur(args.blur)))
        samples, ink = compose(cov, amap, label, canvas, areas, args.paper, args.depth, args.noise, noise_rng)
        if label is not None:
            grow_owners(label, ink, 2)
            settle_boxes(canvas, regions, placement, owned_boxes(label, ink))
        images.append(to_image(samples, args.depth))
        colours = []
        if args.depth > 1:
            colours.append({"kind": "paper", "colour": hex_colour(args.paper), "box": [0, 0, final_w, final_h]})
            for box, rgb, *kind in areas:
                if kind:
                    continue
                corners = [placement.point(x, y) for x, y in ((box[0], box[1]), (box[2], box[1]),
                                                              (box[2], box[3]), (box[0], box[3]))]
                b = placement.box(box)
                colours.append({"kind": "area", "colour": hex_colour(rgb),
                                "box": [max(0, math.floor(b[0])), max(0, math.floor(b[1])),
                                        min(final_w, math.ceil(b[2])), min(final_h, math.ceil(b[3]))],
                                "corners": [[round(x, 2), round(y, 2)] for x, y in corners]})
            ink_of = {id(o): canvas.inks[i] for i, o in enumerate(canvas.owners) if o is not None}
            for region in regions:
                if region["lines"]:
                    region["ink"] = hex_colour(ink_of[id(region["lines"][0]["words"][0]["chars"][0])])
        truth_pages.append({"number": n + 1, "width": final_w, "height": final_h, "skew": args.skew,
                            "turn": args.turn, "regions": regions, "rules": rules, "colours": colours,
                            "specks": [s["box"] for s in specks], "blobs": find_blobs(ink)})
    return face, images, truth_pages, b"\x0c\n".join(texts)


SHEET_CODES = range(33, 127)
SHEET_COLUMNS = 10


def make_sheet(args):
    """A glyph sheet: the font's printable ASCII characters on a grid of
    cells twice the font's pixel size, each glyph's ink at its cell's
    corner; the truth holds each glyph's code and ink box."""
    face = face_of(find_font(args.font), args.size, args.dpi)
    cell = 2 * face.pixels
    rows = (len(SHEET_CODES) + SHEET_COLUMNS - 1) // SHEET_COLUMNS
    ink = np.zeros(((rows + 1) * cell, (SHEET_COLUMNS + 1) * cell), dtype=np.uint8)
    glyphs = []
    for i, code in enumerate(SHEET_CODES):
        cov, _, _, box = face.glyph(chr(code))
        sub = (cov[box[1]:box[3], box[0]:box[2]] >= INK).astype(np.uint8)
        x = cell // 2 + (i % SHEET_COLUMNS) * cell
        y = cell // 2 + (i // SHEET_COLUMNS) * cell
        h, w = sub.shape
        ink[y:y + h, x:x + w] |= sub
        glyphs.append({"code": code, "char": chr(code), "box": [x, y, x + w, y + h]})
    truth = {"image": os.path.basename(args.out), "dpi": args.dpi, "depth": 1,
             "sheet": {"columns": SHEET_COLUMNS, "cell": cell, "glyphs": glyphs},
             "font": {"file": os.path.basename(face.path), "family": face.family, "style": face.style,
                      "size": args.size, "pixels": face.pixels}}
    return to_image(ink, 1), truth


CHARCLASSES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "recognizer", "data", "charclasses.tsv")
SUBPIXELS = 4               # sub-pixel offsets of an --em sheet per pixel
SHEET_INCHES = 12           # the largest side of an --em sheet
LIGATURES = ("ff", "fi", "fl", "ti", "ffi", "ffl")   # --ligatures, classes 1001 on
LIGATURE_CLASS = 1001


def character_classes():
    """(code, class) of every row of the character class table."""
    out = []
    with open(CHARCLASSES, encoding="utf-8") as f:
        for line in f:
            if line.startswith("#") or line.startswith("row\t") or not line.strip():
                continue
            fields = line.rstrip("\n").split("\t")
            out.append((int(fields[1]), int(fields[7])))
    return out


# The codes without a row of the class table, in the order that gives them
# the class indices 319 to 403 (classes 320 to 404), as the build's code map does.
UNROWED_CODES = [162, 163, 164, 165, 167, 168, 169, 170, 171, 173, 174, 176, 177, 180, 182] + list(range(186, 256))


def unrowed_classes():
    """(code, class) of the codes without a row: accented letters and signs."""
    return [(code, 320 + i) for i, code in enumerate(UNROWED_CODES)]


def draws_glyph(font, ch, missing):
    """True when the font has a glyph of its own for ch (not the box it
    draws for a missing one)."""
    mask = font.getmask(ch)
    if mask.getbbox() is None:
        return False
    return not (mask.size == missing.size and bytes(mask) == bytes(missing))


# A scan's moderate faults: a glyph set up to 1.5 degrees off, ink cut at 35
# to 65 % coverage.
ROTATE_DEGREES = 1.5
THRESHOLD_LOW, THRESHOLD_HIGH = 90, 165


def degrade(cov, kind, rng, em):
    """A glyph's coverage (float, 0-255) through one degradation: the ink
    (bool) it leaves."""
    threshold = INK
    if kind == "rotate":
        cov = ndimage.rotate(cov, float(rng.uniform(-ROTATE_DEGREES, ROTATE_DEGREES)), reshape=True, order=1, mode="constant", cval=0.0)
    elif kind == "blur":
        cov = ndimage.gaussian_filter(cov, float(rng.uniform(0.4, 0.6 + em / 60.0)))
    elif kind == "noise":
        cov = cov + rng.normal(0.0, float(rng.uniform(20.0, 60.0)), size=cov.shape)
    elif kind == "threshold":
        threshold = int(rng.integers(THRESHOLD_LOW, THRESHOLD_HIGH + 1))
    ink = cov >= threshold
    if kind in ("erode", "dilate"):
        cross = ndimage.generate_binary_structure(2, 1)
        changed = (ndimage.binary_erosion(ink, cross) if kind == "erode"
                   else ndimage.binary_dilation(np.pad(ink, 1), cross))
        if kind == "dilate":
            ink = changed
        elif changed.any():
            ink = changed
    elif kind == "specks":
        # One to three specks of 1 or 2 pixels a little way off the glyph.
        ink = np.pad(ink, 4)
        h, w = ink.shape
        for _ in range(int(rng.integers(1, 4))):
            d = int(rng.integers(1, 3))
            for _ in range(20):
                y, x = int(rng.integers(0, h - d)), int(rng.integers(0, w - d))
                if not ink[max(0, y - 1):y + d + 1, max(0, x - 1):x + d + 1].any():
                    ink[y:y + d, x:x + d] = True
                    break
    return ink


def reduce_mean(canvas, h, w):
    """canvas.reshape(h, SUBPIXELS, w, SUBPIXELS).mean(axis=(1, 3)) for a
    canvas of whole coverage values: their sums are exact in any order, so
    the blocks are summed a row of sub-pixels at a time, without the
    general reduction's work for each small block."""
    flat = canvas.reshape(h * SUBPIXELS * w, SUBPIXELS)
    across = flat[:, 0].copy()
    for k in range(1, SUBPIXELS):
        across += flat[:, k]
    rows = across.reshape(h, SUBPIXELS, w)
    total = rows[:, 0].copy()
    for k in range(1, SUBPIXELS):
        total += rows[:, k]
    return total / (SUBPIXELS * SUBPIXELS)


def make_em_sheet(args):
    """A glyph sheet at an em size in pixels: each glyph drawn at a seeded
    sub-pixel offset, degraded in turn as --degrade lists, its class and
    degradation in the truth."""
    path = find_font(args.font)
    big = face_of(path, args.em * SUBPIXELS * 72.0 / args.dpi, args.dpi)
    rng = np.random.default_rng(args.seed)
    if args.classes:
        missing = big.font.getmask("\uffff")
        codes = []
        for code, cls in character_classes() + (unrowed_classes() if args.accents else []):
            ch = bytes([code]).decode("cp1252", errors="ignore")
            if ch and draws_glyph(big.font, ch, missing):
                codes.append((code, cls, ch))
    else:
        table = dict(character_classes())
        codes = [(c, table.get(c, 0), bytes([c]).decode("cp1252")) for c in SHEET_CODES]
    if args.ligatures:
        # A ligature's code is its first letter's; its text is the whole of it.
        codes += [(ord(text[0]), LIGATURE_CLASS + i, text) for i, text in enumerate(LIGATURES)]
    cell = 2 * args.em + 12
    columns = max(1, math.ceil(math.sqrt(len(codes))))
    rows = (len(codes) + columns - 1) // columns
    ink = np.zeros(((rows + 1) * cell, (columns + 1) * cell), dtype=bool)
    glyphs = []
    for i, (code, cls, ch) in enumerate(codes):
        cov, _, _, box = big.glyph(ch)
        ox, oy = int(rng.integers(0, SUBPIXELS)), int(rng.integers(0, SUBPIXELS))
        sub = cov[box[1]:box[3], box[0]:box[2]].astype(np.float64)
        h = (sub.shape[0] + oy + SUBPIXELS - 1) // SUBPIXELS
        w = (sub.shape[1] + ox + SUBPIXELS - 1) // SUBPIXELS
        canvas = np.zeros((h * SUBPIXELS, w * SUBPIXELS))
        canvas[oy:oy + sub.shape[0], ox:ox + sub.shape[1]] = sub
        small = reduce_mean(canvas, h, w)
        kind = args.degrade[i % len(args.degrade)] if args.degrade else "none"
        mark = degrade(small, kind, rng, args.em) if kind != "none" else small >= INK
        if not mark.any():
            mark = small >= small.max()
        ys, xs = np.nonzero(mark)       # ys by row: its ends are the top and bottom
        mark = mark[ys[0]:ys[-1] + 1, xs.min():xs.max() + 1]
        mh, mw = mark.shape
        mh, mw = min(mh, cell - 8), min(mw, cell - 8)
        mark = mark[:mh, :mw]
        x = cell // 2 + (i % columns) * cell
        y = cell // 2 + (i // columns) * cell
        ink[y:y + mh, x:x + mw] |= mark
        ys, xs = np.nonzero(mark)
        glyphs.append({"code": code, "char": ch, "class": cls, "degradation": kind,
                       "box": [x + int(xs.min()), y + int(ys[0]), x + int(xs.max()) + 1, y + int(ys[-1]) + 1]})
    face = face_of(path, args.em * 72.0 / args.dpi, args.dpi)
    # The resolution says only how large the sheet is; a large em takes a
    # higher one, so that the sheet stays within a page size image input takes.
    args.dpi = max(args.dpi, math.ceil(max(ink.shape) / SHEET_INCHES))
    truth = {"image": os.path.basename(args.out), "dpi": args.dpi, "depth": 1, "seed": args.seed,
             "sheet": {"columns": columns, "cell": cell, "glyphs": glyphs, "em": args.em},
             "font": {"file": os.path.basename(face.path), "family": face.family, "style": face.style,
                      "form": os.path.splitext(os.path.basename(face.path))[0], "pixels": args.em}}
    return to_image(ink, 1), truth


def write_sheet(args):
    try:
        image, truth = make_em_sheet(args) if args.em is not None else make_sheet(args)
    except InputError as e:
        print(f"mkpages: {e}", file=sys.stderr)
        return 2
    _, json_path = truth_names(args.out)
    try:
        write_replacing(args.out, lambda tmp: write_tiff([image], args.dpi, 1, tmp))
        write_replacing(json_path, truth_json(truth).encode())
    except OSError as e:
        print(f"mkpages: cannot write {e.filename or args.out}: {e.strerror}", file=sys.stderr)
        return 2
    return 0


def main(argv):
    args = parse_args(argv)
    if args.sheet:
        return write_sheet(args)
    try:
        face, images, truth_pages, text = make_pages(args)
    except InputError as e:
        print(f"mkpages: {e}", file=sys.stderr)
        return 2
    txt_path, json_path = truth_names(args.out)
    truth = {
        "image": os.path.basename(args.out),
        "dpi": args.dpi,
        "depth": args.depth,
        "seed": args.seed,
        "skew": args.skew,
        "turn": args.turn,
        "noise": args.noise,
        "specks": args.specks,
        "blur": args.blur,
        "elements": {k: gap for k, gap in args.element},
        "pages": truth_pages,
    }
    if face is not None:
        truth["font"] = {"file": os.path.basename(face.path), "family": face.family, "style": face.style,
                         "size": args.size, "pixels": face.pixels}
    else:
        truth["empty"] = args.empty
    try:
        write_replacing(args.out, lambda tmp: write_tiff(images, args.dpi, args.depth, tmp))
        write_replacing(txt_path, text)
        write_replacing(json_path, truth_json(truth).encode())
    except OSError as e:
        print(f"mkpages: cannot write {e.filename or args.out}: {e.strerror}", file=sys.stderr)
        return 2
    return 0


def run_batch(path):
    """Runs each line of the file at path as main's arguments."""
    import shlex
    try:
        if path == "-":
            text = sys.stdin.read()
        else:
            with open(path, encoding="utf-8") as f:
                text = f.read()
    except OSError as e:
        print(f"mkpages: cannot read {path}: {e.strerror}", file=sys.stderr)
        return 2
    for number, line in enumerate(text.splitlines(), 1):
        if not line.strip() or line.lstrip().startswith("#"):
            continue
        try:
            argv = shlex.split(line)
        except ValueError as e:
            print(f"mkpages: {path}:{number}: {e}", file=sys.stderr)
            return 2
        if "--batch" in argv:
            print(f"mkpages: {path}:{number}: a batch line cannot run a batch", file=sys.stderr)
            return 2
        try:
            status = main(argv)
        except SystemExit as e:     # the argument parser's errors
            status = 0 if e.code is None else e.code if isinstance(e.code, int) else 2
        if status:
            print(f"mkpages: {path}:{number}: failed", file=sys.stderr)
            return status
    return 0


if __name__ == "__main__":
    if sys.argv[1:2] == ["--batch"]:
        if len(sys.argv) != 3:
            print("usage: mkpages.py --batch FILE", file=sys.stderr)
            sys.exit(2)
        sys.exit(run_batch(sys.argv[2]))
    sys.exit(main(sys.argv[1:]))

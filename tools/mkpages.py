#!/usr/bin/python3
"""Test pages for the recognizer: text set in a font, written as a TIFF with
its truth.

  mkpages.py --text FILE [--font F] [--size PT] [--dpi N] [--depth 1|8|24]
             [--columns N] [--pages N] [--seed N] OUT.tif

writes OUT.tif (one image a page), OUT.truth.txt (the text as the "ASCII
Text" export writes the page's lines) and OUT.truth.json (a region per
column, its lines with box and baseline, their words with text and their
characters with boxes). Exit 0 written, 2 bad input.

The text file is UTF-8; blank lines end its paragraphs, other white space
separates words. Its characters must be in code page 1252, the recognizer's.
--font takes a font file or a face of fonts-dejavu-core, fonts-liberation2,
fonts-freefont-ttf or fonts-urw-base35 by family ("DejaVu Sans"), family and
style ("Nimbus Roman Bold") or file name ("LiberationSerif-Regular"); by
default DejaVu Sans at 10 points, 300 dpi, 1 bit, one column, one page.

Pages are US Letter with margins of an inch; the columns are a quarter inch
apart. The paragraphs flow through the columns and pages in order; a page
ends when it is full or when it has set the whole text once, and the next
one takes up where it stopped (after the text's end, at its start again),
except that it never begins where the page before began: then it begins one
paragraph later. A page that does not fill its columns shares its lines out
evenly among them. The seed places each page's text block (up to a sixth of
an inch from where the margins put it); the same arguments and seed give the
same bytes.

Boxes in the truth are [left, top, right, bottom] in pixels of the image,
right and bottom one past the last pixel; a character's box holds its ink
(coverage of at least half), a word's its characters', a line's its words',
a region's its lines'. A line's baseline is the row just below the ink of
its letters without descenders. The text form reads the boxes in 1/1200
inch (pixels x 1200 / dpi, truncated; the baseline rounded).
"""
import argparse
import json
import os
import random
import sys

try:
    import numpy as np
    from PIL import Image, ImageDraw, ImageFont
except ImportError as e:  # pragma: no cover - a missing package is a set-up fault
    print(f"mkpages: {e.name} is missing (install python3-pil and python3-numpy)", file=sys.stderr)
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


def find_font(name):
    """The font file for a path or a face name of the font packages."""
    if os.sep in name or os.path.isfile(name):
        if not os.path.isfile(name):
            raise InputError(f"no font file {name}")
        return name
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
                return path
    raise InputError(f"no font '{name}' in {', '.join(FONT_FOLDERS)}")


class Face:
    """A font at the page's pixel size, with each glyph's ink mask cached."""

    def __init__(self, path, size_pt, dpi):
        self.path = path
        self.pixels = max(1, round(size_pt * dpi / 72.0))
        try:
            self.font = ImageFont.truetype(path, self.pixels)
        except OSError as e:
            raise InputError(f"cannot read font {path}: {e}")
        self.family, self.style = self.font.getname()
        self.ascent, self.descent = self.font.getmetrics()
        self.space = self.font.getlength(" ")
        self._glyphs = {}

    def advance(self, ch):
        return self.font.getlength(ch)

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


# ---- Layout --------------------------------------------------------------

class Layout:
    def __init__(self, face, dpi, columns):
        self.face = face
        self.dpi = dpi
        self.width = round(PAGE_INCHES[0] * dpi)
        self.height = round(PAGE_INCHES[1] * dpi)
        margin = round(MARGIN_INCHES * dpi)
        gap = round(COLUMN_GAP_INCHES * dpi)
        self.left, self.top = margin, margin
        self.column_width = (self.width - 2 * margin - (columns - 1) * gap) // columns
        if self.column_width < face.pixels:
            raise InputError(f"{columns} columns leave no room for text")
        self.column_gap = gap
        self.columns = columns
        self.area_height = self.height - 2 * margin
        self.pitch = LINE_PITCH * face.pixels
        self.gap = PARAGRAPH_GAP * self.pitch
        # The line boxes the text area must hold: from the first ascent to
        # the last descent.
        if face.ascent + face.descent > self.area_height:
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


def lay_out(paragraphs, face, dpi, columns, pages, rng):
    layout = Layout(face, dpi, columns)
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
        page = {"width": layout.width, "height": layout.height, "columns": []}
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


# ---- Drawing and truth ---------------------------------------------------

def union(boxes):
    return [min(b[0] for b in boxes), min(b[1] for b in boxes),
            max(b[2] for b in boxes), max(b[3] for b in boxes)]


def draw_page(face, page):
    """The page's ink coverage (0 paper, 255 full ink) and its truth."""
    cov = np.zeros((page["height"], page["width"]), dtype=np.uint8)
    regions = []
    for lines in page["columns"]:
        truth_lines = []
        for x0, baseline, words in lines:
            pen = float(x0)
            truth_words = []
            for n, word in enumerate(words):
                if n:
                    pen += face.space
                chars = []
                for ch in word:
                    g, gx, gy, box = face.glyph(ch)
                    ox, oy = round(pen) + gx, baseline + gy
                    h, w = g.shape
                    if ox < 0 or oy < 0 or ox + w > page["width"] or oy + h > page["height"]:
                        raise InputError("the text runs off the page")
                    np.maximum(cov[oy:oy + h, ox:ox + w], g, out=cov[oy:oy + h, ox:ox + w])
                    cbox = [ox + box[0], oy + box[1], ox + box[2], oy + box[3]]
                    chars.append({"text": ch, "code": ch.encode("cp1252")[0], "box": cbox})
                    pen += face.advance(ch)
                truth_words.append({"text": word, "box": union([c["box"] for c in chars]),
                                    "chars": chars})
            truth_lines.append({"box": union([w["box"] for w in truth_words]),
                                "baseline": baseline, "words": truth_words})
        if truth_lines:
            regions.append({"kind": "text", "box": union([l["box"] for l in truth_lines]),
                            "lines": truth_lines})
    return cov, regions


def render(cov, depth):
    if depth == 1:
        return Image.fromarray(np.where(cov >= INK, 0, 255).astype(np.uint8), "L").convert("1", dither=Image.NONE)
    grey = Image.fromarray((255 - cov).astype(np.uint8), "L")
    if depth == 8:
        return grey
    return Image.merge("RGB", (grey, grey, grey))


def write_tiff(images, dpi, depth, path):
    # Bilevel pages as a fax or scanner writes them: Group 4, white is zero.
    extra = {"compression": "group4", "tiffinfo": {262: 0}} if depth == 1 else {"compression": "tiff_lzw"}
    images[0].save(path, format="TIFF", save_all=True, append_images=images[1:], dpi=(dpi, dpi), **extra)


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


def parse_args(argv):
    ap = argparse.ArgumentParser(prog="mkpages.py", description="Writes test pages with their truth.")
    ap.add_argument("--text", required=True)
    ap.add_argument("--font", default=DEFAULT_FONT)
    ap.add_argument("--size", type=float, default=10.0)
    ap.add_argument("--dpi", type=int, default=300)
    ap.add_argument("--depth", type=int, default=1, choices=(1, 8, 24))
    ap.add_argument("--columns", type=int, default=1)
    ap.add_argument("--pages", type=int, default=1)
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("out", metavar="OUT.tif")
    args = ap.parse_args(argv)
    if not 4 <= args.size <= 144:
        ap.error("--size takes 4 to 144 points")
    if not 50 <= args.dpi <= 1200:
        ap.error("--dpi takes 50 to 1200")
    if not 1 <= args.columns <= 8:
        ap.error("--columns takes 1 to 8")
    if not 1 <= args.pages <= 100:
        ap.error("--pages takes 1 to 100")
    if args.seed < 0:
        ap.error("--seed takes a number from 0")
    return args


def main(argv):
    args = parse_args(argv)
    try:
        paragraphs = read_paragraphs(args.text)
        face = Face(find_font(args.font), args.size, args.dpi)
        rng = random.Random(args.seed)
        pages = lay_out(paragraphs, face, args.dpi, args.columns, args.pages, rng)
        images, truth_pages = [], []
        for page in pages:
            cov, regions = draw_page(face, page)
            images.append(render(cov, args.depth))
            truth_pages.append({"number": len(truth_pages) + 1, "width": page["width"],
                                "height": page["height"], "regions": regions})
    except InputError as e:
        print(f"mkpages: {e}", file=sys.stderr)
        return 2
    txt_path, json_path = truth_names(args.out)
    truth = {
        "image": os.path.basename(args.out),
        "dpi": args.dpi,
        "depth": args.depth,
        "seed": args.seed,
        "font": {"file": os.path.basename(face.path), "family": face.family, "style": face.style,
                 "size": args.size, "pixels": face.pixels},
        "pages": truth_pages,
    }
    try:
        write_replacing(args.out, lambda tmp: write_tiff(images, args.dpi, args.depth, tmp))
        write_replacing(txt_path, export_text([p["regions"] for p in truth_pages], args.dpi))
        write_replacing(json_path, (json.dumps(truth, indent=1, sort_keys=True) + "\n").encode())
    except OSError as e:
        print(f"mkpages: cannot write {e.filename or args.out}: {e.strerror}", file=sys.stderr)
        return 2
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))

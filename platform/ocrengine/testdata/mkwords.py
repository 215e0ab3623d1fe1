#!/usr/bin/python3
"""Word images for the RECORE tests, and where each letter's ink lies.

  mkwords.py OUT_DIR

Each word is drawn whole in a Liberation face at the em of 10 point text
at 200 or 300 dpi (1 bit, a pixel of paper round the ink) into WORD.pbm;
each of its characters is drawn again alone at the same place, and the
columns of its ink (inclusive) go to words.txt as
"FILE<TAB>DPI<TAB>TEXT<TAB>left-right left-right ..." (cp1252). A word whose
letters drawn alone do not make up the whole word is refused. Words
drawn 2 pixels tighter than their font spaces them, so that letters touch,
go to touching.txt as "FILE<TAB>DPI<TAB>left-right ...", a span for each
run of letters whose ink touches.
"""
import os
import sys

from PIL import Image, ImageChops, ImageDraw, ImageFont

FONTS = "/usr/share/fonts/truetype/liberation2"
WORDS = [("But,", "LiberationSerif-Regular", 200), ("continent", "LiberationSerif-Regular", 200),
         ("little", "LiberationSerif-Regular", 300), ("tilt", "LiberationSans-Regular", 200),
         ("still,", "LiberationSans-Regular", 300),
         ("\u201chill\u201d", "LiberationSerif-Regular", 300), ("\u201cin,\u201d", "LiberationSans-Regular", 200)]
TOUCHING = [("burn", "LiberationSerif-Regular", 300), ("corn", "LiberationSerif-Regular", 300),
            ("morning", "LiberationSerif-Regular", 300)]
EMS = {200: 28, 300: 42}


def draw(text, font, size, at):
    im = Image.new("L", size, 255)
    ImageDraw.Draw(im).text(at, text, font=font, fill=0)
    return im.point(lambda v: 0 if v < 128 else 255)


def main():
    out = sys.argv[1]
    lines = []
    for text, face, dpi in WORDS:
        font = ImageFont.truetype(os.path.join(FONTS, face + ".ttf"), EMS[dpi])
        left, top, right, bottom = font.getbbox(text)
        size = (right - left + 2, bottom - top + 2)
        whole = draw(text, font, size, (1 - left, 1 - top))
        union = Image.new("L", size, 255)
        spans = []
        for i, c in enumerate(text):
            x = 1 - left + font.getlength(text[:i])
            alone = draw(c, font, size, (x, 1 - top))
            union = ImageChops.darker(union, alone)
            cols = [x for x in range(size[0]) if any(alone.getpixel((x, y)) == 0 for y in range(size[1]))]
            spans.append(f"{cols[0]}-{cols[-1]}")
        if ImageChops.difference(union, whole).getbbox() is not None:
            sys.exit(f"{text}: its letters alone do not make the word")
        name = f"{''.join(c for c in text if c.isalpha())}-{dpi}.pbm"
        whole.convert("1").save(os.path.join(out, name))
        lines.append(f"{name}\t{dpi}\t{text}\t{' '.join(spans)}\n".encode("cp1252"))
    with open(os.path.join(out, "words.txt"), "wb") as f:
        f.writelines(lines)
    lines = []
    for text, face, dpi in TOUCHING:
        font = ImageFont.truetype(os.path.join(FONTS, face + ".ttf"), EMS[dpi])
        left, top, right, bottom = font.getbbox(text)
        size = (right - left + 2, bottom - top + 2)
        whole = Image.new("L", size, 255)
        for i, c in enumerate(text):
            x = 1 - left + font.getlength(text[:i]) - 2 * i
            whole = ImageChops.darker(whole, draw(c, font, size, (x, 1 - top)))
        ink = [x for x in range(size[0]) if any(whole.getpixel((x, y)) == 0 for y in range(size[1]))]
        runs = []
        for x in ink:
            if runs and x == runs[-1][1] + 1:
                runs[-1][1] = x
            else:
                runs.append([x, x])
        name = f"{text}-{dpi}-touching.pbm"
        whole.convert("1").save(os.path.join(out, name))
        lines.append(f"{name}\t{dpi}\t{' '.join(f'{a}-{b}' for a, b in runs)}\n")
    with open(os.path.join(out, "touching.txt"), "w") as f:
        f.writelines(lines)


if __name__ == "__main__":
    main()

#!/usr/bin/python3
"""Writes the width tables of the standard fonts from fonts-urw-base35's AFM files.

  mkafmwidths.py [AFM_FOLDER [OUT]]

The build runs it into its generated folder (OUT, written under a
temporary name and renamed); without OUT the table goes to stdout.

Each standard font gets its URW face's advance widths at the codes of the
encoding the printer writes it with (WinAnsiEncoding for the text fonts,
the font's own for Symbol and ZapfDingbats) and its bounding box's top and
bottom. A code without a glyph is 0 wide.
"""
import os
import sys

from fontTools.agl import UV2AGL

FONTS = [
    ('Times-Roman', 'NimbusRoman-Regular'), ('Times-Bold', 'NimbusRoman-Bold'),
    ('Times-Italic', 'NimbusRoman-Italic'), ('Times-BoldItalic', 'NimbusRoman-BoldItalic'),
    ('Helvetica', 'NimbusSans-Regular'), ('Helvetica-Bold', 'NimbusSans-Bold'),
    ('Helvetica-Oblique', 'NimbusSans-Italic'), ('Helvetica-BoldOblique', 'NimbusSans-BoldItalic'),
    ('Courier', 'NimbusMonoPS-Regular'), ('Courier-Bold', 'NimbusMonoPS-Bold'),
    ('Courier-Oblique', 'NimbusMonoPS-Italic'), ('Courier-BoldOblique', 'NimbusMonoPS-BoldItalic'),
    ('Symbol', 'StandardSymbolsPS'), ('ZapfDingbats', 'D050000L'),
]
# Codes whose characters the glyph list names otherwise than the fonts do.
WIN_ANSI_EXTRA = {0xA0: 'space', 0xAD: 'hyphen'}


def win_ansi_names():
    names = [None] * 256
    for code in range(32, 256):
        try:
            ch = bytes([code]).decode('cp1252')
        except UnicodeDecodeError:
            continue
        names[code] = WIN_ANSI_EXTRA.get(code) or UV2AGL.get(ord(ch))
    return names


def read_afm(path):
    by_name, by_code, bbox = {}, {}, None
    with open(path, encoding='latin-1') as f:
        for line in f:
            if line.startswith('FontBBox '):
                bbox = [int(float(v)) for v in line.split()[1:5]]
            elif line.startswith('C '):
                fields = dict(part.strip().split(' ', 1) for part in line.split(';') if part.strip())
                code, width, name = int(fields['C']), round(float(fields['WX'])), fields['N']
                by_name[name] = width
                if 0 <= code < 256:
                    by_code[code] = width
    return by_name, by_code, bbox


def main():
    folder = sys.argv[1] if len(sys.argv) > 1 else '/usr/share/fonts/type1/urw-base35'
    names = win_ansi_names()
    out = ['// Made by pdfprinter/mkafmwidths.py from fonts-urw-base35: do not edit.',
           '// {name, ascent, descent, widths at codes 0-255 in 1/1000 em}']
    for standard, urw in FONTS:
        by_name, by_code, bbox = read_afm(os.path.join(folder, urw + '.afm'))
        if standard in ('Symbol', 'ZapfDingbats'):
            widths = [by_code.get(c, 0) for c in range(256)]
        else:
            widths = [by_name.get(n, 0) if n else 0 for n in names]
        out.append('{"%s", %d, %d, {' % (standard, bbox[3], bbox[1]))
        for row in range(0, 256, 16):
            out.append('  ' + ', '.join(str(w) for w in widths[row:row + 16]) + ',')
        out.append('}},')
    text = '\n'.join(out) + '\n'
    if len(sys.argv) > 2:
        target = sys.argv[2]
        part = target + '.part'
        with open(part, 'w', encoding='ascii') as f:
            f.write(text)
        os.replace(part, target)
    else:
        sys.stdout.write(text)


if __name__ == '__main__':
    main()

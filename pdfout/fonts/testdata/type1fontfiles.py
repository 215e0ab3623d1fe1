# Reads every embedded Type 1 font file of a PDF with fontTools: one line per
# font with its names, lengths, filters, CharSet, Notice (blanks as _), BlueScale,
# the outline of glyph A (M, L, C and Z with their points), the Multiple Master
# snapshot entries of FontInfo, glyph count, Subrs count, the
# .notdef program and the glyphs whose outline differs from the source font
# in the folder given (when the font's name, or the URW font a standard name
# stands for, is found there). A FontFile3 of
# Subtype Type1C is read with fontTools.cffLib (kind=Type1C): each glyph drawn
# from its Type 2 charstring is held against the source's Type 1 glyph.
#   type1fontfiles.py PDF [SOURCES]
#   type1fontfiles.py --each SOURCES PDF...   each PDF's lines after a line "pdf PDF",
#                                             each source font read once for all
import io, os, sys, tempfile
import pikepdf
from fontTools.cffLib import CFFFontSet
from fontTools.t1Lib import T1Font
from fontTools.pens.recordingPen import DecomposingRecordingPen, RecordingPen


def parse(path):
    font = T1Font(path)
    font.parse()
    return font


# The source fonts read so far: only read, so that the PDFs of one run share them.
SOURCE_FONTS = {}


def source_font(path):
    if path not in SOURCE_FONTS:
        SOURCE_FONTS[path] = parse(path)
    return SOURCE_FONTS[path]


def outlines(font, names=None):
    # Every glyph's, or those of names that the font has.
    gs = font.getGlyphSet()
    out = {}
    for name in font['CharStrings'].keys() if names is None else [n for n in names if n in font['CharStrings']]:
        pen = RecordingPen()
        gs[name].draw(pen)
        out[name] = (pen.value, gs[name].width)
    return out


# The standard names stand for URW fonts: their source is the URW file.
STANDARD = {}
with open(os.path.join(os.path.dirname(os.path.abspath(__file__)), '../../../fonts/standard35.txt')) as table:
    for line in table:
        if line.strip() and not line.startswith('#'):
            standard, urw = line.split()
            STANDARD[standard] = urw


def source_file(sources, name):
    base = name.split('+')[-1]
    return os.path.join(sources, STANDARD.get(base, base) + '.t1')


def drawn(glyph, glyphs):
    # The pen's path with rounded points, accented glyphs' parts drawn in place;
    # a moveto closed at once draws nothing.
    pen = DecomposingRecordingPen(glyphs)
    glyph.draw(pen)
    out = []
    for op, args in pen.value:
        if op in ('closePath', 'endPath'):
            if out and out[-1][0] == 'moveTo':
                out.pop()
            else:
                out.append(('closePath',))
        else:
            out.append((op,) + tuple((round(x, 3), round(y, 3)) for x, y in args))
    return out, glyph.width


def filter_text(stream):
    filt = stream.get('/Filter')
    return '-' if filt is None else ','.join(str(x) for x in filt) if isinstance(filt, pikepdf.Array) else str(filt)


def compact(obj, fonts, sources):
    ff = obj.FontFile3
    data = bytes(ff.read_bytes())
    cff = CFFFontSet()
    cff.decompile(io.BytesIO(data), None)
    top = cff.topDictIndex[0]
    charstrings = top.CharStrings
    name = str(obj.FontName)[1:]
    got = {g: drawn(charstrings[g], charstrings) for g in charstrings.keys()}
    bad = '-'
    sourceBlueScale = '-'
    src = source_file(sources, name)
    if sources and os.path.exists(src):
        source = source_font(src)
        gs = source.getGlyphSet()
        sourceBlueScale = '%g' % source['Private'].get('BlueScale', 0.039625)
        bad = ','.join(sorted(g for g in got if g != '.notdef' and (g not in gs or got[g] != drawn(gs[g], gs)))) or 'none'
    notdef = charstrings['.notdef']
    notdef.decompile()
    outline = '-'
    if 'A' in got:
        letters = {'moveTo': 'M', 'lineTo': 'L', 'curveTo': 'C', 'closePath': 'Z'}
        outline = ''.join(letters.get(op[0], op[0]) + ','.join('%g,%g' % p for p in op[1:]) for op in got['A'][0])
    priv = top.Private
    plain = ff.get('/Subtype') == '/Type1C' and all(k not in ff for k in ('/Length1', '/Length2', '/Length3'))
    print('kind=Type1C font=%s basefont=%s lengths=%s glyphs=%d subrs=%d notdef=%s charset=%s fontname=%s bad=%s filter=%s notice=%s bluescale=%s sourcebluescale=%s A=%s snapshot=-' % (
        name, fonts.get(obj.objgen, '?'), 'ok' if plain else 'wrong', len(got),
        len(priv.Subrs) if 'Subrs' in priv.rawDict else 0, '/'.join(str(x) for x in notdef.program),
        str(obj.CharSet) if '/CharSet' in obj else '-', cff.fontNames[0], bad, filter_text(ff),
        getattr(top, 'Notice', '-').replace(' ', '_'), '%g' % priv.BlueScale, sourceBlueScale, outline))


def report(path, sources):
    pdf = pikepdf.open(path)
    fonts = {}
    for obj in pdf.objects:
        if isinstance(obj, pikepdf.Dictionary) and obj.get('/Type') == '/Font' and '/FontDescriptor' in obj:
            fonts[obj.FontDescriptor.objgen] = str(obj.BaseFont)[1:]
    for obj in pdf.objects:
        if isinstance(obj, pikepdf.Dictionary) and obj.get('/Type') == '/FontDescriptor' and '/FontFile3' in obj:
            compact(obj, fonts, sources)
        elif isinstance(obj, pikepdf.Dictionary) and obj.get('/Type') == '/FontDescriptor' and '/FontFile' in obj:
            type1(obj, fonts, sources)


def type1(obj, fonts, sources):
    ff = obj.FontFile
    data = bytes(ff.read_bytes())
    l1, l2, l3 = int(ff.Length1), int(ff.Length2), int(ff.Length3)
    fd, path = tempfile.mkstemp(suffix='.t1')
    os.write(fd, data + (b'0' * 64 + b'\n') * 8 + b'cleartomark\n')
    os.close(fd)
    font = parse(path)
    os.unlink(path)
    name = str(obj.FontName)[1:]
    got = outlines(font)
    bad = '-'
    sourceBlueScale = '-'
    src = source_file(sources, name)
    if sources and os.path.exists(src):
        source = source_font(src)
        want = outlines(source, got)
        sourceBlueScale = source['Private'].get('BlueScale', '-')
        bad = ','.join(sorted(g for g in got if g != '.notdef' and got[g] != want.get(g))) or 'none'
    notdef = font['CharStrings']['.notdef']
    notdef.decompile()
    charset = str(obj.CharSet) if '/CharSet' in obj else '-'
    outline = '-'
    if 'A' in got:
        letters = {'moveTo': 'M', 'lineTo': 'L', 'curveTo': 'C', 'closePath': 'Z'}
        outline = ''.join(letters.get(op, op) + ','.join('%g,%g' % p for p in pts) for op, pts in got['A'][0])
    info = font['FontInfo']
    snapshot = '%s/%s/%s' % (info.get('Weight', '-'), info.get('BaseFontName', '-'),
                             ','.join(str(v) for v in info.get('BaseFontBlend', [])))
    filt = ff.get('/Filter')
    filt = '-' if filt is None else ','.join(str(x) for x in filt) if isinstance(filt, pikepdf.Array) else str(filt)
    print('kind=Type1 font=%s basefont=%s lengths=%s glyphs=%d subrs=%d notdef=%s charset=%s fontname=%s bad=%s filter=%s notice=%s bluescale=%s sourcebluescale=%s A=%s snapshot=%s' % (
        name, fonts.get(obj.objgen, '?'), 'ok' if data[:l1].endswith(b'\ncurrentfile eexec\n') and data[l1 + l2:] in (b'', b'\r\n') and l3 == 0 else 'wrong',
        len(font['CharStrings']), len(font['Private'].get('Subrs', [])),
        '/'.join(str(x) for x in notdef.program), charset, font['FontName'], bad, filt,
        font['FontInfo'].get('Notice', '-').replace(' ', '_'), font['Private'].get('BlueScale', '-'), sourceBlueScale,
        outline, snapshot.replace(' ', '_')))


if sys.argv[1] == '--each':
    for path in sys.argv[3:]:
        print('pdf ' + path)
        report(path, sys.argv[2])
else:
    report(sys.argv[1], sys.argv[2] if len(sys.argv) > 2 else '')

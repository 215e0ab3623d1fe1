#!/usr/bin/python3
"""Makes the image-input tests' pictures with PIL, and judges them.

  testimages.py pnm KIND W H OUT      a deterministic picture as PBM (KIND 1), PGM (L, 4 for 16 greys) or PPM (RGB)
  testimages.py pil KIND W H OUT [DPI]  a file PIL writes: KIND is one of
      tif-cmyk tif-palette tif-greypalette tif-rgb tif-jpeg (JPEG-compressed RGB) tif-grey  (TIFF)
      png-1 png-L png-L16 png-P png-P4 png-RGB png-RGBA png-LA  (PNG; no DPI: no pHYs)
  testimages.py rgb IN OUT            the file's pixels as PIL reads them, RGB bytes row by row
  testimages.py kinds DIR             the input kinds' table: every TIFF, PNG and JPEG kind a scanner or a
                                      user's tool writes, made from small pictures with PIL, libtiff's tiffcp
                                      and ImageMagick, each NAME with NAME.ref, the pixels it must read as
                                      (RGB bytes, or for NAME.values.ref each pixel's stored grey value)
  testimages.py dpi IN OUT DPI        the file's picture again with DPI in the file, as a telephone writes it
  testimages.py paper W H LEVEL OUT [DPI]  a grey page of paper alone at LEVEL, with DPI in the file if given
  testimages.py mkpages ARGS...       tools/mkpages.py with ARGS, in this process
  testimages.py serve                 each line of the standard input is one of the commands above, its
                                      arguments separated by tabs; each is answered on the standard output
                                      by a line, "0" when done, else "1" and why (what the commands print
                                      goes to the standard error), so that Python and PIL start once for
                                      many pictures
"""
import io
import os
import subprocess
import sys

from PIL import Image, ImageDraw


def picture(kind, w, h):
    """Rectangles, a disc, a diagonal and a gradient: every pixel has a known value."""
    if kind == '1':
        im = Image.new('1', (w, h), 1)
        d = ImageDraw.Draw(im)
        d.rectangle((w // 10, h // 10, w // 2, h // 3), fill=0)
        d.ellipse((w // 2, h // 2, w - 3, h - 3), fill=0)
        d.line((0, 0, w - 1, h - 1), fill=0, width=3)
        for x in range(0, w, 7):
            im.putpixel((x, h - 1), 0)
        return im
    if kind in ('L', '4'):
        levels = 16 if kind == '4' else 256
        im = Image.new('L', (w, h))
        im.putdata([((x * 7 + y * 3) % levels) * (255 // (levels - 1)) for y in range(h) for x in range(w)])
        d = ImageDraw.Draw(im)
        d.rectangle((w // 10, h // 10, w // 2, h // 3), fill=0)
        d.ellipse((w // 2, h // 2, w - 3, h - 3), fill=255)
        return im
    im = Image.new('RGB', (w, h))
    im.putdata([((x * 5) % 256, (y * 3) % 256, (x + y) % 256) for y in range(h) for x in range(w)])
    d = ImageDraw.Draw(im)
    d.rectangle((w // 10, h // 10, w // 2, h // 3), fill=(200, 30, 40))
    d.ellipse((w // 2, h // 2, w - 3, h - 3), fill=(10, 220, 90))
    return im


def palette_picture(w, h, colours):
    im = Image.new('P', (w, h))
    pal = []
    for i in range(256):
        pal += [(i * 37) % 256, (i * 91 + 11) % 256, (i * 53 + 7) % 256]
    im.putpalette(pal)
    im.putdata([(x + 2 * y) % colours for y in range(h) for x in range(w)])
    return im


def on_white(im):
    """The picture with its alpha laid on white paper: (c a + 255 (255 - a) + 127) // 255."""
    rgba = im.convert('RGBA')
    data = []
    for r, g, b, a in rgba.getdata():
        data.append(tuple((c * a + 255 * (255 - a) + 127) // 255 for c in (r, g, b)))
    out = Image.new('RGB', im.size)
    out.putdata(data)
    return out


def pil(kind, w, h, out, dpi):
    opts = {}
    if dpi:
        opts['dpi'] = (dpi, dpi)
    if kind == 'tif-cmyk':
        picture('RGB', w, h).convert('CMYK').save(out, **opts)
    elif kind == 'tif-palette':
        palette_picture(w, h, 256).save(out, **opts)
    elif kind == 'tif-greypalette':
        im = picture('L', w, h).convert('P')
        im.putpalette([v for i in range(256) for v in (i, i, i)])
        im.save(out, **opts)
    elif kind == 'tif-rgb':
        picture('RGB', w, h).save(out, **opts)
    elif kind == 'tif-jpeg':
        picture('RGB', w, h).save(out, compression='jpeg', quality=95, **opts)
    elif kind == 'tif-grey':
        picture('L', w, h).save(out, **opts)
    elif kind == 'png-1':
        picture('1', w, h).save(out, **opts)
    elif kind == 'png-L':
        picture('L', w, h).save(out, **opts)
    elif kind == 'png-L16':
        picture('L', w, h).convert('I').point(lambda v: v * 257).save(out, **opts)
    elif kind == 'png-P':
        palette_picture(w, h, 256).save(out, **opts)
    elif kind == 'png-P4':
        palette_picture(w, h, 16).save(out, bits=4, **opts)
    elif kind == 'png-RGB':
        picture('RGB', w, h).save(out, **opts)
    elif kind == 'png-RGBA':
        im = picture('RGB', w, h).convert('RGBA')
        im.putalpha(128)
        im.save(out, **opts)
    elif kind == 'png-LA':
        im = picture('L', w, h).convert('LA')
        im.putalpha(77)
        im.save(out, **opts)
    else:
        sys.exit('unknown kind ' + kind)


def cmyk_on_paper(im):
    """RGB of CMYK as the readers turn it: how much of each ink is absent, times the black's absence."""
    out = Image.new('RGB', im.size)
    out.putdata([tuple((255 - v) * (255 - k) // 255 for v in (c, m, y)) for c, m, y, k in im.getdata()])
    return out


def kinds(folder):
    w, h = 48, 32
    def at(name):
        return os.path.join(folder, name)
    def ref(name, im):
        with open(at(name) + '.ref', 'wb') as f:
            f.write(im.convert('RGB').tobytes())
    def values(name, im, levels=256):
        with open(at(name) + '.values.ref', 'wb') as f:
            f.write(bytes(v * (levels - 1) // 255 for v in im.getdata()))
    def run(*args):
        subprocess.run(args, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    bits, grey, rgb = picture('1', w, h), picture('L', w, h), picture('RGB', w, h)
    grey16 = picture('4', w, h)
    dpi = {'dpi': (300, 300)}
    bits.save(at('src-bits.tif'), **dpi)
    grey.save(at('src-grey.tif'), **dpi)
    rgb.save(at('src-rgb.tif'), **dpi)
    # TIFF: every compression and layout of bilevel, grey and colour pages.
    for name, opts in [('none', ['-c', 'none']), ('lzw', ['-c', 'lzw']), ('zip', ['-c', 'zip']),
                       ('packbits', ['-c', 'packbits']), ('g3', ['-c', 'g3']), ('g3-2d', ['-c', 'g3:2d']),
                       ('g4', ['-c', 'g4']), ('tiles', ['-t', '-w', '16', '-l', '16']),
                       ('tiles-g4', ['-t', '-w', '32', '-l', '16', '-c', 'g4']), ('strips1', ['-r', '1', '-c', 'lzw'])]:
        run('tiffcp', *opts, at('src-bits.tif'), at('tif-bits-' + name + '.tif'))
        ref('tif-bits-' + name + '.tif', bits)
    run('tiffcp', '-c', 'g4', at('src-bits.tif'), at('tif-bits-miniswhite.tif'))
    ref('tif-bits-miniswhite.tif', bits)
    # min-is-black, as some scanners store bilevel pages
    run('convert', at('src-bits.tif'), '-define', 'quantum:polarity=min-is-black', '-compress', 'Group4',
        at('tif-bits-minisblack.tif'))
    ref('tif-bits-minisblack.tif', bits)
    for name, opts in [('none', ['-c', 'none']), ('lzw', ['-c', 'lzw:2']), ('zip', ['-c', 'zip:2']),
                       ('packbits', ['-c', 'packbits']), ('tiles', ['-t', '-w', '32', '-l', '16', '-c', 'lzw']),
                       ('jpeg', ['-r', '16', '-c', 'jpeg'])]:
        run('tiffcp', *opts, at('src-grey.tif'), at('tif-grey-' + name + '.tif'))
        # A lossy kind is judged against libtiff's decoding as PIL gives it.
        values('tif-grey-' + name + '.tif', Image.open(at('tif-grey-jpeg.tif')) if name == 'jpeg' else grey)
    run('convert', at('src-grey.tif'), '-define', 'quantum:polarity=min-is-white', at('tif-grey-miniswhite.tif'))
    # (ImageMagick keeps the values and marks them min-is-white: the page is the negative, as PIL shows it.)
    values('tif-grey-miniswhite.tif', Image.open(at('tif-grey-miniswhite.tif')))
    grey16.save(at('src-grey4.tif'), **dpi)
    run('convert', at('src-grey4.tif'), '-depth', '4', at('tif-grey-4bit.tif'))
    values('tif-grey-4bit.tif', grey16, 16)
    run('convert', at('src-grey.tif'), '-depth', '16', at('tif-grey-16bit.tif'))
    values('tif-grey-16bit.tif', grey)
    run('convert', at('src-grey4.tif'), '-depth', '2', at('tif-grey-2bit.tif'))
    values('tif-grey-2bit.tif', Image.open(at('tif-grey-2bit.tif')).convert('L'))
    for name, opts in [('none', ['-c', 'none']), ('lzw', ['-c', 'lzw:2']), ('zip', ['-c', 'zip']),
                       ('packbits', ['-c', 'packbits']), ('tiles', ['-t', '-w', '16', '-l', '32']),
                       ('separate', ['-p', 'separate', '-c', 'lzw']),
                       ('tiles-separate', ['-t', '-w', '16', '-l', '16', '-p', 'separate'])]:
        run('tiffcp', *opts, at('src-rgb.tif'), at('tif-rgb-' + name + '.tif'))
        ref('tif-rgb-' + name + '.tif', rgb)
    run('tiffcp', '-r', '16', '-c', 'jpeg', at('src-rgb.tif'), at('tif-rgb-jpeg.tif'))
    run('tiffcp', '-t', '-w', '16', '-l', '16', '-c', 'jpeg', at('src-rgb.tif'), at('tif-rgb-jpeg-tiles.tif'))
    for name in ('tif-rgb-jpeg.tif', 'tif-rgb-jpeg-tiles.tif'):
        ref(name, Image.open(at(name)).convert('RGB'))
    run('convert', at('src-rgb.tif'), '-depth', '16', at('tif-rgb-16bit.tif'))
    ref('tif-rgb-16bit.tif', rgb)
    cmyk = rgb.convert('CMYK')
    cmyk.save(at('tif-cmyk.tif'), **dpi)
    ref('tif-cmyk.tif', cmyk_on_paper(cmyk))
    run('tiffcp', '-c', 'lzw', at('tif-cmyk.tif'), at('tif-cmyk-lzw.tif'))
    ref('tif-cmyk-lzw.tif', cmyk_on_paper(cmyk))
    pal = palette_picture(w, h, 256)
    pal.save(at('tif-palette-8bit.tif'), **dpi)
    ref('tif-palette-8bit.tif', pal)
    # 4- and 1-bit colour maps (ImageMagick keeps 4 and 1 bits a channel at these depths).
    pal16 = palette_picture(w, h, 16).convert('RGB').point(lambda v: v // 17 * 17)
    pal16.save(at('src-palette16.ppm'))
    run('convert', at('src-palette16.ppm'), '-type', 'Palette', '-depth', '4', '-units', 'PixelsPerInch',
        '-density', '300', at('tif-palette-4bit.tif'))
    ref('tif-palette-4bit.tif', pal16)
    two = Image.new('RGB', (w, h))
    two.putdata([(0, 0, 255) if v == 0 else (255, 255, 255) for v in bits.getdata()])
    two.save(at('src-palette2.ppm'))
    run('convert', at('src-palette2.ppm'), '-type', 'Palette', '-depth', '1', '-units', 'PixelsPerInch',
        '-density', '300', at('tif-palette-1bit.tif'))
    ref('tif-palette-1bit.tif', two)
    run('convert', at('src-grey.tif'), '-alpha', 'on', '-channel', 'A', '-evaluate', 'set', '40%', '+channel',
        at('tif-grey-alpha.tif'))
    run('convert', at('src-rgb.tif'), '-alpha', 'on', '-channel', 'A', '-evaluate', 'set', '40%', '+channel',
        '-compress', 'zip', at('tif-rgb-alpha.tif'))
    for name in ('tif-grey-alpha.tif', 'tif-rgb-alpha.tif'):
        ref(name, on_white(Image.open(at(name))))
    # Pages: the second of two.
    run('tiffcp', at('tif-bits-g4.tif'), at('tif-rgb-lzw.tif'), at('tif-pages.tif'))
    ref('tif-pages.tif', rgb)
    # PNG: every bit depth and colour type, alpha, transparency, interlacing.
    dpi = {'dpi': (300, 300)}
    bits.save(at('png-grey-1bit.png'), **dpi)
    ref('png-grey-1bit.png', bits)
    for depth in (2, 4):
        run('convert', at('src-grey4.tif'), '-units', 'PixelsPerInch', '-density', '300', '-define',
            'png:bit-depth=%d' % depth, '-define', 'png:color-type=0', at('png-grey-%dbit.png' % depth))
        ref('png-grey-%dbit.png' % depth, Image.open(at('png-grey-%dbit.png' % depth)).convert('L'))
        values('png-grey-%dbit.png' % depth, Image.open(at('png-grey-%dbit.png' % depth)).convert('L'))
    grey.save(at('png-grey-8bit.png'), **dpi)
    ref('png-grey-8bit.png', grey)
    values('png-grey-8bit.png', grey)
    Image.frombytes('I;16', (w, h), b''.join((v * 257).to_bytes(2, 'little') for v in grey.getdata())).save(
        at('png-grey-16bit.png'), **dpi)
    ref('png-grey-16bit.png', grey)
    values('png-grey-16bit.png', grey)
    for depth, colours in ((1, 2), (2, 4), (4, 16), (8, 256)):
        im = palette_picture(w, h, colours)
        im.save(at('png-palette-%dbit.png' % depth), bits=depth, **dpi)
        ref('png-palette-%dbit.png' % depth, im)
    # Bilevel pages stored with a palette of black and white, either way round, at 600 dpi.
    for name, pal, ink in (('png-palette-bw.png', [255, 255, 255, 0, 0, 0], 1),
                           ('png-palette-wb.png', [0, 0, 0, 255, 255, 255], 0)):
        im = Image.new('P', (w, h))
        im.putpalette(pal)
        im.putdata([ink if v == 0 else 1 - ink for v in bits.getdata()])
        im.save(at(name), bits=1, dpi=(600, 600))
        ref(name, bits)
    rgb.save(at('png-rgb-8bit.png'), **dpi)
    ref('png-rgb-8bit.png', rgb)
    run('convert', at('src-rgb.tif'), '-units', 'PixelsPerInch', '-density', '300', 'PNG48:' + at('png-rgb-16bit.png'))
    ref('png-rgb-16bit.png', rgb)
    ga = grey.convert('LA')
    ga.putalpha(Image.linear_gradient('L').resize((w, h)))
    ga.save(at('png-grey-alpha.png'), **dpi)
    ref('png-grey-alpha.png', on_white(ga))
    values('png-grey-alpha.png', on_white(ga).convert('L'))
    rgba = rgb.convert('RGBA')
    rgba.putalpha(Image.linear_gradient('L').rotate(90).resize((w, h)))
    rgba.save(at('png-rgb-alpha.png'), **dpi)
    ref('png-rgb-alpha.png', on_white(rgba))
    run('convert', at('png-rgb-alpha.png'), 'PNG64:' + at('png-rgb-alpha-16bit.png'))
    ref('png-rgb-alpha-16bit.png', on_white(rgba))
    tp = palette_picture(w, h, 16)
    tp.save(at('png-palette-trns.png'), bits=4, transparency=bytes([0, 128] + [255] * 14), **dpi)
    ref('png-palette-trns.png', on_white(Image.open(at('png-palette-trns.png'))))
    grey.save(at('png-grey-trns.png'), transparency=0, **dpi)
    ref('png-grey-trns.png', on_white(Image.open(at('png-grey-trns.png'))))
    values('png-grey-trns.png', on_white(Image.open(at('png-grey-trns.png'))).convert('L'))
    run('convert', at('png-rgb-8bit.png'), '-interlace', 'PNG', at('png-rgb-interlaced.png'))
    ref('png-rgb-interlaced.png', rgb)
    run('convert', at('png-palette-4bit.png'), '-interlace', 'PNG', at('png-palette-interlaced.png'))
    ref('png-palette-interlaced.png', Image.open(at('png-palette-interlaced.png')).convert('RGB'))
    # JPEG: colour (4:2:0 and 4:4:4), grey, progressive, CMYK (Adobe's inverted values), resolution by EXIF.
    rgb.save(at('jpeg-rgb.jpg'), quality=95, **dpi)
    rgb.save(at('jpeg-rgb-444.jpg'), quality=95, subsampling=0, **dpi)
    grey.save(at('jpeg-grey.jpg'), quality=95, **dpi)
    rgb.save(at('jpeg-progressive.jpg'), quality=95, progressive=True, **dpi)
    cmyk.save(at('jpeg-cmyk.jpg'), quality=95, **dpi)
    exif = Image.Exif()
    exif[282] = 300.0
    exif[283] = 300.0
    exif[296] = 2
    exif[274] = 6
    rgb.save(at('jpeg-exif.jpg'), quality=95, exif=exif.tobytes())
    for name in ('jpeg-rgb.jpg', 'jpeg-rgb-444.jpg', 'jpeg-grey.jpg', 'jpeg-progressive.jpg', 'jpeg-exif.jpg'):
        ref(name, Image.open(at(name)).convert('RGB'))
    ref('jpeg-cmyk.jpg', cmyk_on_paper(Image.open(at('jpeg-cmyk.jpg'))))
    values('jpeg-grey.jpg', Image.open(at('jpeg-grey.jpg')))
    # Refused by name: a bilevel page with alpha, which no reader takes.
    run('convert', at('src-bits.tif'), '-alpha', 'on', at('refused-bits-alpha.tif'))
    # Damaged: cut in the middle; a header claiming 30000 x 30000 pixels (baseline and progressive).
    with open(at('jpeg-rgb.jpg'), 'rb') as f:
        data = f.read()
    with open(at('damaged-cut.jpg'), 'wb') as f:
        f.write(data[:len(data) // 2])
    for prog in (False, True):
        name = at('damaged-huge-%s.jpg' % ('progressive' if prog else 'baseline'))
        rgb.save(name, quality=90, progressive=prog, dpi=(300, 300))
        with open(name, 'rb') as f:
            data = bytearray(f.read())
        at_sof = data.find(b'\xff\xc2' if prog else b'\xff\xc0')
        data[at_sof + 5:at_sof + 9] = (30000).to_bytes(2, 'big') * 2
        with open(name, 'wb') as f:
            f.write(data)
    # A PNG header claiming 30000 x 30000 pixels over the data of a small picture.
    import struct
    import zlib
    buf = io.BytesIO()
    grey.save(buf, format='PNG', dpi=(300, 300))
    data = bytearray(buf.getvalue())
    ihdr = bytearray(data[12:29])
    ihdr[4:12] = struct.pack('>II', 30000, 30000)
    data[12:29] = ihdr
    data[29:33] = struct.pack('>I', zlib.crc32(bytes(ihdr)) & 0xFFFFFFFF)
    with open(at('damaged-huge.png'), 'wb') as f:
        f.write(data)
    # Misnamed, and what is no page image.
    for src, name in (('tif-bits-g4.tif', 'misnamed-tiff.png'), ('png-rgb-8bit.png', 'misnamed-png.tif'),
                      ('jpeg-grey.jpg', 'misnamed-jpeg.tiff')):
        with open(at(src), 'rb') as f, open(at(name), 'wb') as g:
            g.write(f.read())
        for ext in ('.ref', '.values.ref'):
            if os.path.exists(at(src) + ext):
                with open(at(src) + ext, 'rb') as f, open(at(name) + ext, 'wb') as g:
                    g.write(f.read())
    with open(at('no-pdf.tif'), 'wb') as f:
        f.write(b'%PDF-1.4\n1 0 obj << >> endobj\n')
    with open(at('no-text.png'), 'w') as f:
        f.write('Dear reader, this is a letter.\n')
    open(at('no-empty.jpg'), 'wb').close()
    rgb.save(at('no-gif.tif'), format='GIF')
    bits.save(at('no-bmp.png'), format='BMP')
    with open(at('no-other.jpg'), 'wb') as f:
        f.write(bytes(range(256)))


def mkpages(args):
    """tools/mkpages.py's run of ARGS; its module is loaded at the first one."""
    global _mkpages
    if _mkpages is None:
        import importlib.util
        path = os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', 'tools', 'mkpages.py')
        spec = importlib.util.spec_from_file_location('mkpages', path)
        _mkpages = importlib.util.module_from_spec(spec)
        spec.loader.exec_module(_mkpages)
    status = _mkpages.main(args)
    if status:
        sys.exit(status)


_mkpages = None


def serve():
    answers = os.fdopen(os.dup(1), 'w')
    os.dup2(2, 1)
    sys.stdout = sys.stderr
    for line in sys.stdin:
        args = line.rstrip('\n').split('\t')
        try:
            main(['testimages.py'] + args)
            answer = '0'
        except SystemExit as e:
            answer = '0' if e.code in (None, 0) else '1 ' + str(e.code)
        except Exception as e:  # one picture's fault is that request's failure, not the program's
            answer = '1 ' + type(e).__name__ + ': ' + str(e)
        answers.write(answer.replace('\n', ' ') + '\n')
        answers.flush()


def main(argv):
    if argv[1] == 'pnm':
        picture(argv[2], int(argv[3]), int(argv[4])).save(argv[5])
    elif argv[1] == 'pil':
        pil(argv[2], int(argv[3]), int(argv[4]), argv[5], int(argv[6]) if len(argv) > 6 else 0)
    elif argv[1] == 'kinds':
        kinds(argv[2])
    elif argv[1] == 'dpi':
        Image.open(argv[2]).save(argv[3], dpi=(int(argv[4]), int(argv[4])))
    elif argv[1] == 'paper':
        opts = {'dpi': (int(argv[6]), int(argv[6]))} if len(argv) > 6 else {}
        Image.new('L', (int(argv[2]), int(argv[3])), int(argv[4])).save(argv[5], **opts)
    elif argv[1] == 'mkpages':
        mkpages(argv[2:])
    elif argv[1] == 'serve':
        serve()
    elif argv[1] == 'rgb':
        im = Image.open(argv[2])
        if im.mode in ('RGBA', 'LA', 'PA') or 'transparency' in im.info:
            im = on_white(im)
        if im.mode.startswith('I'):
            im = im.point(lambda v: v / 257).convert('L')
        with open(argv[3], 'wb') as f:
            f.write(im.convert('RGB').tobytes())
    else:
        sys.exit(__doc__)


if __name__ == '__main__':
    main(sys.argv)

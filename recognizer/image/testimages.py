#!/usr/bin/python3
"""Makes the image-input tests' pictures with PIL, and judges them.

  testimages.py pnm KIND W H OUT      a deterministic picture as PBM (KIND 1), PGM (L, 4 for 16 greys) or PPM (RGB)
  testimages.py pil KIND W H OUT [DPI]  a file PIL writes: KIND is one of
      tif-cmyk tif-palette tif-greypalette tif-rgb tif-jpeg (JPEG-compressed RGB) tif-grey  (TIFF)
      png-1 png-L png-L16 png-P png-P4 png-RGB png-RGBA png-LA  (PNG; no DPI: no pHYs)
  testimages.py rgb IN OUT            the file's pixels as PIL reads them, RGB bytes row by row
"""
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


def main(argv):
    if argv[1] == 'pnm':
        picture(argv[2], int(argv[3]), int(argv[4])).save(argv[5])
    elif argv[1] == 'pil':
        pil(argv[2], int(argv[3]), int(argv[4]), argv[5], int(argv[6]) if len(argv) > 6 else 0)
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

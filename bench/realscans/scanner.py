"""The scanner model of the real-scans set: what a flatbed, a fax machine or
a telephone's camera does to a page that poppler has rasterized.

A page is a float array of samples, 0 black to 255 white: H x W for grey,
H x W x 3 for colour. Each damage is a function of the page (and a numpy
Generator where it draws), applied in the order `scan` gives: the paper's
own faults first (fading, a pencil-grey or thermal print, the other side's
ink showing through), then the glass (skew, dust, a book's spine lifting
off it), then the optics and the lamp (blur, uneven light, the lid's
shadow), then the sensor (noise) and the file (threshold, fax resampling
and dropouts, JPEG). Skew and dust are tools/mkpages.py's own, on coverage
(255 ink) as that tool keeps it.
"""
import io
import math
import os
import sys

import numpy as np
from PIL import Image
from scipy import ndimage

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools"))
import mkpages  # noqa: E402  (the test pages' skew, specks and TIFF writer)


def coverage(page):
    return np.clip(np.rint(255.0 - page), 0, 255).astype(np.uint8)


def from_coverage(cov):
    return 255.0 - cov.astype(np.float64)


def channels(page):
    return [page] if page.ndim == 2 else [page[..., c] for c in range(page.shape[2])]


def join(planes):
    return planes[0] if len(planes) == 1 else np.stack(planes, axis=2)


def fade(page, keep):
    """Ink that has lost contrast: a worn ribbon, an old copy, pencil grey.
    keep is the share of the ink's darkness left (1 unchanged)."""
    return 255.0 - (255.0 - page) * keep


def bleed(page, other, strength, dpi):
    """The other side's ink, mirrored and softened by the paper, darkening
    this side by up to strength (0 to 1)."""
    back = other if other.ndim == 2 else other.mean(axis=2)
    back = back[:, ::-1]
    h, w = page.shape[:2]
    back = np.pad(back, ((0, max(0, h - back.shape[0])), (0, max(0, w - back.shape[1]))), constant_values=255.0)
    back = ndimage.gaussian_filter(back[:h, :w], 1.5 * dpi / 300.0)
    shade = 1.0 - strength * (255.0 - back) / 255.0
    return page * (shade if page.ndim == 2 else shade[..., None])


def skew(page, degrees):
    """Turned on the glass by degrees about the centre, positive descending
    to the right (mkpages' bilinear turn of coverage; the corners it brings
    in are white)."""
    planes = []
    for plane in channels(page):
        cov = coverage(plane)
        turned, _, _ = mkpages.skew_arrays(cov, np.zeros(cov.shape, dtype=np.int32), [], degrees)
        planes.append(from_coverage(turned))
    return join(planes)


class _Dust:
    """The owner records mkpages.add_specks asks for; the set keeps none."""

    def owner(self, record):
        return 1


def specks(page, count, dpi, rng):
    """Dust on the glass: mkpages' small discs in the white, black in every channel."""
    grey = page if page.ndim == 2 else page.min(axis=2)
    cov = coverage(grey)
    before = cov.copy()
    mkpages.add_specks(cov, np.zeros(cov.shape, dtype=np.int32), _Dust(), count, dpi, rng)
    dust = cov > before
    out = page.copy()
    out[dust] = 255.0 - cov[dust][..., None] if page.ndim == 3 else 255.0 - cov[dust]
    return out


def spine(page, depth, dpi, side="left"):
    """A bound book pressed on the glass: within the zone near the spine the
    page lifts away, so the lines bend up towards it, the text is squeezed
    across and the light falls off. depth is the lift at the spine in
    inches (a quarter inch is a thick book)."""
    h, w = page.shape[:2]
    zone = int(w * 0.28)
    x = np.arange(w, dtype=np.float64)
    d = (zone - x) / zone if side == "left" else (x - (w - 1 - zone)) / zone
    d = np.clip(d, 0.0, 1.0)                    # 1 at the spine, 0 where the page lies flat
    lift = depth * dpi * d * d                  # pixels the page stands off the glass
    # Seen from the lamp, a lifted point moves towards the page's middle
    # row and is squeezed across.
    squeeze = 0.35 * lift * d
    src_x = x + (squeeze if side == "left" else -squeeze)
    y = np.arange(h, dtype=np.float64)[:, None]
    # The lines bend towards the spine, the more the further from the middle row.
    src_y = y - lift[None, :] * 0.5 * (2.0 * y / h - 1.0) - lift[None, :] * 0.25
    planes = []
    for plane in channels(page):
        planes.append(ndimage.map_coordinates(plane, [np.broadcast_to(src_y, (h, w)),
                                                      np.broadcast_to(src_x[None, :], (h, w))],
                                              order=1, mode="constant", cval=255.0))
    shade = 1.0 - 0.55 * d ** 3
    out = join(planes)
    return out * (shade[None, :] if out.ndim == 2 else shade[None, :, None])


def blur(page, radius, dpi):
    """Soft optics: a Gaussian of radius pixels at 300 dpi (scaled)."""
    sigma = radius * dpi / 300.0
    return join([ndimage.gaussian_filter(p, sigma) for p in channels(page)])


def light(page, strength, rng):
    """Uneven illumination: a smooth fall of up to strength (0 to 1) towards a
    corner the seed chooses."""
    h, w = page.shape[:2]
    cx, cy = rng.uniform(-0.3, 1.3), rng.uniform(-0.3, 1.3)
    yy, xx = np.mgrid[0:h, 0:w]
    r = np.hypot(xx / w - cx, yy / h - cy) / math.sqrt(2.0)
    field = 1.0 - strength * np.clip(r, 0.0, 1.0) ** 1.5
    return page * (field if page.ndim == 2 else field[..., None])


def lid(page, width_inches, dpi, side="right"):
    """The lid's shadow: a dark band along one edge where the lid did not
    close on the page, fading within width_inches."""
    h, w = page.shape[:2]
    n = max(1, int(width_inches * dpi))
    if side in ("left", "right"):
        d = np.arange(w, dtype=np.float64)
        d = (w - 1 - d) if side == "right" else d
        field = 1.0 - 0.7 * np.exp(-d / (n / 3.0))
        field = field[None, :]
    else:
        d = np.arange(h, dtype=np.float64)
        d = (h - 1 - d) if side == "bottom" else d
        field = (1.0 - 0.7 * np.exp(-d / (n / 3.0)))[:, None]
    return page * (field if page.ndim == 2 else field[..., None])


def paper(page, rgb):
    """Tinted paper: white becomes the paper's colour, ink stays dark."""
    tint = np.array(rgb, dtype=np.float64) / 255.0
    if page.ndim == 2:
        return page * float(tint @ np.array([0.299, 0.587, 0.114]))
    return page * tint[None, None, :]


def noise(page, sigma, rng):
    return page + rng.normal(0.0, sigma, size=page.shape)


def samples(page):
    return np.clip(np.rint(page), 0, 255).astype(np.uint8)


def threshold(page, level=128):
    """Bilevel as a scanner's fixed threshold makes it: True for ink."""
    grey = page if page.ndim == 2 else page.mean(axis=2)
    return grey < level


def grey_of(page):
    """A colour page's grey, as a scanner's grey mode weighs the channels."""
    if page.ndim == 2:
        return page
    return page @ np.array([0.299, 0.587, 0.114])


def fax(page, dpi, lines_per_inch, rng, dropouts=0):
    """A fax machine's page: 204 dots across and 98 (standard) or 196 (fine)
    lines an inch down, thresholded, with dropouts: lines the modem lost
    (repeated from the line above, as receivers fill them) and short white
    streaks of a dirty reading head. True for ink. The threshold follows the
    original, as a fax machine's automatic exposure sets it: 140, or halfway
    between the paper and the darkest ink where that lies higher, so that a
    page in faint pencil is sent as its ink rather than as white paper."""
    grey = samples(grey_of(page))
    h, w = grey.shape
    size = (max(1, round(w * 204.0 / dpi)), max(1, round(h * lines_per_inch / dpi)))
    small = np.asarray(Image.fromarray(grey, "L").resize(size, Image.BOX), dtype=np.float64)
    paper_level = float(np.percentile(small, 90))
    ink_level = float(np.percentile(small, 0.5))
    ink = small < max(140.0, (paper_level + ink_level) / 2.0)
    rows, cols = ink.shape
    for _ in range(dropouts):
        y = int(rng.integers(1, rows))
        span = int(rng.integers(1, 3))
        ink[y:y + span] = ink[y - 1]
    for _ in range(dropouts * 3):
        y, x = int(rng.integers(0, rows)), int(rng.integers(0, cols))
        ink[y, x:x + int(rng.integers(20, 200))] = False
    return ink


def photo(page, dpi, rng, out_width=2400):
    """A telephone's photograph of the page lying on a desk: seen at a slant
    (a perspective the seed draws), lit from one side, on a darker ground,
    in colour, reduced to out_width pixels across."""
    rgb = samples(page if page.ndim == 3 else np.stack([page] * 3, axis=2))
    h, w = rgb.shape[:2]
    margin = 0.12
    W = int(w * (1 + 2 * margin))
    H = int(h * (1 + 2 * margin))
    ground = np.empty((H, W, 3), dtype=np.uint8)
    ground[:] = (96, 82, 70)
    ground = Image.fromarray(ground, "RGB")
    ground.paste(Image.fromarray(rgb, "RGB"), (int(w * margin), int(h * margin)))
    # Where the photograph's corners take the scene's: the far edge narrower.
    j = lambda s: float(rng.uniform(-s, s))  # noqa: E731
    k = 0.06 + abs(j(0.03))
    quad = [(W * (k + j(0.02)), H * j(0.02)), (W * (1 - k + j(0.02)), H * j(0.02)),
            (W * (1 + j(0.02)), H * (1 + j(0.02))), (W * j(0.02), H * (1 + j(0.02)))]
    target = [(0, 0), (W, 0), (W, H), (0, H)]
    coeffs = _perspective(target, quad)
    shot = ground.transform((W, H), Image.PERSPECTIVE, coeffs, Image.BICUBIC, fillcolor=(96, 82, 70))
    scale = out_width / float(W)
    shot = shot.resize((out_width, int(H * scale)), Image.LANCZOS)
    out = np.asarray(shot, dtype=np.float64)
    out = light(out, 0.35, rng)
    out = out * np.array([1.0, 0.97, 0.9])[None, None, :]      # warm room light
    out = blur(out, 0.8, 300)
    return noise(out, 4.0, rng)


def _perspective(target, source):
    """PIL's eight coefficients taking each target corner to its source corner."""
    rows, rhs = [], []
    for (x, y), (u, v) in zip(target, source):
        rows.append([x, y, 1, 0, 0, 0, -u * x, -u * y])
        rows.append([0, 0, 0, x, y, 1, -v * x, -v * y])
        rhs += [u, v]
    return np.linalg.solve(np.array(rows, dtype=np.float64), np.array(rhs, dtype=np.float64)).tolist()


# ---- Files ---------------------------------------------------------------

def bilevel_image(ink):
    """Ink as mkpages.write_tiff wants it: a bit a pixel, 1 for ink."""
    return mkpages.to_image(ink, 1)


def write_bilevel_tiff(ink, xdpi, ydpi, path, compression="group4"):
    """A bilevel TIFF as a fax or scanner writes it: min-is-white, CCITT
    Group 3 or 4, its own resolution across and down. None for no
    resolution tags."""
    options = {"compression": compression}
    if xdpi:
        options["dpi"] = (xdpi, ydpi)
    bilevel_image(ink).save(path, format="TIFF", **options)
    mkpages.set_min_is_white(path)


def write_tiff(image_samples, dpi, path):
    """Grey or colour samples (LZW) or bilevel ink (Group 4) through mkpages' writer."""
    if image_samples.dtype == bool:
        if dpi is None:
            write_bilevel_tiff(image_samples, None, None, path)
        else:
            mkpages.write_tiff([bilevel_image(image_samples)], dpi, 1, path)
        return
    image = Image.fromarray(image_samples, "RGB" if image_samples.ndim == 3 else "L")
    if dpi is None:
        image.save(path, format="TIFF", compression="tiff_lzw")
    else:
        mkpages.write_tiff([image], dpi, 8, path)


def to_pil(image_samples):
    if image_samples.dtype == bool:
        return Image.fromarray(~image_samples)           # PNG: white paper, black ink
    return Image.fromarray(image_samples, "RGB" if image_samples.ndim == 3 else "L")


def write_png(image_samples, dpi, path):
    options = {"dpi": (dpi, dpi)} if dpi else {}
    to_pil(image_samples).save(path, format="PNG", optimize=False, **options)


def jpeg_bytes(image_samples, quality, dpi):
    buf = io.BytesIO()
    options = {"dpi": (dpi, dpi)} if dpi else {}
    to_pil(image_samples).save(buf, format="JPEG", quality=quality, **options)
    return buf.getvalue()


def write_jpeg(image_samples, quality, dpi, path):
    with open(path, "wb") as f:
        f.write(jpeg_bytes(image_samples, quality, dpi))

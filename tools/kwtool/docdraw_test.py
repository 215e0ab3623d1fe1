#!/usr/bin/python3
"""kwtool doc draw over the documents kept in testdata/ (those of the text
export tests, made by the image library's tests): the recorded call lists
with the fake metrics are the kept ones; a page drawn into a PNG at scale 1
has its ink inside its words' boxes, and every word leaves ink; bad
arguments give the usage and exit 2, a page the document lacks status 1;
kwtool img view without a display exits 2.

  docdraw_test.py KWTOOL SOURCE_FOLDER
"""
import math
import os
import re
import struct
import subprocess
import sys
import tempfile
import zlib

import numpy as np

KWTOOL = os.path.abspath(sys.argv[1])
SOURCE = os.path.abspath(sys.argv[2])
DATA = os.path.join(SOURCE, "tools", "kwtool", "testdata")
DOCUMENTS = [("twopages", 2), ("frames", 2)]
# The PNG's pixels a document unit: a page without a resolution is drawn at 300 dpi.
PIXELS = 300 / 1200

passed = 0
failed = 0


def check(ok, what):
    global passed, failed
    if ok:
        passed += 1
    else:
        failed += 1
        print(f"FAILED: {what}")


def kwtool(*args):
    r = subprocess.run([KWTOOL] + list(args), capture_output=True, timeout=120)
    return r.returncode, r.stdout.decode("utf-8", "replace"), r.stderr.decode("utf-8", "replace")


def read_png(path):
    """(width, height, RGB pixels as rows of columns of 3 bytes) of an 8-bit RGB PNG without interlace."""
    with open(path, "rb") as f:
        data = f.read()
    assert data[:8] == b"\x89PNG\r\n\x1a\n", "not a PNG"
    at, idat, width, height = 8, b"", 0, 0
    while at < len(data):
        length, kind = struct.unpack(">I4s", data[at:at + 8])
        body = data[at + 8:at + 8 + length]
        if kind == b"IHDR":
            width, height, depth, colour, _, _, interlace = struct.unpack(">IIBBBBB", body)
            assert depth == 8 and colour in (2, 6) and interlace == 0, "unexpected PNG form"
            channels = 3 if colour == 2 else 4
        elif kind == b"IDAT":
            idat += body
        at += 12 + length
    raw = zlib.decompress(idat)
    stride = width * channels
    assert len(raw) >= height * (stride + 1), "less image data than the picture's rows"
    filtered = np.frombuffer(raw, dtype=np.uint8, count=height * (stride + 1)).reshape(height, stride + 1)
    pixels = np.empty((height, stride), dtype=np.uint8)
    previous = np.zeros(stride, dtype=np.uint8)
    for y in range(height):
        kind = int(filtered[y, 0])
        line = filtered[y, 1:]
        # Bytes wrap at 256 as the filters add them.
        if kind == 0:
            pixels[y] = line
        elif kind == 1:
            pixels[y] = np.cumsum(line.reshape(width, channels), axis=0, dtype=np.uint8).reshape(stride)
        elif kind == 2:
            pixels[y] = line + previous
        else:
            pixels[y] = np.frombuffer(unfilter(kind, bytearray(line.tobytes()), bytearray(previous.tobytes()), channels),
                                      dtype=np.uint8)
        previous = pixels[y]
    return width, height, pixels.reshape(height, width, channels)[:, :, :3]


def unfilter(kind, line, previous, channels):
    """The bytes of a row stored with the average (3) or Paeth (4) filter,
    byte after byte; those of another filter as they are."""
    for i in range(len(line)):
        a = line[i - channels] if i >= channels else 0
        b = previous[i]
        c = previous[i - channels] if i >= channels else 0
        if kind == 3:
            line[i] = (line[i] + (a + b) // 2) & 0xFF
        elif kind == 4:
            p = a + b - c
            pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
            line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 0xFF
    return bytes(line)


def check_records():
    for name, pages in DOCUMENTS:
        doc = os.path.join(DATA, name + ".qsd")
        for page in range(1, pages + 1):
            for marks in (False, True):
                args = ["doc", "draw", doc, str(page), "--record", "--fake-metrics"] + (["--marks"] if marks else [])
                code, out, err = kwtool(*args)
                golden = os.path.join(DATA, f"{name}-{page}{'-marks' if marks else ''}.txt")
                with open(golden) as f:
                    kept = f.read()
                check(code == 0 and out == kept, f"{name} page {page} marks {marks}: {code} {err}\n{out}")
                # The order of the drawing: frames and lines before the words, the reading order last.
                if name == "frames" and page == 1:
                    calls = [line.split()[0] for line in out.splitlines()]
                    check(calls.index("Text") > calls.index("ObjectDrawn") and calls[-1] == "DrawText",
                          f"the order of the calls: {calls}")


def word_boxes(doc, page):
    """The words' boxes in PNG pixels, from their markers (the rect moved in by a twentieth of its height),
    and the number boxes of the reading order (their handles are black too)."""
    code, out, err = kwtool("doc", "draw", doc, str(page), "--record", "--fake-metrics", "--marks")
    boxes = []
    numbers = []
    for m in re.finditer(r"^DrawHandles (-?\d+) (-?\d+) (-?\d+) (-?\d+) 1 1 10$", out, re.M):
        top, bottom, left, right = map(int, m.groups())
        # The record's view has a pixel a unit; the PNG's boxes are as many pixels around the same centre.
        y, x = (top + bottom) / 2 * PIXELS, (left + right) / 2 * PIXELS
        numbers.append((y - 12, y + 12, x - 12, x + 12))
    for m in re.finditer(r"^FrameRect (-?\d+) (-?\d+) (-?\d+) (-?\d+) kind 7$", out, re.M):
        top, bottom, left, right = map(int, m.groups())
        grow = (bottom - top) / 18 + 8
        boxes.append(((top - grow) * PIXELS, (bottom + grow) * PIXELS, (left - 8) * PIXELS, (right + 8) * PIXELS))
    return boxes, numbers


def check_png(folder):
    for name, pages in DOCUMENTS:
        doc = os.path.join(DATA, name + ".qsd")
        for page in range(1, pages + 1):
            png = os.path.join(folder, f"{name}-{page}.png")
            code, out, err = kwtool("doc", "draw", doc, str(page), png, "--fake-metrics")
            check(code == 0 and os.path.exists(png), f"{name} page {page} as PNG: {code} {err}")
            if code != 0:
                continue
            width, height, pixels = read_png(png)
            check((width, height) == (2550, 3300), f"{name} page {page}: a Letter page at 300 dpi, {width} x {height}")
            boxes, numbers = word_boxes(doc, page)
            check(boxes, f"{name} page {page} has words")
            # A pixel is dark when none of its channels is above 96; a box holds
            # the pixels (x, y) with t <= y < b and l <= x < r.
            dark = (pixels <= 96).all(axis=2)
            covered = np.zeros_like(dark)

            def within(t, b, l, r):
                return (slice(max(0, math.ceil(t)), max(0, min(height, math.ceil(b)))),
                        slice(max(0, math.ceil(l)), max(0, min(width, math.ceil(r)))))

            inked = [int(dark[within(*box)].sum()) for box in boxes]
            for box in boxes + numbers:
                covered[within(*box)] = True
            outside = int((dark & ~covered).sum())
            check(outside == 0, f"{name} page {page}: {outside} dark pixels outside the words")
            check(all(inked), f"{name} page {page}: every word has ink ({inked})")


def check_usage():
    doc = os.path.join(DATA, "frames.qsd")
    for args in [["doc", "draw"], ["doc", "draw", doc], ["doc", "draw", doc, "1"],
                 ["doc", "draw", doc, "1", "a.png", "--record"], ["doc", "draw", doc, "0", "--record"],
                 ["doc", "draw", doc, "x", "--record"], ["doc", "draw", doc, "1", "--record", "--frob"]]:
        code, out, err = kwtool(*args)
        check(code == 2 and "usage:" in err and out == "", f"usage {args}: {code} {out!r} {err!r}")
    code, out, err = kwtool("doc", "draw", doc, "3", "--record")
    check(code == 1 and "9019" in err, f"a page the document lacks: {code} {err!r}")


def check_img_view(folder):
    """kwtool img view needs a display; without one it says so and exits 2."""
    env = dict(os.environ)
    env.pop("DISPLAY", None)
    env.pop("WAYLAND_DISPLAY", None)
    r = subprocess.run([KWTOOL, "img", "view", "absent.tif"], capture_output=True, timeout=60, env=env)
    check(r.returncode == 2 and b"no display" in r.stderr, f"img view without a display: {r.returncode} {r.stderr!r}")
    for args in [["img", "view"], ["img", "view", "a.tif", "b.tif"], ["img", "view", "a.tif", "--frob"]]:
        code, out, err = kwtool(*args)
        check(code == 2 and "usage:" in err, f"usage {args}: {code} {err!r}")


def main():
    with tempfile.TemporaryDirectory() as folder:
        for sub in ["home", "config", "state", "data", "cache", "tmp", "run"]:
            os.makedirs(os.path.join(folder, sub))
        os.chmod(os.path.join(folder, "run"), 0o700)
        os.environ.update(HOME=os.path.join(folder, "home"), XDG_CONFIG_HOME=os.path.join(folder, "config"),
                          XDG_STATE_HOME=os.path.join(folder, "state"), XDG_DATA_HOME=os.path.join(folder, "data"),
                          XDG_CACHE_HOME=os.path.join(folder, "cache"), XDG_RUNTIME_DIR=os.path.join(folder, "run"),
                          TMPDIR=os.path.join(folder, "tmp"))
        check_records()
        check_usage()
        check_png(folder)
        check_img_view(folder)
    print(f"{passed} passed, {failed} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/python3
"""kwtool img as a program: info on pages made with netpbm, libtiff-tools and
PIL (the reader's checks and their statuses), convert's files judged by
tiffinfo, tiffdump and PIL (tags, colour maps, pixels read back, appended
pages, the transforms), failed writes that leave the old file as it was, the
format arrays with and without the PNG plug-in, PNG pages to TIFF and back,
and scanner pages of SANE's test backend against scanimage's TIFF.

  img_test.py KWTOOL SOURCE_FOLDER
"""
import os
import shutil
import subprocess
import sys
import tempfile

from PIL import Image

KWTOOL = os.path.abspath(sys.argv[1])
SOURCE = os.path.abspath(sys.argv[2])
BUILD = os.path.dirname(os.path.dirname(KWTOOL))
# The image tests' script, whose pictures are made by its main in this process.
sys.path.insert(0, os.path.join(SOURCE, "recognizer", "image"))
import testimages  # noqa: E402

passed = 0
failed = 0
work = ""


def check(ok, what):
    global passed, failed
    if ok:
        passed += 1
    else:
        failed += 1
        print(f"FAILED: {what}")


def kwtool(*args, prefix=()):
    r = subprocess.run(list(prefix) + [KWTOOL] + list(args), capture_output=True, timeout=120)
    return r.returncode, r.stdout.decode("utf-8", "replace"), r.stderr.decode("utf-8", "replace")


def sh(command):
    subprocess.run(command, shell=True, check=True, cwd=work, stderr=subprocess.DEVNULL)


def at(name):
    return os.path.join(work, name)


def read(path):
    with open(path, "rb") as f:
        return f.read()


def write(path, data):
    with open(path, "wb") as f:
        f.write(data if isinstance(data, bytes) else data.encode())


def picture(args, name, dpi=None):
    """A picture of the image tests' script: "pnm KIND W H" or "pil KIND W H"."""
    testimages.main(["testimages.py"] + args.split() + [at(name)] + ([str(dpi)] if dpi else []))
    return at(name)


def tiff(kind, w, h, options, name):
    """A TIFF that pnmtotiff makes of the script's picture."""
    pnm = picture(f"pnm {kind} {w} {h}", name + {"1": ".pbm", "RGB": ".ppm"}.get(kind, ".pgm"))
    sh(f"pnmtotiff {options} '{pnm}' > '{at(name)}'")
    return at(name)


def rgb(path, page=0):
    """PIL's pixels of a page: size and RGB bytes (as the image tests' script reads them: alpha
    laid on white, 16-bit grey scaled to 8 bits)."""
    with Image.open(path) as im:
        im.seek(page)
        if im.mode in ("RGBA", "LA", "PA") or "transparency" in im.info:
            rgba = im.convert("RGBA")
            im = Image.new("RGB", im.size)
            im.putdata([tuple((c * a + 255 * (255 - a) + 127) // 255 for c in (r, g, b)) for r, g, b, a in rgba.getdata()])
        if im.mode.startswith("I"):
            im = im.point(lambda v: v / 257).convert("L")
        return im.size, im.convert("RGB").tobytes()


def info(path):
    code, out, err = kwtool("img", "info", path)
    fields = dict(line.split(": ", 1) for line in out.splitlines() if ": " in line)
    return code, fields, err


def fails_with(result, status):
    code, out, err = result[0], result[1], result[2]
    return code == 1 and not out and f"status {status}:" in err


def set_plugins(folder):
    """The plugins folder as the setting PluginsFolder names it; None: the setting removed."""
    conf = os.path.join(os.environ["XDG_CONFIG_HOME"], "quorinth", "scrivserve.conf")
    os.makedirs(os.path.dirname(conf), exist_ok=True)
    write(conf, f"[ScrivServe]\nPluginsFolder={folder}\n" if folder else "")


def check_info():
    """The reader's checks as info reports them: the Part's fixture cases."""
    cases = [  # name, kind, width, height, pnmtotiff options, status (0: read), x dpi
        ("cm118", "1", 200, 40, "-resolutionunit centimeter -xresolution 118 -yresolution 118", 0, 299),
        ("cm20wide", "1", 2360, 30, "-resolutionunit centimeter -xresolution 118 -yresolution 118", 0, 299),
        ("x300y330", "1", 100, 40, "-xresolution 300 -yresolution 330", 0, 300),
        ("x300y331", "1", 100, 40, "-xresolution 300 -yresolution 331", 9091, 0),
        ("bit811", "1", 100, 40, "-xresolution 811 -yresolution 811", 9006, 0),
        ("grey411", "L", 100, 40, "-xresolution 411 -yresolution 411", 9006, 0),
        ("grey410", "L", 100, 40, "-xresolution 410 -yresolution 410", 0, 410),
        ("bit199", "1", 100, 40, "-xresolution 199 -yresolution 199", 9006, 0),
        ("nores", "1", 100, 40, "", 9006, 0),
        ("inch16", "1", 4800, 10, "-xresolution 300 -yresolution 300", 9008, 0),
    ]
    for name, kind, w, h, options, status, dpi in cases:
        path = tiff(kind, w, h, options, name + ".tif")
        code, fields, err = info(path)
        if status:
            check(code == 1 and not fields and f"status {status}:" in err and path in err, f"{name}: {code} {err!r}")
        else:
            want = {"pages": "1", "size": f"{w} x {h}", "depth": "1" if kind == "1" else "8"}
            ok = code == 0 and err == "" and all(fields.get(k) == v for k, v in want.items())
            check(ok and fields.get("dpi", "").startswith(f"{dpi} x "), f"{name}: {code} {fields} {err!r}")
    # The first pixel as PIL sees it; pages of a file of two.
    rgbfile = picture("pil tif-rgb 30 20", "rgb.tif", 300)
    code, fields, err = info(rgbfile)
    first = rgb(rgbfile)[1][:3]
    check(code == 0 and fields.get("first pixel") == " ".join(str(v) for v in first) and fields.get("depth") == "24",
          f"rgb first pixel: {fields} {first}")
    sh(f"tiffcp '{at('cm118.tif')}' '{at('grey410.tif')}' '{at('two.tif')}'")
    code, fields, err = info(at("two.tif"))
    check(code == 0 and fields.get("pages") == "2" and fields.get("size") == "200 x 40", f"two pages: {fields}")
    # CMYK reads as colour; a truncated file, a missing one, a file that is no page image fail.
    cmyk = picture("pil tif-cmyk 30 20", "cmyk.tif", 300)
    code, fields, err = info(cmyk)
    check(code == 0 and fields.get("depth") == "24", f"cmyk: {code} {fields} {err!r}")
    whole = tiff("L", 80, 60, "-none -xresolution 300 -yresolution 300", "whole.tif")
    write(at("cut.tif"), read(whole)[:len(read(whole)) // 2])
    write(at("picture.xyz"), "data")
    for path, status in [(at("cut.tif"), 9065), (at("missing.tif"), 9040), (at("picture.xyz"), 9043)]:
        check(fails_with(kwtool("img", "info", path), status), f"info {path}: {kwtool('img', 'info', path)}")


def tiffinfo(path):
    r = subprocess.run(["tiffinfo", path], capture_output=True)
    return r.returncode, (r.stdout + r.stderr).decode()


def tiffdump(path):
    return subprocess.run(["tiffdump", path], capture_output=True).stdout.decode()


def check_convert():
    """convert's TIFF: our tags by depth as tiffinfo and tiffdump read them, and the pixels read back."""
    res = "-xresolution 300 -yresolution 300"
    sources = [  # name, source file, photometric tiffinfo names, colour-map values, grey through the ramp
        ("bits-g4-white", tiff("1", 61, 37, "-g4 -miniswhite " + res, "bw.tif"), "min-is-white", 0, False),
        ("bits-g4-black", tiff("1", 61, 37, "-g4 -minisblack " + res, "bb.tif"), "min-is-white", 0, False),
        ("grey-white", tiff("L", 61, 37, "-lzw -miniswhite " + res, "gw.tif"), "palette color", 768, True),
        ("grey-black", tiff("L", 61, 37, "-lzw -minisblack " + res, "gb.tif"), "palette color", 768, True),
        ("palette", picture("pil tif-palette 61 37", "pal.tif", 300), "palette color", 768, False),
        ("colour", tiff("RGB", 61, 37, res, "col.tif"), "RGB color", 0, False),
    ]
    outputs = {}
    for name, source, photometric, mapvalues, ramp in sources:
        out, again = at(name + ".out.tif"), at(name + ".again.tif")
        code, stdout, err = kwtool("img", "convert", source, out)
        check(code == 0 and stdout == "" and err == "", f"convert {name}: {code} {err!r}")
        rc, text = tiffinfo(out)
        for want in ["Software: Tessaly Quorinth Scrivan", "Compression Scheme: LZW",
                     f"Photometric Interpretation: {photometric}", "Resolution: 300, 300 pixels/inch",
                     "Image Width: 61 Image Length: 37", "Tag 1687: 1"]:
            check(rc == 0 and want in text, f"{name}: tiffinfo has {want!r}:\n{text}")
        dump = tiffdump(out)
        check((f"Colormap (320) SHORT (3) {mapvalues}<" in dump) == bool(mapvalues) and
              (mapvalues or "Colormap" not in dump), f"{name}: colour map of {mapvalues}:\n{dump}")
        # What was written reads back the same through the tool, and is the source's picture.
        code, _, err = kwtool("img", "convert", out, again)
        size, pixels = rgb(out)
        check(code == 0 and rgb(again) == (size, pixels), f"{name} reads back the same: {code} {err!r}")
        want = rgb(source)[1]
        if ramp:  # the 8-bit ramp: entry i is trunc(i x 255 / 256), the last one white
            want = bytes(255 if v == 255 else v * 255 // 256 for v in want)
        check(size == (61, 37) and pixels == want, f"{name}: the source's pixels")
        outputs[name] = pixels
    # The twins of each polarity give one picture.
    check(outputs["bits-g4-white"] == outputs["bits-g4-black"], "1-bit twins alike")
    check(outputs["grey-white"] == outputs["grey-black"], "grey twins alike")
    with Image.open(at("grey-black.out.tif")) as im:
        ramp = im.getpalette()[0::3]
    check(ramp[:4] == [0, 0, 1, 2] and ramp[255] == 255 and ramp[128] == 127, f"the ramp {ramp[:4]} ... {ramp[-2:]}")


def check_append_and_pages():
    first = tiff("1", 40, 20, "-xresolution 300 -yresolution 300", "first.tif")
    second = picture("pil tif-rgb 30 10", "second.tif", 200)
    pages = at("pages.tif")
    check(kwtool("img", "convert", first, pages)[0] == 0, "the first page")
    code, out, err = kwtool("img", "convert", second, pages, "--append")
    check(code == 0 and err == "", f"append: {code} {err!r}")
    rc, text = tiffinfo(pages)
    check(rc == 0 and text.count("TIFF Directory at offset") == 2 and "Resolution: 200, 200 pixels/inch" in text,
          f"two directories:\n{text}")
    code, fields, err = info(pages)
    check(code == 0 and fields.get("pages") == "2" and fields.get("size") == "40 x 20", f"info of two: {fields}")
    code, out, err = kwtool("img", "convert", pages, at("page1.tif"), "--page", "1")
    check(code == 0 and rgb(at("page1.tif")) == rgb(second) == rgb(pages, 1), f"--page 1: {code} {err!r}")
    check(rgb(pages, 0) == rgb(first), "the first page kept")
    code, out, err = kwtool("img", "convert", pages, at("page2.tif"), "--page", "2")
    check(code == 1 and "status 9065" in err and not os.path.exists(at("page2.tif")), f"--page 2: {code} {err!r}")
    # Without --append the file is replaced.
    check(kwtool("img", "convert", second, pages)[0] == 0 and tiffinfo(pages)[1].count("TIFF Directory") == 1,
          "replaced")


def no_overrides():
    """What runs kwtool without the capabilities that override file modes (when run as root);
    None when they cannot be given up here."""
    if os.geteuid() != 0:
        return ()
    prefix = ("setpriv", "--inh-caps=-all", "--bounding-set=-all", "--")
    probe = subprocess.run(list(prefix) + ["sh", "-c", "test ! -w /proc/self/status"], capture_output=True)
    return prefix if probe.returncode == 0 else None


def check_untouched():
    """A read-only target, a folder where nothing can be made, an unknown extension: the old file as it was."""
    source = tiff("1", 40, 20, "-xresolution 300 -yresolution 300", "src.tif")
    old = b"II*\0an older page"
    prefix = no_overrides()
    if prefix is None:
        print("SKIPPED: the read-only cases (the capabilities that override file modes cannot be given up)")
    cases = [("old.xyz", 0o644, [], 9019), ("old.xyz", 0o644, ["--append"], 9019)]
    if prefix is not None:
        cases += [("readonly.tif", 0o444, [], 9094), ("readonly.tif", 0o444, ["--append"], 9094)]
    os.makedirs(at("keep"))
    for name, mode, extra, status in cases:
        path = at("keep/" + name)
        if os.path.exists(path):
            os.chmod(path, 0o644)
        write(path, old)
        os.chmod(path, mode)
        before = os.stat(path)
        code, out, err = kwtool("img", "convert", source, path, *extra, prefix=prefix or ())
        after = os.stat(path)
        same = read(path) == old and (after.st_ino, after.st_mtime_ns) == (before.st_ino, before.st_mtime_ns)
        others = set(os.listdir(at("keep"))) - {"old.xyz", "readonly.tif"}
        check(code == 1 and f"status {status}:" in err and same and not others,
              f"{name} {extra}: {code} {err!r} {os.listdir(at('keep'))}")
    if prefix is None:
        return
    # 9094 names the file.
    code, out, err = kwtool("img", "convert", source, at("keep/readonly.tif"), prefix=prefix)
    check(f"{at('keep/readonly.tif')} cannot be written." in err, f"the message names the file: {err!r}")
    os.chmod(at("keep/readonly.tif"), 0o644)
    os.chmod(at("keep"), 0o555)
    code, out, err = kwtool("img", "convert", source, at("keep/readonly.tif"), prefix=prefix)
    os.chmod(at("keep"), 0o755)
    check(code == 1 and "status 9094" in err and read(at("keep/readonly.tif")) == old, f"read-only folder: {err!r}")
    # Writable again: replaced.
    code, out, err = kwtool("img", "convert", source, at("keep/readonly.tif"))
    check(code == 0 and rgb(at("keep/readonly.tif")) == rgb(source), f"writable: {code} {err!r}")


def check_transforms():
    """The transforms through convert, judged by PIL's own turns and the Part's colour rules."""
    # Every turn of every depth against PIL's, at widths on and off the byte and the 16- and 32-bit rows;
    # four quarter turns, and a half turn twice, give the page back.
    res = "-xresolution 300 -yresolution 300"
    for kind in ("1", "L", "RGB"):
        for w, h in ((64, 40), (100, 23), (37, 9), (33, 16), (16, 7)):
            name = f"turn-{kind}-{w}x{h}"
            # The reference is the page as convert writes it unturned (grey comes back through a palette).
            source_path = at(name + ".plain.tif")
            code, _, err = kwtool("img", "convert", tiff(kind, w, h, res, name + ".tif"), source_path)
            check(code == 0, f"{name}: convert {err!r}")
            with Image.open(source_path) as im:
                source = im.convert("RGB")
            turns = {"180": source.rotate(180), "90": source.transpose(Image.Transpose.ROTATE_270),
                     "270": source.transpose(Image.Transpose.ROTATE_90)}
            for degrees, want in turns.items():
                out = at(f"{name}-{degrees}.tif")
                code, _, err = kwtool("img", "convert", source_path, out, "--rotate", degrees)
                check(code == 0 and rgb(out) == (want.size, want.tobytes()),
                      f"{name} --rotate {degrees} as PIL turns it: {code} {err!r}")
            for degrees, times in (("90", 4), ("270", 4), ("180", 2)):
                page = source_path
                for i in range(times):
                    turned = at(f"{name}-{degrees}-{i}.tif")
                    code, _, err = kwtool("img", "convert", page, turned, "--rotate", degrees)
                    page = turned
                check(code == 0 and rgb(page) == rgb(source_path), f"{name}: {times} turns of {degrees}: {err!r}")
    # A grey page turned after its conversion to 1 bit.
    grey = tiff("L", 64, 40, res, "greyturn.tif")
    code, _, err = kwtool("img", "convert", grey, at("g90.tif"), "--rotate", "90", "--bilevel")
    check(code == 0 and rgb(at("g90.tif"))[0] == (40, 64), f"--bilevel --rotate 90: {code} {err!r}")
    # Bands of (129, 129, 129), (128, 128, 128), white and black.
    bands = [(129, 129, 129), (128, 128, 128), (255, 255, 255), (0, 0, 0)]
    im = Image.new("RGB", (32, 4))
    im.putdata([bands[x // 8] for y in range(4) for x in range(32)])
    im.save(at("bands.tif"), dpi=(300, 300))
    code, _, err = kwtool("img", "convert", at("bands.tif"), at("bands1.tif"), "--bilevel")
    row = rgb(at("bands1.tif"))[1][:32 * 3]
    want = bytes(v for x in range(32) for v in ((255,) * 3 if x // 8 in (0, 2) else (0,) * 3))
    check(code == 0 and row == want and "min-is-white" in tiffinfo(at("bands1.tif"))[1], f"--bilevel: {err!r}")
    check(fails_with(kwtool("img", "convert", at("bands1.tif"), at("twice.tif"), "--bilevel"), 9019)
          and not os.path.exists(at("twice.tif")), "--bilevel of a 1-bit page")
    # Grey of darkness: paper 1, ink 255 stored; (v, v, v) stored as 256 - v.
    code, _, err = kwtool("img", "convert", at("bands.tif"), at("bands8.tif"), "--gray")
    with Image.open(at("bands8.tif")) as g:
        stored = [g.getpixel((x, 0)) for x in (0, 8, 16, 24)]
        seen = [g.convert("L").getpixel((x, 0)) for x in (0, 8, 16, 24)]
    check(code == 0 and stored == [127, 128, 1, 255] and seen == [128, 127, 254, 0], f"--gray: {stored} {seen} {err!r}")
    # --invert keeps the picture and flips the encoding.
    code, _, err = kwtool("img", "convert", at("bands8.tif"), at("inverted.tif"), "--invert")
    with Image.open(at("inverted.tif")) as g:
        flipped = [g.getpixel((x, 0)) for x in (0, 8, 16, 24)]
    check(code == 0 and rgb(at("inverted.tif")) == rgb(at("bands8.tif")) and flipped == [255 - v for v in stored],
          f"--invert: {flipped} {err!r}")


def check_formats():
    tif = ['readable: "All Formats" "*.tif;"', 'readable: "TIFF File" "*.tif;"', 'writable: "TIFF File" "*.tif;"']
    png = ['readable: "All Formats" "*.png;*.tif;"', 'readable: "PNG File (*.png;)" "*.png;"',
           'readable: "TIFF File" "*.tif;"', 'writable: "PNG File" "*.png;"', 'writable: "TIFF File" "*.tif;"']
    empty, plugins = at("noplugins"), at("plugins")
    os.makedirs(empty)
    os.makedirs(plugins)
    set_plugins(empty)
    code, out, err = kwtool("img", "formats")
    check(code == 0 and out.splitlines() == tif and err == "", f"without plug-ins: {code} {out!r} {err!r}")
    # Without the plug-in a PNG is neither read nor written.
    page = picture("pil png-RGB 20 10", "nopng.png", 300)
    check(fails_with(kwtool("img", "info", page), 9044), "no PNG reader")
    check(fails_with(kwtool("img", "convert", tiff("1", 8, 8, "-xresolution 300 -yresolution 300", "p.tif"),
                            at("p.png")), 9019) and not os.path.exists(at("p.png")), "no PNG writer")
    # png.8bi and files that are no plug-ins of ours.
    shutil.copy(os.path.join(BUILD, "plugins", "png.8bi"), plugins)
    shutil.copy(os.path.join(BUILD, "plugins", "png.8bi"), os.path.join(plugins, "png.8bi.txt"))
    write(os.path.join(plugins, "notes.8bi"), "not a module at all\n")
    shutil.copy(KWTOOL, os.path.join(plugins, "kwtool.8bi"))
    set_plugins(plugins)
    code, out, err = kwtool("img", "formats")
    check(code == 0 and out.splitlines() == png and err == "", f"with png.8bi: {code} {out!r} {err!r}")
    # The build's data folder has the PNG and the JPEG plug-in.
    set_plugins(None)
    built = ['readable: "All Formats" "*.jpg;*.jpe;*.png;*.tif;"', 'readable: "JPEG File (*.jpg;*.jpe;)" "*.jpg;*.jpe;"',
             'readable: "PNG File (*.png;)" "*.png;"', 'readable: "TIFF File" "*.tif;"',
             'writable: "PNG File" "*.png;"', 'writable: "TIFF File" "*.tif;"']
    check(kwtool("img", "formats")[1].splitlines() == built, "the build's plugins folder")


def check_png():
    """PNG pages of each kind to TIFF and back: PIL sees the same pixels (the TIFF of a grey page
    through the grey ramp, as a grey TIFF's own conversion gives it); pHYs gives the dpi."""
    for kind in ["png-1", "png-L", "png-L16", "png-P", "png-P4", "png-RGB", "png-RGBA", "png-LA"]:
        source = picture(f"pil {kind} 53 29", kind + ".png", 300)
        tif, back = at(kind + ".tif"), at(kind + ".back.png")
        code1, _, err1 = kwtool("img", "convert", source, tif)
        code2, _, err2 = kwtool("img", "convert", tif, back)
        size, want = rgb(source)
        if kind in ("png-L", "png-L16", "png-LA"):  # entry i of the ramp is trunc(i x 255 / 256), the last white
            want = bytes(255 if v == 255 else v * 255 // 256 for v in want)
        ok = code1 == code2 == 0 and rgb(tif) == (size, want) and rgb(back) == rgb(source)
        check(ok and read(back)[1:4] == b"PNG" and read(tif)[:2] == b"II", f"{kind}: {code1} {err1!r} {code2} {err2!r}")
        code, fields, err = info(back)
        check(code == 0 and fields.get("dpi") == "300 x 300", f"{kind} back: {fields}")
    nodpi = picture("pil png-L 20 10", "nodpi.png")
    check(fails_with(kwtool("img", "info", nodpi), 9006), "no pHYs: 9006")
    check(fails_with(kwtool("img", "convert", nodpi, at("nodpi.tif")), 9006) and not os.path.exists(at("nodpi.tif")),
          "no pHYs converts to nothing")
    write(at("damaged.png"), read(at("png-RGB.png"))[:200])
    check(fails_with(kwtool("img", "info", at("damaged.png")), 9065), "a damaged PNG")


def check_sane():
    """Scanner pages of SANE's test backend; the 1-bit grid is scanimage's own page."""
    os.makedirs(at("sane"), exist_ok=True)
    write(at("sane/dll.conf"), "test\n")
    os.environ["SANE_CONFIG_DIR"] = at("sane")
    page = "sane:test:0?mode=Gray&depth=1&resolution=300&test-picture=Grid"
    code, fields, err = info(page)
    want = {"pages": "1", "size": "944 x 1181", "depth": "1", "dpi": "300 x 300"}
    check(code == 0 and all(fields.get(k) == v for k, v in want.items()), f"grid: {code} {fields} {err!r}")
    code, _, err = kwtool("img", "convert", page, at("grid.tif"))
    sh("scanimage -d test:0 --mode Gray --depth 1 --resolution 300 --test-picture Grid --format=tiff > grid-ref.tif")
    code2, _, err2 = kwtool("img", "convert", at("grid-ref.tif"), at("grid-ref.out.tif"))
    scanned = rgb(at("grid.tif"))
    check(code == code2 == 0 and scanned == rgb(at("grid-ref.out.tif")) == rgb(at("grid-ref.tif")),
          f"the grid is scanimage's: {code} {err!r} {code2} {err2!r}")
    black = scanned[1].count(b"\0\0\0")
    check(1000 < black < 944 * 1181 // 2, f"the grid has both colours: {black} black")
    code, fields, err = info("sane:test:0?mode=Color&resolution=300")
    check(code == 0 and fields.get("depth") == "24", f"colour: {code} {fields} {err!r}")
    for path, status in [("sane:test:0?mode=Gray&depth=16&resolution=300", 9014),
                         ("sane:test:0?mode=Gray&depth=8&resolution=150", 9006), ("sane:none:0", 9040)]:
        check(fails_with(kwtool("img", "info", path), status), f"{path}: {kwtool('img', 'info', path)}")
    del os.environ["SANE_CONFIG_DIR"]


def check_usage():
    source = at("src.tif")
    convert = ["img", "convert", source, at("u.tif")]
    bad = [["img"], ["img", "frob"], ["img", "info"], ["img", "info", "a.tif", "b.tif"], ["img", "info", "--frob"],
           ["img", "formats", "x"], ["img", "convert"], ["img", "convert", source], convert + [at("v.tif")],
           convert + ["--page"], convert + ["--page", "-1"], convert + ["--page", "x"], convert + ["--rotate", "45"],
           convert + ["--rotate", "-90"], convert + ["--rotate"], convert + ["--gray", "--invert"],
           convert + ["--bilevel", "--bilevel"], convert + ["--frob"]]
    for args in bad:
        code, out, err = kwtool(*args)
        check(code == 2 and "usage:" in err and "kwtool img convert IN OUT" in err and out == "",
              f"usage {args}: {code} {out!r} {err!r}")
    check(not os.path.exists(at("u.tif")), "nothing written by a bad convert")
    code, out, err = kwtool("--help")
    check(code == 0 and "kwtool img info FILE" in out and "kwtool img formats" in out, f"--help: {out!r}")


def main():
    global work
    with tempfile.TemporaryDirectory() as folder:
        for sub in ["home", "config", "state", "data", "cache", "tmp", "run", "work"]:
            os.makedirs(os.path.join(folder, sub))
        os.chmod(os.path.join(folder, "run"), 0o700)
        os.environ.update(HOME=os.path.join(folder, "home"), XDG_CONFIG_HOME=os.path.join(folder, "config"),
                          XDG_STATE_HOME=os.path.join(folder, "state"), XDG_DATA_HOME=os.path.join(folder, "data"),
                          XDG_CACHE_HOME=os.path.join(folder, "cache"), XDG_RUNTIME_DIR=os.path.join(folder, "run"),
                          TMPDIR=os.path.join(folder, "tmp"), TZ="UTC0")
        work = os.path.join(folder, "work")
        check_formats()
        set_plugins(at("plugins"))
        check_info()
        check_convert()
        check_append_and_pages()
        check_untouched()
        check_transforms()
        check_png()
        check_sane()
        check_usage()
    print(f"{passed} passed, {failed} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())

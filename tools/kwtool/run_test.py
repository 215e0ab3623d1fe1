#!/usr/bin/python3
"""kwtool run as a program: the page loop over TIFF files made by
tools/mkpages.py and over a scanner page of SANE's test backend. The page
and its zones in the blackboard dump; the characters dump of its lines; the kept work images read by tiffinfo
and compared pixel by pixel (python3-PIL) with their pages turned; one file
with --append; none without a work image; the exit statuses (1 with the
status, 2 for bad usage, 3 after exceptions, every page run); the pools'
block counts the same after each of 20 pages.

  run_test.py KWTOOL SOURCE_FOLDER
"""
import os
import re
import subprocess
import sys
import tempfile

from PIL import Image

KWTOOL = os.path.abspath(sys.argv[1])
SOURCE = os.path.abspath(sys.argv[2])
TESTS = os.path.join(SOURCE, "recognizer", "strategies", "test")
MKPAGES = os.path.join(SOURCE, "tools", "mkpages.py")
TEXT = os.path.join(SOURCE, "tests", "pages", "text", "gettysburg.txt")
ZONES = "100,100,900,1200;1000,100,1800,1200;2000,100,3000,2400"

passed = 0
failed = 0


def check(ok, what):
    global passed, failed
    if ok:
        passed += 1
    else:
        failed += 1
        print(f"FAILED: {what}")


def kwtool(*args, cwd=None, env=None):
    r = subprocess.run([KWTOOL, "run"] + list(args), capture_output=True, cwd=cwd, timeout=240, env=env)
    return r.returncode, r.stdout.decode("utf-8", "replace"), r.stderr.decode("utf-8", "replace")


def make_pages(path, pages, seed):
    subprocess.run([MKPAGES, "--text", TEXT, "--pages", str(pages), "--seed", str(seed), path], check=True,
                   capture_output=True, timeout=240)


def tiffinfo(path):
    r = subprocess.run(["tiffinfo", path], capture_output=True, timeout=60)
    return r.returncode, r.stdout.decode("utf-8", "replace") + r.stderr.decode("utf-8", "replace")


def pixels(image):
    return image.convert("1").tobytes()


def page_image(path, index):
    image = Image.open(path)
    image.seek(index)
    return image.convert("1")


def check_zones(folder, page):
    code, out, err = kwtool("--strategy", "zones.kwx", "--zones", ZONES, page, "--dump", "bb", cwd=TESTS)
    lines = out.splitlines()
    m = re.fullmatch(r"  PAGE \d+ \(t,b; l,r\)=\(0,3300; 0,2550\) image (\d+) 300x300 dpi work none", lines[1]
                     if len(lines) > 1 else "")
    check(code == 0 and err == "" and lines[:1] == [f"blackboard after page 1 ({page})"] and m is not None,
          f"the page: {code} {err!r}\n{out}")
    handle = m.group(1) if m else "?"
    want = [(0, "100,900; 100,1200"), (1, "1000,1800; 100,1200"), (2, "2000,3000; 100,2400")]
    regions = lines[2:]
    ok = len(regions) == 3
    for line, (zone, rect) in zip(regions, want):
        r = re.fullmatch(r"    TEXT_REGION \d+ \(t,b; l,r\)=\((.*)\) zone (\d) image (\d+) of (\d+)", line)
        ok = ok and r is not None and r.group(1) == rect and int(r.group(2)) == zone and r.group(4) == handle
        ok = ok and r.group(3) != handle
    check(ok, f"three text regions in the zones' order on the page image: {regions}")
    # The same again: the output is deterministic.
    again = kwtool("--strategy", "zones.kwx", "--zones", ZONES, page, "--dump", "bb", cwd=TESTS)
    check(again == (code, out, err), "the same dump twice")
    # No zones: the page alone.
    code, out, err = kwtool("--strategy", os.path.join(TESTS, "zones.kwx"), page, "--dump", "bb")
    check(code == 0 and len(out.splitlines()) == 2, f"no zones: {code} {out!r} {err!r}")


def check_blocks(page):
    """The layout blocks: the zones' text regions with kind, confidence,
    reading order and area; none without zones."""
    code, out, err = kwtool("--strategy", "zones.kwx", "--zones", ZONES, page, "--dump", "blocks", cwd=TESTS)
    lines = out.splitlines()
    want = ["100,900; 100,1200", "1000,1800; 100,1200", "2000,3000; 100,2400"]
    ok = code == 0 and err == "" and lines[:1] == [f"layout blocks after page 1 ({page})"] and len(lines) == 4
    for line, rect in zip(lines[1:], want):
        r = re.fullmatch(r"  block \d+ TEXT_REGION kind 3 confidence 100 order -1 area 1 \(t,b; l,r\)=\((.*)\)", line)
        ok = ok and r is not None and r.group(1) == rect
    check(ok, f"three layout blocks from the zones: {code} {err!r}\n{out}")
    code, out, err = kwtool("--strategy", os.path.join(TESTS, "zones.kwx"), page, "--dump", "blocks")
    check(code == 0 and out.splitlines()[1:] == ["  none"], f"no blocks: {code} {out!r} {err!r}")
    code, out, err = kwtool(page, "--dump", "regions")
    check(code == 2 and "bb, blocks, structure, chars, words, timers, pools or fonts" in err, f"an unknown dump: {code} {err!r}")


def check_chars(page):
    """The characters dump: a line row for each text line of the zones, its
    text its words' texts one space apart, a row for each word after it."""
    code, out, err = kwtool("--strategy", "chars.kwx", "--zones", ZONES, page, "--dump", "chars", cwd=TESTS)
    rows = out.splitlines()
    line_row = re.compile(r"  line \(t,b; l,r\)=\(\d+,\d+; \d+,\d+\) pitch -?\d+ mono [01]( x -?\d+ cap -?\d+ desc -?\d+"
                          r" ew -?\d+) text \"(.*)\"")
    word_row = re.compile(r"    word \(t,b; l,r\)=\(\d+,\d+; \d+,\d+\) case \d+( x -?\d+ cap -?\d+ desc -?\d+"
                          r" ew -?\d+) text \"(\S+)\"")
    ok = code == 0 and err == "" and rows[:1] == [f"chars after page 1 ({page})"]
    lines, words = [], []
    for row in rows[1:]:
        if (m := line_row.fullmatch(row)):
            lines.append((m.group(2), []))
        elif (m := word_row.fullmatch(row)) and lines:
            lines[-1][1].append(m.group(2))
        else:
            ok = False
    ok = ok and len(lines) > 5 and all(text == " ".join(w) and w for text, w in lines)
    check(ok, f"the characters of the zones' lines: {code} {err!r}\n{out[:2000]}")


def check_work_images(folder, seven):
    out_dir = os.path.join(folder, "turned")
    os.makedirs(out_dir)
    strategy = os.path.join(TESTS, "workimage.kwx")
    code, out, err = kwtool("--strategy", strategy, "--fake", "1=workimage:180", "--output",
                            os.path.join(out_dir, "abcdefg"), seven)
    names = sorted(os.listdir(out_dir))
    check(code == 0 and out == "" and err == "" and names == [f"abcde{n:03d}.qsi" for n in range(1, 8)],
          f"seven work images: {code} {err!r} {names}")
    for n in range(1, 8):
        path = os.path.join(out_dir, f"abcde{n:03d}.qsi")
        if not os.path.exists(path):
            continue
        rc, info = tiffinfo(path)
        check(rc == 0 and "Image Width: 2550 Image Length: 3300" in info and "Bits/Sample: 1" in info
              and info.count("TIFF Directory at offset") == 1, f"tiffinfo {path}: {info}")
        page = page_image(seven, n - 1)
        check(pixels(Image.open(path)) == pixels(page.rotate(180)), f"{path} is page {n} turned by 180")
        check(pixels(Image.open(path)) != pixels(page), f"{path} is not page {n} as it is")
    # A quarter turn: the page's width becomes the height.
    code, out, err = kwtool("--strategy", strategy, "--fake", "PREPARE_PAGE=workimage:90", "--output",
                            os.path.join(out_dir, "quarter"), seven)
    path = os.path.join(out_dir, "quart001.qsi")
    ok = code == 0 and os.path.exists(path)
    check(ok and pixels(Image.open(path)) == pixels(page_image(seven, 0).transpose(Image.Transpose.ROTATE_270)),
          f"page 1 turned clockwise: {code} {err!r}")
    # --append: one file of seven directories, each page turned.
    append_dir = os.path.join(folder, "appended")
    os.makedirs(append_dir)
    code, out, err = kwtool("--strategy", strategy, "--fake", "1=workimage:180", "--output",
                            os.path.join(append_dir, "abcdefg"), "--append", seven)
    path = os.path.join(append_dir, "abcdefg.qsi")
    rc, info = tiffinfo(path)
    check(code == 0 and os.listdir(append_dir) == ["abcdefg.qsi"] and rc == 0
          and info.count("TIFF Directory at offset") == 7, f"--append: {code} {err!r} {os.listdir(append_dir)}")
    if rc == 0:
        same = all(pixels(page_image(path, n)) == pixels(page_image(seven, n).rotate(180)) for n in range(7))
        check(same, "each appended directory is its page turned")
    # No work image: no file.
    none_dir = os.path.join(folder, "none")
    os.makedirs(none_dir)
    for args in [["--fake", "1=trace"], ["--strategy", os.path.join(TESTS, "zones.kwx")]]:
        fakes = args if args[0] == "--fake" else []
        chosen = args if args[0] == "--strategy" else ["--strategy", strategy]
        code, out, err = kwtool(*chosen, *fakes, "--output", os.path.join(none_dir, "abcdefg"), seven)
        check(code == 0 and os.listdir(none_dir) == [], f"no work image {args}: {code} {err!r} {os.listdir(none_dir)}")


def check_scanner(folder):
    config = os.path.join(folder, "sane")
    os.makedirs(config)
    with open(os.path.join(config, "dll.conf"), "w") as f:
        f.write("test\n")
    env = dict(os.environ, SANE_CONFIG_DIR=config)
    scan = "sane:test:0?mode=Gray&depth=1&resolution=300&test-picture=Grid"
    code, out, err = kwtool("--strategy", os.path.join(TESTS, "zones.kwx"), "--zones", "10,10,100,100", scan,
                            "--dump", "bb", env=env)
    lines = out.splitlines()
    check(code == 0 and err == "" and len(lines) == 3 and lines[0] == f"blackboard after page 1 ({scan})"
          and re.match(r"  PAGE \d+ .* image \d+ 300x300 dpi work none$", lines[1]) is not None
          and "zone 0" in lines[2], f"a scanner page: {code} {err!r}\n{out}")
    out_dir = os.path.join(folder, "scanned")
    os.makedirs(out_dir)
    code, out, err = kwtool("--strategy", os.path.join(TESTS, "workimage.kwx"), "--fake", "1=workimage:0", "--output",
                            os.path.join(out_dir, "scan"), scan, env=env)
    check(code == 0 and os.listdir(out_dir) == ["scan001.qsi"] and tiffinfo(os.path.join(out_dir, "scan001.qsi"))[0]
          == 0, f"a scanner page's work image: {code} {err!r} {os.listdir(out_dir)}")


def check_statuses(folder, page, three):
    out_dir = os.path.join(folder, "statuses")
    os.makedirs(out_dir)
    output = ["--output", os.path.join(out_dir, "abcdefg")]
    work = ["--fake", "1=workimage:180"]
    code, out, err = kwtool("--strategy", os.path.join(folder, "absent.kwx"), *work, *output, page, "--dump", "bb")
    check(code == 1 and out == "" and "status 9015: A needed file, setting or procedure is missing." in err
          and os.listdir(out_dir) == [], f"missing strategy: {code} {out!r} {err!r}")
    code, out, err = kwtool("--strategy", os.path.join(TESTS, "nullks.kwx"), *output, page, "--dump", "bb")
    check(code == 1 and out == "" and "NULL_KS (0)" in err and "status 9011: Out of memory." in err,
          f"NULL_KS: {code} {out!r} {err!r}")
    # A knowledge source's status ends the run at its page.
    code, out, err = kwtool("--strategy", os.path.join(TESTS, "workimage.kwx"), "--fake", "1=fail:9013", *output,
                            three, "--dump", "bb")
    check(code == 1 and out.count("blackboard after page") == 1 and f"{three}, page 1: status 9013" in err,
          f"a failing page: {code} {out!r} {err!r}")
    # Exceptions: each reported with its page, the next page runs, exit 3.
    code, out, err = kwtool("--strategy", os.path.join(TESTS, "workimage.kwx"), "--fake", "1=throw", *output, three)
    found = re.findall(r"page (\d), loop", err)
    check(code == 3 and found == ["1", "2", "3"] and err.count("Blackboard Exception: KS PREPARE_PAGE on PAGE") == 3,
          f"exceptions on every page: {code} {err!r}")
    code, out, err = kwtool("--strategy", os.path.join(TESTS, "workimage.kwx"), "--fake", "1=nullwrite", page, page)
    check(code == 3 and err.count("Blackboard Exception") == 2, f"faults: {code} {err!r}")
    check_inputs(folder, page)
    for args in [[], ["--zones", "1,2,3", page], ["--zones", "5,5,4,9", page], ["--zones", "1,2,3,4;", page],
                 ["--dump", "all", page], ["--dump"], ["--strategy"], ["--fake", "NOPE=trace", page],
                 ["--fake", "1=workimage:45", page], ["--frob", page], ["--output"]]:
        code, out, err = kwtool(*args)
        check(code == 2 and out == "" and "usage:" in err, f"usage {args}: {code} {out!r} {err!r}")


def check_inputs(folder, page):
    """Each input that is no page image refused by name with what it is, before anything opens it for
    reading (a FIFO never holds the run up); the other files of the run still run; "-" is standard input."""
    inputs = os.path.join(folder, "inputs")
    os.makedirs(os.path.join(inputs, "scans.tif"))
    os.mkfifo(os.path.join(inputs, "pipe.tif"))
    files = {"notes.tif": b"no image\n", "report.pdf": b"%PDF-1.4\n1 0 obj\n", "empty.tif": b""}
    for name, data in files.items():
        with open(os.path.join(inputs, name), "wb") as f:
            f.write(data)
    strategy = ["--strategy", os.path.join(TESTS, "zones.kwx")]
    image = "(TIFF, PNG or JPEG)"
    rows = [("scans.tif", f"status 9043: {{}} is a folder, not a page image {image}."),
            ("pipe.tif", f"status 9043: {{}} is a FIFO, not a page image {image}."),
            ("gone.tif", "status 9041: {} does not exist."),
            ("notes.tif", f"status 9043: {{}} is a text file, not a page image {image}."),
            ("report.pdf", f"status 9043: {{}} is a PDF document, not a page image {image}."),
            ("empty.tif", f"status 9043: {{}} is an empty file, not a page image {image}."),
            ("/dev/null", f"status 9043: {{}} is a device, not a page image {image}.")]
    for name, message in rows:
        path = os.path.join(inputs, name)
        try:
            r = subprocess.run([KWTOOL, "run", *strategy, path, page, "--dump", "bb"], capture_output=True, timeout=60)
        except subprocess.TimeoutExpired:
            check(False, f"{name}: the run did not end within a minute")
            continue
        out, err = r.stdout.decode(), r.stderr.decode()
        # The refusal names the file; the page after it still runs; the run fails.
        check(r.returncode == 1 and f"kwtool: {path}: " + message.format(path) in err
              and "9040" not in err and out.count("blackboard after page") == 1 and f"({page})" in out,
              f"{name}: {r.returncode} {out[:200]!r} {err!r}")
    # Standard input: a page image is read as a file, anything else refused as standard input.
    with open(page, "rb") as f:
        tiff = f.read()
    for data, ok in [(tiff, True), (b"a letter\n", False), (b"", False)]:
        r = subprocess.run([KWTOOL, "run", *strategy, "-", "--dump", "bb"], input=data, capture_output=True, timeout=60)
        out, err = r.stdout.decode(), r.stderr.decode()
        if ok:
            check(r.returncode == 0 and out.startswith("blackboard after page 1 (") and "300x300 dpi" in out and err == "",
                  f"a page on standard input: {r.returncode} {out[:200]!r} {err!r}")
        else:
            check(r.returncode == 1 and "kwtool: standard input: status 9043: standard input is " in err
                  and out == "", f"standard input {data[:10]!r}: {r.returncode} {out!r} {err!r}")


def check_pools(page):
    code, out, err = kwtool("--strategy", os.path.join(TESTS, "workimage.kwx"), "--fake", "1=workimage:90",
                            "--zones", ZONES, "--dump", "pools", *([page] * 20))
    counts = {}
    for block in out.split("pools after page ")[1:]:
        for line in block.splitlines()[1:]:
            name, blocks = line.split()[0], int(line.split()[1])
            counts.setdefault(name, []).append(blocks)
    ok = code == 0 and all(len(counts.get(name, [])) == 20 for name in ("bbPool", "utilPool"))
    ok = ok and all(len(set(counts[name])) == 1 for name in ("bbPool", "utilPool"))
    check(ok, f"20 pages: {code} {err!r} {counts.get('bbPool')} {counts.get('utilPool')}")
    code, out, err = kwtool("--strategy", os.path.join(TESTS, "zones.kwx"), "--dump", "timers", page)
    check(code == 0 and out.startswith("Elapsed Time is "), f"timers: {code} {out!r}")


def main():
    with tempfile.TemporaryDirectory() as folder:
        for sub in ["home", "config", "state", "data", "cache", "tmp", "run", "work"]:
            os.makedirs(os.path.join(folder, sub))
        os.chmod(os.path.join(folder, "run"), 0o700)
        os.environ.update(HOME=os.path.join(folder, "home"), XDG_CONFIG_HOME=os.path.join(folder, "config"),
                          XDG_STATE_HOME=os.path.join(folder, "state"), XDG_DATA_HOME=os.path.join(folder, "data"),
                          XDG_CACHE_HOME=os.path.join(folder, "cache"), XDG_RUNTIME_DIR=os.path.join(folder, "run"),
                          TMPDIR=os.path.join(folder, "tmp"), TZ="UTC0")
        work = os.path.join(folder, "work")
        page = os.path.join(work, "page.tif")
        seven = os.path.join(work, "seven.tif")
        three = os.path.join(work, "three.tif")
        make_pages(page, 1, 1)
        make_pages(seven, 7, 2)
        make_pages(three, 3, 3)
        check_zones(work, page)
        check_blocks(page)
        check_chars(page)
        check_work_images(work, seven)
        check_scanner(work)
        check_statuses(work, page, three)
        check_pools(page)
        # Nothing of the runs is left in the temporary folder: each run's work folder went.
        check(os.listdir(os.path.join(folder, "tmp")) == [], f"work folders left: {os.listdir(os.path.join(folder, 'tmp'))}")
    print(f"{passed} passed, {failed} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())

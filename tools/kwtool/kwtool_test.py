#!/usr/bin/python3
"""kwtool as a program: the strategy dumps of forms.kwx and its twins against
the golden dump beside this file, the checks of the shipped strategies, runs
with fake knowledge sources in scope order, the exit statuses (1 with the
status and its text, 2 for bad usage, 3 with the fields of a blackboard
exception), SIGINT during a long run, the data archive made and listed, the build's
archive with the checked-in nets, and the modules of the toolkit and the outside
engine and the scanner: linked by none of kwtool, loaded from beside the program only, a missing
or broken one named by the command that needs it.

  kwtool_test.py KWTOOL SOURCE_FOLDER
"""
import hashlib
import os
import re
import signal
import shutil
import struct
import subprocess
import sys
import tempfile

KWTOOL = os.path.abspath(sys.argv[1])
SOURCE = os.path.abspath(sys.argv[2])
HERE = os.path.dirname(os.path.abspath(__file__))
STRATEGIES = os.path.join(SOURCE, "recognizer", "strategies")
TESTS = os.path.join(STRATEGIES, "test")
BUILD = os.path.dirname(os.path.dirname(KWTOOL))

passed = 0
failed = 0


def check(ok, what):
    global passed, failed
    if ok:
        passed += 1
    else:
        failed += 1
        print(f"FAILED: {what}")


def kwtool(*args, cwd=None):
    r = subprocess.run([KWTOOL] + list(args), capture_output=True, cwd=cwd, timeout=120)
    return r.returncode, r.stdout.decode("utf-8", "replace"), r.stderr.decode("utf-8", "replace")


def read(path):
    with open(path, "rb") as f:
        return f.read()


def write(path, data):
    with open(path, "wb") as f:
        f.write(data if isinstance(data, bytes) else data.encode())


def check_dumps():
    golden = read(os.path.join(HERE, "forms.dump")).decode()
    twins = [os.path.join(STRATEGIES, "forms.kwx"), os.path.join(TESTS, "forms-numeric.kwx"),
             os.path.join(TESTS, "forms-crlf.kwx"), os.path.join(STRATEGIES, "forms")]
    for path in twins:
        code, out, err = kwtool("strategy", "dump", path)
        check(code == 0 and out == golden and err == "", f"dump of {path}: {code} {err!r}\n{out}")
    # The twins are what they say they are.
    forms = read(twins[0])
    check(read(twins[2]) == forms.replace(b"\n", b"\r\n"), "forms-crlf.kwx is forms.kwx with CRLF line ends")
    check(b"\r" not in forms and read(twins[1]).startswith(b"###"), "forms.kwx has LF, the twin is numeric")
    # The golden dump shows what forms.kwx asks for.
    for line in ["procedure 3\n", "  [0 1 62 1 4 8] run SUPER_CHAR_RECOGNIZER unsolved level-2 CHAR\n",
                 "  [1 1 59 1 3 7] if not solved run SUPER_WORD_RECOGNIZER unsolved component WORD\n",
                 "  30 REJECT_THRESHOLD = 50 REJECT_ANALYZER\n", "  4 SHOW_FOCUS = 1 global\n",
                 "  27 CHAR_REC_NN speed 0 reliability 95 parameter-10 0 generic 1/0/3\n",
                 "  6 TEXT_LINE = 85\n"]:
        check(line in golden, f"the golden dump has {line!r}")
    # Several files: each under its name, in order; run from another folder with a relative path.
    code, out, err = kwtool("strategy", "dump", "forms.kwx", "test/zones.kwx", cwd=STRATEGIES)
    check(code == 0 and out.startswith("strategy forms.kwx\n" + golden + "strategy test/zones.kwx\nprocedure 0\n"),
          f"two dumps: {code} {err!r} {out[:200]!r}")


def check_shipped():
    shipped = sorted(n for n in os.listdir(STRATEGIES) if n.endswith(".kwx"))
    check({"forms.kwx", "default.kwx", "pd_only.kwx"} <= set(shipped), f"shipped: {shipped}")
    for name in shipped:
        path = os.path.join(STRATEGIES, name)
        code, out, err = kwtool("strategy", "check", path)
        check(code == 0 and out == "" and err == "", f"check {name}: {code} {out!r} {err!r}")
        copy = os.path.join(BUILD, "strategies", name)
        check(os.path.exists(copy) and read(copy) == read(path), f"the build's copy of {name}")
    for name in ["zones.kwx", "lines.kwx", "interrupt.kwx", "forms-numeric.kwx", "forms-crlf.kwx", "workimage.kwx"]:
        code, out, err = kwtool("strategy", "check", os.path.join(TESTS, name))
        check(code == 0 and err == "", f"check test/{name}: {code} {err!r}")


def check_failures(folder):
    code, _, err = kwtool("strategy", "check", os.path.join(folder, "absent.kwx"))
    check(code == 1 and "status 9015: A needed file, setting or procedure is missing." in err, f"missing: {code} {err!r}")
    write(os.path.join(folder, "sections.kwx"), "global parameters { SHOW_FOCUS = 1 }\nconfidence thresholds { WORD = 3 }\n")
    for sub in ["check", "dump", "run"]:
        code, out, err = kwtool("strategy", sub, os.path.join(folder, "sections.kwx"))
        check(code == 1 and out == "" and "status 9015" in err, f"{sub} of parameter sections only: {code} {err!r}")
    code, out, err = kwtool("strategy", "check", os.path.join(TESTS, "syntax.kwx"))
    check(code == 1 and "Strategy syntax error in line 7" in err and "status 9014" in err, f"syntax: {code} {err!r}")
    write(os.path.join(folder, "param61.kwx"), "###\n#P 0\n#K 0 [ 61 ] = 1\n")
    code, out, err = kwtool("strategy", "dump", os.path.join(folder, "param61.kwx"))
    check(code == 1 and out == "" and "status 9019: Wrong parameter or object." in err, f"parameter 61: {code} {err!r}")
    write(os.path.join(folder, "long.kwx"), "procedure main { run " + "x" * 100 + " this PAGE }\n")
    code, out, err = kwtool("strategy", "check", os.path.join(folder, "long.kwx"))
    check(code == 1 and "Token buffer overflow" in err and "status 9014" in err, f"100 characters: {code} {err!r}")
    # NULL_KS and PAGE_LANDSCAPE have no class: 9011 from check and from run.
    for name, ks in [("nullks.kwx", "NULL_KS (0)"), ("landscape.kwx", "PAGE_LANDSCAPE (5)")]:
        path = os.path.join(TESTS, name)
        code, out, err = kwtool("strategy", "check", path)
        check(code == 1 and ks in err and "status 9011: Out of memory." in err, f"check {name}: {code} {err!r}")
        code, out, err = kwtool("strategy", "run", path, "--fake", "PREPARE_PAGE=trace", "--trace")
        check(code == 1 and out == "" and ks in err and "status 9011" in err, f"run {name}: {code} {out!r} {err!r}")
    # A KS with a class but nothing to make it (every KS with a class has its maker now: the fake empties
    # SUPER_WORD_RECOGNIZER's slot; PREPARE_PAGE keeps its maker).
    code, out, err = kwtool("strategy", "run", os.path.join(TESTS, "nomaker.kwx"), "--fake", "SUPER_WORD_RECOGNIZER=none")
    check(code == 1 and "SUPER_WORD_RECOGNIZER (59)" in err and "PREPARE_PAGE" not in err and "--fake" in err
          and "status 9011" in err, f"no maker: {code} {err!r}")


LINES_FAKES = ["--fake", "PREPARE_PAGE=make:TEXT_REGION*2", "--fake", "TEXT_LINE_FINDER=make:TEXT_LINE*2",
               "--fake", "CHAR_REC_RR=trace"]


def check_runs():
    lines = os.path.join(TESTS, "lines.kwx")
    want = ("PREPARE_PAGE PAGE 1\nTEXT_LINE_FINDER TEXT_REGION 2\nWORD_MAKER TEXT_LINE 4\nWORD_MAKER TEXT_LINE 5\n"
            "TEXT_LINE_FINDER TEXT_REGION 3\nWORD_MAKER TEXT_LINE 6\nWORD_MAKER TEXT_LINE 7\n")
    for extra in [[], ["--page", "100,200"]]:
        for _ in range(2):
            code, out, err = kwtool("strategy", "run", lines, *LINES_FAKES, "--fake", "WORD_MAKER=trace", "--trace",
                                    *extra)
            check(code == 0 and out == want and err == "", f"run lines.kwx {extra}: {code} {err!r}\n{out}")
    # The fakes by number; without --trace nothing is printed.
    code, out, err = kwtool("strategy", "run", lines, "--fake", "1=make:3*2", "--fake", "7=trace", "--fake",
                            "20=result:95", "--fake", "28=trace")
    check(code == 0 and out == "" and err == "", f"run without trace: {code} {out!r} {err!r}")
    code, out, err = kwtool("strategy", "run", os.path.join(TESTS, "zones.kwx"))
    check(code == 0 and out == "" and err == "", f"zones.kwx: {code} {out!r} {err!r}")
    for kind, status, text in [("fail:9019", "9019", "Wrong parameter or object."), ("fail:1234", "1234", None),
                               ("stop", "9026", "Stopped by the user.")]:
        code, out, err = kwtool("strategy", "run", lines, *LINES_FAKES, "--fake", "WORD_MAKER=" + kind, "--trace")
        first = out.splitlines()
        ok = code == 1 and f"status {status}" in err and (text is None or text in err)
        # A status ends every enclosing procedure: the run ends at the first WORD_MAKER (after a stop, at the
        # next knowledge source, before it runs).
        ok = ok and first == want.splitlines()[:3]
        check(ok, f"{kind}: {code} {err!r} {out!r}")


def check_exceptions():
    lines = os.path.join(TESTS, "lines.kwx")
    pattern = re.compile(r"Blackboard Exception: KS (\S+) on (\S+) (\d+), page (\d+), loop (\d+)")
    for kind in ["divide", "nullwrite", "throw"]:
        code, out, err = kwtool("strategy", "run", lines, *LINES_FAKES, "--fake", "WORD_MAKER=" + kind, "--trace")
        m = pattern.search(err)
        check(code == 3 and m is not None and m.groups() == ("WORD_MAKER", "TEXT_LINE", "4", "1", "1")
              and out.endswith("WORD_MAKER TEXT_LINE 4\n"), f"{kind}: {code} {err!r} {out!r}")


def check_interrupt():
    """SIGINT after the first sleeping run: the next run is not started (9026, exit 1)."""
    args = [KWTOOL, "strategy", "run", os.path.join(TESTS, "interrupt.kwx"), "--fake",
            "PREPARE_PAGE=make:TEXT_REGION*100", "--fake", "REGION_FINDER=sleep:50", "--trace"]
    p = subprocess.Popen(args, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    seen = []
    while True:
        line = p.stdout.readline().decode()
        if not line:
            break
        seen.append(line)
        if line.startswith("REGION_FINDER"):
            p.send_signal(signal.SIGINT)
            break
    try:
        out, err = p.communicate(timeout=120)
    except subprocess.TimeoutExpired:
        p.kill()
        out, err = p.communicate()
    runs = sum(1 for line in seen + out.decode().splitlines(True) if line.startswith("REGION_FINDER"))
    check(p.returncode == 1 and b"status 9026: Stopped by the user." in err and 1 <= runs < 100,
          f"SIGINT: {p.returncode} {err!r} {runs} runs")


def check_usage(folder):
    lines = os.path.join(TESTS, "lines.kwx")
    bad = [[], ["nosuch"], ["strategy"], ["strategy", "frob"], ["strategy", "dump"], ["strategy", "check"],
           ["strategy", "dump", "--bogus", lines], ["strategy", "run"], ["strategy", "run", lines, lines],
           ["strategy", "run", lines, "--page"], ["strategy", "run", lines, "--page", "0,5"],
           ["strategy", "run", lines, "--page", "5"], ["strategy", "run", lines, "--page", "40000,5"],
           ["strategy", "run", lines, "--fake"], ["strategy", "run", lines, "--fake", "NOPE=trace"],
           ["strategy", "run", lines, "--fake", "NULL_KS=trace"], ["strategy", "run", lines, "--fake", "20=explode"],
           ["strategy", "run", lines, "--fake", "WORD_MAKER"], ["strategy", "run", lines, "--frob"],
           ["archive"], ["archive", "frob"], ["archive", "make"], ["archive", "make", os.path.join(folder, "u.db")],
           ["archive", "list"], ["archive", "list", "a.db", "b.db"]]
    for args in bad:
        code, out, err = kwtool(*args)
        check(code == 2 and "usage:" in err and out == "", f"usage {args}: {code} {out!r} {err!r}")
    check(not os.path.exists(os.path.join(folder, "u.db")), "no archive from a bad make")
    code, out, err = kwtool("--help")
    check(code == 0 and "kwtool strategy run FILE" in out and "kwtool archive make OUT.db FILE..." in out,
          f"--help: {code} {out!r}")
    code, out, err = kwtool("--version")
    check(code == 0 and out.startswith("kwtool (Quorinth) "), f"--version: {code} {out!r}")


def check_archive(folder):
    members = {"Weights.NET": bytes(range(256)) * 40, "reject.db": b"r" * 7, "empty": b""}
    paths = []
    for name, data in members.items():
        write(os.path.join(folder, name), data)
        paths.append(os.path.join(folder, name))
    db = os.path.join(folder, "scrivserve.db")
    code, out, err = kwtool("archive", "make", db, *paths)
    check(code == 0 and out == "" and err == "", f"make: {code} {out!r} {err!r}")
    code, out, err = kwtool("archive", "list", db)
    out_lines = out.splitlines()
    rows = [line.split() for line in out_lines]
    listed = [(r[0], int(r[1])) for r in rows]
    check(code == 0 and listed == [(n, len(d)) for n, d in members.items()], f"list: {code} {out!r} {err!r}")
    offsets = [int(r[2]) for r in rows]
    check(offsets == [2 + 23 * 3, 2 + 23 * 3 + 10240, 2 + 23 * 3 + 10247], f"offsets {offsets}")
    whole = read(db)
    check(all(whole[o:o + len(d)] == d for o, d in zip(offsets, members.values())), "the members' bytes")
    before = read(db)
    for args, status in [([os.path.join(folder, "missing.bin")], "9015"), ([paths[1], paths[1]], "9019"),
                         ([os.path.join(folder, "a" * 15)], "9019"), ([folder], "9015")]:
        code, out, err = kwtool("archive", "make", db, paths[0], *args)
        check(code == 1 and f"status {status}" in err and read(db) == before, f"make {args}: {code} {err!r}")
    code, out, err = kwtool("archive", "list", os.path.join(folder, "none.db"))
    check(code == 1 and "status 9040: The recognizer data archive is missing." in err, f"list missing: {code} {err!r}")
    write(os.path.join(folder, "cut.db"), whole[:2 + 23 * 2 + 5])
    code, out, err = kwtool("archive", "list", os.path.join(folder, "cut.db"))
    check(code == 1 and "status 9065" in err and out == "", f"list cut: {code} {out!r} {err!r}")
    write(os.path.join(folder, "short.db"), whole[:-1])
    code, out, err = kwtool("archive", "list", os.path.join(folder, "short.db"))
    # The entries before the bad one are listed.
    check(code == 1 and "status 9065" in err and out.splitlines() == out_lines[:1], f"list short: {code} {out!r} {err!r}")


def check_build_archive(folder):
    """The build's scrivserve.db holds the minimal reject table, the word cutter's merge database and the 51
    checked-in net members, byte for byte; the members match their MANIFEST by hashlib's SHA-256 and by nets
    verify; CHAR_REC_NN is made."""
    code, out, err = kwtool("archive", "list", os.path.join(BUILD, "scrivserve.db"))
    rows = {line.split()[0]: (int(line.split()[1]), int(line.split()[2])) for line in out.splitlines()}
    check(code == 0 and "reject.db" in rows, f"build archive: {code} {out!r} {err!r}")
    whole = read(os.path.join(BUILD, "scrivserve.db"))
    size, offset = rows.get("reject.db", (0, 0))
    record = b"\0\0\0\0" + struct.pack("<hhhB", 1, 1, 1, 0x80) + struct.pack("<hhhh", 1, -1, 1, -1)
    check(whole[offset:offset + size] == record * 4, "the minimal reject table")
    nets = os.path.join(SOURCE, "recognizer", "data", "nets")
    manifest = read(os.path.join(nets, "MANIFEST")).decode("utf-8")
    members = {w[1]: (int(w[2]), w[3]) for w in (line.split() for line in manifest.splitlines()) if w and w[0] == "member"}
    conf = read(os.path.join(SOURCE, "recognizer", "data", "train", "nets.conf"))
    check(f"configuration {hashlib.sha256(conf).hexdigest()}\n" in manifest, "the nets were trained by the checked-in nets.conf")
    net_members = [n for n in members if re.fullmatch(r"(in|wq|cw)\w*\.db", n)]
    check(len(net_members) == 51 and sum(n.startswith("cw") for n in net_members) == 15, f"51 net members: {sorted(members)}")
    for name, (length, digest) in members.items():
        data = read(os.path.join(nets, name))
        check(len(data) == length and hashlib.sha256(data).hexdigest() == digest, f"{name} matches the MANIFEST")
        if "/" in name:
            # A data-folder file beside the nets (RR's model): the build copies it as it is.
            check(read(os.path.join(BUILD, os.path.basename(name))) == data, f"the build's {name} as checked in")
            continue
        size, offset = rows.get(name, (0, 0))
        check(name in rows and whole[offset:offset + size] == data, f"the build archive holds {name} as checked in")
    archived = [n for n in members if "/" not in n]
    check(sorted(n for n in rows if n not in ("reject.db", "match.db", "merge.db")) == sorted(archived),
          f"the archive lists: {sorted(rows)}")
    code, out, err = kwtool("nets", "verify", nets)
    check(code == 0 and err == "", f"nets verify of the checked-in nets: {code} {err!r}")
    size, offset = rows.get("merge.db", (0, 0))
    check(size == 334160 and whole[offset:offset + size] == bytes(size), f"the merge database of zeros: {size}")
    strategy = os.path.join(folder, "nn.kwx")
    write(strategy, "procedure page {\n  run CHAR_REJECTER this PAGE\n  run CHAR_REC_NN this PAGE\n}\n")
    code, out, err = kwtool("strategy", "run", strategy)
    log = os.path.join(os.environ["XDG_STATE_HOME"], "quorinth", "kwlog.txt")
    logged = read(log).decode("utf-8", "replace") if os.path.exists(log) else ""
    check(code == 0 and "cannot be made" not in err and "wq01.db" not in logged,
          f"CHAR_REC_NN with the shipped nets: {code} {err!r} {logged[-300:]!r}")


def check_classes():
    code, out, err = kwtool("classes", "55")
    check(code == 0 and out == "55: 227 l, 74 I, 17 1, 164 ]\n", f"classes 55: {code} {out!r} {err!r}")
    code, out, err = kwtool("classes", "-1")
    check(code == 0 and out == "-1:\n", f"classes -1: {code} {out!r}")
    code, out, err = kwtool("classes")
    lines = out.splitlines()
    # Every class with the characters the separate listing gives it.
    listing = [l for l in read(os.path.join(SOURCE, "recognizer/recog/classlisting.txt")).decode("utf-8").splitlines()
               if l and not l.startswith("#")]
    texts = [l.split(":")[0] + ":" + "".join(" " + alt.split(" ", 1)[1] for alt in l.split(": ", 1)[1].split(", "))
             for l in lines]
    check(code == 0 and texts == listing, f"classes: {code} {len(lines)} lines")
    for bad in [["319"], ["-2"], ["x"], ["1", "2"]]:
        code, out, err = kwtool("classes", *bad)
        check(code == 2 and out == "" and "usage" in err, f"classes {bad}: {code} {err!r}")


def plain_pbm(data):
    # netpbm's plain form of a PBM: rows of 0/1.
    r = subprocess.run(["pnmtopnm", "-plain"], input=data, capture_output=True, check=True)
    tokens = [t for line in r.stdout.decode().splitlines() if not line.startswith("#") for t in line.split()]
    w, h = int(tokens[1]), int(tokens[2])
    bits = "".join(tokens[3:])
    return [[bits[y * w + x] == "1" for x in range(w)] for y in range(h)]


def runs_of(section):
    rows = {}
    for line in section:
        row, _, edges = line.partition(":")
        rows[int(row)] = [int(e) for e in edges.split()]
    return rows


def ink_of(edges, x):
    return sum(1 for e in edges if e <= x) % 2 == 1


def check_charimage(folder):
    if shutil.which("pbmtext") is None or shutil.which("pamflip") is None:
        print("skip: netpbm is not there")
        return
    pbm = os.path.join(folder, "glyphs.pbm")
    write(pbm, subprocess.run(["pbmtext", "Rag8%"], capture_output=True, check=True).stdout)
    pixels = plain_pbm(read(pbm))
    code, out, err = kwtool("charimage", pbm)
    lines = out.splitlines()
    t = lines.index(next(l for l in lines if l.startswith("transposed:")))
    ink_line = next(l for l in lines if l.startswith("ink box:"))
    runs = runs_of(lines[1:lines.index(ink_line)])
    check(code == 0 and all(ink_of(runs[y], x) == pixels[y][x] for y in range(len(pixels))
                            for x in range(len(pixels[0]))), f"charimage runs: {code} {err!r}")
    ys = [y for y, row in enumerate(pixels) if any(row)]
    xs = [x for row in pixels for x, v in enumerate(row) if v]
    top, left, bottom, right = ys[0], min(xs), ys[-1] + 1, max(xs) + 1
    check(ink_line == f"ink box: {top},{left},{bottom},{right}", f"charimage ink box: {ink_line}")
    profiles = {l.split(":")[0]: [int(v) for v in l.split(":")[1].split()] for l in lines
                if l.split(":")[0] in ("left", "right", "top", "bottom")}
    expect_left = [min((x for x, v in enumerate(row) if v), default=left - 1) - left for row in pixels]
    expect_top = [min((y for y in range(len(pixels)) if pixels[y][x]), default=-1) for x in range(left, right)]
    check(profiles["left"] == expect_left and profiles["top"] == expect_top, "charimage profiles")
    # The transposed image against pamflip's transposition of the glyph columns.
    r = subprocess.run(["pamflip", "-transpose"], input=read(pbm), capture_output=True, check=True)
    flipped = plain_pbm(r.stdout)
    columns = runs_of(lines[t + 1:])
    check(sorted(columns) == list(range(left, right)) and
          all(ink_of(columns[k], y) == flipped[k][y] for k in range(left, right) for y in range(len(pixels))),
          "charimage transposed")
    for bad in [[pbm, "5,5,5,9"], [pbm, "x"], [os.path.join(folder, "none.pbm")], [os.path.join(folder, "short.pbm")]]:
        write(os.path.join(folder, "short.pbm"), read(pbm)[:-3])
        code, out, err = kwtool("charimage", *bad)
        check(code == 2 and out == "", f"charimage {bad}: {code} {err!r}")


def check_modules(folder):
    """The program links neither the toolkit, nor the outside engine, nor the
    scanner's library; a copy of it without its modules still runs what needs
    none of them, and the commands that need one fail naming the file they
    looked for and why."""
    ldd = subprocess.run(["ldd", KWTOOL], capture_output=True, text=True).stdout
    check(ldd and not any(n in ldd for n in ("libgtk-3", "libgdk-3", "libtesseract", "libleptonica", "liblept", "libsane")),
          f"kwtool links no toolkit, no engine and no scanner library: {ldd}")
    modules = os.path.join(BUILD, "lib", "quorinth")
    for name in ("scrivserve-display.so", "recore-engine.so", "scanner-sane.so"):
        check(os.path.isfile(os.path.join(modules, name)), f"the build's {name}")
    copy = os.path.join(folder, "copy")
    os.makedirs(os.path.join(copy, "bin"))
    program = os.path.join(copy, "bin", "kwtool")
    shutil.copy(KWTOOL, program)
    words = os.path.join(folder, "words.list")
    write(words, "nosuch.pbm\tword\n")
    # The current folder holds a module of each name: never looked at.
    decoy = os.path.join(folder, "decoy")
    os.makedirs(os.path.join(decoy, "lib", "quorinth"))
    for name in ("scrivserve-display.so", "recore-engine.so", "scanner-sane.so"):
        shutil.copy(os.path.join(modules, name), os.path.join(decoy, "lib", "quorinth", name))
    env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
    env["LD_LIBRARY_PATH"] = os.path.join(decoy, "lib", "quorinth")

    def run(*args):
        r = subprocess.run([program] + list(args), capture_output=True, cwd=os.path.join(decoy, "lib"), env=env,
                           timeout=120)
        return r.returncode, r.stdout.decode("utf-8", "replace"), r.stderr.decode("utf-8", "replace")

    code, out, err = run("--help")
    check(code == 0 and "kwtool img view IN" in out and err == "", f"a copy without modules: --help: {code} {err!r}")
    code, out, err = run("recore", "words", words)
    missing = os.path.join(copy, "lib", "quorinth", "recore-engine.so")
    check(code == 1 and "kwtool: the character reader module recore-engine.so cannot be loaded: not found; looked for "
          in err and missing in err and decoy not in err and "no engine instance" in err,
          f"a copy without the engine module: {code} {err!r}")
    code, out, err = run("img", "view", os.path.join(SOURCE, "recognizer", "image", "testdata", "nosuch.tif"))
    check(code == 2 and "kwtool: img view: the display module scrivserve-display.so cannot be loaded: not found"
          in err and decoy not in err, f"a copy without the display module: {code} {err!r}")
    code, out, err = run("img", "info", "sane:test:0?mode=Gray&depth=1&resolution=300")
    check(code == 1 and "kwtool: the scanner module scanner-sane.so cannot be loaded: not found" in err
          and decoy not in err, f"a copy without the scanner module: {code} {err!r}")
    # A broken module beside the copy is named with why it cannot be loaded.
    os.makedirs(os.path.join(copy, "lib", "quorinth"))
    write(missing, b"not a shared object\n")
    code, out, err = run("recore", "words", words)
    check(code == 1 and f"kwtool: the character reader module {missing} cannot be loaded: " in err,
          f"a broken engine module: {code} {err!r}")
    # A module of another build is refused: the display module is no engine.
    shutil.copy(os.path.join(modules, "scrivserve-display.so"), missing)
    code, out, err = run("recore", "words", words)
    check(code == 1 and f"kwtool: the character reader module {missing} cannot be loaded: it has no entry" in err,
          f"another module in the engine's place: {code} {err!r}")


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
        check_dumps()
        check_shipped()
        check_failures(work)
        check_runs()
        check_exceptions()
        check_interrupt()
        check_usage(work)
        check_archive(work)
        check_build_archive(work)
        check_classes()
        check_charimage(work)
        check_modules(work)
    print(f"{passed} passed, {failed} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())

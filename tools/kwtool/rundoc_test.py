#!/usr/bin/python3
"""Pages of tools/mkpages.py through kwtool run with the oracle strategy into
a document and out as text: the text is the truth's byte for byte (and
ocrscore.py text scores it 0.0), two runs give the same .qsd bytes, the
generator repeats from its seed, kwtool doc dump shows the page tree with
baselines, confidences and texts, kwtool doc text exports what run did, and
bad input fails with a status and leaves what was there.

  rundoc_test.py KWTOOL SOURCE_FOLDER     (exit 77 without PIL or numpy)
"""
import json
import os
import re
import shlex
import subprocess
import sys
import tempfile

try:
    import numpy  # noqa: F401  (mkpages.py needs them)
    import PIL  # noqa: F401
except ImportError as e:
    print(f"{e.name} is missing")
    sys.exit(77)

KWTOOL = os.path.abspath(sys.argv[1])
SOURCE = os.path.abspath(sys.argv[2])
MKPAGES = os.path.join(SOURCE, "tools", "mkpages.py")
OCRSCORE = os.path.join(SOURCE, "tools", "ocrscore.py")
TEXT = os.path.join(SOURCE, "tests", "pages", "text", "two-paragraphs.txt")
ORACLE = os.path.join(SOURCE, "recognizer", "strategies", "test", "oracle.kwx")
FAKES = ["--fake", "REGION_FINDER=oracle-regions", "--fake", "TEXT_LINE_FINDER=oracle-lines",
         "--fake", "WORD_MAKER=oracle-words"]
UNITS = 1200

# The pages: two paragraphs of DejaVu Sans at 10 points, 300 dpi, 1 bit, and the variations.
PAGES = [("text-300", []), ("pages-2", ["--pages", "2"]), ("text-200", ["--dpi", "200"]),
         ("text-8pt", ["--size", "8"]), ("cols2", ["--columns", "2"])]

passed = 0
failed = 0


def check(ok, what):
    global passed, failed
    if ok:
        passed += 1
    else:
        failed += 1
        print(f"FAILED: {what}")


def run(args, timeout=300):
    r = subprocess.run(args, capture_output=True, timeout=timeout)
    return r.returncode, r.stdout.decode("utf-8", "replace"), r.stderr.decode("utf-8", "replace")


def kwtool(*args):
    return run([KWTOOL] + list(args))


def read(path):
    with open(path, "rb") as f:
        return f.read()


def write(path, data):
    with open(path, "wb") as f:
        f.write(data if isinstance(data, bytes) else data.encode())


def make_pages(runs):
    """The page of each (folder, name, extra) of runs, two paragraphs of DejaVu
    Sans at 10 points, 1 bit, seed 7 but for extra, by one run of mkpages.py
    --batch: their TIFFs."""
    lines, outs = [], []
    for folder, name, extra in runs:
        os.makedirs(folder, exist_ok=True)
        out = os.path.join(folder, name + ".tif")
        lines.append(shlex.join(["--text", TEXT, "--font", "DejaVu Sans", "--size", "10", "--depth", "1",
                                 "--seed", "7"] + extra + [out]))
        outs.append(out)
    r = subprocess.run([sys.executable, MKPAGES, "--batch", "-"], input="\n".join(lines).encode(),
                       capture_output=True, timeout=300)
    if r.returncode != 0:
        raise AssertionError(f"mkpages --batch: {r.returncode} {r.stderr.decode('utf-8', 'replace')}")
    return outs


def make_all(folder):
    """Every page of the checks, by two runs of mkpages.py: the pages of
    PAGES in folder/a, then again in folder/b with the two of --append and
    the page of the failures; {(folder, name): TIFF}."""
    runs = [("a", name, extra) for name, extra in PAGES]
    runs += [("b", name, extra) for name, extra in PAGES]
    runs += [("append", "one", []), ("append", "two", ["--pages", "2", "--seed", "8"]), ("bad", "page", [])]
    first = make_pages([(os.path.join(folder, sub), name, extra) for sub, name, extra in runs[:len(PAGES)]])
    rest = make_pages([(os.path.join(folder, sub), name, extra) for sub, name, extra in runs[len(PAGES):]])
    return {(sub, name): tif for (sub, name, _), tif in zip(runs, first + rest)}


def truth_of(tif):
    stem = tif[:-4]
    return stem + ".truth.txt", stem + ".truth.json"


def oracle_run(tif, *outputs):
    return kwtool("run", "--strategy", ORACLE, *FAKES, tif, *outputs)


def check_generator(made):
    """The same arguments and seed give the same bytes."""
    for name, extra in PAGES:
        a, b = made[("a", name)], made[("b", name)]
        for x, y in zip([a, *truth_of(a)], [b, *truth_of(b)]):
            check(read(x) == read(y), f"{os.path.basename(x)} repeats from its seed")


def dump_words(dump):
    """(text, confidence) of each word line of a dump, in order."""
    return [(m.group(1), int(m.group(2))) for m in re.finditer(r'^ +word "(.*)" confidence (\d+)', dump, re.M)]


def check_dump(name, dump, tif, truth):
    pages = truth["pages"]
    dpi = truth["dpi"]
    check(dump.startswith(f"document ") and f": version 1.03, {len(pages)} pages," in dump.splitlines()[0],
          f"{name}: dump header {dump.splitlines()[0]!r}")
    for n, page in enumerate(pages, 1):
        check(f"\npage {n}: image {tif} page {n - 1} rect " in dump, f"{name}: page {n} of {tif} in the dump")
    words = [(w["text"], 99) for p in pages for r in p["regions"] for l in r["lines"] for w in l["words"]]
    check(dump_words(dump) == words, f"{name}: the dump's words are the truth's with confidence 99")
    # Each text line with its rect and baseline in 1/1200 inch (truncated; the baseline rounded).
    lines = []
    for p in pages:
        for r in p["regions"]:
            for l in r["lines"]:
                x0, y0, x1, y1 = l["box"]
                base = (2 * UNITS * l["baseline"] + dpi) // (2 * dpi)
                lines.append(f"line [{y0 * UNITS // dpi} {x0 * UNITS // dpi} {y1 * UNITS // dpi} {x1 * UNITS // dpi}] "
                             f"baseline {base} ")
    shown = [m.group(1) for m in re.finditer(r"^ +(line \[[-0-9 ]+\] baseline -?\d+ )", dump, re.M)]
    check(shown == lines, f"{name}: the dump's lines and baselines\n{shown[:3]}\n{lines[:3]}")
    check(len(re.findall(r"^  layer$", dump, re.M)) == 3 * len(pages) and "\n    frame 0 [" in dump and "\n        space " in dump
          and "\n        line end\n" in dump, f"{name}: the tree's layers, frames, spaces and line ends")


def check_pages(folder, made):
    for name, extra in PAGES:
        tif = made[("b", name)]
        os.makedirs(os.path.join(folder, name), exist_ok=True)
        truth_txt, truth_json = truth_of(tif)
        qsd = [os.path.join(folder, name, f"run{i}.qsd") for i in (1, 2)]
        txt = [os.path.join(folder, name, f"run{i}.txt") for i in (1, 2)]
        for i in range(2):
            code, out, err = oracle_run(tif, "--doc", qsd[i], "--text", txt[i])
            check(code == 0 and out == "" and err == "", f"{name}: run {i + 1}: {code} {out!r} {err!r}")
        if not all(os.path.exists(p) for p in qsd + txt):
            check(False, f"{name}: the runs wrote their files")
            continue
        check(read(txt[0]) == read(truth_txt), f"{name}: the text is the truth's\n{read(txt[0])[:300]!r}\n"
                                               f"{read(truth_txt)[:300]!r}")
        code, out, err = run([sys.executable, OCRSCORE, "text", truth_txt, txt[0], "--max", "0"])
        check(code == 0 and out.splitlines()[-1].startswith("overall: 0.00 % (0 errors in "), f"{name}: ocrscore: {code} {out!r} {err!r}")
        check(read(qsd[0]) == read(qsd[1]), f"{name}: two runs give the same document")
        check(read(txt[0]) == read(txt[1]), f"{name}: two runs give the same text")
        head = read(qsd[0])
        check(head[:6] == bytes([0x02, 0x04, 0x4B, 0x57, 0x67, 0x00]) and head[20:24] == bytes(4)
              and head[24:28] == bytes([0x01, 0x6E, 0x63, 0x6A]), f"{name}: the document's header {head[:28].hex()}")
        again = os.path.join(folder, name, "again.txt")
        code, out, err = kwtool("doc", "text", qsd[0], again)
        check(code == 0 and out == "" and err == "" and read(again) == read(txt[0]),
              f"{name}: doc text gives run's text: {code} {err!r}")
        code, dump, err = kwtool("doc", "dump", qsd[0])
        check(code == 0 and err == "", f"{name}: doc dump: {code} {err!r}")
        with open(truth_json, encoding="utf-8") as f:
            check_dump(name, dump, tif, json.load(f))
        # Without --doc the document lives in the work folder, which goes with the run.
        only = os.path.join(folder, name, "only.txt")
        code, out, err = oracle_run(tif, "--text", only)
        check(code == 0 and os.path.exists(only) and read(only) == read(truth_txt), f"{name}: --text alone: {code} {err!r}")
        check(os.listdir(os.environ["TMPDIR"]) == [], f"{name}: the work folder went: {os.listdir(os.environ['TMPDIR'])}")


def check_append(folder, made):
    """With --append the pages of several files go into one document, in order."""
    one, two = made[("append", "one")], made[("append", "two")]
    doc = os.path.join(folder, "append", "both.qsd")
    text = os.path.join(folder, "append", "both.txt")
    code, out, err = oracle_run(one, two, "--append", "--doc", doc, "--text", text)
    check(code == 0 and err == "", f"--append of two files: {code} {err!r}")
    if code != 0:
        return
    # Pages follow each other after a form feed's line, as within the 2-page file's truth.
    check(read(text) == read(truth_of(one)[0]) + b"\f\n" + read(truth_of(two)[0]),
          "--append: the texts of both files in order")
    code, dump, err = kwtool("doc", "dump", doc)
    heads = re.findall(r"^page (\d+): image (\S+) page (\d+) ", dump, re.M)
    check(heads == [("1", one, "0"), ("2", two, "0"), ("3", two, "1")], f"--append: the pages {heads}")
    # Without --append one document cannot take several files.
    code, out, err = oracle_run(one, two, "--doc", doc)
    check(code == 2 and "--append" in err, f"two files without --append: {code} {err!r}")
    code, out, err = oracle_run(one, "--doc", doc, "--text", doc)
    check(code == 2 and "one file" in err, f"--doc and --text one file: {code} {err!r}")


def check_failures(folder, made):
    tif = made[("bad", "page")]
    truth_txt, truth_json = truth_of(tif)
    doc = os.path.join(folder, "bad", "kept.qsd")
    text = os.path.join(folder, "bad", "kept.txt")
    write(doc, b"an older document")
    write(text, b"an older text")
    # A page the strategy fails on: nothing replaced, no temporary file left beside them.
    code, out, err = kwtool("run", "--strategy", ORACLE, *FAKES[:4], "--fake", "WORD_MAKER=fail:9019", tif,
                            "--doc", doc, "--text", text)
    check(code == 1 and "status 9019" in err, f"a failing page: {code} {err!r}")
    check(read(doc) == b"an older document" and read(text) == b"an older text", "a failed run keeps the old files")
    check(sorted(os.listdir(os.path.dirname(doc))) == sorted(["page.tif", "page.truth.txt", "page.truth.json",
                                                              "kept.qsd", "kept.txt"]),
          f"nothing left beside them: {os.listdir(os.path.dirname(doc))}")
    # A run that completes replaces them.
    code, out, err = oracle_run(tif, "--doc", doc, "--text", text)
    check(code == 0 and read(text) == read(truth_txt) and read(doc)[:4] == bytes([2, 4, 0x4B, 0x57]),
          f"a good run replaces them: {code} {err!r}")
    # The oracle without its truth, and with a truth it cannot read.
    os.rename(truth_json, truth_json + ".away")
    code, out, err = oracle_run(tif, "--text", os.path.join(folder, "bad", "none.txt"))
    check(code == 1 and "status 9015" in err and not os.path.exists(os.path.join(folder, "bad", "none.txt")),
          f"no truth: {code} {err!r}")
    write(truth_json, read(truth_json + ".away")[:1000])
    code, out, err = oracle_run(tif, "--text", os.path.join(folder, "bad", "none.txt"))
    check(code == 1 and "status 9014" in err, f"a cut truth: {code} {err!r}")
    # A document folder that does not exist.
    missing = os.path.join(folder, "bad", "nofolder", "x.qsd")
    code, out, err = oracle_run(tif, "--doc", missing)
    check(code != 0 and not os.path.exists(missing), f"--doc into a missing folder: {code} {err!r}")
    # doc dump and doc text of what is not a document.
    for args in [["dump", os.path.join(folder, "bad", "absent.qsd")], ["dump", text],
                 ["text", os.path.join(folder, "bad", "absent.qsd"), os.path.join(folder, "bad", "o.txt")]]:
        code, out, err = kwtool("doc", *args)
        check(code == 1 and "kwtool: " in err and "status " in err and not os.path.exists(os.path.join(folder, "bad", "o.txt")),
              f"doc {args}: {code} {out!r} {err!r}")
    check(read(text) == read(truth_txt), "doc dump reads a bad file without changing it")
    for args in [["doc"], ["doc", "frob"], ["doc", "dump"], ["doc", "dump", "a", "b"], ["doc", "text", "a"],
                 ["doc", "dump", "--x", "a"], ["run", tif, "--doc"], ["run", tif, "--text"]]:
        code, out, err = kwtool(*args)
        check(code == 2 and "usage:" in err and out == "", f"usage {args}: {code} {out!r} {err!r}")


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
        made = make_all(work)
        check_generator(made)
        check_pages(work, made)
        check_append(work, made)
        check_failures(work, made)
    print(f"{passed} passed, {failed} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())

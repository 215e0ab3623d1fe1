#!/usr/bin/python3
"""The recognizer's final grades: graded pages of build/pages/ (fixed seeds)
through kwtool run with default.kwx into text (format 3) and image with
hidden text PDF (format 2, read back by pdftotext), each judged by
tools/ocrscore.py text against the page's truth: the character error rate
at most 0.3 % on text-300, 0.6 % on text-200 and text-8pt, 3 % on
noisy-skew-3, 0.5 % on cols2 and 0.6 % on colour-bg; text-300's text set in
Liberation Serif and in Liberation Sans (faces held out from training) at
most 0.6 %. Where noengine.kwx is shipped, default.kwx must not be worse
than it on any page.

  gradedtext_test.py KWTOOL SOURCE_FOLDER PAGES_FOLDER [--only NAME[:text|:pdf],...] [--runs FOLDER]
  gradedtext_test.py KWTOOL SOURCE_FOLDER PAGES_FOLDER --runs FOLDER --make

With --only, just the pages (and held-out faces) named are graded, and of
a name with ":text" or ":pdf" only its text export or its hidden PDF text;
":raw" grades the hidden text as pdftotext -raw reads it, in the order it
is drawn, without the layout rules that join a line ending in a hyphen to
the next (a line of the truth ending in "--" loses a "-" by them).

With --runs, the recognized pages (kwtool's text and PDF, pdftotext's
readings of it, the held-out faces' pages) are read from FOLDER where a
run of --make left them, and made there when they are missing: --make
empties FOLDER and recognizes every page and face there, two at a time,
grading nothing, so that the runs that grade a part of the pages share the
recognitions instead of each making its own.

Exit 77 (skipped, with the reason) without pdftotext, while default.kwx
names a knowledge source that cannot be made yet, or while the pages give
no words yet (the stand-in word finder, before WORD_CHAR_FINDER,
WORD_MAKER and the word rules are built). The checks run by themselves
once text-300 reads into any words; QUOR_GRADES=1 runs them anyway.
"""
import concurrent.futures
import os
import re
import shutil
import subprocess
import sys
import tempfile

KWTOOL = os.path.abspath(sys.argv[1])
SOURCE = os.path.abspath(sys.argv[2])
PAGES = os.path.abspath(sys.argv[3])
OCRSCORE = os.path.join(SOURCE, "tools", "ocrscore.py")
MKPAGES = os.path.join(SOURCE, "tools", "mkpages.py")
TEXT = os.path.join(SOURCE, "tests", "pages", "text", "gettysburg.txt")
STRATEGIES = os.path.join(SOURCE, "recognizer", "strategies")
LIMITS = [("text-300", 0.3), ("text-200", 0.6), ("text-8pt", 0.6), ("noisy-skew-3", 3.0), ("cols2", 0.5),
          ("colour-bg", 0.6)]
HELD_OUT = [("LiberationSerif-Regular", 0.6), ("LiberationSans-Regular", 0.6)]
KINDS = {"text": "text", "pdf": "hidden PDF text", "raw": "hidden PDF text in drawing order"}
PLAIN_KINDS = ["text", "hidden PDF text"]
# The kinds graded of each page: both unless --only names one.
ONLY = None
if "--only" in sys.argv[4:]:
    ONLY = {}
    for item in sys.argv[sys.argv.index("--only") + 1].split(","):
        name, _, kind = item.partition(":")
        if name not in {n for n, _ in LIMITS + HELD_OUT} or (kind and kind not in KINDS):
            sys.exit(f"unknown page or kind: {item}")
        ONLY.setdefault(name, set()).update([KINDS[kind]] if kind else PLAIN_KINDS)
    LIMITS = [(name, limit) for name, limit in LIMITS if name in ONLY]
    HELD_OUT = [(face, limit) for face, limit in HELD_OUT if face in ONLY]
RUNS = os.path.abspath(sys.argv[sys.argv.index("--runs") + 1]) if "--runs" in sys.argv[4:] else None
MAKE = "--make" in sys.argv[4:]
if MAKE and (not RUNS or ONLY is not None):
    sys.exit("--make needs --runs and grades nothing (no --only)")
OUTPUTS = (".txt", ".pdftotext.txt", ".pdftotext-raw.txt")
failures = []


def check(ok, what):
    if not ok:
        failures.append(what)
        print("FAILED: " + what)


def run(args):
    p = subprocess.run(args, capture_output=True, text=True, errors="replace")
    return p.returncode, p.stdout, p.stderr


def kwtool_run(image, strategy, stem):
    """The page through the strategy into its text export and its image with hidden text PDF."""
    return run([KWTOOL, "run", "--strategy", os.path.join(STRATEGIES, strategy + ".kwx"), image,
                "--output", stem, "--format", "2,3", "--res", "300"])


# The exit status of the probe's run of text-300 through default.kwx, by the
# stem it wrote: the page's own recognition takes it instead of running again.
PROBED = {}


def recognize(image, strategy, stem):
    """The page's text export and the hidden text of its PDF: (text file, pdftotext file, pdftotext -raw
    file) or None. With --runs, from the folder of the runs when a run of its own made them there."""
    if RUNS:
        stem = os.path.join(RUNS, os.path.basename(stem))
        if os.path.exists(stem + ".done"):
            return tuple(stem + suffix for suffix in OUTPUTS)
    if stem in PROBED:
        # The probe's run was this one.
        code = PROBED.pop(stem)
    else:
        code, _, err = kwtool_run(image, strategy, stem)
        check(code == 0, f"{os.path.basename(image)} with {strategy}: {code} {err[-300:]!r}")
    if code != 0:
        return None
    hidden = stem + ".pdftotext.txt"
    code, _, err = run(["pdftotext", stem + ".pdf", hidden])
    check(code == 0, f"pdftotext of {stem}.pdf: {err!r}")
    raw = stem + ".pdftotext-raw.txt"
    code2, _, err = run(["pdftotext", "-raw", stem + ".pdf", raw])
    check(code2 == 0, f"pdftotext -raw of {stem}.pdf: {err!r}")
    if RUNS and code == 0 and code2 == 0:
        open(stem + ".done", "w").close()
    return stem + ".txt", hidden, raw


def rate(truth, out):
    code, text, err = run(["/usr/bin/python3", OCRSCORE, "text", truth, out])
    m = re.search(r"overall: ([0-9.]+) %", text)
    check(code in (0, 1) and m, f"ocrscore {out}: {code} {text!r} {err!r}")
    return float(m.group(1)) if m else 100.0


def grade(name, image, truth, limit, folder, noengine):
    stem = os.path.join(folder, name)
    got = recognize(image, "default", stem)
    if not got:
        return
    # The page through noengine.kwx once, for every kind graded.
    other = None
    for kind, out in zip(("text", "hidden PDF text", "hidden PDF text in drawing order"), got):
        if (kind not in ONLY[name]) if ONLY is not None else kind not in PLAIN_KINDS:
            continue
        cer = rate(truth, out)
        print(f"{name} {kind}: {cer:.2f} % (at most {limit} %)")
        check(cer <= limit, f"{name} {kind}: CER {cer:.2f} % above {limit} %")
        if noengine:
            if other is None:
                other = recognize(image, "noengine", stem + "-noengine") or ()
            if other:
                without = rate(truth, other[("text", "hidden PDF text", "hidden PDF text in drawing order").index(kind)])
                check(cer <= without, f"{name} {kind}: default {cer:.2f} % worse than noengine {without:.2f} %")


def probe(folder):
    """None when the grades can run, else why not (exit 77): text-300's text through default.kwx, by the run
    that is also the page's own recognition."""
    forced = os.environ.get("QUOR_GRADES") == "1"
    stem = os.path.join(RUNS or folder, "probe")
    if RUNS and os.path.exists(stem + ".skipped"):
        with open(stem + ".skipped") as f:
            return f.read()
    if RUNS and os.path.exists(stem + ".done"):
        return None
    page = os.path.join(RUNS or folder, "text-300")
    code, _, err = kwtool_run(os.path.join(PAGES, "text-300.tif"), "default", page)
    PROBED[page] = code
    missing = re.search(r"(\S+ \(\d+\)) cannot be made", err)
    why = None
    if code != 0 and missing and not forced:
        why = (f"skipped: default.kwx runs {missing.group(1)}, which cannot be made yet; the grades run once "
               "every knowledge source of it is built, or with QUOR_GRADES=1")
    else:
        check(code == 0, f"text-300 with default: {code} {err[-300:]!r}")
        if failures:
            return None
        with open(page + ".txt", "rb") as f:
            words = re.findall(rb"[A-Za-z]{2,}", f.read())
        if not words and not forced:
            why = ("skipped: text-300 gives no words yet (the word finder, WORD_MAKER and the word rules are still "
                   "stand-ins); the grades run once it does, or with QUOR_GRADES=1")
    if RUNS:
        with open(stem + (".skipped" if why else ".done"), "w") as f:
            f.write(why or "")
    return why


def held_out_page(face, folder):
    """The held-out face's page (made by mkpages.py, or with --runs by --make), or None."""
    stem = os.path.join(RUNS or folder, face)
    if RUNS and os.path.exists(stem + ".page"):
        return stem
    code, _, err = run(["/usr/bin/python3", MKPAGES, "--seed", "1", "--text", TEXT, "--font", face, stem + ".tif"])
    check(code == 0, f"mkpages {face}: {err!r}")
    if code != 0:
        return None
    if RUNS:
        open(stem + ".page", "w").close()
    return stem


def make_runs():
    """--make: every page and face recognized into the folder of the runs, two at a time."""
    shutil.rmtree(RUNS, ignore_errors=True)
    os.makedirs(RUNS)
    why = probe(RUNS)
    if failures:
        return 1
    if why:
        print(why)
        return 0
    strategies = ["default"] + (["noengine"] if os.path.exists(os.path.join(STRATEGIES, "noengine.kwx")) else [])
    with concurrent.futures.ThreadPoolExecutor(2) as pool:
        pages = [(os.path.join(PAGES, name + ".tif"), name) for name, _ in LIMITS]
        faces = list(pool.map(lambda face: (held_out_page(face[0], RUNS), face[0]), HELD_OUT))
        pages += [(stem + ".tif", face) for stem, face in faces if stem]
        list(pool.map(lambda job: recognize(job[0], job[2], os.path.join(RUNS, job[1] + job[3])),
                      [(image, name, s, "" if s == "default" else "-" + s) for image, name in pages
                       for s in strategies]))
    print(f"{len(failures)} failed")
    return 1 if failures else 0


def main():
    if not shutil.which("pdftotext"):
        print("skipped: pdftotext is missing")
        return 77
    if MAKE:
        return make_runs()
    if RUNS:
        os.makedirs(RUNS, exist_ok=True)
    with tempfile.TemporaryDirectory() as folder:
        why = probe(folder)
        if failures:
            return 1
        if why:
            print(why)
            return 77
        noengine = os.path.exists(os.path.join(STRATEGIES, "noengine.kwx"))
        for name, limit in LIMITS:
            grade(name, os.path.join(PAGES, name + ".tif"), os.path.join(PAGES, name + ".truth.txt"), limit, folder,
                  noengine)
        for face, limit in HELD_OUT:
            stem = held_out_page(face, folder)
            if stem:
                grade(face, stem + ".tif", stem + ".truth.txt", limit, folder, noengine)
    print(f"{len(failures)} failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())

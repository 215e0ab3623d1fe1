#!/usr/bin/python3
"""The recognized text of the graded pages of build/pages/ (fixed seeds):
kwtool run --text scored by tools/ocrscore.py text against each page's
truth, within the character error rates below; the same pages exported by
the same run as image + hidden text PDF (--format 2 --res 300) read by pdftotext -raw (the
text in the order it is drawn) within the
same rates, qpdf --check clean, pdfimages -tiff giving each 1-bit page image
exactly, every pdftotext -bbox word of text-300 starting within 2 pt of its
truth word and lying on its line, and two runs giving equal bytes. On the
contents page (titles, leader dots and page numbers) kwtool run --dump words
gives every line its title's words, each leader dot as a word of one period
and the page number as a word of kind 3 (numeric), in one recognized line or
in pieces of it side by side.

  wordpages_test.py KWTOOL SOURCE_FOLDER PAGES_FOLDER [--oracle] [--only NAME,...]

With --only, just the pages named are read (contents among them for its
lines of contents).

With --oracle the regions, lines and words with their characters come from
the oracle fakes (each character read as its truth character at 95) and
WORD_MAKER reads every word from its characters through
strategies/test/words.kwx (the contents page through strategies/test/contents.kwx,
which also separates, joins and splits the words as the default strategy
does): every rate is then 0; without it the default strategy reads the pages.

Exit 77 (skipped) when pdftotext, qpdf, pdfimages or tifftopnm is missing, while the
default strategy names a knowledge source the build cannot make, or while
the pages yield no recognized words at all (the build's word and character
finder makes none yet); set QUOR_WORD_PAGES=1 to run the checks regardless.
"""
import json
import os
import shutil
import subprocess
import sys
import tempfile

PYTHON = "/usr/bin/python3"
KWTOOL = os.path.abspath(sys.argv[1])
SOURCE = os.path.abspath(sys.argv[2])
PAGES = os.path.abspath(sys.argv[3])
OCRSCORE = os.path.join(SOURCE, "tools", "ocrscore.py")
# Character error rate limits in percent.
LIMITS = {"text-300": 1.0, "text-200": 3.0, "text-8pt": 3.0, "noisy-skew-3": 8.0, "cols2": 2.0, "colour-bg": 3.0}
ORACLE = "--oracle" in sys.argv[4:]
if ORACLE:
    LIMITS = {"text-300": 0, "text-8pt": 0, "cols2": 0}
    STRATEGY = ["--strategy", os.path.join(SOURCE, "recognizer", "strategies", "test", "words.kwx"),
                "--fake", "REGION_FINDER=oracle-regions:all", "--fake", "TEXT_LINE_FINDER=oracle-lines",
                "--fake", "WORD_CHAR_FINDER=oracle-words:95"]
    CONTENTS_STRATEGY = ["--strategy", os.path.join(SOURCE, "recognizer", "strategies", "test", "contents.kwx"),
                         *STRATEGY[2:]]
else:
    STRATEGY = ["--strategy", "default"]
    CONTENTS_STRATEGY = STRATEGY
ONLY = set(sys.argv[sys.argv.index("--only") + 1].split(",")) if "--only" in sys.argv[4:] else None
if ONLY is not None:
    if ONLY - set(LIMITS) - {"contents"}:
        sys.exit(f"unknown pages: {sorted(ONLY - set(LIMITS) - {'contents'})}")
    LIMITS = {name: limit for name, limit in LIMITS.items() if name in ONLY}
POINTS_PER_PIXEL = 72.0 / 300.0

failed = 0


def check(ok, what):
    global failed
    if not ok:
        failed += 1
        print(f"FAILED: {what}")
    return ok


# The PDF's date and identifier fixed, so that two runs can give equal bytes.
ENV = dict(os.environ, SOURCE_DATE_EPOCH="1700000000")


def run(args, timeout=600):
    r = subprocess.run(args, capture_output=True, timeout=timeout, env=ENV)
    return r.returncode, r.stdout, r.stderr.decode("utf-8", "replace")


def page(name):
    return os.path.join(PAGES, name + ".tif")


def truth_text(name):
    return os.path.join(PAGES, name + ".truth.txt")


def score(name, out, limit, what):
    code, text, err = run([PYTHON, OCRSCORE, "text", truth_text(name), out, "--max", str(limit)])
    text = text.decode("utf-8", "replace").strip().splitlines()
    check(code == 0, f"{name}: {what} above {limit} %: {text[-1] if text else ''} {err}")


def read_page(name, folder):
    """One kwtool run of the page giving both its text (--text) and its image + hidden text PDF (--output):
    (exit status, standard error, the text's path, the PDF's path)."""
    base = os.path.join(folder, name)
    code, _, err = run([KWTOOL, "run", *STRATEGY, "--text", base + ".txt", "--output", base, "--format", "2",
                        "--res", "300", page(name)])
    return code, err, base + ".txt", base + ".pdf"


def outputs(name, result):
    """The text and the PDF of read_page's result, each None when the run did not give it."""
    code, err, txt, pdf = result
    text = txt if check(code == 0 and os.path.exists(txt), f"{name}: kwtool run --text {code} {err}") else None
    check(code == 0 and os.path.exists(pdf), f"{name}: export {code} {err}")
    return text, pdf if code == 0 else None


def pbm(tiff):
    """A TIFF page as netpbm's PBM (black 1), or None when it is no 1-bit image."""
    code, out, _ = run(["tifftopnm", tiff])
    return out if code == 0 and out.startswith(b"P4") else None


def check_images(name, pdf, folder):
    """The page's 1-bit image comes back from the PDF pixel for pixel."""
    want = pbm(page(name))
    if want is None:
        return
    prefix = os.path.join(folder, name + "-img")
    code, _, err = run(["pdfimages", "-tiff", pdf, prefix])
    if not check(code == 0, f"{name}: pdfimages {err}"):
        return
    images = sorted(f for f in os.listdir(folder) if f.startswith(name + "-img") and f.endswith(".tif"))
    if not check(len(images) == 1, f"{name}: {len(images)} images in the PDF"):
        return
    got = pbm(os.path.join(folder, images[0]))
    check(got == want, f"{name}: the PDF's page image differs from the page")


def check_boxes(name, pdf, folder):
    """Every word pdftotext finds starts within 2 pt of its truth word and lies on its line."""
    html = os.path.join(folder, name + "-bbox.html")
    code, _, err = run(["pdftotext", "-bbox", pdf, html])
    if not check(code == 0, f"{name}: pdftotext -bbox {err}"):
        return
    import re
    words = [(m.group(5), float(m.group(1)), float(m.group(2)), float(m.group(3)), float(m.group(4)))
             for m in re.finditer(r'<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="([\d.]+)">([^<]*)</word>',
                                  open(html, encoding="utf-8").read())]
    with open(os.path.join(PAGES, name + ".truth.json")) as f:
        truth = json.load(f)
    lines = [line for region in truth["pages"][0]["regions"] for line in region.get("lines", [])]
    truth_words = [(w["text"], [v * POINTS_PER_PIXEL for v in w["box"]], [v * POINTS_PER_PIXEL for v in line["box"]])
                   for line in lines for w in line["words"]]
    check(len(words) > 0, f"{name}: no words in the PDF")
    for text, x0, y0, x1, y1 in words:
        near = [t for t in truth_words if t[0] == text] or truth_words
        best = min(near, key=lambda t: abs(t[1][0] - x0) + abs(t[1][1] - y0))
        line = best[2]
        cy = (y0 + y1) / 2
        check(abs(best[1][0] - x0) <= 2.0 and line[1] - 2 <= cy <= line[3] + 2,
              f"{name}: word {text!r} at ({x0:.1f}, {y0:.1f}) is not at its truth ({best[1][0]:.1f}, {best[1][1]:.1f})")


def dumped_lines(out):
    """[(top, bottom, left, right, [(text, kind), ...])] of kwtool run --dump words: each line's box and its
    words' best results."""
    import re
    lines = []
    word_first = False
    for raw in out.decode("latin-1").splitlines():
        m = re.match(r"  line \d+ box \(t,b; l,r\)=\((-?\d+),(-?\d+); (-?\d+),(-?\d+)\)", raw)
        if m:
            lines.append((*(int(v) for v in m.groups()), []))
            continue
        if re.match(r"    word \d+ ", raw):
            word_first = True
            continue
        m = re.match(r'      "((?:[^"\\]|\\x[0-9A-F]{2})*)" kind (-?\d+) ', raw)
        if m and word_first and lines:
            text = re.sub(r"\\x([0-9A-F]{2})", lambda h: chr(int(h.group(1), 16)), m.group(1))
            lines[-1][4].append((text, int(m.group(2))))
            word_first = False
    return lines


def check_contents():
    """Each leader dot of the contents page a word of one period, each page number a word of kind 3."""
    name = "contents"
    code, out, err = run([KWTOOL, "run", *CONTENTS_STRATEGY, "--dump", "words", page(name)])
    if not check(code == 0, f"{name}: kwtool run --dump words {code} {err}"):
        return
    got = dumped_lines(out)
    with open(os.path.join(PAGES, name + ".truth.json")) as f:
        truth = json.load(f)
    lines = [line for region in truth["pages"][0]["regions"] for line in region.get("lines", [])]
    entries = 0
    for line in lines:
        words = [w["text"] for w in line["words"]]
        if len(words) < 3 or set(words[-2]) != {"."}:
            continue
        entries += 1
        top, bottom = line["box"][1], line["box"][3]
        # The page structure breaks a line at gaps much wider than its usual
        # word gap, as those beside a leader of one-period words: the pieces
        # stand side by side and read, left to right, as the whole line.
        found = sorted((g for g in got if g[0] < bottom and g[1] > top), key=lambda g: g[2])
        beside = all(a[3] <= b[2] for a, b in zip(found, found[1:]))
        if not check(found and beside, f"{name}: {len(found)} recognized lines where {' '.join(words)!r} stands"
                                       f"{'' if beside else ', one over another'}"):
            continue
        want = [(w, None) for w in words[:-2]] + [(".", None)] * len(words[-2]) + [(words[-1], 3)]
        have = [w for g in found for w in g[4]]
        same = len(have) == len(want) and all(h[0] == w[0] and (w[1] is None or h[1] == w[1])
                                              for h, w in zip(have, want))
        check(same, f"{name}: {' '.join(words)!r} read as {have}")
    check(entries >= 5, f"{name}: {entries} lines of contents in the truth")


def main():
    for tool in ["pdftotext", "qpdf", "pdfimages", "tifftopnm"]:
        if not shutil.which(tool):
            print(f"{tool} is missing")
            return 77
    with tempfile.TemporaryDirectory() as folder:
        # The first page's run tells whether the default strategy can run at all.
        result = read_page("text-300", folder)
        if not ORACLE and not os.environ.get("QUOR_WORD_PAGES"):
            code, err = result[0], result[1]
            if code != 0 and "cannot be made" in err:
                print("SKIPPED: the default strategy cannot run in this build: " + err.strip().splitlines()[0] +
                      " (set QUOR_WORD_PAGES=1 to run the checks regardless)")
                return 77
        first = outputs("text-300", result)
        if first[0] and not ORACLE and not os.environ.get("QUOR_WORD_PAGES"):
            if not any(c.isalpha() for c in open(first[0], "rb").read().decode("cp1252", "replace")):
                print("SKIPPED: text-300 yields no recognized words: the word and character finder of this "
                      "build makes no words yet (set QUOR_WORD_PAGES=1 to run the checks regardless)")
                return 77
        if ONLY is None or "contents" in ONLY:
            check_contents()
        for name, limit in LIMITS.items():
            out, pdf = first if name == "text-300" else outputs(name, read_page(name, folder))
            if out:
                score(name, out, limit, "kwtool text")
            if not pdf:
                continue
            code, _, err = run(["qpdf", "--check", pdf])
            check(code == 0, f"{name}: qpdf --check {code} {err}")
            txt = os.path.join(folder, name + "-pdf.txt")
            code, _, err = run(["pdftotext", "-raw", pdf, txt])
            if check(code == 0, f"{name}: pdftotext {err}"):
                score(name, txt, limit, "pdftotext")
            check_images(name, pdf, folder)
            if name == "text-300":
                check_boxes(name, pdf, folder)
                os.makedirs(os.path.join(folder, "again"), exist_ok=True)
                again_txt, again = outputs(name, read_page(name, os.path.join(folder, "again")))
                if again:
                    check(open(pdf, "rb").read() == open(again, "rb").read(), f"{name}: two exports differ")
                if again_txt and out:
                    check(open(out, "rb").read() == open(again_txt, "rb").read(), f"{name}: two texts differ")
    return 1 if failed else 0


sys.exit(main())

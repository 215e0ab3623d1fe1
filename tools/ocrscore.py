#!/usr/bin/python3
"""Scores recognized text against the truth of a test page.

  ocrscore.py text TRUTH OUT [--max P]

prints the character error rate of OUT against TRUTH, page by page (the
pages are parted by form feeds, as the text export parts them) and overall:
the edit distance (insertions, deletions and substitutions of characters)
over the number of truth characters, with each run of white space as one
space and none at a page's ends. The files are read as bytes, one character
a byte (the export's code page; its one UTF-8 character, the euro sign,
counts as three). A page only one of the texts has counts
all its characters as errors. Exit 0, 1 when the overall rate is above P
percent, 2 on bad input (an unreadable file, a truth without text, a bad
option).
"""
import re
import sys

USAGE = "usage: ocrscore.py text TRUTH OUT [--max P]"
SPACE = re.compile(r"[ \t\n\r\v\f]+")


class InputError(Exception):
    pass


def normalize(page):
    return SPACE.sub(" ", page).strip(" ")


def pages_of(text):
    return [normalize(p) for p in text.split("\f")]


def edit_distance(a, b):
    """Levenshtein distance, one column of the table a machine word of bits
    at a time (bit-parallel, with Python's long integers as the word)."""
    if len(a) < len(b):
        a, b = b, a
    m = len(b)
    if m == 0:
        return len(a)
    full = (1 << m) - 1
    top = 1 << (m - 1)
    peq = {}
    for i, c in enumerate(b):
        peq[c] = peq.get(c, 0) | (1 << i)
    pv, mv, score = full, 0, m
    for c in a:
        eq = peq.get(c, 0)
        xv = eq | mv
        xh = (((eq & pv) + pv) ^ pv) | eq
        ph = mv | (~(xh | pv) & full)
        mh = pv & xh
        if ph & top:
            score += 1
        elif mh & top:
            score -= 1
        ph = ((ph << 1) | 1) & full
        mh = (mh << 1) & full
        pv = mh | (~(xv | ph) & full)
        mv = ph & xv
    return score


def read(path):
    try:
        with open(path, "rb") as f:
            return f.read().decode("latin-1")
    except OSError as e:
        raise InputError(f"cannot read {path}: {e.strerror}")


def score_text(truth_text, out_text):
    """[(page, errors, truth characters)] and the overall (errors, characters)."""
    truth, out = pages_of(truth_text), pages_of(out_text)
    if not any(truth):
        raise InputError("the truth holds no text")
    rows = []
    for n in range(max(len(truth), len(out))):
        t = truth[n] if n < len(truth) else ""
        o = out[n] if n < len(out) else ""
        rows.append((n + 1, edit_distance(t, o), len(t)))
    return rows, (sum(r[1] for r in rows), sum(r[2] for r in rows))


def rate(errors, chars):
    return 100.0 * errors / chars


def cmd_text(args):
    limit = None
    files = []
    i = 0
    while i < len(args):
        if args[i] == "--max":
            if i + 1 == len(args):
                raise InputError("--max needs a percentage")
            try:
                limit = float(args[i + 1])
            except ValueError:
                raise InputError(f"--max takes a percentage, not '{args[i + 1]}'")
            if not limit >= 0 or limit == float("inf"):
                raise InputError(f"--max takes a percentage from 0, not '{args[i + 1]}'")
            i += 2
        elif args[i].startswith("--") and args[i] != "--":
            raise InputError(f"unknown option {args[i]}")
        else:
            files.append(args[i])
            i += 1
    if len(files) != 2:
        raise InputError(USAGE)
    rows, (errors, chars) = score_text(read(files[0]), read(files[1]))
    for page, e, n in rows:
        if n:
            print(f"page {page}: {rate(e, n):.2f} % ({e} errors in {n} characters)")
        else:
            print(f"page {page}: no truth text ({e} characters recognized)")
    overall = rate(errors, chars)
    print(f"overall: {overall:.2f} % ({errors} errors in {chars} characters)")
    return 1 if limit is not None and overall > limit else 0


def main(argv):
    if not argv or argv[0] in ("-h", "--help"):
        print(USAGE, file=sys.stdout if argv else sys.stderr)
        return 0 if argv else 2
    try:
        if argv[0] == "text":
            return cmd_text(argv[1:])
        raise InputError(f"unknown measure '{argv[0]}'\n{USAGE}")
    except InputError as e:
        print(f"ocrscore: {e}", file=sys.stderr)
        return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))

#!/usr/bin/python3
"""ocrscore.py text: its rates, pages, limit and bad input as its command
line gives them, and its edit distance against the plain table.

  ocrscore_test.py
"""
import os
import random
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
SCORE = os.path.join(HERE, "ocrscore.py")
sys.path.insert(0, HERE)
import ocrscore  # noqa: E402

HUNDRED = bytes(ord("a") + i % 26 for i in range(100))
ONE_WRONG = HUNDRED[:40] + b"#" + HUNDRED[41:]

# (truth bytes, output bytes, extra arguments, exit status, lines the output must hold)
CASES = [
    (b"The same text.\n", b"The same text.\n", [], 0, ["page 1: 0.00 %", "overall: 0.00 % (0 errors in 14"]),
    (HUNDRED, ONE_WRONG, [], 0, ["overall: 1.00 % (1 errors in 100 characters)"]),
    (b"a  b\n", b"a b", [], 0, ["overall: 0.00 % (0 errors in 3 characters)"]),
    # White space of any kind and amount is one space; none counts at the ends.
    (b"  one\ttwo\n\nthree  \n", b"one two three", [], 0, ["overall: 0.00 %"]),
    # Missing white space is an error like any other character.
    (b"one two", b"onetwo", [], 0, ["overall: 14.29 % (1 errors in 7 characters)"]),
    (b"", b"anything", [], 2, []),
    (b" \n\n\x0c\n \n", b"anything", [], 2, []),
    # The limit: above it fails, at it passes.
    (HUNDRED, ONE_WRONG, ["--max", "0.5"], 1, ["overall: 1.00 %"]),
    (HUNDRED, ONE_WRONG, ["--max", "1"], 0, ["overall: 1.00 %"]),
    (b"abc", b"abc", ["--max", "0"], 0, []),
    (b"abc", b"abc", ["--max", "x"], 2, []),
    (b"abc", b"abc", ["--max", "-1"], 2, []),
    (b"abc", b"abc", ["--max"], 2, []),
    (b"abc", b"abc", ["--min", "3"], 2, []),
    # Pages: each scored alone, the overall rate over all truth characters.
    (b"abcd\n\x0c\nefgh\n", b"abcd\n\x0c\nefgX\n", [], 0,
     ["page 1: 0.00 % (0 errors in 4", "page 2: 25.00 % (1 errors in 4", "overall: 12.50 % (1 errors in 8"]),
    # A page the output lacks is all errors; one the truth lacks too.
    (b"abcd\x0cefgh", b"abcd", [], 0, ["page 2: 100.00 % (4 errors in 4", "overall: 50.00 %"]),
    (b"abcd", b"abcd\x0cxy", [], 0, ["page 2: no truth text (2 characters", "overall: 50.00 % (2 errors in 4"]),
    # Text moved from one page to the next is an error on both.
    (b"ab\x0ccd", b"abc\x0cd", [], 0, ["page 1: 50.00 %", "page 2: 50.00 %"]),
    # Bytes are characters: the export's code page, any byte.
    (b"caf\xe9 \x80", b"caf_ \x80", [], 0, ["overall: 16.67 % (1 errors in 6"]),
]


def run(args):
    return subprocess.run([sys.executable, SCORE] + args, capture_output=True)


def check_cases(folder):
    failed = 0
    truth, out = os.path.join(folder, "truth.txt"), os.path.join(folder, "out.txt")
    for t, o, extra, status, want in CASES:
        with open(truth, "wb") as f:
            f.write(t)
        with open(out, "wb") as f:
            f.write(o)
        r = run(["text", truth, out] + extra)
        text = r.stdout.decode()
        missing = [w for w in want if w not in text]
        bad_stderr = (status == 2) != bool(r.stderr.strip())
        if r.returncode != status or missing or bad_stderr:
            failed += 1
            print(f"{t!r} / {o!r} {extra}: want {status} with {missing}, got {r.returncode}:\n"
                  f"{text}{r.stderr.decode()}")
    return failed


def check_command_line(folder):
    failed = 0
    truth = os.path.join(folder, "t.txt")
    with open(truth, "wb") as f:
        f.write(b"abc")
    for args in (["text", truth], ["text", truth, truth, truth], ["text", truth, os.path.join(folder, "none")],
                 ["lines", truth, truth], []):
        r = run(args)
        if r.returncode != 2 or not r.stderr:
            failed += 1
            print(f"{args}: want 2 with a message, got {r.returncode} {r.stderr!r}")
    return failed


def table_distance(a, b):
    row = list(range(len(b) + 1))
    for i, ca in enumerate(a, 1):
        prev, row[0] = row[0], i
        for j, cb in enumerate(b, 1):
            prev, row[j] = row[j], min(row[j] + 1, row[j - 1] + 1, prev + (ca != cb))
    return row[-1]


def check_distance():
    """The bit-parallel distance equals the table's, over lengths on both
    sides of a long integer's word size and few-letter alphabets."""
    rng = random.Random(7)
    failed = 0
    pairs = [("", ""), ("", "abc"), ("abc", ""), ("kitten", "sitting"), ("a" * 70, "a" * 69 + "b")]
    for _ in range(300):
        a = "".join(rng.choice("ab c") for _ in range(rng.randrange(0, 90)))
        b = list(a)
        for _ in range(rng.randrange(0, 12)):
            k = rng.randrange(0, len(b) + 1)
            op = rng.randrange(3)
            if op == 0:
                b.insert(k, rng.choice("abcd"))
            elif b and k < len(b):
                if op == 1:
                    del b[k]
                else:
                    b[k] = rng.choice("abcd")
        pairs.append((a, "".join(b)))
    for a, b in pairs:
        want, got = table_distance(a, b), ocrscore.edit_distance(a, b)
        if want != got:
            failed += 1
            print(f"distance {a!r} {b!r}: want {want}, got {got}")
    return failed


def main():
    with tempfile.TemporaryDirectory() as folder:
        failed = check_cases(folder) + check_command_line(folder) + check_distance()
    print("ok" if not failed else f"{failed} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())

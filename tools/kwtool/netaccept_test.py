#!/usr/bin/python3
"""The shipped nets on a held-out font package: glyph sheets of every
fonts-liberation2 form made now by mkpages.py (fixed seeds), cut by kwtool
glyphs cut and read by kwtool nets check, which sends each glyph through
kwNNEngine::ClassifyImage as CHAR_REC_NN would. The first answer must read as
the glyph for 99.5 % of the clean glyphs at 300 dpi, 8 to 12 points, 99 % at
200 dpi, 10 points, and 97 % of glyphs under the sheets' degradations; no
character below 97 % clean, and the punctuation net right on 99 % of the
clean marks: its first answer, read as engine type 5 or 6 reads it for a mark
low or high in the line, stands for what the mark's own class stands for
there (how often it is the mark's own class is printed beside).

  netaccept_test.py KWTOOL SOURCE_FOLDER
"""
import os
import re
import shlex
import subprocess
import sys
import tempfile
from concurrent.futures import ThreadPoolExecutor

KWTOOL = os.path.abspath(sys.argv[1])
SOURCE = os.path.abspath(sys.argv[2])
PYTHON = "/usr/bin/python3"
MKPAGES = os.path.join(SOURCE, "tools", "mkpages.py")
TRAIN = os.path.join(SOURCE, "recognizer", "data", "train")
CONF = os.path.join(TRAIN, "nets.conf")

# (group, em in pixels, seed, degradations): 8-12 points at 300 dpi are ems
# of 33-50 pixels, 10 points at 200 dpi 28.
SHEETS = ([("300 dpi", em, seed, None) for em in (33, 38, 42, 46, 50) for seed in (11, 12)] +
          [("200 dpi", 28, seed, None) for seed in (21, 22, 23)] +
          [("degraded", em, seed, "all") for em, seed in ((33, 31), (42, 32), (50, 33))])
THRESHOLDS = {"300 dpi": 99.5, "200 dpi": 99.0, "degraded": 97.0}

failed = 0


def check(ok, what):
    global failed
    if not ok:
        failed += 1
        print(f"FAILED: {what}")


def held_out_forms():
    forms = []
    with open(os.path.join(TRAIN, "fonts.tsv"), encoding="utf-8") as f:
        for line in f:
            fields = line.rstrip("\n").split("\t")
            if len(fields) == 2 and fields[0] == "fonts-liberation2":
                forms.append(fields[1])
    return forms


def sheet_args(folder, form, em, seed, degrade):
    args = ["--sheet", "--em", str(em), "--font", form, "--classes", "--ligatures", "--seed", str(seed)]
    if degrade:
        args += ["--degrade", degrade]
    return args + [os.path.join(folder, f"{form}-{em}-{seed}.tif")]


def make_sheets(folder, jobs):
    """The sheets of jobs by one run of mkpages.py."""
    r = subprocess.run([PYTHON, MKPAGES, "--batch", "-"], capture_output=True, timeout=600,
                       input="".join(shlex.join(sheet_args(folder, *j)) + "\n" for j in jobs).encode())
    check(r.returncode == 0, f"mkpages --batch: {r.stderr.decode()}")


def cut_set(folder, form, em, seed, degrade):
    out = os.path.join(folder, f"{form}-{em}-{seed}.tif")
    r = subprocess.run([KWTOOL, "glyphs", "cut", out], capture_output=True, timeout=300)
    check(r.returncode == 0, f"glyphs cut {out}: {r.stderr.decode()}")
    return out[:-4] + ".glyphs"


def nets_check(sets):
    r = subprocess.run([KWTOOL, "nets", "check", CONF] + sets, capture_output=True, timeout=600)
    out = r.stdout.decode("utf-8", "replace")
    check(r.returncode == 0, f"nets check: {r.returncode} {r.stderr.decode()}")
    per_set = {s: (int(a), int(b)) for s, a, b in re.findall(r"^set (\S+): (\d+) of (\d+) right$", out, re.M)}
    chars = {c: (int(a), int(b)) for c, a, b in re.findall(r"^character (\S+): (\d+) of (\d+) right$", out, re.M)}
    marks = re.search(r"^punctuation: (\d+) of (\d+) right$", out, re.M)
    own = re.search(r"^punctuation classes: (\d+) of (\d+) the mark's own$", out, re.M)
    if own:
        print(f"punctuation net, the mark's own class: {own.group(1)} of {own.group(2)}")
    return per_set, chars, (int(marks.group(1)), int(marks.group(2))) if marks else (0, 0)


def share(pair):
    return 100.0 * pair[0] / pair[1] if pair[1] else 0.0


def main():
    forms = held_out_forms()
    check(len(forms) == 5, f"the held-out forms: {forms}")
    with tempfile.TemporaryDirectory() as tmp:
        jobs = [(group, form, em, seed, degrade) for form in forms for group, em, seed, degrade in SHEETS]
        # Two batches side by side, then the cuts.
        with ThreadPoolExecutor(max_workers=2) as pool:
            list(pool.map(lambda half: make_sheets(tmp, half), [[j[1:] for j in jobs[0::2]], [j[1:] for j in jobs[1::2]]]))
            sets = list(pool.map(lambda j: cut_set(tmp, *j[1:]), jobs))
        group_of = {s: j[0] for s, j in zip(sets, jobs)}
        clean = [s for s in sets if group_of[s] != "degraded"]
        per_set, chars, marks = nets_check(clean)
        degraded, _, _ = nets_check([s for s in sets if group_of[s] == "degraded"])
        per_set.update(degraded)
        check(sorted(per_set) == sorted(sets), "every set judged")
        total = 0
        for group, least in THRESHOLDS.items():
            sums = [sum(per_set[s][k] for s in per_set if group_of.get(s) == group) for k in (0, 1)]
            total += sums[1]
            print(f"{group}: {sums[0]} of {sums[1]} right ({share(sums):.2f} %)")
            check(share(sums) >= least, f"{group} at least {least} %: {share(sums):.2f} %")
        print(f"glyphs: {total}")
        check(total >= 7000, f"about 8,000 glyphs: {total}")
        weak = {c: f"{share(p):.1f}" for c, p in chars.items() if share(p) < 97.0}
        check(len(chars) > 80 and not weak, f"every character at least 97 % clean: {len(chars)} characters, below: {weak}")
        print(f"punctuation net: {marks[0]} of {marks[1]} right ({share(marks):.2f} %)")
        check(marks[1] > 0 and share(marks) >= 99.0, f"the punctuation net at least 99 %: {share(marks):.2f} %")
    print("all passed" if not failed else f"{failed} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())

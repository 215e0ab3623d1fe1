#!/usr/bin/python3
"""Glyph sheets through kwtool glyphs cut and kwtool features, judged by the
sheets' own truth: sheets of mkpages.py --sheet --em for one form of each
font package of recognizer/data/train/fonts.tsv at small, middle and large
em sizes, every degradation in turn; two runs of one seed give the same
bytes; every cut glyph lies in its truth box and carries its truth's class;
over all cut glyphs no feature of a limited group leaves -127..127 and no
group but the shape features fails (those may find too few contour points
in a dot, 9013); a drawn PBM prints its glyph and 260 values; bad usage
exits 2.

  features_test.py KWTOOL SOURCE_FOLDER
"""
import json
import os
import re
import shlex
import subprocess
import sys
import tempfile

KWTOOL = os.path.abspath(sys.argv[1])
SOURCE = os.path.abspath(sys.argv[2])
PYTHON = "/usr/bin/python3"
MKPAGES = os.path.join(SOURCE, "tools", "mkpages.py")
# Groups whose values are limited to -127..127.
LIMITED = {2, 3, 4, 8, 15}
SHAPE_GROUP = "ShapeFeatures"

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
    r = subprocess.run([KWTOOL] + list(args), capture_output=True, timeout=300)
    return r.returncode, r.stdout.decode("utf-8", "replace"), r.stderr.decode("utf-8", "replace")


def forms():
    """The first form of each package."""
    first = {}
    with open(os.path.join(SOURCE, "recognizer", "data", "train", "fonts.tsv"), encoding="utf-8") as f:
        for line in f:
            if line.startswith("#") or line.startswith("package\t") or not line.strip():
                continue
            package, form = line.rstrip("\n").split("\t")[:2]
            first.setdefault(package, form)
    return first


def sheet_args(folder, form, em, seed):
    out = os.path.join(folder, f"{form}-{em}.tif")
    return ["--sheet", "--em", str(em), "--font", form, "--classes", "--degrade", "all", "--seed", str(seed), out]


def make_sheets(folder, jobs):
    """The sheets of jobs ((form, em, seed), ...) in folder, by one run of mkpages.py --batch: their paths."""
    lines = [sheet_args(folder, *job) for job in jobs]
    r = subprocess.run([PYTHON, MKPAGES, "--batch", "-"], capture_output=True, timeout=600,
                       input="".join(shlex.join(line) + "\n" for line in lines).encode())
    check(r.returncode == 0, f"mkpages --batch in {folder}: {r.stderr.decode()}")
    return [line[-1] for line in lines]


def main():
    with tempfile.TemporaryDirectory() as tmp:
        packages = forms()
        check(set(packages) == {"fonts-urw-base35", "fonts-dejavu-core", "fonts-liberation2"}, f"packages {packages}")
        one, two = os.path.join(tmp, "one"), os.path.join(tmp, "two")
        os.mkdir(one)
        os.mkdir(two)
        sets = []
        jobs = [(form, em, 7 + em) for i, (package, form) in enumerate(sorted(packages.items()))
                for em in ((12, 36, 110) if i == 0 else (16, 60))]
        # Each sheet made twice, by two runs of their own.
        for (form, em, _), a, b in zip(jobs, make_sheets(one, jobs), make_sheets(two, jobs)):
            for suffix in ("", ".truth.json"):
                pa = a if not suffix else a[:-4] + suffix
                pb = b if not suffix else b[:-4] + suffix
                with open(pa, "rb") as fa, open(pb, "rb") as fb:
                    check(fa.read() == fb.read(), f"two runs of {os.path.basename(pa)} differ")
            code, out, err = kwtool("glyphs", "cut", a)
            check(code == 0, f"glyphs cut {a}: {code} {out} {err}")
            check("outside their truth box: 0" in out, f"glyphs outside their box: {out}")
            with open(a[:-4] + ".truth.json", encoding="utf-8") as f:
                truth = json.load(f)
            glyphset = a[:-4] + ".glyphs"
            with open(glyphset, encoding="utf-8") as f:
                lines = f.read().splitlines()[1:]
            check(len(lines) == len(truth["sheet"]["glyphs"]), f"{glyphset}: {len(lines)} glyphs")
            classes = [int(line.split("\t")[1]) for line in lines]
            check(classes == [g["class"] for g in truth["sheet"]["glyphs"]][:len(classes)], "classes follow the truth")
            check(all(line.split("\t")[2] == str(em) for line in lines), "em of each glyph")
            sets.append(glyphset)
        total = 0
        for glyphset in sets:
            code, out, err = kwtool("features", "--set", glyphset)
            check(code == 0, f"features --set {glyphset}: {code} {err}")
            m = re.search(r"glyphs: (\d+) prepared: (\d+)", out)
            check(m is not None and int(m.group(2)) > 0, f"{glyphset}: none prepared")
            total += int(m.group(2)) if m else 0
            for name, count in re.findall(r"group (\w+) failed: (\d+)", out):
                if name != SHAPE_GROUP:
                    check(count == "0", f"{glyphset}: group {name} failed {count} times")
            for f, group, lo, hi in re.findall(r"^(\d+) group (\d+): min (-?\d+) max (-?\d+)", out, re.M):
                if int(group) in LIMITED:
                    check(-127 <= int(lo) and int(hi) <= 127, f"{glyphset}: feature {f} from {lo} to {hi}")
        check(total > 1500, f"only {total} glyphs")
        # One drawn glyph: an O ring.
        pbm = os.path.join(tmp, "ring.pbm")
        rows = []
        for y in range(24):
            row = 0
            for x in range(20):
                if 2 <= y < 22 and 2 <= x < 18 and not (6 <= y < 18 and 6 <= x < 14):
                    row |= 1 << (23 - x)
            rows.append(row.to_bytes(3, "big"))
        with open(pbm, "wb") as f:
            f.write(b"P4\n20 24\n" + b"".join(rows))
        code, out, err = kwtool("features", pbm)
        check(code == 0, f"features {pbm}: {err}")
        groups = re.findall(r"^(\w+) \((\d+)-(\d+)\):((?: -?\d+)+)$", out, re.M)
        check(len(groups) == 16, f"16 groups: {out}")
        check(sum(len(g[3].split()) for g in groups) == 260, "260 values")
        check(out.count("\n") > 3 * 32, "three pictures of the glyph")
        check("##" in out and "...." in out, "the pictures are of # and .")
        code, _, _ = kwtool("features")
        check(code == 2, "features without a file")
        code, _, _ = kwtool("features", "--set")
        check(code == 2, "features --set without a file")
        code, _, err = kwtool("features", os.path.join(tmp, "none.pbm"))
        check(code == 2, "a missing file")
        code, _, _ = kwtool("glyphs", "cut")
        check(code == 2, "glyphs cut without a sheet")
    print(f"{passed} passed, {failed} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/python3
"""The match database match.db of the character matcher.

  mkmatch.py KWTOOL SOURCE_DIR WORK_DIR OUT.db

Glyph sheets of tools/mkpages.py in every training form of
recognizer/data/train/fonts.tsv (the held-out fonts-liberation2 left out),
at the ems of EMS with the seeds of SEEDS (the same glyphs at other
sub-pixel offsets: the variants the tolerances are fitted on), cut into
glyph sets by kwtool glyphs cut, then kwtool matchdb make OUT.db. The
sheets are made again each time; the same sheets give the same bytes.
"""
import os
import shlex
import subprocess
import sys

HELD_OUT = "fonts-liberation2"
EMS = (28, 44)
SEEDS = (1, 2, 3)


def training_forms(source):
    forms = []
    with open(os.path.join(source, "recognizer", "data", "train", "fonts.tsv"), encoding="utf-8") as f:
        for line in f:
            line = line.rstrip("\n")
            if not line or line.startswith("#"):
                continue
            package, form = line.split("\t")[:2]
            if package in ("package", HELD_OUT):
                continue
            forms.append(form)
    return forms


def main():
    kwtool, source, work, out = sys.argv[1:5]
    os.makedirs(work, exist_ok=True)
    mkpages = os.path.join(source, "tools", "mkpages.py")
    sheets = [(form, em, seed, os.path.join(work, f"{form}-{em}-{seed}"))
              for form in training_forms(source) for em in EMS for seed in SEEDS]
    # All the sheets in one run of mkpages.py: its start-up (numpy, scipy,
    # PIL) costs more than a sheet.
    batch = os.path.join(work, "sheets.batch")
    with open(batch, "w", encoding="utf-8") as f:
        for form, em, seed, stem in sheets:
            f.write(shlex.join(["--sheet", "--em", str(em), "--font", form, "--seed", str(seed), stem + ".tif"]) + "\n")
    subprocess.run([sys.executable, mkpages, "--batch", batch], check=True)
    for *_, stem in sheets:
        subprocess.run([kwtool, "glyphs", "cut", stem + ".tif", stem + ".glyphs"], check=True,
                       stdout=subprocess.DEVNULL)
    subprocess.run([kwtool, "matchdb", "make", out] + [stem + ".glyphs" for *_, stem in sheets], check=True)


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""The outside engines for real, on the held-out Liberation faces.

  engines_test.py KWTOOL SOURCE_DIR

Glyph sheets of tools/mkpages.py (accented letters too) at the ems of 10
point text at 300 and 200 dpi, cut by kwtool glyphs cut, judged by
kwtool rr eval against the checked-in model and by kwtool recore chars;
text pages in the same faces at both resolutions, each truth word cut
from the page over its line's rows, read by kwtool recore words. Exit 77 when the fonts or
PIL are missing.
"""
import json
import os
import re
import shlex
import subprocess
import sys
import tempfile

FORMS = ["LiberationSans-Regular", "LiberationSans-Bold", "LiberationSerif-Regular", "LiberationSerif-Italic",
         "LiberationMono-Regular"]
# The em of 10 point text at each resolution.
EMS = {300: 42, 200: 28}
PYTHON = "/usr/bin/python3"


def run(args):
    out = subprocess.run(args, capture_output=True, text=True, encoding="latin-1")
    if out.returncode != 0:
        sys.exit(f"{' '.join(args)}: exit {out.returncode}\n{out.stdout}{out.stderr}")
    return out.stdout


def share(text, label):
    m = re.search(rf"^{label}: ([0-9.]+) % of (\d+)$", text, re.M)
    if not m:
        sys.exit(f"no '{label}' in:\n{text}")
    return float(m.group(1)), int(m.group(2))


def main():
    kwtool, src = sys.argv[1], sys.argv[2]
    try:
        from PIL import Image
    except ImportError:
        return 77
    if not os.path.isdir("/usr/share/fonts/truetype/liberation2"):
        return 77
    mkpages = os.path.join(src, "tools", "mkpages.py")
    model = os.path.join(src, "recognizer", "data", "rr", "rr_scr.db")
    failures = []
    text = os.path.join(src, "tests", "pages", "text", "gettysburg.txt")
    with tempfile.TemporaryDirectory() as work:
        # Every sheet and page in one run of mkpages.py.
        batch = []
        for dpi, em in EMS.items():
            for form in FORMS:
                base = os.path.join(work, f"{form}-{dpi}")
                batch.append(["--sheet", "--em", str(em), "--font", form, "--classes", "--accents", "--seed", "11",
                              base + ".tif"])
                batch.append(["--text", text, "--font", form, "--dpi", str(dpi), base + "-page.tif"])
        listing = os.path.join(work, "pages.batch")
        with open(listing, "w", encoding="utf-8") as f:
            f.write("".join(shlex.join(b) + "\n" for b in batch))
        run([PYTHON, mkpages, "--batch", listing])
        sets = []
        for dpi, em in EMS.items():
            for form in FORMS:
                base = os.path.join(work, f"{form}-{dpi}")
                run([kwtool, "glyphs", "cut", base + ".tif", base + ".glyphs"])
                sets.append(base + ".glyphs")
                # RECORE has the true letter or digit among its readings.
                found, n = share(run([kwtool, "recore", "chars", base + ".glyphs"]), "found")
                print(f"RECORE {form} {dpi} dpi: {found:.2f} % of {n} letters and digits")
                if found < 85:
                    failures.append(f"RECORE finds {found} % of the letters of {form} at {dpi} dpi")

                # RECORE reads the page's words in its word mode.
                page = base + "-page"
                truth = json.load(open(page + ".truth.json", encoding="utf-8"))
                image = Image.open(page + ".tif")
                lines = []
                for region in truth["pages"][0]["regions"]:
                    for line in region["lines"]:
                        # The word's columns over its line's rows, as it stands in the line.
                        top, bottom = line["box"][1], line["box"][3]
                        for word in line["words"]:
                            name = f"{page}-w{len(lines)}.pbm"
                            image.crop((word["box"][0], top, word["box"][2], bottom)).save(name)
                            lines.append(f"{name}\t{word['text']}")
                listing = page + ".words"
                with open(listing, "w", encoding="cp1252") as f:
                    f.write("\n".join(lines) + "\n")
                words, n = share(run([kwtool, "recore", "words", listing, "--dpi", str(dpi)]), "words")
                print(f"RECORE words {form} {dpi} dpi: {words:.2f} % of {n}")
                if words < 90:
                    failures.append(f"RECORE reads {words} % of the words of {form} at {dpi} dpi")

        # RR: every glyph but the accented letters, case aside where one class holds both.
        text = run([kwtool, "rr", "eval", model] + sets + ["--language", "7"])
        right, n = share(text, "right")
        print(f"RR: {right:.2f} % of {n}")
        if right < 98:
            failures.append(f"RR reads {right} % right")
        # The accented letters with the languages that use them, none without
        # (French's are in the run above, of its code 7).
        for code, name in ((7, "French"), (8, "German"), (11, "Spanish")):
            said = text if code == 7 else run([kwtool, "rr", "eval", model] + sets + ["--language", str(code)])
            accented, n = share(said, "accented")
            print(f"RR {name}: {accented:.2f} % of {n} accented letters")
            if accented < 97:
                failures.append(f"RR reads {accented} % of the accented letters with the {name} code")
        none = run([kwtool, "rr", "eval", model] + sets + ["--language", "1"])
        m = re.search(r"^accented answers: (\d+)$", none, re.M)
        if not m or int(m.group(1)) != 0:
            failures.append("RR answers accented letters with language code 1")
    for f in failures:
        print("FAIL:", f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())

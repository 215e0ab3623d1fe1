#!/usr/bin/python3
"""kwtool nets on glyph sheets of mkpages.py --sheet --em: smoke twice gives
the same bytes, all 51 members, the folder's archive of them and a MANIFEST
whose digests hashlib's SHA-256 confirms (nets verify finds a changed, missing
or unlisted member; nets manifest takes further members); the nets
set up by the runtime's own code classify the glyphs they learnt from
mostly right (kwtool nets eval); bad configurations and usage exit 2 with
the line at fault.

  nets_test.py KWTOOL SOURCE_FOLDER
"""
import hashlib
import json
import os
import shutil
import re
import subprocess
import sys
import tempfile

KWTOOL = os.path.abspath(sys.argv[1])
SOURCE = os.path.abspath(sys.argv[2])
PYTHON = "/usr/bin/python3"
MKPAGES = os.path.join(SOURCE, "tools", "mkpages.py")
# The glyph classes of the smoke configuration's marks.
SMOKE_MARKS = {14, 12, 311, 310, 168, 7, 307, 313, 312}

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


def glyph_set(folder, form, em):
    out = os.path.join(folder, f"{form}-{em}.tif")
    r = subprocess.run([PYTHON, MKPAGES, "--sheet", "--em", str(em), "--font", form, "--classes", "--seed", "3", out],
                       capture_output=True, timeout=300)
    check(r.returncode == 0, f"mkpages {form} {em}: {r.stderr.decode()}")
    code, _, err = kwtool("glyphs", "cut", out)
    check(code == 0, f"glyphs cut {out}: {err}")
    return out[:-4] + ".glyphs"


def train_in(folder, name, text, *args):
    """Writes the configuration text as folder/NAME.conf, makes the folder
    folder/NAME and runs kwtool nets train ARGS with CONF and OUT standing for
    them; (code, out, err, the output folder)."""
    conf, out_dir = os.path.join(folder, name + ".conf"), os.path.join(folder, name)
    with open(conf, "w") as f:
        f.write(text)
    os.mkdir(out_dir)
    args = [conf if a == "CONF" else out_dir if a == "OUT" else a for a in args]
    return kwtool("nets", "train", *args) + (out_dir,)


def files(folder):
    out = {}
    for name in sorted(os.listdir(folder)):
        with open(os.path.join(folder, name), "rb") as f:
            out[name] = f.read()
    return out


def listed(text):
    return {w[1]: (int(w[2]), w[3]) for w in (line.split() for line in text.splitlines()) if w and w[0] == "member"}


def digests(named):
    return {n: (len(b), hashlib.sha256(b).hexdigest()) for n, b in named.items()}


def check_manifest(tmp, run, members):
    manifest = run["MANIFEST"].decode()
    check(manifest.startswith("# quorinth nets manifest 1\nconfiguration "), f"manifest header: {manifest[:80]!r}")
    check(listed(manifest) == digests({n: run[n] for n in members}), "the MANIFEST lists every member, size and SHA-256")
    code, out, err = kwtool("nets", "verify", os.path.join(tmp, "a"))
    check(code == 0 and err == "", f"verify: {code} {out} {err}")
    # A changed member, a missing one and one the MANIFEST does not list.
    for fault, expect in (("changed", "not the member"), ("missing", "missing"), ("extra", "not in the MANIFEST")):
        folder = os.path.join(tmp, fault)
        shutil.copytree(os.path.join(tmp, "a"), folder)
        victim = os.path.join(folder, members[3])
        if fault == "changed":
            data = bytearray(run[members[3]])
            data[len(data) // 2] ^= 1
            with open(victim, "wb") as f:
                f.write(data)
        elif fault == "missing":
            os.remove(victim)
        else:
            victim = os.path.join(folder, "rr.db")
            with open(victim, "wb") as f:
                f.write(b"model")
        code, _, err = kwtool("nets", "verify", folder)
        check(code == 1 and f"{os.path.basename(victim)}: {expect}" in err, f"verify {fault}: {code} {err}")
    # Further members: one named by the configuration, files named by path (sizes about the hash's block edges).
    conf = os.path.join(tmp, "more.conf")
    text = "train fonts-dejavu-core\nnet 0 all 86 2 5 1 0-40\nmember rr.db\n"
    with open(conf, "w") as f:
        f.write(text)
    folder = os.path.join(tmp, "extra")
    extra = {}
    for size in (0, 55, 56, 63, 64, 65, 119, 120, 1000):
        name = f"x{size}.db"
        extra[name] = bytes((7 * i + size) % 256 for i in range(size))
        with open(os.path.join(tmp, name), "wb") as f:
            f.write(extra[name])
    code, _, err = kwtool("nets", "manifest", conf, folder, *[os.path.join(tmp, n) for n in extra])
    with open(os.path.join(folder, "MANIFEST"), encoding="utf-8") as f:
        manifest = f.read()
    want = digests({n: run[n] for n in members if n in listed(manifest)})
    want.update(digests({"rr.db": b"model"}))
    want.update(digests(extra))
    # Net 0's three members, rr.db and the nine files.
    check(code == 0 and listed(manifest) == want and len(want) == 13,
          f"manifest with further members: {code} {err} {manifest}")
    check(f"configuration {hashlib.sha256(text.encode()).hexdigest()}\n" in manifest, "the configuration's SHA-256")
    version = subprocess.run(["dpkg-query", "-W", "-f", "${Version}", "fonts-dejavu-core"], capture_output=True, text=True)
    check(f"package fonts-dejavu-core {version.stdout}\n" in manifest, f"the font package's version: {manifest}")
    code, _, err = kwtool("nets", "manifest", conf, folder, os.path.join(tmp, "absent.db"))
    check(code == 1 and "absent.db" in err, f"manifest of a missing file: {code} {err}")
    # A file of a folder beside the nets' is listed by its path from there and
    # verified; a listed name that climbs further is refused as missing.
    beside = os.path.join(tmp, "rrbeside")
    os.makedirs(beside)
    with open(os.path.join(beside, "rr_scr.db"), "wb") as f:
        f.write(b"model beside")
    nets = os.path.join(tmp, "netsbeside")
    shutil.copytree(os.path.join(tmp, "a"), nets)
    plain = os.path.join(tmp, "plain.conf")
    with open(plain, "w") as f:
        f.write("train fonts-dejavu-core\nnet 0 all 86 2 5 1 0-40\n")
    code, _, err = kwtool("nets", "manifest", plain, nets, os.path.join(beside, "rr_scr.db"))
    with open(os.path.join(nets, "MANIFEST"), encoding="utf-8") as f:
        manifest = f.read()
    check(code == 0 and listed(manifest).get("../rrbeside/rr_scr.db") == digests({"m": b"model beside"})["m"],
          f"a member beside the nets: {code} {err} {manifest}")
    code, out, err = kwtool("nets", "verify", nets)
    # (the other nets' members are not listed by this configuration, so verify finds faults, but not there)
    check(code == 1 and "rr_scr.db" not in err, f"verify with a member beside the nets: {code} {out} {err}")
    with open(os.path.join(nets, "MANIFEST"), "a", encoding="utf-8") as f:
        f.write("member ../../etc/hostname 1 00\n")
    code, _, err = kwtool("nets", "verify", nets)
    check(code == 1 and "../../etc/hostname: missing" in err, f"a member that climbs out: {code} {err}")


def check_engine(tmp, sets):
    """nets check through the engine over a data folder's nets: every set judged, the sets' counts the
    characters' and the marks' together, one line per wrong glyph; without nets it names the failure."""
    env = dict(os.environ, QUORINTH_DATA=os.path.join(tmp, "a"))
    r = subprocess.run([KWTOOL, "nets", "check", "smoke"] + sets, capture_output=True, timeout=300, env=env)
    out = r.stdout.decode()
    per_set = {s: (int(a), int(b)) for s, a, b in re.findall(r"^set (\S+): (\d+) of (\d+) right$", out, re.M)}
    chars = [(int(a), int(b)) for a, b in re.findall(r"^character [\d+]+: (\d+) of (\d+) right$", out, re.M)]
    marks = [(int(a), int(b)) for a, b in re.findall(r"^punctuation: (\d+) of (\d+) right$", out, re.M)]
    check(r.returncode == 0 and sorted(per_set) == sorted(sets) and len(marks) == 1, f"check: {r.returncode} {out[-300:]}")
    right, total = sum(a for a, _ in per_set.values()), sum(b for _, b in per_set.values())
    check(total >= 200 and (right, total) == tuple(map(sum, zip(*(chars + marks)))), f"check's counts: {right} {total}")
    check(len(re.findall(r"^wrong: ", out, re.M)) == total - right and right >= 0.5 * total, f"check's wrong glyphs: {right} {total}")
    # Every mark of the sets is judged; an answer of the mark's own class always reads right in its place.
    own = re.search(r"^punctuation classes: (\d+) of (\d+) the mark's own$", out, re.M)
    in_sets = sum(1 for s in sets for line in open(s, encoding="utf-8")
                  if not line.startswith("#") and int(line.split("\t")[1]) in SMOKE_MARKS)
    check(marks and own and marks[0][1] == int(own.group(2)) == in_sets and int(own.group(1)) <= marks[0][0],
          f"the marks judged: {marks} {own and own.group(0)} of {in_sets}")
    empty = os.path.join(tmp, "nonets")
    os.makedirs(empty, exist_ok=True)
    r = subprocess.run([KWTOOL, "nets", "check", "smoke", sets[0]], capture_output=True, timeout=300,
                       env=dict(os.environ, QUORINTH_DATA=empty))
    check(r.returncode == 1 and b"cannot be set up" in r.stderr, f"check without nets: {r.returncode} {r.stderr}")


def check_unambiguous(tmp, sets):
    """A net named unambiguous leaves out every glyph whose inputs stand under
    another class too: a set whose full stops come again drawn as commas loses
    both from the punctuation net, and the letter net beside it loses none."""
    twice = os.path.join(tmp, "twice.glyphs")
    with open(sets[0], encoding="utf-8") as f:
        lines = f.read().splitlines()
    stops = [line for line in lines if not line.startswith("#") and line.split("\t")[1] == "14"]
    with open(twice, "w", encoding="utf-8") as f:
        f.write("\n".join(lines + [line.replace("\t14\t", "\t12\t", 1) for line in stops]) + "\n")
    base = ("validation 1000\nmark 14 0 low\nmark 12 1 low\nmark 311 1 high\nmark 310 2 high\n"
            "net 0 all 86 2 5 1 0-40\nnet 17 all 6 2 3 2 0-40\n")
    left = {}
    for name, extra in (("plain", ""), ("unambiguous", "unambiguous 17\n")):
        conf, out_dir = os.path.join(tmp, name + ".conf"), os.path.join(tmp, name)
        os.mkdir(out_dir)
        with open(conf, "w") as f:
            f.write(base + extra)
        code, out, err = kwtool("nets", "train", conf, out_dir, twice)
        left[name] = {int(n): int(k) for n, k in re.findall(r"^net (\d+): \d+ glyphs \((\d+) left out as ambiguous\)", out, re.M)}
        check(code == 0 and sorted(left[name]) == [0, 17], f"train {name}: {code} {out} {err}")
    check(len(stops) == 1 and left["plain"] == {0: 0, 17: 0}, f"no net named: none left out {left['plain']}")
    check(left["unambiguous"].get(0) == 0 and left["unambiguous"].get(17, 0) >= 2 * len(stops),
          f"the full stop and its comma left out of net 17 alone: {left['unambiguous']}")


def check_clean(tmp, sets):
    """A net named clean trains on the glyphs of undegraded sheets only: with
    a set's glyphs once clean and once marked blurred, it takes half of what
    the net beside it takes."""
    both = os.path.join(tmp, "both.glyphs")
    with open(sets[0], encoding="utf-8") as f:
        lines = f.read().splitlines()
    glyphs = [line for line in lines if not line.startswith("#")]
    blurred = []
    for line in glyphs:
        fields = line.split("\t")
        fields[3] = "blur"
        blurred.append("\t".join(fields))
    with open(both, "w", encoding="utf-8") as f:
        f.write("\n".join(lines + blurred) + "\n")
    code, out, err, _ = train_in(tmp, "clean", "validation 1000\nclean 1\nnet 0 all 86 2 5 1 0-40\nnet 1 all 86 2 5 2 0-40\n",
                                 "CONF", "OUT", both)
    taken = {int(n): int(k) for n, k in re.findall(r"^net (\d+): (\d+) glyphs", out, re.M)}
    check(code == 0 and all(g.split("\t")[3] == "none" for g in glyphs) and taken.get(0, 0) > 100 and
          taken.get(0) == 2 * taken.get(1, 0), f"the clean net takes the undegraded half: {code} {taken} {err}")


def check_sheet_turns(tmp):
    """train all's degraded sheets: the generator takes a sheet's kinds in turn
    by glyph, so each sheet's list starts one kind later (over the ems, then
    the sheets) and a class meets a different kind on every degraded sheet,
    as the sheets' truths say; a clean sheet stays clean."""
    folder = os.path.join(tmp, "turns")
    os.makedirs(folder)
    table = os.path.join(folder, "fonts.tsv")
    with open(table, "w") as f:
        f.write("package\tform\nfonts-dejavu-core\tDejaVuSans\n")
    code, out, err, out_dir = train_in(
        folder, "out", f"fonts {table}\ntrain fonts-dejavu-core\ngenerator {MKPAGES}\nems 12 13\nsheet 1 none\n"
        "sheet 2 blur,noise,erode\nsheet 3 blur,noise,erode\nepochs 1\nnet 0 all 86 2 5 1 0-9\n", "all", "CONF", "OUT")
    check(code == 0 and "sheets: 6 glyph sets of 1 forms" in out, f"train all on three kinds of sheet: {code} {out} {err}")
    sheets = os.path.join(out_dir, "sheets")
    kinds = {}
    for name in sorted(os.listdir(sheets)):
        if name.endswith(".truth.json"):
            with open(os.path.join(sheets, name)) as f:
                truth = json.load(f)
            em, seed = truth["sheet"]["em"], truth["seed"]
            kinds[(em, seed)] = {g["class"]: g["degradation"] for g in truth["sheet"]["glyphs"]}
    check(sorted(kinds) == [(12, 1), (12, 2), (12, 3), (13, 1), (13, 2), (13, 3)], f"the sheets made: {sorted(kinds)}")
    if len(kinds) == 6:
        check(set(kinds[(12, 1)].values()) == {"none"} == set(kinds[(13, 1)].values()), "clean sheets stay clean")
        degraded = [kinds[k] for k in ((12, 2), (12, 3), (13, 2), (13, 3))]
        classes = set.intersection(*(set(d) for d in degraded))
        # Turns of 0, 1, 2 and 3 places: three kinds in turn give t, ( and every other class each kind.
        for cls in (259, 8, 192):
            met = [d[cls] for d in degraded]
            check(cls in classes and sorted(set(met)) == ["blur", "erode", "noise"], f"class {cls} meets every kind: {met}")
        first = {cls: degraded[0][cls] for cls in classes}
        check(all(degraded[1][c] != first[c] for c in classes), "the second sheet of an em turns every class on")


def main():
    with tempfile.TemporaryDirectory() as tmp:
        check_sheet_turns(tmp)
        sets = [glyph_set(tmp, "DejaVuSans", 24), glyph_set(tmp, "DejaVuSans", 30)]
        runs = []
        for name in ("a", "b"):
            folder = os.path.join(tmp, name)
            os.mkdir(folder)
            code, out, err = kwtool("nets", "smoke", folder, *sets)
            check(code == 0, f"smoke {name}: {code} {err}")
            check(len(re.findall(r"^net \d+: \d+ glyphs", out, re.M)) == 18, f"smoke trains 18 nets: {out}")
            runs.append(files(folder))
        check(runs[0] == runs[1], "smoke twice gives the same bytes")
        members = [n for n in runs[0] if n not in ("scrivserve.db", "MANIFEST")]
        check(len(members) == 51, f"51 members: {members}")
        check(sum(n.startswith("cw") for n in members) == 15, "confidences of all but the three selectors")
        code, out, _ = kwtool("archive", "list", os.path.join(tmp, "a", "scrivserve.db"))
        check(code == 0 and len(out.strip().splitlines()) == 51, f"the folder's archive lists 51 members: {out}")

        check_manifest(tmp, runs[0], members)
        check_engine(tmp, sets)
        check_unambiguous(tmp, sets)
        check_clean(tmp, sets)

        code, out, err = kwtool("nets", "eval", "smoke", os.path.join(tmp, "a"), *sets)
        check(code == 0, f"eval: {code} {err}")
        rates = {int(n): 100.0 * int(r) / int(t) for n, r, t in re.findall(r"^net (\d+): (\d+) of (\d+) right", out, re.M)}
        check(sorted(rates) == list(range(18)), f"eval sets up all 18 nets: {out}")
        for net, rate in sorted(rates.items()):
            check(rate >= 70.0, f"net {net} classifies its glyphs mostly right: {rate:.1f} %")
        check(re.search(r"^  class 56: \d+ of \d+", out, re.M) is not None, "per-class accuracy")

        # A held-out package trains nothing, and eval judges its glyphs all the same.
        code, out, err, _ = train_in(tmp, "held", f"fonts {os.path.join(SOURCE, 'recognizer', 'data', 'train', 'fonts.tsv')}\n"
                                     "holdout fonts-dejavu-core\nnet 0 all 86 2 5 1 0-40\n", "CONF", "OUT", *sets)
        held = os.path.join(tmp, "held.conf")
        check(code == 1 and "net 0: no training glyphs" in err and "0 taken" in out, f"held out: {code} {out} {err}")
        code, out, err = kwtool("nets", "eval", held, os.path.join(tmp, "a"), *sets)
        m = re.search(r"^net 0: (\d+) of (\d+) right", out, re.M)
        check(code == 0 and m and int(m.group(2)) >= 150, f"eval of held-out glyphs: {code} {out[:200]} {err}")

        # Bad configurations: the line at fault, exit 2.
        bad = [
            ("net 17 all 86 2 5 1 0-9\n", "line 1"),
            ("epochs 3\nnet 0 all 86 2 5 1 0-300\n", "line 2"),
            ("net 0 all 86 2 5 1 0-9,5\n", "line 1"),
            ("net 0 some 86 2 5 1 0-9\n", "line 1"),
            ("net 0 all 86 2 5 1 0-9\nnet 0 all 86 2 5 1 0-9\n", "line 2"),
            ("rate 0\nnet 0 all 86 2 5 1 0-9\n", "line 1"),
            ("net 0 all 86 2 90 1 0-9\n", "line 1"),
            ("colour blue\n", "line 1"),
            ("net 0 all 86 2 5 1 0-9\nlabel A,,B 5 1\n", "line 2"),
            ("net 0 all 86 2 5 1 0-9\nlabel A, 5 1\n", "line 2"),
            ("net 0 all 86 2 5 1 0-9\nlabel A 5 86\n", "line 2"),
            ("net 0 all 86 2 5 1 0-9\nsheet 1 blur;touch\n", "line 2"),
            ("net 0 all 86 2 5 1 0-9\nems 12 7\n", "line 2"),
            ("net 0 all 86 2 5 1 0-9\nmember ../rr.db\n", "line 2"),
            ("net 0 all 86 2 5 1 0-9\nmark 14 0\n", "line 2"),
            ("net 0 all 86 2 5 1 0-9\nmark 14 0 middle\n", "line 2"),
            ("net 0 all 86 2 5 1 0-9\nmark 14 6 low\n", "line 2"),
            ("net 0 all 86 2 5 1 0-9\nunambiguous 18\n", "line 2"),
            ("net 0 all 86 2 5 1 0-9\nunambiguous\n", "line 2"),
            ("net 0 all 86 2 5 1 0-9\nclean 18\n", "line 2"),
            ("net 0 all 86 2 5 1 0-9\nclean\n", "line 2"),
            ("# nothing\n", "no nets"),
        ]
        out_dir = os.path.join(tmp, "c")
        os.mkdir(out_dir)
        for text, where in bad:
            conf = os.path.join(tmp, "bad.conf")
            with open(conf, "w") as f:
                f.write(text)
            code, _, err = kwtool("nets", "train", conf, out_dir, *sets)
            check(code == 2 and where in err, f"bad configuration {text!r}: {code} {err}")
        check(os.listdir(out_dir) == [], "a bad configuration writes nothing")
        code, _, err = kwtool("nets", "train", "smoke", os.path.join(tmp, "none"), *sets)
        check(code == 2, f"train into a missing folder: {code} {err}")
        code, _, err = kwtool("nets", "train", "all", os.path.join(SOURCE, "recognizer", "data", "train", "nets.conf"),
                              os.path.join(tmp, "none"))
        check(code == 2 and "none: not a folder" in err and not os.path.exists(os.path.join(tmp, "none")),
              f"train all into a missing folder makes no sheets: {code} {err}")
        code, _, err = kwtool("nets", "eval", "smoke", out_dir, *sets)
        check(code == 1 and "net 0" in err, f"eval without nets names the net: {code} {err}")
        code, _, _ = kwtool("nets", "smoke", out_dir, os.path.join(tmp, "none.glyphs"))
        check(code == 2, "smoke on a missing glyph set")
        for args in ([], ["bake"], ["smoke"], ["train", "smoke", out_dir], ["train", "smoke", out_dir, sets[0], "-j", "0"],
                     ["train", "smoke", out_dir, sets[0], "-j2x"]):
            code, _, _ = kwtool("nets", *args)
            check(code == 2, f"usage {args}")
    print(f"{passed} passed, {failed} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())

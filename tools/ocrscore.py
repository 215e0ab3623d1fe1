#!/usr/bin/python3
"""Scores what the recognizer made of a test page against the page's truth.

  ocrscore.py text TRUTH OUT [--max P]
  ocrscore.py skew TRUTH.json DUMP [--tol DEG]
  ocrscore.py lines TRUTH.json DUMP [--iou F] [--min F]
  ocrscore.py regions TRUTH.json DUMP [--iou F] [--min F]
  ocrscore.py blobs TRUTH.json DUMP [--tol PX] [--min-area N] [--min F]
  ocrscore.py rules TRUTH.json DUMP [--tol PX] [--width PX] [--min-length N] [--join GAP] [--min F]
  ocrscore.py chars TRUTH.json DUMP [--iou F] [--max P] [--words F]

text prints the character error rate of OUT against TRUTH, page by page (the
pages are parted by form feeds, as the text export parts them) and overall:
the edit distance (insertions, deletions and substitutions of characters)
over the number of truth characters, with each run of white space as one
space and none at a page's ends. The files are read as bytes, one character
a byte (the export's code page; its one UTF-8 character, the euro sign,
counts as three). A page only one of the texts has counts
all its characters as errors. Exit 0, 1 when the overall rate is above P
percent, 2 on bad input (an unreadable file, a truth without text, a bad
option).

The other measures compare the blackboard that `kwtool run ... --dump bb`
prints (DUMP: a "blackboard after page N (...)" line a page, then a line an
object, "TYPE SERIAL (t,b; l,r)=(TOP,BOTTOM; LEFT,RIGHT) ...", bottom and
right one past the last pixel; "-" reads it from standard input) with the
truth mkpages.py wrote (TRUTH.json),
page N of the dump with page N of the truth; a page only one of them has
fails. Other lines of the dump are passed over.
  skew     the PAGE object's slant ("slant RUN,RISE"; a negative run is
           taken with both signs turned) as an angle, atan(RISE / RUN) in
           degrees, against the page's skew: pass when |measured - truth|
           is at most DEG on every page (0.1).
  lines    the TEXT_LINE objects against the truth's lines (all regions').
  regions  the UNKNOWN_, TEXT_, IMAGE_ and GRAPHIC_REGION objects against
           the truth's regions, of any kind.
           Both pair a truth box with a found box when their intersection
           over their union is at least F (--iou, 0.5), each box in one
           pair at most, the best overlaps first; recall is the truth's
           boxes paired over all of them, precision the found boxes paired
           over all of them (1 where there are none). Pass when both are at
           least F (--min, 0.9) over all pages.
  blobs    the BLOB objects against the truth's blobs of at least N pixels
           (--min-area, 1): a pair when no edge is more than PX pixels off
           (--tol, 1), the closest first; the counts, recall and precision
           as above; pass when both are at least F (--min, 0.95).
  rules    the GRAPHIC_LINE objects ("start Y,X end Y,X width W") against
           the truth's rules (underlines, column and table rules) at least
           N pixels long (--min-length, 0), rules of one orientation that
           overlap across and lie at most GAP apart along (--join, -1: none)
           taken as one (a line finder bridges such gaps): a rule's box is horizontal when
           it is wider than tall; a line of the same orientation pairs with
           it when its two ends are within PX (--tol, 3) of the box's ends,
           both end points lie across within the box widened by PX, and its
           width is within W (--width, 1) of the box's thickness; the
           closest first; recall and precision as above, pass when both are
           at least F (--min, 0.9).

chars compares the characters on the lines that `kwtool run ... --dump
chars` prints (a "chars after page N (...)" line a page, then a "line
(t,b; l,r)=(...) ... text "TEXT"" line a text line, its "word (t,b;
l,r)=(...) ... text "TEXT"" lines under it) with the truth's lines: a
truth line pairs with a found line as lines do (--iou, 0.5); the errors
of a pair are the edit distance of their texts with all white space taken
out, an unpaired truth line's characters all count, and an unpaired found
line's too. The error rate is the errors over the truth's characters (no
white space), page by page and overall; the words of a paired truth line
pair with the found line's words the same way, and the share of truth
words paired is printed. Pass when the rate is at most P percent (--max,
100) and the share at least F (--words, 0).
Exit 0 pass, 1 fail, 2 on bad input (an unreadable or malformed file, a
dump without a blackboard, a PAGE without a slant, a bad option).
"""
import json
import math
import re
import sys

USAGE = """usage: ocrscore.py text TRUTH OUT [--max P]
       ocrscore.py skew TRUTH.json DUMP [--tol DEG]
       ocrscore.py lines|regions TRUTH.json DUMP [--iou F] [--min F]
       ocrscore.py blobs TRUTH.json DUMP [--tol PX] [--min-area N] [--min F]
       ocrscore.py rules TRUTH.json DUMP [--tol PX] [--width PX] [--min-length N] [--join GAP] [--min F]
       ocrscore.py chars TRUTH.json DUMP [--iou F] [--max P] [--words F]"""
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
        if path == "-":
            return sys.stdin.buffer.read().decode("latin-1")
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


# ---- Layout measures ------------------------------------------------------

BLACKBOARD = re.compile(r"blackboard after page (\d+) \(.*\)$")
OBJECT = re.compile(r"\s+([A-Z_]+) (-?\d+) \(t,b; l,r\)=\((-?\d+),(-?\d+); (-?\d+),(-?\d+)\)(.*)$")
SLANT = re.compile(r"\bslant \(?(-?\d+), ?(-?\d+)\)?")
GRLINE = re.compile(r"\bstart (-?\d+),(-?\d+) end (-?\d+),(-?\d+) width (-?\d+)")
REGION_TYPES = ("UNKNOWN_REGION", "TEXT_REGION", "IMAGE_REGION", "GRAPHIC_REGION")


def parse_options(args, known):
    """Two file arguments and the options in known {name: (default, kind,
    lowest)}, kind float or int."""
    values = {name: option[0] for name, option in known.items()}
    files = []
    i = 0
    while i < len(args):
        name = args[i]
        if name in known:
            if i + 1 == len(args):
                raise InputError(f"{name} needs a value")
            _, kind, lowest = known[name]
            try:
                value = kind(args[i + 1])
            except ValueError:
                raise InputError(f"{name} takes a number, not '{args[i + 1]}'")
            if not value >= lowest or value == float("inf"):
                raise InputError(f"{name} takes a number from {lowest}, not '{args[i + 1]}'")
            values[name] = value
            i += 2
        elif name.startswith("--") and name != "--":
            raise InputError(f"unknown option {name}")
        else:
            files.append(name)
            i += 1
    if len(files) != 2:
        raise InputError(USAGE)
    return files, values


def read_truth(path):
    """{page number: page} of a truth file."""
    try:
        truth = json.loads(read(path))
        pages = {int(p["number"]): p for p in truth["pages"]}
    except (ValueError, KeyError, TypeError) as e:
        raise InputError(f"{path} is not a test page's truth ({e})")
    if not pages:
        raise InputError(f"{path} has no pages")
    return pages


def read_dump(path):
    """{page number: [(type, [left, top, right, bottom], rest of line)]}."""
    pages, objects = {}, None
    for line in read(path).splitlines():
        m = BLACKBOARD.match(line)
        if m:
            objects = pages.setdefault(int(m.group(1)), [])
            continue
        if objects is None:
            continue
        m = OBJECT.match(line)
        if m:
            kind, top, bottom, left, right = m.group(1), *(int(m.group(k)) for k in (3, 4, 5, 6))
            objects.append((kind, [left, top, right, bottom], m.group(7)))
        elif not line.startswith(" "):
            objects = None
    if not pages:
        raise InputError(f"{path} holds no blackboard (kwtool run --dump bb)")
    return pages


def box_of(value, where):
    if not (isinstance(value, list) and len(value) >= 4 and all(isinstance(v, (int, float)) for v in value[:4])):
        raise InputError(f"{where}: a box is [left, top, right, bottom], not {value!r}")
    return [value[0], value[1], value[2], value[3]]


def iou(a, b):
    w = min(a[2], b[2]) - max(a[0], b[0])
    h = min(a[3], b[3]) - max(a[1], b[1])
    if w <= 0 or h <= 0:
        return 0.0
    inter = w * h
    area = (a[2] - a[0]) * (a[3] - a[1]) + (b[2] - b[0]) * (b[3] - b[1]) - inter
    return inter / area if area > 0 else 0.0


def pair_greedily(candidates):
    """Pairs from (cost, truth index, found index), the cheapest first,
    each index in one pair at most."""
    used_t, used_f, pairs = set(), set(), 0
    for _, t, f in sorted(candidates):
        if t not in used_t and f not in used_f:
            used_t.add(t)
            used_f.add(f)
            pairs += 1
    return pairs


def match_overlap(truth, found, least):
    return pair_greedily([(-q, t, f) for t, a in enumerate(truth) for f, b in enumerate(found)
                          if (q := iou(a, b)) >= least and q > 0])


def match_edges(truth, found, tol):
    cell = max(16, 2 * tol + 1)
    buckets = {}
    for f, b in enumerate(found):
        buckets.setdefault((b[0] // cell, b[1] // cell), []).append(f)
    candidates = []
    for t, a in enumerate(truth):
        cx, cy = a[0] // cell, a[1] // cell
        for gx in (cx - 1, cx, cx + 1):
            for gy in (cy - 1, cy, cy + 1):
                for f in buckets.get((gx, gy), ()):
                    off = max(abs(a[k] - found[f][k]) for k in range(4))
                    if off <= tol:
                        candidates.append((off, t, f))
    return pair_greedily(candidates)


def share(part, whole):
    return part / whole if whole else 1.0


def score_pages(truth, dump, collect, match, noun):
    """Prints each page's pairs and the overall ones; pass or fail on the
    overall recall and precision."""
    totals = [0, 0, 0]
    missing = False
    for n in sorted(set(truth) | set(dump)):
        if n not in dump:
            print(f"page {n}: not in the dump")
            missing = True
            continue
        if n not in truth:
            print(f"page {n}: not in the truth")
            missing = True
            continue
        t, f = collect(truth[n], dump[n], f"page {n}")
        paired = match(t, f)
        totals = [totals[0] + len(t), totals[1] + len(f), totals[2] + paired]
        print(f"page {n}: {paired} of {len(t)} truth {noun} paired (recall {share(paired, len(t)):.3f}), "
              f"{paired} of {len(f)} found (precision {share(paired, len(f)):.3f})")
    recall, precision = share(totals[2], totals[0]), share(totals[2], totals[1])
    print(f"overall: {totals[2]} pairs, {totals[0]} truth {noun}, {totals[1]} found: "
          f"recall {recall:.3f}, precision {precision:.3f}")
    return missing, recall, precision


def truth_lines(page, where):
    try:
        return [box_of(l["box"], where) for r in page["regions"] for l in r["lines"]]
    except (KeyError, TypeError) as e:
        raise InputError(f"{where}: the truth has no lines ({e})")


def truth_regions(page, where):
    try:
        return [box_of(r["box"], where) for r in page["regions"]]
    except (KeyError, TypeError) as e:
        raise InputError(f"{where}: the truth has no regions ({e})")


def found(objects, kinds):
    return [box for kind, box, _ in objects if kind in kinds]


def cmd_boxes(args, what):
    files, opts = parse_options(args, {"--iou": (0.5, float, 0.0), "--min": (0.9, float, 0.0)})
    truth, dump = read_truth(files[0]), read_dump(files[1])
    if what == "lines":
        collect = lambda p, objects, where: (truth_lines(p, where), found(objects, ("TEXT_LINE",)))
    else:
        collect = lambda p, objects, where: (truth_regions(p, where), found(objects, REGION_TYPES))
    missing, recall, precision = score_pages(truth, dump, collect,
                                             lambda t, f: match_overlap(t, f, opts["--iou"]), what)
    return 1 if missing or recall < opts["--min"] or precision < opts["--min"] else 0


def cmd_blobs(args):
    files, opts = parse_options(args, {"--tol": (1, int, 0), "--min-area": (1, int, 1),
                                       "--min": (0.95, float, 0.0)})
    truth, dump = read_truth(files[0]), read_dump(files[1])

    def collect(page, objects, where):
        try:
            blobs = [box_of(b, where) for b in page["blobs"] if b[4] >= opts["--min-area"]]
        except (KeyError, TypeError, IndexError) as e:
            raise InputError(f"{where}: the truth has no blobs ({e})")
        return blobs, found(objects, ("BLOB",))

    missing, recall, precision = score_pages(truth, dump, collect,
                                             lambda t, f: match_edges(t, f, opts["--tol"]), "blobs")
    return 1 if missing or recall < opts["--min"] or precision < opts["--min"] else 0


def graphic_lines(objects, where):
    """(start y, start x, end y, end x, width) of every GRAPHIC_LINE."""
    out = []
    for kind, _, rest in objects:
        if kind != "GRAPHIC_LINE":
            continue
        m = GRLINE.search(rest)
        if not m:
            raise InputError(f"{where}: a GRAPHIC_LINE without start, end and width")
        out.append(tuple(int(m.group(k)) for k in range(1, 6)))
    return out


def rule_offset(rule, line, tol, width_tol):
    """How far the line's ends lie from the rule's, or None when they do not pair."""
    left, top, right, bottom = rule
    sy, sx, ey, ex, width = line
    horizontal = right - left > bottom - top
    if horizontal != (abs(ex - sx) >= abs(ey - sy)):
        return None
    if horizontal:
        ends = max(abs(min(sx, ex) - left), abs(max(sx, ex) - right))
        across = all(top - tol <= y <= bottom + tol for y in (sy, ey))
        thickness = bottom - top
    else:
        ends = max(abs(min(sy, ey) - top), abs(max(sy, ey) - bottom))
        across = all(left - tol <= x <= right + tol for x in (sx, ex))
        thickness = right - left
    if ends > tol or not across or abs(width - thickness) > width_tol:
        return None
    return ends


def join_rules(rules, gap):
    """Rules of one orientation that overlap across and lie at most gap apart
    along become one box, until no two more join."""
    boxes = [list(r) for r in rules]
    joined = True
    while joined:
        joined = False
        for i in range(len(boxes)):
            for j in range(i + 1, len(boxes)):
                a, b = boxes[i], boxes[j]
                ha, hb = a[2] - a[0] > a[3] - a[1], b[2] - b[0] > b[3] - b[1]
                if ha != hb:
                    continue
                al, cr = (0, 2), (1, 3)
                if not ha:
                    al, cr = cr, al
                across = min(a[cr[1]], b[cr[1]]) > max(a[cr[0]], b[cr[0]])
                apart = max(a[al[0]], b[al[0]]) - min(a[al[1]], b[al[1]])
                if across and apart <= gap:
                    boxes[i] = [min(a[0], b[0]), min(a[1], b[1]), max(a[2], b[2]), max(a[3], b[3])]
                    del boxes[j]
                    joined = True
                    break
            if joined:
                break
    return boxes


def cmd_rules(args):
    files, opts = parse_options(args, {"--tol": (3, int, 0), "--width": (1, int, 0), "--min-length": (0, int, 0),
                                       "--join": (-1, int, -1), "--min": (0.9, float, 0.0)})
    truth, dump = read_truth(files[0]), read_dump(files[1])

    def collect(page, objects, where):
        try:
            rules = [box_of(r["box"], where) for r in page["rules"]]
        except (KeyError, TypeError) as e:
            raise InputError(f"{where}: the truth has no rules ({e})")
        if opts["--join"] >= 0:
            rules = join_rules(rules, opts["--join"])
        rules = [r for r in rules if max(r[2] - r[0], r[3] - r[1]) >= opts["--min-length"]]
        return rules, graphic_lines(objects, where)

    def match(rules, lines):
        return pair_greedily([(off, t, f) for t, r in enumerate(rules) for f, l in enumerate(lines)
                              if (off := rule_offset(r, l, opts["--tol"], opts["--width"])) is not None])

    missing, recall, precision = score_pages(truth, dump, collect, match, "rules")
    return 1 if missing or recall < opts["--min"] or precision < opts["--min"] else 0


def slant_angle(rest, where):
    m = SLANT.search(rest)
    if not m:
        raise InputError(f"{where}: the PAGE line has no slant")
    run, rise = int(m.group(1)), int(m.group(2))
    if run < 0:
        run, rise = -run, -rise
    if run == 0:
        raise InputError(f"{where}: slant {m.group(1)},{m.group(2)} is no slope")
    return run, rise, math.degrees(math.atan2(rise, run))


def cmd_skew(args):
    files, opts = parse_options(args, {"--tol": (0.1, float, 0.0)})
    truth, dump = read_truth(files[0]), read_dump(files[1])
    failed, worst = False, 0.0
    for n in sorted(set(truth) | set(dump)):
        if n not in dump or n not in truth:
            print(f"page {n}: not in the {'dump' if n not in dump else 'truth'}")
            failed = True
            continue
        pages = [o for o in dump[n] if o[0] == "PAGE"]
        if len(pages) != 1:
            raise InputError(f"page {n}: {len(pages)} PAGE objects in the dump")
        run, rise, measured = slant_angle(pages[0][2], f"page {n}")
        want = truth[n].get("skew", 0.0)
        if not isinstance(want, (int, float)):
            raise InputError(f"page {n}: the truth's skew is {want!r}")
        off = abs(measured - want)
        worst = max(worst, off)
        failed |= off > opts["--tol"]
        print(f"page {n}: slant {run},{rise} is {measured:.3f} degrees, the truth {want:.3f}: off by {off:.3f}")
    print(f"overall: off by {worst:.3f} degrees at most (tolerance {opts['--tol']:g})")
    return 1 if failed else 0


# ---- Characters on the lines ----------------------------------------------

CHARS = re.compile(r"chars after page (\d+) \(.*\)$")
CHARS_OBJECT = re.compile(r"\s+(line|word) \(t,b; l,r\)=\((-?\d+),(-?\d+); (-?\d+),(-?\d+)\).* text \"(.*)\"$")
NO_SPACE = re.compile(r"[ \t\n\r\v\f]+")


def read_chars_dump(path):
    """{page number: [(line box, line text, [(word box, word text)])]}."""
    pages, lines = {}, None
    for row in read(path).splitlines():
        m = CHARS.match(row)
        if m:
            lines = pages.setdefault(int(m.group(1)), [])
            continue
        if lines is None:
            continue
        m = CHARS_OBJECT.match(row)
        if not m:
            if not row.startswith(" "):
                lines = None
            continue
        top, bottom, left, right = (int(m.group(k)) for k in (2, 3, 4, 5))
        box = [left, top, right, bottom]
        if m.group(1) == "line":
            lines.append((box, m.group(6), []))
        elif lines:
            lines[-1][2].append((box, m.group(6)))
        else:
            raise InputError(f"{path}: a word before any line")
    if not pages:
        raise InputError(f"{path} holds no characters (kwtool run --dump chars)")
    return pages


def truth_char_lines(page, where):
    """[(box, text, [(word box, word text)])] of a truth page."""
    try:
        return [(box_of(l["box"], where), " ".join(w["text"] for w in l["words"]),
                 [(box_of(w["box"], where), w["text"]) for w in l["words"]])
                for r in page["regions"] for l in r["lines"]]
    except (KeyError, TypeError) as e:
        raise InputError(f"{where}: the truth has no lines with words ({e})")


def overlap_pairs(truth, found, least):
    """(truth index, found index) pairs by intersection over union, the best first."""
    used_t, used_f, pairs = set(), set(), []
    for _, t, f in sorted((-q, t, f) for t, a in enumerate(truth) for f, b in enumerate(found)
                          if (q := iou(a, b)) >= least and q > 0):
        if t not in used_t and f not in used_f:
            used_t.add(t)
            used_f.add(f)
            pairs.append((t, f))
    return pairs


def cmd_chars(args):
    files, opts = parse_options(args, {"--iou": (0.5, float, 0.0), "--max": (100.0, float, 0.0),
                                       "--words": (0.0, float, 0.0)})
    truth, dump = read_truth(files[0]), read_chars_dump(files[1])
    strip = lambda text: NO_SPACE.sub("", text)
    errors = chars = words = whole = 0
    missing = False
    for n in sorted(set(truth) | set(dump)):
        if n not in dump or n not in truth:
            print(f"page {n}: not in the {'dump' if n not in dump else 'truth'}")
            missing = True
            continue
        t_lines = truth_char_lines(truth[n], f"page {n}")
        f_lines = dump[n]
        pairs = overlap_pairs([l[0] for l in t_lines], [l[0] for l in f_lines], opts["--iou"])
        page_errors = page_chars = page_words = page_whole = 0
        paired_t, paired_f = {t for t, _ in pairs}, {f for _, f in pairs}
        for t, f in pairs:
            page_errors += edit_distance(strip(t_lines[t][1]), strip(f_lines[f][1]))
            tw, fw = t_lines[t][2], f_lines[f][2]
            page_whole += len(overlap_pairs([w[0] for w in tw], [w[0] for w in fw], opts["--iou"]))
        for t, line in enumerate(t_lines):
            page_chars += len(strip(line[1]))
            page_words += len(line[2])
            if t not in paired_t:
                page_errors += len(strip(line[1]))
        for f, line in enumerate(f_lines):
            if f not in paired_f:
                page_errors += len(strip(line[1]))
        print(f"page {n}: {rate(page_errors, page_chars) if page_chars else 0.0:.2f} % ({page_errors} errors in "
              f"{page_chars} characters, {len(pairs)} of {len(t_lines)} lines paired), "
              f"{page_whole} of {page_words} truth words found whole ({share(page_whole, page_words):.3f})")
        errors, chars, words, whole = errors + page_errors, chars + page_chars, words + page_words, whole + page_whole
    if not chars:
        raise InputError("the truth holds no characters on its lines")
    overall, words_share = rate(errors, chars), share(whole, words)
    print(f"overall: {overall:.2f} % ({errors} errors in {chars} characters), "
          f"{whole} of {words} truth words found whole ({words_share:.3f})")
    return 1 if missing or overall > opts["--max"] or words_share < opts["--words"] else 0


def main(argv):
    if not argv or argv[0] in ("-h", "--help"):
        print(__doc__ if argv else USAGE, file=sys.stdout if argv else sys.stderr)
        return 0 if argv else 2
    try:
        if argv[0] == "text":
            return cmd_text(argv[1:])
        if argv[0] == "skew":
            return cmd_skew(argv[1:])
        if argv[0] in ("lines", "regions"):
            return cmd_boxes(argv[1:], argv[0])
        if argv[0] == "blobs":
            return cmd_blobs(argv[1:])
        if argv[0] == "rules":
            return cmd_rules(argv[1:])
        if argv[0] == "chars":
            return cmd_chars(argv[1:])
        raise InputError(f"unknown measure '{argv[0]}'\n{USAGE}")
    except InputError as e:
        print(f"ocrscore: {e}", file=sys.stderr)
        return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))

#!/usr/bin/python3
"""Operator order in a PDF's content streams, read by pikepdf (qpdf).

Walks every page's content, every form XObject, tiling pattern and Type 3
CharProc that a page reaches (each stream once), and reports each operator
out of place:
  - a path segment (l c v y h) with no current point: none since the stream
    began or since the last painting operator;
  - a painting operator (S s f F f* B B* b b* n) with no path;
  - a clip (W W*) not between a path and its painting operator;
  - anything but path construction inside a path, or a path inside BT/ET;
  - text showing and positioning outside BT/ET, BT inside BT, ET outside;
  - Q with no q open, q or BT still open at the stream's end;
  - d0/d1 anywhere but first in a CharProc.

As a program: contentcheck.py FILE.pdf... prints one line per fault and exits
1 when there is any (2 when a file cannot be read).
"""
import sys

import pikepdf

SEGMENTS = {"l", "c", "v", "y", "h"}
STARTS = {"m", "re"}
PAINTS = {"S", "s", "f", "F", "f*", "B", "B*", "b", "b*", "n"}
CLIPS = {"W", "W*"}
TEXT_ONLY = {"Tj", "TJ", "'", '"', "Td", "TD", "Tm", "T*"}
# Allowed at page level and inside BT/ET alike.
GENERAL_STATE = {"w", "J", "j", "M", "d", "ri", "i", "gs", "CS", "cs", "SC", "SCN", "sc", "scn",
                 "G", "g", "RG", "rg", "K", "k", "Tc", "Tw", "Tz", "TL", "Tf", "Tr", "Ts",
                 "MP", "DP", "BMC", "BDC", "EMC", "BX", "EX"}


def check_ops(ops, where, charproc=False):
    """Faults of one parsed content stream: a list of texts."""
    faults = []
    in_path = False     # a path is being built (m or re seen, not yet painted)
    clipped = False     # W or W* seen in the path
    in_text = False
    depth = 0
    for index, (_, op) in enumerate(ops):
        name = str(op)
        at = f"{where}: operator {index} '{name}'"
        if name in ("d0", "d1"):
            if not charproc or index != 0:
                faults.append(f"{at}: glyph metrics not first in a CharProc")
            continue
        if name in STARTS:
            if in_text:
                faults.append(f"{at}: path inside BT/ET")
            if clipped:
                faults.append(f"{at}: path continues after a clip")
            in_path = True
            continue
        # A fault is reported once: the broken path it starts is taken as
        # a path from there on.
        if name in SEGMENTS:
            if not in_path:
                faults.append(f"{at}: no current point")
            if clipped:
                faults.append(f"{at}: path continues after a clip")
            in_path = True
            continue
        if name in CLIPS:
            if not in_path:
                faults.append(f"{at}: clip with no path")
            in_path = True
            clipped = True
            continue
        if name in PAINTS:
            if not in_path:
                faults.append(f"{at}: painting with no path")
            in_path = False
            clipped = False
            continue
        if in_path:
            faults.append(f"{at}: inside a path")
            in_path = False
            clipped = False
        if name == "BT":
            if in_text:
                faults.append(f"{at}: BT inside BT")
            in_text = True
        elif name == "ET":
            if not in_text:
                faults.append(f"{at}: ET outside BT")
            in_text = False
        elif name in TEXT_ONLY:
            if not in_text:
                faults.append(f"{at}: text operator outside BT/ET")
        elif name == "q":
            if in_text:
                faults.append(f"{at}: q inside BT/ET")
            depth += 1
        elif name == "Q":
            if in_text:
                faults.append(f"{at}: Q inside BT/ET")
            if depth == 0:
                faults.append(f"{at}: Q with no q open")
            else:
                depth -= 1
        elif name in ("cm", "Do", "sh", "BI", "INLINE IMAGE"):
            if in_text and name in ("cm", "Do"):
                faults.append(f"{at}: inside BT/ET")
        elif name not in GENERAL_STATE:
            faults.append(f"{at}: unknown operator")
    if in_path:
        faults.append(f"{where}: the stream ends inside a path")
    if in_text:
        faults.append(f"{where}: the stream ends inside BT/ET")
    if depth != 0:
        faults.append(f"{where}: {depth} q left open")
    return faults


def _resources_streams(resources):
    """The form XObjects, tiling patterns and (for Type 3 fonts) CharProcs of a Resources dictionary."""
    found = []
    if not isinstance(resources, pikepdf.Dictionary):
        return found
    xobjects = resources.get("/XObject")
    if isinstance(xobjects, pikepdf.Dictionary):
        for key, x in xobjects.items():
            if isinstance(x, pikepdf.Stream) and x.get("/Subtype") == "/Form":
                found.append((f"XObject {key}", x, False))
    patterns = resources.get("/Pattern")
    if isinstance(patterns, pikepdf.Dictionary):
        for key, p in patterns.items():
            if isinstance(p, pikepdf.Stream) and int(p.get("/PatternType", 0)) == 1:
                found.append((f"Pattern {key}", p, False))
    fonts = resources.get("/Font")
    if isinstance(fonts, pikepdf.Dictionary):
        for key, f in fonts.items():
            if not isinstance(f, pikepdf.Dictionary) or f.get("/Subtype") != "/Type3":
                continue
            procs = f.get("/CharProcs")
            if isinstance(procs, pikepdf.Dictionary):
                for glyph, proc in procs.items():
                    if isinstance(proc, pikepdf.Stream):
                        found.append((f"Font {key} CharProc {glyph}", proc, True, f.get("/Resources")))
    return found


def check_pdf(path):
    """Faults of every content stream of a PDF file."""
    faults = []
    seen = set()
    with pikepdf.open(path) as pdf:
        for number, page in enumerate(pdf.pages, 1):
            where = f"{path} page {number}"
            faults += check_ops(pikepdf.parse_content_stream(page), where)
            pending = [(where, page.obj.get("/Resources"))]
            while pending:
                outer, resources = pending.pop()
                for entry in _resources_streams(resources):
                    label, stream, charproc = entry[0], entry[1], entry[2]
                    key = stream.objgen
                    if key in seen:
                        continue
                    seen.add(key)
                    inner = f"{outer} {label}"
                    faults += check_ops(pikepdf.parse_content_stream(stream), inner, charproc)
                    own = stream.get("/Resources")
                    if own is None and len(entry) > 3:
                        own = entry[3]
                    pending.append((inner, own))
    return faults


def main(argv):
    status = 0
    for path in argv[1:]:
        try:
            faults = check_pdf(path)
        except Exception as e:  # noqa: BLE001 - a file that cannot be read is reported, not raised
            print(f"{path}: cannot read: {e}")
            status = 2
            continue
        for f in faults:
            print(f)
        if faults and status == 0:
            status = 1
    return status


if __name__ == "__main__":
    sys.exit(main(sys.argv))

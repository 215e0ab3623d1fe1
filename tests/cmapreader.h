// Test helper: a reader of CMap files in Python, the oracle the CMap and show tests compare with.
#pragma once

// Run as "python3 reader.py FOLDER NAME": reads a CMap file and those it
// uses; prints "hexcode cid" for every code of its code space ranges (0 when
// unmapped), mappings defined later winning.
inline constexpr char kCMapReader[] = R"PY(
import re, sys, os
folder, name = sys.argv[1], sys.argv[2]
def tokens(text):
    text = re.sub(r'%[^\n]*', '', text)
    return re.findall(r'<[0-9A-Fa-f]*>|/[^\s/<>\[\]()]+|\[|\]|[^\s/<>\[\]()]+', text)
def codes(lo, hi):
    n = len(lo)
    out = [[]]
    for i in range(n):
        out = [p + [b] for p in out for b in range(lo[i], hi[i] + 1)]
    return [bytes(c) for c in out]
space, cids, notdef = [], {}, {}
def load(name):
    t = tokens(open(os.path.join(folder, name), encoding='latin-1').read())
    i = 0
    mode = None
    while i < len(t):
        w = t[i]
        if w == 'usecmap':
            load(t[i - 1][1:])
        elif w in ('begincodespacerange', 'begincidrange', 'begincidchar', 'beginnotdefrange', 'beginnotdefchar'):
            mode = w[5:]
        elif w.startswith('end') and mode and w[3:] == mode:
            mode = None
        elif mode and w.startswith('<'):
            if mode == 'codespacerange':
                space.append((bytes.fromhex(t[i][1:-1]), bytes.fromhex(t[i + 1][1:-1]))); i += 1
            elif mode in ('cidrange', 'notdefrange'):
                lo, hi, v = bytes.fromhex(t[i][1:-1]), bytes.fromhex(t[i + 1][1:-1]), int(t[i + 2])
                table = cids if mode == 'cidrange' else notdef
                for k, c in enumerate(codes(lo, hi)):
                    table[c] = v + k if mode == 'cidrange' else v
                i += 2
            else:
                c, v = bytes.fromhex(t[i][1:-1]), int(t[i + 1])
                (cids if mode == 'cidchar' else notdef)[c] = v
                i += 1
        i += 1
load(name)
for lo, hi in space:
    for c in codes(lo, hi):
        print(c.hex(), cids.get(c, notdef.get(c, 0)))
)PY";

#!/usr/bin/env python3
"""Makes the CMYK to RGB lattice of the image writer (pdfout/images/cmyklattice.inc).

The 256 nodes (C, M, Y, K each at 0, 85, 170, 255) are converted colorimetrically
once: the Lab value of each node is interpolated from the FOGRA39 offset
characterisation data (icc-profiles-free) by a weighted local linear fit of the
nearest measured patches, and transicc (liblcms2-utils) turns Lab (D50) into
sRGB, relative colorimetric, with the paper as white. The nodes the writer fixes (paper white, the
primaries along each axis, the two- and three-colour solids and every node of
full black) are then set to their fixed values.

Run:
  python3 tools/mkcmyklattice.py /usr/share/color/icc/FOGRA39L.ti3 /usr/share/color/icc/sRGB.icc \
      > pdfout/images/cmyklattice.inc
"""
import subprocess
import sys

LEVELS = [0.0, 100.0 / 3.0, 200.0 / 3.0, 100.0]

FIXED = {
    (0, 0, 0, 0): (255, 255, 255),
    (1, 0, 0, 0): (196, 226, 248), (2, 0, 0, 0): (116, 193, 240), (3, 0, 0, 0): (0, 156, 232),
    (0, 1, 0, 0): (242, 202, 215), (0, 2, 0, 0): (228, 134, 168), (0, 3, 0, 0): (213, 0, 106),
    (0, 0, 1, 0): (255, 250, 201), (0, 0, 2, 0): (255, 246, 131), (0, 0, 3, 0): (255, 241, 0),
    (0, 0, 0, 1): (203, 203, 203), (0, 0, 0, 2): (138, 138, 138), (0, 0, 0, 3): (0, 0, 0),
    (3, 3, 0, 0): (37, 21, 107), (3, 0, 3, 0): (0, 146, 46), (0, 3, 3, 0): (212, 0, 31),
    (3, 3, 3, 0): (44, 34, 42),
}


def read_patches(path):
    rows, fields, on = [], [], False
    for line in open(path, encoding="ascii"):
        words = line.split()
        if not words:
            continue
        if words[0] == "BEGIN_DATA_FORMAT":
            on = "format"
            continue
        if on == "format":
            if words[0] == "END_DATA_FORMAT":
                on = False
            else:
                fields += words
            continue
        if words[0] == "BEGIN_DATA":
            on = True
            continue
        if words[0] == "END_DATA":
            break
        if on:
            v = dict(zip(fields, words))
            cmyk = [float(v[k]) for k in ("CMYK_C", "CMYK_M", "CMYK_Y", "CMYK_K")]
            lab = [float(v[k]) for k in ("LAB_L", "LAB_A", "LAB_B")]
            rows.append((cmyk, lab))
    return rows


def solve(a, b):
    n = len(b)
    m = [row[:] + [b[i]] for i, row in enumerate(a)]
    for col in range(n):
        piv = max(range(col, n), key=lambda r: abs(m[r][col]))
        m[col], m[piv] = m[piv], m[col]
        if abs(m[col][col]) < 1e-12:
            return None
        for r in range(n):
            if r != col:
                f = m[r][col] / m[col][col]
                for c in range(col, n + 1):
                    m[r][c] -= f * m[col][c]
    return [m[i][n] / m[i][i] for i in range(n)]


def node_lab(patches, node):
    dist = sorted(((sum((p - q) ** 2 for p, q in zip(cmyk, node)), cmyk, lab) for cmyk, lab in patches),
                  key=lambda t: t[0])
    if dist[0][0] < 1e-9:
        return dist[0][2]
    near = dist[:24]
    out = []
    for ch in range(3):
        ata = [[0.0] * 5 for _ in range(5)]
        atb = [0.0] * 5
        for d2, cmyk, lab in near:
            w = 1.0 / (d2 + 1.0)
            x = [1.0] + [c - n for c, n in zip(cmyk, node)]
            for i in range(5):
                atb[i] += w * x[i] * lab[ch]
                for j in range(5):
                    ata[i][j] += w * x[i] * x[j]
        coef = solve(ata, atb)
        if coef is None:
            wsum = sum(1.0 / (d + 1.0) for d, _, _ in near)
            out.append(sum(lab[ch] / (d + 1.0) for d, _, lab in near) / wsum)
        else:
            out.append(coef[0])
    return out


D50 = (0.9642, 1.0, 0.8249)


def lab_to_xyz(lab):
    fy = (lab[0] + 16.0) / 116.0
    f = (fy + lab[1] / 500.0, fy, fy - lab[2] / 200.0)
    return [w * (t ** 3 if t > 6.0 / 29.0 else 3 * (6.0 / 29.0) ** 2 * (t - 4.0 / 29.0)) for w, t in zip(D50, f)]


def xyz_to_lab(xyz):
    f = [(v / w) ** (1.0 / 3.0) if v / w > (6.0 / 29.0) ** 3 else v / w / (3 * (6.0 / 29.0) ** 2) + 4.0 / 29.0
         for v, w in zip(xyz, D50)]
    return [116.0 * f[1] - 16.0, 500.0 * (f[0] - f[1]), 200.0 * (f[1] - f[2])]


def paper_relative(lab, paper):
    return xyz_to_lab([v * w / p for v, w, p in zip(lab_to_xyz(lab), D50, paper)])


def main():
    patches = read_patches(sys.argv[1])
    paper = lab_to_xyz(node_lab(patches, [0.0, 0.0, 0.0, 0.0]))
    patches = [(cmyk, paper_relative(lab, paper)) for cmyk, lab in patches]
    profile = sys.argv[2]
    nodes = [(c, m, y, k) for c in range(4) for m in range(4) for y in range(4) for k in range(4)]
    labs = [node_lab(patches, [LEVELS[i] for i in n]) for n in nodes]
    text = "\n".join("%.4f %.4f %.4f" % tuple(l) for l in labs) + "\n"
    res = subprocess.run(["transicc", "-i*Lab", "-o" + profile, "-t1", "-n", "-s"], input=text,
                         capture_output=True, text=True, check=True)
    values = [line.split() for line in res.stdout.splitlines() if line.strip() and line.split()[0][0].isdigit()]
    if len(values) != 256:
        sys.exit("transicc gave %d lines" % len(values))
    rgb = []
    for n, v in zip(nodes, values):
        if n in FIXED:
            rgb.append(FIXED[n])
        elif n[3] == 3:
            rgb.append((0, 0, 0))
        else:
            rgb.append(tuple(max(0, min(255, int(float(x) + 0.5))) for x in v[:3]))
    print("// Made by tools/mkcmyklattice.py from the FOGRA39 characterisation data through transicc (do not edit).")
    for ch, name in enumerate(("kLatticeRed", "kLatticeGreen", "kLatticeBlue")):
        print("static const uint8_t %s[256] = {" % name)
        for row in range(16):
            print("    " + ", ".join("%3d" % rgb[row * 16 + i][ch] for i in range(16)) + ",")
        print("};")


main()

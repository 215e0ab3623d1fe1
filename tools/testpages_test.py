#!/usr/bin/python3
"""The graded test pages the build's target "pages" makes: each is there
with its truth, tiffinfo finds it at its size, depth and resolution, its
truth says what its name says, its ink slopes by its skew (measured on the
pixels libtiff's reader gives), and on a share of them the truth's boxes
hold all the ink.

  testpages_test.py PAGES_FOLDER       (exit 77 without PIL, numpy, scipy or libtiff-tools)
"""
import json
import os
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import mkpages_test as pages  # noqa: E402  (exits 77 itself when a package is missing)

FOLDER = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.getcwd(), "pages")
ANGLES = (0.3, 0.7, 1.5, 3, 5)
SLOPE_TOLERANCE = 0.05
SPECK_PIXELS = 16


def expected():
    """{name: (dpi, depth, skew, turn)}, the pages the build makes."""
    rows = {"text-300": (300, 1, 0, 0), "text-200": (200, 1, 0, 0), "text-8pt": (300, 1, 0, 0),
            "cols2": (300, 1, 0, 0), "cols2-wide": (300, 1, 0, 0), "cols3-rules": (300, 1, 0, 0),
            "underlines": (300, 1, 0, 0), "mixed": (300, 1, 0, 0), "grey-8": (300, 8, 0, 0),
            "colour-24": (300, 24, 0, 0), "colour-bg": (300, 24, 0, 0), "hires-600": (600, 1, 0, 0),
            "hires-1200": (1200, 1, 0, 0), "blank": (300, 1, 0, 0), "black": (300, 1, 0, 0),
            "contents": (300, 1, 0, 0), "figures": (300, 1, 0, 0), "photo-tint": (300, 24, 0, 0)}
    for turn in (90, 180, 270):
        rows[f"turned-{turn}"] = (300, 1, 0, turn)
    for turn in (0, 90, 180, 270):
        rows[f"turned-grey-{turn}"] = (300, 8, 0, turn)
        rows[f"turned-colour-{turn}"] = (300, 24, 0, turn)
    for angle in ANGLES:
        for sign, mark in ((1, ""), (-1, "m")):
            rows[f"skew-{mark}{angle:g}"] = (300, 1, sign * angle, 0)
            rows[f"noisy-skew-{mark}{angle:g}"] = (300, 1, sign * angle, 0)
    return rows


# The pages whose every box is checked against the ink (the others share their ways).
HOLDERS = ("mixed", "cols3-rules", "colour-24", "grey-8", "turned-90", "skew-m5", "noisy-skew-3", "text-8pt",
           "photo-tint")

# What each page's elements must show in its truth: region kinds, rule kinds.
ELEMENTS = {
    "mixed": (["heading", "text", "text", "table", "image", "number"], {"column", "underline", "table"}),
    "cols3-rules": (["text", "text", "text"], {"column"}),
    "underlines": (["text"], {"underline"}),
    "cols2": (["text", "text"], set()),
    "colour-24": (["heading", "text", "image", "number"], set()),
    "figures": (["text", "table"], {"table"}),
    "photo-tint": (["text", "image"], set()),
}


def check_page(name, dpi, depth, skew, turn, scratch):
    faults = []
    stem = os.path.join(FOLDER, name)
    for suffix in (".tif", ".truth.txt", ".truth.json"):
        if not os.path.isfile(stem + suffix):
            return [f"{name}{suffix} is missing"]
    with open(stem + ".truth.json") as f:
        truth = json.load(f)
    page = truth["pages"][0]
    width, height = round(8.5 * dpi), round(11 * dpi)
    size = (height, width) if turn in (90, 270) else (width, height)
    d = pages.tiff_directories(stem + ".tif")[0]
    want = {"size": size, "Bits/Sample": "1" if depth == 1 else "8", "Resolution": f"{dpi}, {dpi} pixels/inch"}
    for k, v in want.items():
        if d.get(k) != v:
            faults.append(f"{k}: {d.get(k)}, want {v}")
    if (truth["dpi"], truth["depth"], page["skew"], page["turn"], (page["width"], page["height"])) != \
            (dpi, depth, skew, turn, size):
        faults.append(f"truth {truth['dpi']} dpi {truth['depth']} bits skew {page['skew']} turn {page['turn']}")
    if dpi > 300:
        # Set as the 300 dpi page is; only the resolution differs.
        return faults
    ink = pages.read_pages(stem + ".tif", scratch)[0]
    if name == "blank" or name == "black":
        if ink.any() != (name == "black") or ink.all() != (name == "black") or page["regions"]:
            faults.append(f"{int(ink.sum())} ink pixels, {len(page['regions'])} regions")
        return faults
    if turn == 0:
        measured = pages.ink_slope(ink)
        if abs(measured - skew) > SLOPE_TOLERANCE:
            faults.append(f"the ink slopes by {measured} degrees, not {skew}")
    if name in HOLDERS:
        faults += pages.check_final_truth(ink, page, name.startswith("noisy"), name)
    if name in ELEMENTS:
        kinds, rule_kinds = ELEMENTS[name]
        got = [r["kind"] for r in page["regions"]]
        if got != kinds or {r["kind"] for r in page["rules"]} != rule_kinds:
            faults.append(f"regions {got}, rules {sorted({r['kind'] for r in page['rules']})}")
    if name == "contents":
        # A table of contents: every entry a title, a leader of periods and a page number.
        lines = [[w["text"] for w in line["words"]] for r in page["regions"] for line in r.get("lines", [])]
        entries = [ws for ws in lines if len(ws) >= 3 and set(ws[-2]) == {"."} and ws[-1].isdigit()]
        if len(entries) < 5 or len(entries) != len(lines) - 1:
            faults.append(f"{len(entries)} entries of title, leader and number in {len(lines)} lines")
    if name == "figures":
        # A ruled table of figures: every cell one word of digits, full stops and commas.
        cells = [[w["text"] for w in line["words"]] for r in page["regions"] if r["kind"] == "table"
                 for line in r["lines"]]
        if len(cells) != 12 or not all(len(c) == 1 and c[0] and set(c[0]) <= set("0123456789.,") for c in cells):
            faults.append(f"table cells {cells}")
    if name == "photo-tint":
        # The photograph lies on a light colour area that holds it.
        pictures = [r["box"] for r in page["regions"] if r["kind"] == "image"]
        tints = [c["box"] for c in page["colours"] if c["kind"] == "area"]
        if len(pictures) != 1 or len(tints) != 1 or not all(
                a <= b for a, b in zip(tints[0][:2] + pictures[0][2:], pictures[0][:2] + tints[0][2:])):
            faults.append(f"pictures {pictures} on tinted areas {tints}")
    if name == "text-8pt" and truth["font"]["size"] != 8:
        faults.append(f"set at {truth['font']['size']} points")
    if name == "cols2-wide" and page["regions"][1]["box"][0] - page["regions"][0]["box"][2] < dpi:
        faults.append(f"columns {page['regions'][0]['box']} and {page['regions'][1]['box']} less than an inch apart")
    if name.startswith("noisy") and not page["specks"]:
        faults.append("no specks")
    if name.startswith("noisy"):
        # A noisy office scan: some hundreds of specks, not the thousands of
        # blackened paper pixels that would overrun the 999 specks the
        # working raster removes.
        small = sum(1 for b in page["blobs"] if b[4] <= SPECK_PIXELS)
        if not 100 <= small <= 500:
            faults.append(f"{small} specks of at most {SPECK_PIXELS} pixels, want 100 to 500")
    tinted = name == "colour-bg" or name.startswith("turned-colour-")
    if depth > 1 and page["colours"][0]["colour"] != ("e6eeff" if tinted else "ffffff"):
        faults.append(f"paper {page['colours'][0]}")
    return faults


def main():
    failed = 0
    for name, row in expected().items():
        with tempfile.TemporaryDirectory() as scratch:
            faults = check_page(name, *row, scratch)
        for f in faults:
            print(f"{name}: {f}")
        failed += bool(faults)
    made = sorted(n[:-4] for n in os.listdir(FOLDER) if n.endswith(".tif"))
    extra = sorted(set(made) - set(expected()))
    if extra:
        failed += 1
        print(f"pages nobody checks: {extra}")
    print("ok" if not failed else f"{failed} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())

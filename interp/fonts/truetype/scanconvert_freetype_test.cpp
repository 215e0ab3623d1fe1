// Bitmaps of DejaVu glyphs against FreeType's monochrome rendering of the
// same outline points (dropout control off), once repeated points are gone. Pixels whose centre lies within
// 1/64 pixel of the outline may differ; so may those within a curve's
// flattening distance, since curves are drawn as straight pieces here.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "interp/fonts/truetype/scantesting.h"
#include "tests/pythoncommand.h"

#ifdef QUOR_HAVE_FREETYPE
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#endif

namespace {
namespace QUOR_UNITY_ID {

// Draws the same glyph outlines with the scan converter and with FreeType and compares the two
// bitmaps pixel by pixel. DumpGlyphs runs a Python script and parses its text into contours
// grouped by size. RenderTest then yields a bitmap, its pixel box and the outline as drawn, and
// RenderFreeType renders that outline over that same box. A differing pixel counts as a failure
// only when NearOutline finds its centre too far from the outline. Absent FreeType, fonts or
// fontTools lead to a skip, not a failure.
struct DumpedGlyph {
  std::string name;
  std::vector<TestContour> contours;
};

bool HaveFile(const char* path) {
  FILE* f = std::fopen(path, "rb");
  if (f == nullptr) return false;
  std::fclose(f);
  return true;
}

// Glyph outlines at each size from tests/ttoutlines.py (fontTools), which
// reads the font once for all of them.
bool DumpGlyphs(const std::string& font, const std::vector<int32_t>& sizes, const std::string& names,
                std::map<int32_t, std::vector<DumpedGlyph>>* out) {
  std::string list;
  for (int32_t ppem : sizes) list += (list.empty() ? "" : ",") + std::to_string(ppem);
  // The script path is relative, so the test has to run from the directory that holds tests/. An
  // empty names string simply leaves the last argument out.
  std::string cmd = PythonCommand() + " tests/ttoutlines.py " + font + " " + list + " " + names + " 2>/dev/null";
  FILE* p = popen(cmd.c_str(), "r");
  if (p == nullptr) return false;
  std::string text;
  char buffer[65536];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, p)) > 0) text.append(buffer, n);
  // The output has been read to its end by now, so the script cannot be stuck on a full pipe. A
  // nonzero exit discards whatever it printed.
  if (pclose(p) != 0) return false;
  std::istringstream in(text);
  std::string tag;
  std::vector<DumpedGlyph>* glyphs = nullptr;
  // The text is a run of records. "S ppem" opens a size; "G" is followed by a name, the contour
  // and point counts, one more token that is read and dropped, the contour ends, and then x, y and
  // an on-curve value for each point.
  while (in >> tag) {
    if (tag == "S") {
      int32_t ppem = 0;
      in >> ppem;
      // Map entries do not move when others are added, so this pointer holds until the next S
      // record.
      glyphs = &(*out)[ppem];
      continue;
    }
    if (tag != "G" || glyphs == nullptr) return false;
    DumpedGlyph g;
    int32_t contours, points;
    in >> g.name >> contours >> points >> tag;
    std::vector<int32_t> ends(contours);
    for (int32_t& e : ends) in >> e;
    std::vector<TestPoint> pts(points);
    for (TestPoint& q : pts) {
      int32_t on;
      in >> q.x >> q.y >> on;
      q.on = static_cast<uint8_t>(on);
    }
    int32_t start = 0;
    // Ends are inclusive point indices: ends 3 and 7 make contours of points 0 to 3 and 4 to 7.
    for (int32_t e : ends) {
      g.contours.emplace_back(pts.begin() + start, pts.begin() + e + 1);
      start = e + 1;
    }
    glyphs->push_back(std::move(g));
  }
  // Each requested size must have produced at least one glyph, so a size the script left out
  // cannot pass as a match.
  for (int32_t ppem : sizes)
    if (out->find(ppem) == out->end() || (*out)[ppem].empty()) return false;
  return true;
}

double SegmentDistance(double px, double py, double ax, double ay, double bx, double by) {
  double dx = bx - ax, dy = by - ay, l = dx * dx + dy * dy;
  // The projection is clamped to the segment, so beyond an end the distance is to that end: from
  // (96, 0) to the segment (0, 0)-(64, 0) it is 32. A segment of no length measures to its single
  // point.
  double t = l > 0 ? ((px - ax) * dx + (py - ay) * dy) / l : 0;
  t = t < 0 ? 0 : t > 1 ? 1 : t;
  double x = ax + t * dx - px, y = ay + t * dy - py;
  return std::sqrt(x * x + y * y);
}

// Whether the point (26.6) lies within the allowed distance of the outline:
// 1 unit, plus for a curve the most its straight pieces stray from it.
bool NearOutline(const std::vector<TestContour>& contours, double px, double py) {
  for (const TestContour& c : contours) {
    size_t n = c.size();
    if (n < 2) continue;
    // Walk with implied midpoints, as the converter does.
    std::vector<TestPoint> pts;
    for (size_t i = 0; i < n; ++i) {
      const TestPoint& a = c[i];
      const TestPoint& b = c[(i + 1) % n];
      pts.push_back(a);
      // The rounding has to equal the converter's, or the curves tested here would differ from
      // those it drew. The modulo above also covers the pair of last and first point.
      if (!(a.on & 1) && !(b.on & 1)) pts.push_back({(a.x + b.x + 1) >> 1, (a.y + b.y + 1) >> 1, 1});
    }
    size_t m = pts.size();
    // Starting on an on-curve point means each off-curve point has its curve's start before it and
    // its end after it.
    size_t first = 0;
    while (first < m && !(pts[first].on & 1)) ++first;
    if (first == m) continue;
    for (size_t k = 0; k < m; ++k) {
      const TestPoint& a = pts[(first + k) % m];
      // Off-curve points are dealt with from the on-curve point before them.
      if (!(a.on & 1)) continue;
      const TestPoint& b = pts[(first + k + 1) % m];
      if (b.on & 1) {
        if (SegmentDistance(px, py, a.x, a.y, b.x, b.y) <= 1.0) return true;
        continue;
      }
      const TestPoint& e = pts[(first + k + 2) % m];
      double dx = a.x + e.x - 2.0 * b.x, dy = a.y + e.y - 2.0 * b.y;
      double pieces = ScanCurvePieces(a.x, a.y, b.x, b.y, e.x, e.y);
      // A quadratic strays from its chord by at most a quarter of its second difference, and n
      // equal pieces divide that by n squared. A second difference of (64, 0) makes 2 pieces, so
      // 64 / 16 = 4 units are added to the base of 2.
      double allowed = 2.0 + std::sqrt(dx * dx + dy * dy) / (4 * pieces * pieces);
      double lx = a.x, ly = a.y;
      // The distance to the curve is taken against 64 short chords, much finer than the pieces the
      // converter draws.
      for (int32_t s = 1; s <= 64; ++s) {
        double t = s / 64.0, u = 1 - t;
        double x = u * u * a.x + 2 * u * t * b.x + t * t * e.x, y = u * u * a.y + 2 * u * t * b.y + t * t * e.y;
        if (SegmentDistance(px, py, lx, ly, x, y) <= allowed) return true;
        lx = x;
        ly = y;
      }
    }
  }
  return false;
}

#ifdef QUOR_HAVE_FREETYPE
// FreeType's monochrome bitmap over the same pixel box, rows from the top.
std::vector<std::string> RenderFreeType(FT_Library lib, const std::vector<TestContour>& contours, const TestBitmap& box) {
  std::vector<FT_Vector> points;
  std::vector<char> tags;
  std::vector<short> ends;
  for (const TestContour& c : contours) {
    for (const TestPoint& p : c) {
      // Moves the box's lower left corner to the origin, where FreeType's bitmap begins. With
      // firstColumn -2, an x of -100 becomes 28.
      points.push_back({p.x - 64 * box.firstColumn, p.y - 64 * box.firstRow});
      tags.push_back((p.on & 1) ? FT_CURVE_TAG_ON : FT_CURVE_TAG_CONIC);
    }
    ends.push_back(static_cast<short>(points.size() - 1));
  }
  FT_Outline outline{};
  outline.n_contours = static_cast<short>(ends.size());
  outline.n_points = static_cast<short>(points.size());
  outline.points = points.data();
  outline.tags = tags.data();
  outline.contours = ends.data();
  // Dropout control is off here to match the scan control of 0 given to RenderTest.
  outline.flags = FT_OUTLINE_IGNORE_DROPOUTS | FT_OUTLINE_HIGH_PRECISION;
  int32_t width = box.lastColumn - box.firstColumn, rows = box.lastRow - box.firstRow;
  int32_t pitch = (width + 7) / 8;
  // The extra byte keeps the buffer from being empty.
  std::vector<unsigned char> buffer(static_cast<size_t>(pitch) * rows + 1, 0);
  FT_Bitmap bitmap{};
  bitmap.rows = rows;
  bitmap.width = width;
  // A positive pitch stores the top row first, the order of the rows in TestBitmap.
  bitmap.pitch = pitch;
  bitmap.buffer = buffer.data();
  bitmap.num_grays = 2;
  bitmap.pixel_mode = FT_PIXEL_MODE_MONO;
  std::vector<std::string> out;
  // On an error the empty result fails the caller's comparison of row counts.
  if (FT_Outline_Get_Bitmap(lib, &outline, &bitmap) != 0) return out;
  for (int32_t r = 0; r < rows; ++r) {
    std::string s;
    // The leftmost pixel is the highest bit of each byte.
    for (int32_t c = 0; c < width; ++c) s += (buffer[r * pitch + c / 8] >> (7 - c % 8)) & 1 ? '#' : '.';
    out.push_back(s);
  }
  return out;
}
#endif

TEST(ScanConvertFreeType, DejaVuGlyphsMatchFreeTypeFrom8To48Ppem) {
#ifndef QUOR_HAVE_FREETYPE
  GTEST_SKIP() << "FreeType not found at build time";
#else
  const char* dir = "/usr/share/fonts/truetype/dejavu/";
  struct Font {
    const char* file;
    const char* glyphs;  // empty: every cmap glyph
  } fonts[] = {{"DejaVuSans.ttf", ""},
               {"DejaVuSerif.ttf", ""},
               {"DejaVuSansMono.ttf", ""}};
  FT_Library lib;
  ASSERT_EQ(FT_Init_FreeType(&lib), 0);
  int32_t compared = 0;
  for (const Font& f : fonts) {
    std::string path = std::string(dir) + f.file;
    // A missing font is passed over; the test is skipped at the end only if nothing was compared.
    if (!HaveFile(path.c_str())) continue;
    const std::vector<int32_t> sizes = {8, 9, 11, 12, 16, 17, 24, 33, 48};
    std::map<int32_t, std::vector<DumpedGlyph>> dumped;
    if (!DumpGlyphs(path, sizes, f.glyphs, &dumped)) {
      FT_Done_FreeType(lib);
      GTEST_SKIP() << "fontTools (/usr/bin/python3) not usable";
    }
    for (int32_t ppem : sizes) {
      const std::vector<DumpedGlyph>& glyphs = dumped[ppem];
      int32_t failures = 0;
      for (const DumpedGlyph& g : glyphs) {
        if (g.contours.empty()) continue;
        TestBitmap mine = RenderTest(g.contours, 0);
        ASSERT_EQ(mine.code, 0) << f.file << " " << g.name << " at " << ppem;
        // A box of zero height or width is drawn as one line on purpose.
        if (mine.degenerate) continue;
        // Uses the outline as drawn, not the dumped one, so both renderers get the same points.
        std::vector<std::string> theirs = RenderFreeType(lib, mine.drawn, mine);
        ASSERT_EQ(theirs.size(), mine.rows.size()) << g.name;
        ++compared;
        for (size_t r = 0; r < theirs.size(); ++r)
          for (size_t c = 0; c < theirs[r].size(); ++c) {
            if (theirs[r][c] == mine.rows[r][c]) continue;
            double px = 64.0 * (mine.firstColumn + static_cast<int32_t>(c)) + 32;
            // Row 0 is the top one, so the y of a centre counts down from lastRow: with lastRow 10
            // it is 64 * 9 + 32 = 608.
            double py = 64.0 * (mine.lastRow - 1 - static_cast<int32_t>(r)) + 32;
            if (NearOutline(mine.drawn, px, py)) continue;
            // Only the first five differences for a font and size are printed, but all of them are
            // counted for the check below.
            if (++failures <= 5)
              ADD_FAILURE() << f.file << " " << g.name << " at " << ppem << " ppem: pixel " << c << "," << r
                            << " is " << mine.rows[r][c] << ", FreeType has " << theirs[r][c];
          }
      }
      EXPECT_EQ(failures, 0) << f.file << " at " << ppem;
    }
  }
  FT_Done_FreeType(lib);
  if (compared == 0) GTEST_SKIP() << "no DejaVu fonts";
#endif
}

}  // namespace QUOR_UNITY_ID
}  // namespace

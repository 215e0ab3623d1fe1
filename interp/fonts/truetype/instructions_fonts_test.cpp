// Hinted glyphs of real fonts: DejaVu Sans points against FreeType's classic
// interpreter, and the font and control value programs of DejaVu Sans and
// Droid Sans Fallback run at every size.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "interp/fonts/truetype/scalertesting.h"
#include "interp/fonts/truetype/scantesting.h"

#ifdef QUOR_HAVE_FREETYPE
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_DRIVER_H
#include FT_MODULE_H
#include FT_OUTLINE_H
#endif

namespace {

using tttest::Rig;

const char* kDejaVu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
const char* kDroid = "/usr/share/fonts/truetype/droid/DroidSansFallbackFull.ttf";

// An unopenable file gives an empty vector, which the tests take as a missing font and skip on.
std::vector<uint8_t> ReadFile(const char* path) {
  std::vector<uint8_t> out;
  FILE* f = std::fopen(path, "rb");
  if (!f) return out;
  uint8_t buf[65536];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.insert(out.end(), buf, buf + n);
  std::fclose(f);
  return out;
}

// Font data is big-endian. There is no range check, so the caller must know that at + 3 lies
// inside the buffer.
uint32_t U32(const std::vector<uint8_t>& b, size_t at) {
  return (uint32_t{b[at]} << 24) | (uint32_t{b[at + 1]} << 16) | (uint32_t{b[at + 2]} << 8) | b[at + 3];
}
// The result is unsigned; a signed field such as the contour count has to be cast to int16_t by
// the caller.
uint32_t U16(const std::vector<uint8_t>& b, size_t at) { return (uint32_t{b[at]} << 8) | b[at + 1]; }

// The glyph's own instructions, read from glyf and loca.
struct GlyphTables {
  // Byte offsets from the start of the font file; they stay 0 when the directory has no such
  // table.
  size_t glyf = 0, loca = 0;
  bool longLoca = false;
  int32_t glyphs = 0;
};

// Walks the table directory: a 12-byte header with the table count at 4, then 16-byte records
// holding the tag at 0 and the offset at 8. Record 2, for example, starts at 44 and its offset is
// read at 52.
GlyphTables FindGlyphTables(const std::vector<uint8_t>& font) {
  GlyphTables t;
  uint32_t n = U16(font, 4);
  size_t head = 0, maxp = 0;
  for (uint32_t i = 0; i < n; ++i) {
    size_t e = 12 + 16 * i;
    std::string tag(font.begin() + static_cast<long>(e), font.begin() + static_cast<long>(e) + 4);
    size_t off = U32(font, e + 8);
    if (tag == "glyf") t.glyf = off;
    if (tag == "loca") t.loca = off;
    if (tag == "head") head = off;
    if (tag == "maxp") maxp = off;
  }
  // The word at head + 50 chooses 16-bit or 32-bit loca entries, and the word at maxp + 4 is the
  // glyph count. Both are read after the loop because the directory may list the tables in any
  // order.
  t.longLoca = U16(font, head + 50) != 0;
  t.glyphs = static_cast<int32_t>(U16(font, maxp + 4));
  return t;
}

// Returns the bytes of the glyph's own program, or an empty vector for a glyph without an outline
// or a composite without instructions. The programs of a composite's components are not included.
std::vector<uint8_t> GlyphProgram(const std::vector<uint8_t>& font, const GlyphTables& t, int32_t gid, bool* composite) {
  // Short loca entries hold half the offset, hence the doubling. For glyph 5 the short entry is at
  // loca + 10 and its end at loca + 12. The table has one entry more than there are glyphs, so the
  // last glyph has an end too.
  size_t a = t.longLoca ? U32(font, t.loca + 4 * gid) : 2 * U16(font, t.loca + 2 * gid);
  size_t b = t.longLoca ? U32(font, t.loca + 4 * gid + 4) : 2 * U16(font, t.loca + 2 * gid + 2);
  *composite = false;
  // Equal offsets mark a glyph without data; there is no header to read, and composite stays
  // false.
  if (b <= a) return {};
  size_t g = t.glyf + a;
  int16_t contours = static_cast<int16_t>(U16(font, g));
  size_t at;
  if (contours >= 0) {
    // A simple glyph has a 10-byte header and one 16-bit end point per contour before the
    // instruction length: with 2 contours the length is at g + 14.
    at = g + 10 + 2 * static_cast<size_t>(contours);
  } else {
    *composite = true;
    at = g + 10;
    uint32_t flags;
    // Steps over the component records to reach the instruction length. Each has 4 bytes of flags
    // and glyph index, 4 or 2 bytes of arguments, and 2, 4 or 8 bytes of scale if flagged. Flags
    // 0x23 mean 8 bytes and another record after them.
    do {
      flags = U16(font, at);
      at += 4 + ((flags & 1) ? 4 : 2);
      if (flags & 8) at += 2;
      else if (flags & 0x40) at += 4;
      else if (flags & 0x80) at += 8;
    } while (flags & 0x20);
    // After the loop flags belongs to the last component, and its bit 0x100 tells whether a length
    // and instructions follow.
    if (!(flags & 0x100)) return {};
  }
  uint32_t length = U16(font, at);
  // The 2 bytes skipped are the length word itself.
  return std::vector<uint8_t>(font.begin() + static_cast<long>(at) + 2,
                              font.begin() + static_cast<long>(at) + 2 + length);
}

// Scans the code in order and steps over the inline data of push instructions, so that a pushed
// value of 0x28 is not taken for an opcode. Functions called in the font program are not followed.
bool UsesPrivateOpcodes(const std::vector<uint8_t>& code) {
  for (size_t i = 0; i < code.size();) {
    uint8_t op = code[i++];
    if (op == 0x28 || op == 0x8F || op == 0x90) return true;
    // Here i is at the count byte, so the step covers it and the data: for 40 02 28 90, i goes
    // from 1 to 4. Opcode 0x41 pushes words and doubles the count; 0xB0 to 0xBF carry the count in
    // the opcode, so 0xB2 skips 3 bytes and 0xB9 skips 4.
    if (op == 0x40 && i < code.size()) i += 1 + code[i];
    else if (op == 0x41 && i < code.size()) i += 1 + 2 * size_t{code[i]};
    else if (op >= 0xB0 && op <= 0xB7) i += op - 0xB0 + 1;
    else if (op >= 0xB8 && op <= 0xBF) i += 2 * (op - 0xB8 + 1);
  }
  return false;
}

// Drives the scaler through the rig. Ready comes first, then Size, then Fit; ends and on describe
// the last glyph that Fit completed and are overwritten by the next.
struct Scaler {
  Rig rig;
  std::vector<int32_t> ends;
  std::vector<uint8_t> on;
  explicit Scaler(std::vector<uint8_t> font) : rig(std::move(font)) {}
  // Load runs only if Start returned 0.
  bool Ready() { return rig.Start() == 0 && rig.Load() == 0; }
  // A mean device factor of 92681 makes every engine compensation 0, as FreeType has them.
  // The point size is the ppem, as FreeType has it at 72 dpi.
  int32_t Size(int32_t ppem, bool runPrep) {
    const Fixed m[9] = {ppem << 16, 0, 0, 0, ppem << 16, 0, 0, 0, 0x40000000};
    // The transform refers to the rig's matrix, so the values are copied there; m is gone once
    // this function returns.
    std::memcpy(rig.matrix, m, sizeof m);
    rig.input.transform.matrix = rig.matrix;
    rig.input.transform.pointSize = ppem << 16;
    rig.input.transform.meanDeviceFactor = 92681;
    // runPrep decides only whether a callback that does nothing is installed. The unary plus turns
    // the lambda into a function pointer, without which the two branches would have no common
    // type.
    rig.input.transform.fontProgramTrace = runPrep ? +[](void*) {} : nullptr;
    return SetScalerTransform(&rig.input, &rig.output);
  }
  // The hinted points relative to the origin phantom, phantoms excluded.
  int32_t Fit(int32_t gid, std::vector<int32_t>* xs, std::vector<int32_t>* ys) {
    // A nonzero code from either step is returned before anything is cleared, so the vectors then
    // still hold the previous glyph.
    int32_t code = rig.Select(gid);
    if (code) return code;
    code = FitScalerGlyph(&rig.input, &rig.output);
    if (code) return code;
    const ScalerOutline& o = rig.output.outline;
    int32_t n = o.contours > 0 ? o.ends[o.contours - 1] + 1 : 0;
    if (!o.hasData) n = 0;
    xs->clear();
    ys->clear();
    ends.clear();
    for (int32_t c = 0; c < o.contours && n > 0; ++c) ends.push_back(o.ends[c]);
    on.assign(o.onCurve, o.onCurve + n);
    // The origin phantom follows the last outline point: with ends 3 and 7 it is at index 8. The
    // index is worked out anew because n may have been set to 0. Only x is taken relative to it.
    int32_t ox = o.x[o.contours > 0 ? o.ends[o.contours - 1] + 1 : 1];
    for (int32_t i = 0; i < n; ++i) {
      xs->push_back(o.x[i] - ox);
      ys->push_back(o.y[i]);
    }
    return 0;
  }
};


// Projects the point on the segment and clamps to its ends. For (13,4) and the segment (0,0) to
// (10,0), t is 1.3, clamped to 1, and the distance is 5. A segment of length 0 gives the distance
// to a.
double SegmentDistance(double px, double py, double ax, double ay, double bx, double by) {
  double dx = bx - ax, dy = by - ay, l = dx * dx + dy * dy;
  double t = l > 0 ? ((px - ax) * dx + (py - ay) * dy) / l : 0;
  t = t < 0 ? 0 : t > 1 ? 1 : t;
  double x = ax + t * dx - px, y = ay + t * dy - py;
  return std::sqrt(x * x + y * y);
}

// Whether the point (26.6) lies within 1/64 pixel of the outline, or of the
// straight pieces a curve is drawn with.
bool NearOutline(const std::vector<TestContour>& contours, double px, double py, double slack = 0) {
  for (const TestContour& c : contours) {
    size_t n = c.size();
    if (n < 2) continue;
    std::vector<TestPoint> pts;
    for (size_t i = 0; i < n; ++i) {
      const TestPoint& a = c[i];
      const TestPoint& b = c[(i + 1) % n];
      pts.push_back(a);
      // Two off-curve neighbours imply an on-curve point midway, rounded half up. With these
      // added, including across the closing pair, an off-curve point always lies between two
      // on-curve ones, which the curve step below relies on.
      if (!(a.on & 1) && !(b.on & 1)) pts.push_back({(a.x + b.x + 1) >> 1, (a.y + b.y + 1) >> 1, 1});
    }
    size_t m = pts.size(), first = 0;
    while (first < m && !(pts[first].on & 1)) ++first;
    if (first == m) continue;
    for (size_t k = 0; k < m; ++k) {
      const TestPoint& a = pts[(first + k) % m];
      // An off-curve point is handled as the control point of the on-curve point before it.
      if (!(a.on & 1)) continue;
      const TestPoint& b = pts[(first + k + 1) % m];
      if (b.on & 1) {
        if (SegmentDistance(px, py, a.x, a.y, b.x, b.y) <= 1.0 + slack) return true;
        continue;
      }
      const TestPoint& e = pts[(first + k + 2) % m];
      // A quadratic cut into equal pieces strays from its chords by at most the length of a - 2b +
      // e over 4 * pieces squared. For (0,0), (64,64), (128,0) in 4 pieces that is 128 / 64 = 2,
      // so 4 units are allowed in all.
      double dx = a.x + e.x - 2.0 * b.x, dy = a.y + e.y - 2.0 * b.y;
      double pieces = ScanCurvePieces(a.x, a.y, b.x, b.y, e.x, e.y);
      double allowed = 2.0 + slack + std::sqrt(dx * dx + dy * dy) / (4 * pieces * pieces);
      double lx = a.x, ly = a.y;
      for (int32_t st = 1; st <= 64; ++st) {
        double t = st / 64.0, u = 1 - t;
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
// Pixels set by FreeType's monochrome rendering of its current glyph slot outline, with or without dropout control.
std::set<std::pair<int32_t, int32_t>> FreeTypePixels(FT_Library lib, FT_Outline* outline, bool dropouts) {
  std::set<std::pair<int32_t, int32_t>> out;
  FT_BBox box;
  FT_Outline_Get_CBox(outline, &box);
  // The shift rounds down for negative values too: xMin -70 gives -2, then -3 with the one-pixel
  // margin.
  int32_t x0 = static_cast<int32_t>(box.xMin >> 6) - 1, y0 = static_cast<int32_t>(box.yMin >> 6) - 1;
  int32_t x1 = static_cast<int32_t>((box.xMax + 63) >> 6) + 1, y1 = static_cast<int32_t>((box.yMax + 63) >> 6) + 1;
  int32_t width = x1 - x0, rows = y1 - y0, pitch = (width + 7) / 8;
  std::vector<unsigned char> buffer(static_cast<size_t>(pitch) * rows + 1, 0);
  // Moves the box's lower left corner to the bitmap's origin. The shift and the flags are undone
  // before the error check, because the caller renders the same outline twice and still reads its
  // points afterwards.
  FT_Outline_Translate(outline, -64 * x0, -64 * y0);
  int saved = outline->flags;
  if (!dropouts) outline->flags |= FT_OUTLINE_IGNORE_DROPOUTS;
  FT_Bitmap bitmap{};
  bitmap.rows = static_cast<unsigned>(rows);
  bitmap.width = static_cast<unsigned>(width);
  // A positive pitch puts the top row first, so row r is pixel row y0 + rows - 1 - r below; within
  // a byte the leftmost pixel is the highest bit.
  bitmap.pitch = pitch;
  bitmap.buffer = buffer.data();
  bitmap.num_grays = 2;
  bitmap.pixel_mode = FT_PIXEL_MODE_MONO;
  FT_Error e = FT_Outline_Get_Bitmap(lib, outline, &bitmap);
  outline->flags = saved;
  FT_Outline_Translate(outline, 64 * x0, 64 * y0);
  if (e != 0) return out;
  for (int32_t r = 0; r < rows; ++r)
    for (int32_t c = 0; c < width; ++c)
      if ((buffer[r * pitch + c / 8] >> (7 - c % 8)) & 1) out.insert({x0 + c, y0 + rows - 1 - r});
  return out;
}

// Gives pixels in the same coordinates as FreeTypePixels, y upwards, so the sets can be compared
// directly. lastRow is exclusive: with lastRow 10 the first text row is y 9.
std::set<std::pair<int32_t, int32_t>> OurPixels(const TestBitmap& b) {
  std::set<std::pair<int32_t, int32_t>> out;
  for (size_t k = 0; k < b.rows.size(); ++k)
    for (size_t c = 0; c < b.rows[k].size(); ++c)
      if (b.rows[k][c] == '#') out.insert({b.firstColumn + static_cast<int32_t>(c), b.lastRow - 1 - static_cast<int32_t>(k)});
  return out;
}
#endif

// One Scaler per font goes through the sizes in turn, so state left by one size is present at the
// next. A missing font ends the whole test as skipped, not just its own pass.
TEST(InstructionFonts, FontAndControlValueProgramsRunAtEverySize) {
  for (const char* path : {kDejaVu, kDroid}) {
    std::vector<uint8_t> font = ReadFile(path);
    if (font.empty()) GTEST_SKIP() << path << " missing";
    Scaler s(font);
    ASSERT_TRUE(s.Ready()) << path;
    for (int32_t ppem = 6; ppem <= 72; ++ppem) {
      EXPECT_EQ(s.Size(ppem, true), 0) << path << " at " << ppem;
      EXPECT_EQ(s.rig.Key()->fontProgramPending, 0) << path;
      // Both control value programs set the scan control (Droid from 7 ppem on).
      int32_t scan = KeyGraphicsState(s.rig.Key())->defaults.scanControl;
      if (path == kDroid) EXPECT_EQ(scan, ppem >= 7 ? 0x101FF : 0) << ppem;
      if (path == kDejaVu) EXPECT_EQ(scan, 0x10164) << ppem;
    }
  }
}

#ifdef QUOR_HAVE_FREETYPE
// Compares hinted points first and bitmaps only where the points agree, so that a pixel difference
// comes from scan conversion and not from hinting. Single differences are counted and judged as
// rates at the end.
TEST(InstructionFonts, DejaVuHintedPointsAndBitmapsEqualFreeTypeClassicInterpreter) {
  std::vector<uint8_t> font = ReadFile(kDejaVu);
  if (font.empty()) GTEST_SKIP() << "DejaVu Sans missing";
  GlyphTables tables = FindGlyphTables(font);
  FT_Library lib;
  ASSERT_EQ(FT_Init_FreeType(&lib), 0);
  FT_UInt version = TT_INTERPRETER_VERSION_35;
  ASSERT_EQ(FT_Property_Set(lib, "truetype", "interpreter-version", &version), 0);
  FT_Face face;
  // FreeType does not copy the font bytes; the vector has to outlive the face.
  ASSERT_EQ(FT_New_Memory_Face(lib, font.data(), static_cast<FT_Long>(font.size()), 0, &face), 0);
  Scaler s(font);
  ASSERT_TRUE(s.Ready());
  int32_t compared = 0, differing = 0, panicking = 0, rendered = 0, badPixels = 0;
  std::string pixelReport;
  int32_t freeTypeExtra = 0;
  std::string report;
  std::vector<int32_t> xs, ys;
  for (int32_t ppem = 9; ppem <= 20; ++ppem) {
    ASSERT_EQ(FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(ppem)), 0);
    ASSERT_EQ(s.Size(ppem, false), 0);
    for (int32_t gid = 1; gid < tables.glyphs; ++gid) {
      bool composite;
      std::vector<uint8_t> code = GlyphProgram(font, tables, gid, &composite);
      // Such glyphs enter no count. For a composite only its own program is looked at, not those
      // of its components.
      if (UsesPrivateOpcodes(code)) continue;
      if (FT_Load_Glyph(face, static_cast<FT_UInt>(gid), FT_LOAD_TARGET_MONO | FT_LOAD_NO_BITMAP) != 0) continue;
      const FT_Outline& ft = face->glyph->outline;
      // Glyph programs may change control values for the glyphs after them;
      // each glyph here starts from what the pre-program left, as in FreeType.
      ASSERT_EQ(s.Size(ppem, false), 0);
      int32_t result = s.Fit(gid, &xs, &ys);
      if (result == kScalerPanic) {
        ++panicking;  // a program fault FreeType passes over
        continue;
      }
      ASSERT_EQ(result, 0) << "glyph " << gid << " at " << ppem;
      ++compared;
      bool same = static_cast<int32_t>(xs.size()) == ft.n_points;
      int32_t worst = 0, at = -1;
      // Points are compared only when the counts match, which keeps both indices in range. worst
      // is the largest x or y difference, in 1/64 pixel.
      for (int32_t i = 0; same && i < ft.n_points; ++i) {
        int32_t d = std::max(std::abs(xs[i] - static_cast<int32_t>(ft.points[i].x)),
                             std::abs(ys[i] - static_cast<int32_t>(ft.points[i].y)));
        if (d > worst) {
          worst = d;
          at = i;
        }
      }
      if (same && worst <= 1 && !xs.empty()) {
        // The bitmap with the font's own scan control against FreeType's.
        std::vector<TestContour> contours;
        int32_t start = 0;
        for (int32_t e : s.ends) {
          TestContour c;
          for (int32_t i = start; i <= e; ++i) c.push_back({xs[i], ys[i], s.on[i]});
          contours.push_back(c);
          start = e + 1;
        }
        // The key's scan control is read before the next Size or Fit can change it.
        TestBitmap withDropouts = RenderTest(contours, static_cast<uint32_t>(s.rig.Key()->scanControl));
        TestBitmap plain = RenderTest(contours, 0);
        ASSERT_EQ(withDropouts.code, 0);
        if (withDropouts.degenerate) continue;
        auto mine = OurPixels(withDropouts), minePlain = OurPixels(plain);
        FT_Outline* outline = &face->glyph->outline;
        std::vector<TestContour> ftContours;
        // The comma order matters: first takes the end of contour c before c is advanced.
        for (int32_t c = 0, first = 0; c < outline->n_contours; first = outline->contours[c] + 1, ++c) {
          TestContour tc;
          for (int32_t i = first; i <= outline->contours[c]; ++i)
            tc.push_back({static_cast<int32_t>(outline->points[i].x), static_cast<int32_t>(outline->points[i].y),
                          static_cast<uint8_t>(FT_CURVE_TAG(outline->tags[i]) == FT_CURVE_TAG_ON ? 1 : 0)});
          ftContours.push_back(tc);
        }
        auto theirs = FreeTypePixels(lib, outline, true), theirsPlain = FreeTypePixels(lib, outline, false);
        std::set<std::pair<int32_t, int32_t>> all = mine;
        all.insert(theirs.begin(), theirs.end());
        for (const auto& px : all) {
          bool a = mine.count(px) != 0, b = theirs.count(px) != 0;
          if (a == b) continue;
          // Drops a pixel if either renderer changes it between its own dropout and plain bitmaps.
          if (a != (minePlain.count(px) != 0) || b != (theirsPlain.count(px) != 0)) continue;  // dropout control alone
          // Pixel centres in 26.6: column 3 has its centre at 224. A centre this close to an edge
          // may fall on either side of it.
          double cx = 64.0 * px.first + 32, cy = 64.0 * px.second + 32;
          if (NearOutline(contours, cx, cy) || NearOutline(ftContours, cx, cy)) continue;
          // FreeType also sets some pixels whose centre lies just outside a
          // thin part, dropout control off; those within half a pixel pass.
          if (b && NearOutline(ftContours, cx, cy, 32)) {
            ++freeTypeExtra;
            continue;
          }
          // Every bad pixel is counted, but only the first five are written out.
          if (++badPixels <= 5)
            pixelReport += "glyph " + std::to_string(gid) + " at " + std::to_string(ppem) + ": pixel " +
                           std::to_string(px.first) + "," + std::to_string(px.second) + (a ? " set\n" : " clear\n");
        }
        ++rendered;
      }
      if (!same || worst > 1) {
        ++differing;
        if (differing <= 12) {
          report += "glyph " + std::to_string(gid) + " at " + std::to_string(ppem) + (composite ? " (composite)" : "") +
                    ": ";
          if (!same)
            report += "points " + std::to_string(xs.size()) + " vs " + std::to_string(ft.n_points);
          else
            report += "point " + std::to_string(at) + " (" + std::to_string(xs[at]) + "," + std::to_string(ys[at]) +
                      ") vs (" + std::to_string(ft.points[at].x) + "," + std::to_string(ft.points[at].y) + ")";
          report += "\n";
        }
      }
    }
  }
  // A few glyphs differ in whole pixels; every other point agrees within 1/64.
  RecordProperty("differing", differing);
  RecordProperty("badPixels", badPixels);
  RecordProperty("freeTypeExtra", freeTypeExtra);
  // Without a minimum the rate checks could pass on a handful of glyphs.
  EXPECT_GT(compared, 70000);
  // The product avoids division: with 70001 compared, 35 differing glyphs pass and 36 fail.
  EXPECT_LT(differing * 2000, compared) << differing << " of " << compared << " differ\n" << report;
  EXPECT_LT(panicking * 1000, compared);  // glyph programs that underflow the stack stop with 277
  EXPECT_GT(rendered, 70000);
  // A few pixels (FreeType setting one outside a thin part) remain; ours never sets one that FreeType leaves clear
  // beyond those.
  EXPECT_LT(badPixels * 1000, rendered) << badPixels << " pixels differ\n" << pixelReport;
  EXPECT_LT(freeTypeExtra * 20, rendered);
  // The face goes before the library that owns it.
  FT_Done_Face(face);
  FT_Done_FreeType(lib);
}
#endif

}  // namespace

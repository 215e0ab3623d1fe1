// Hinted glyphs of real fonts: DejaVu Sans points against FreeType's classic
// interpreter, and the font and control value programs of DejaVu Sans and
// Droid Sans Fallback run at every size.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "interp/fonts/truetype/scalertesting.h"

#ifdef QUOR_HAVE_FREETYPE
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_DRIVER_H
#include FT_MODULE_H
#endif

namespace {

using tttest::Rig;

const char* kDejaVu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
const char* kDroid = "/usr/share/fonts/truetype/droid/DroidSansFallbackFull.ttf";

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

uint32_t U32(const std::vector<uint8_t>& b, size_t at) {
  return (uint32_t{b[at]} << 24) | (uint32_t{b[at + 1]} << 16) | (uint32_t{b[at + 2]} << 8) | b[at + 3];
}
uint32_t U16(const std::vector<uint8_t>& b, size_t at) { return (uint32_t{b[at]} << 8) | b[at + 1]; }

// The glyph's own instructions, read from glyf and loca.
struct GlyphTables {
  size_t glyf = 0, loca = 0;
  bool longLoca = false;
  int32_t glyphs = 0;
};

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
  t.longLoca = U16(font, head + 50) != 0;
  t.glyphs = static_cast<int32_t>(U16(font, maxp + 4));
  return t;
}

std::vector<uint8_t> GlyphProgram(const std::vector<uint8_t>& font, const GlyphTables& t, int32_t gid, bool* composite) {
  size_t a = t.longLoca ? U32(font, t.loca + 4 * gid) : 2 * U16(font, t.loca + 2 * gid);
  size_t b = t.longLoca ? U32(font, t.loca + 4 * gid + 4) : 2 * U16(font, t.loca + 2 * gid + 2);
  *composite = false;
  if (b <= a) return {};
  size_t g = t.glyf + a;
  int16_t contours = static_cast<int16_t>(U16(font, g));
  size_t at;
  if (contours >= 0) {
    at = g + 10 + 2 * static_cast<size_t>(contours);
  } else {
    *composite = true;
    at = g + 10;
    uint32_t flags;
    do {
      flags = U16(font, at);
      at += 4 + ((flags & 1) ? 4 : 2);
      if (flags & 8) at += 2;
      else if (flags & 0x40) at += 4;
      else if (flags & 0x80) at += 8;
    } while (flags & 0x20);
    if (!(flags & 0x100)) return {};
  }
  uint32_t length = U16(font, at);
  return std::vector<uint8_t>(font.begin() + static_cast<long>(at) + 2,
                              font.begin() + static_cast<long>(at) + 2 + length);
}

bool UsesPrivateOpcodes(const std::vector<uint8_t>& code) {
  for (size_t i = 0; i < code.size();) {
    uint8_t op = code[i++];
    if (op == 0x28 || op == 0x8F || op == 0x90) return true;
    if (op == 0x40 && i < code.size()) i += 1 + code[i];
    else if (op == 0x41 && i < code.size()) i += 1 + 2 * size_t{code[i]};
    else if (op >= 0xB0 && op <= 0xB7) i += op - 0xB0 + 1;
    else if (op >= 0xB8 && op <= 0xBF) i += 2 * (op - 0xB8 + 1);
  }
  return false;
}

struct Scaler {
  Rig rig;
  explicit Scaler(std::vector<uint8_t> font) : rig(std::move(font)) {}
  bool Ready() { return rig.Start() == 0 && rig.Load() == 0; }
  // A mean device factor of 92681 makes every engine compensation 0, as FreeType has them.
  // The point size is the ppem, as FreeType has it at 72 dpi.
  int32_t Size(int32_t ppem, bool runPrep) {
    const Fixed m[9] = {ppem << 16, 0, 0, 0, ppem << 16, 0, 0, 0, 0x40000000};
    std::memcpy(rig.matrix, m, sizeof m);
    rig.input.transform.matrix = rig.matrix;
    rig.input.transform.pointSize = ppem << 16;
    rig.input.transform.meanDeviceFactor = 92681;
    rig.input.transform.fontProgramTrace = runPrep ? +[](void*) {} : nullptr;
    return SetScalerTransform(&rig.input, &rig.output);
  }
  // The hinted points relative to the origin phantom, phantoms excluded.
  int32_t Fit(int32_t gid, std::vector<int32_t>* xs, std::vector<int32_t>* ys) {
    int32_t code = rig.Select(gid);
    if (code) return code;
    code = FitScalerGlyph(&rig.input, &rig.output);
    if (code) return code;
    const ScalerOutline& o = rig.output.outline;
    int32_t n = o.contours > 0 ? o.ends[o.contours - 1] + 1 : 0;
    if (!o.hasData) n = 0;
    xs->clear();
    ys->clear();
    int32_t ox = o.x[o.contours > 0 ? o.ends[o.contours - 1] + 1 : 1];
    for (int32_t i = 0; i < n; ++i) {
      xs->push_back(o.x[i] - ox);
      ys->push_back(o.y[i]);
    }
    return 0;
  }
};

TEST(InstructionFonts, FontAndControlValueProgramsRunAtEverySize) {
  for (const char* path : {kDejaVu, kDroid}) {
    std::vector<uint8_t> font = ReadFile(path);
    if (font.empty()) GTEST_SKIP() << path << " missing";
    Scaler s(font);
    ASSERT_TRUE(s.Ready()) << path;
    for (int32_t ppem = 6; ppem <= 72; ++ppem) {
      EXPECT_EQ(s.Size(ppem, true), 0) << path << " at " << ppem;
      EXPECT_EQ(s.rig.Key()->fontProgramPending, 0) << path;
    }
  }
}

#ifdef QUOR_HAVE_FREETYPE
TEST(InstructionFonts, DejaVuHintedPointsEqualFreeTypeClassicInterpreter) {
  std::vector<uint8_t> font = ReadFile(kDejaVu);
  if (font.empty()) GTEST_SKIP() << "DejaVu Sans missing";
  GlyphTables tables = FindGlyphTables(font);
  FT_Library lib;
  ASSERT_EQ(FT_Init_FreeType(&lib), 0);
  FT_UInt version = TT_INTERPRETER_VERSION_35;
  ASSERT_EQ(FT_Property_Set(lib, "truetype", "interpreter-version", &version), 0);
  FT_Face face;
  ASSERT_EQ(FT_New_Memory_Face(lib, font.data(), static_cast<FT_Long>(font.size()), 0, &face), 0);
  Scaler s(font);
  ASSERT_TRUE(s.Ready());
  int32_t compared = 0, differing = 0, panicking = 0;
  std::string report;
  std::vector<int32_t> xs, ys;
  for (int32_t ppem = 9; ppem <= 20; ++ppem) {
    ASSERT_EQ(FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(ppem)), 0);
    ASSERT_EQ(s.Size(ppem, false), 0);
    for (int32_t gid = 1; gid < tables.glyphs; ++gid) {
      bool composite;
      std::vector<uint8_t> code = GlyphProgram(font, tables, gid, &composite);
      if (UsesPrivateOpcodes(code)) continue;
      if (FT_Load_Glyph(face, static_cast<FT_UInt>(gid), FT_LOAD_TARGET_MONO | FT_LOAD_NO_BITMAP) != 0) continue;
      const FT_Outline& ft = face->glyph->outline;
      int32_t result = s.Fit(gid, &xs, &ys);
      if (result == kScalerPanic) {
        ++panicking;  // a program fault FreeType passes over
        continue;
      }
      ASSERT_EQ(result, 0) << "glyph " << gid << " at " << ppem;
      ++compared;
      bool same = static_cast<int32_t>(xs.size()) == ft.n_points;
      int32_t worst = 0, at = -1;
      for (int32_t i = 0; same && i < ft.n_points; ++i) {
        int32_t d = std::max(std::abs(xs[i] - static_cast<int32_t>(ft.points[i].x)),
                             std::abs(ys[i] - static_cast<int32_t>(ft.points[i].y)));
        if (d > worst) {
          worst = d;
          at = i;
        }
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
  // A few glyphs differ in whole pixels where FreeType's run takes another
  // branch (a handful of DejaVu sizes); every other point agrees within 1/64.
  EXPECT_GT(compared, 70000);
  EXPECT_LT(differing * 100, compared) << differing << " of " << compared << " differ\n" << report;
  EXPECT_LT(panicking * 1000, compared);  // glyph programs that underflow the stack stop with 277
  FT_Done_Face(face);
  FT_Done_FreeType(lib);
}
#endif

}  // namespace

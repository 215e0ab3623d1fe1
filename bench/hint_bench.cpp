// Benchmark of the Type 1 hint engine: hinted glyph builds per second next to unhinted ones.
//
// Takes NimbusSans-Regular and NimbusRoman-Regular from the URW fonts apart
// (their Subrs, charstrings and the hint values of the private part), sets
// each up at 8 to 40 pixels per em and builds every glyph of the font at
// every size, hinted with stems fitted as they come, hinted through the
// prepass and then unhinted, into a sink that only counts points.
// Reports builds per second (the median of the runs) for regressions only.
// Then DejaVu Sans through the TrueType scaler at 9 to 48 ppem: every glyph
// grid-fitted by its instructions, and loaded without them.
//   build/bin/hint_bench [runs]     (default 3)
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/benchsupport.h"
#include "interp/fonts/type1/charstring.h"
#include "interp/fonts/type1/description.h"
#include "interp/fonts/type1/type1engine.h"
#include "interp/fonts/truetype/scalertesting.h"
#include "tests/urwtype1font.h"

namespace {

Fixed F(double v) { return static_cast<Fixed>(std::lround(v * 65536.0)); }

int64_t g_points = 0;
void Count(const FixedPoint*, void*) { ++g_points; }
void CountCurve(const FixedPoint*, const FixedPoint*, const FixedPoint*, const FixedPoint*, void*) { g_points += 3; }
const OutlineSink kCounter = {nullptr, Count, Count, CountCurve, nullptr, nullptr};

void* Alloc(uint32_t bytes, void*) { return std::calloc(1, bytes); }
void Free(void* block, void*) { std::free(block); }
int32_t Grow(void* descriptor, uint32_t bytes, int32_t) {
  auto* b = static_cast<WorkBuffer*>(descriptor);
  void* grown = std::realloc(b->data, b->size + bytes);
  if (!grown) return 0;
  b->data = grown;
  b->size += bytes;
  return 1;
}

using Font = UrwType1Font;

// Builds every glyph of every font at 8 to 40 pixels per em; answers the builds.
int64_t BuildAll(const std::vector<Font>& fonts, bool hinted, int64_t* failures) {
  FontProgramCallbacks cb{};
  cb.allocate = Alloc;
  cb.free = Free;
  cb.growBuffer = Grow;
  const int32_t options[4] = {kFixedOne, kFixedOne, 1, 0};
  int64_t builds = 0;
  WorkBuffer buffers[5] = {};
  for (const Font& f : fonts) {
    for (int ppem = 8; ppem <= 40; ++ppem) {
      Fixed matrix[6] = {F(ppem / 1000.0), 0, 0, F(ppem / 1000.0), 0, 0};
      void* instance = nullptr;
      if (CreateInstance(&f.desc, matrix, nullptr, options, &cb, &instance, nullptr) != 0) {
        ++*failures;
        continue;
      }
      for (const std::string& glyph : f.glyphs) {
        CharMetrics metrics{};
        Fixed box[4];
        Type1GlyphResult result{buffers, &metrics, box};
        GlyphProgram gp = f.Program(f.font.charstrings.at(glyph));
        int32_t r = BuildOutline(instance, &cb, &gp, &result, &kCounter, hinted ? kModeHintsWanted : 0, nullptr);
        if (r == kEngineBusy) r = WaitCheck(instance);
        if (r != 0) ++*failures;
        ++builds;
      }
      DestroyInstance(instance, &cb, nullptr);
    }
  }
  for (WorkBuffer& b : buffers) std::free(b.data);
  return builds;
}

const char* kDejaVu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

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

// Every DejaVu glyph at 9 to 48 ppem, fitted or only loaded; answers the builds.
int64_t BuildTrueType(const std::vector<uint8_t>& font, bool fitted, int64_t* failures) {
  tttest::Rig rig(font);
  if (rig.Start() != 0 || rig.Load() != 0) {
    ++*failures;
    return 0;
  }
  int32_t glyphs = rig.Key()->maxp[kMaxpNumGlyphs];
  int64_t builds = 0;
  for (int32_t ppem = 9; ppem <= 48; ++ppem) {
    if (rig.Transform(ppem << 16, 0, 0, -(ppem << 16), 92681) != 0) {
      ++*failures;
      continue;
    }
    for (int32_t gid = 0; gid < glyphs; ++gid) {
      int32_t r = rig.Select(gid);
      if (r == 0) r = fitted ? FitScalerGlyph(&rig.input, &rig.output) : LoadScalerGlyph(&rig.input, &rig.output);
      if (r != 0) ++*failures;
      ++builds;
    }
  }
  return builds;
}

}  // namespace

int main(int argc, char** argv) {
  int runs = argc > 1 ? std::atoi(argv[1]) : 3;
  if (runs < 1) runs = 1;
  static FontEngineProcs table;
  RegisterType1Rasterizer(&table);
  std::vector<Font> fonts(2);
  if (!fonts[0].Load("NimbusSans-Regular") || !fonts[1].Load("NimbusRoman-Regular")) {
    std::fprintf(stderr, "hint_bench: the URW fonts are not in %s\n", kUrwType1Folder);
    return 1;
  }
  const char* kinds[3] = {"hinted, stems as they come", "hinted through the prepass", "unhinted"};
  for (int kind = 0; kind < 3; ++kind) {
    for (Font& f : fonts) f.desc.hintStyle = kind == 1 ? 1 : 0;
    std::vector<double> rates;
    int64_t builds = 0, failures = 0;
    for (int r = 0; r < runs; ++r) {
      double t0 = Now();
      builds = BuildAll(fonts, kind != 2, &failures);
      rates.push_back(builds / (Now() - t0));
    }
    std::printf("%s: %.0f builds per second (%lld builds a run, %lld failed, 8 to 40 pixels per em)\n", kinds[kind],
                Median(rates), static_cast<long long>(builds), static_cast<long long>(failures / runs));
  }
  std::vector<uint8_t> dejavu = ReadFile(kDejaVu);
  if (dejavu.empty()) {
    std::fprintf(stderr, "hint_bench: %s is missing\n", kDejaVu);
    return 1;
  }
  const char* ttKinds[2] = {"DejaVu Sans, grid-fitted by its instructions", "DejaVu Sans, unhinted"};
  for (int kind = 0; kind < 2; ++kind) {
    std::vector<double> rates;
    int64_t builds = 0, failures = 0;
    for (int r = 0; r < runs; ++r) {
      double t0 = Now();
      builds = BuildTrueType(dejavu, kind == 0, &failures);
      rates.push_back(builds / (Now() - t0));
    }
    std::printf("%s: %.0f builds per second (%lld builds a run, %lld failed, 9 to 48 ppem)\n", ttKinds[kind],
                Median(rates), static_cast<long long>(builds), static_cast<long long>(failures / runs));
  }
  return 0;
}

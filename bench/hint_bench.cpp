// Benchmark of the Type 1 hint engine: hinted glyph builds per second next to unhinted ones.
//
// Takes NimbusSans-Regular and NimbusRoman-Regular from the URW fonts apart
// (their Subrs, charstrings and the hint values of the private part), sets
// each up at 8 to 40 pixels per em and builds every glyph of the font at
// every size, hinted with stems fitted as they come, hinted through the
// prepass and then unhinted, into a sink that only counts points.
// Reports builds per second (the median of the runs) for regressions only.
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
#include "tests/type1text.h"

namespace {

const char kUrwFolder[] = "/usr/share/fonts/type1/urw-base35";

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

struct Font {
  Type1Charstrings font;
  std::string subrBytes{"\0", 1};
  std::vector<uint8_t> subrTable;
  std::string componentBytes{"\0", 1};
  std::vector<uint8_t> componentTable;
  std::vector<std::string> glyphs;
  HintValues hints{};
  Type1Description desc{};

  std::vector<double> Values(const char* key) const {
    auto it = font.privateValues.find(key);
    return it == font.privateValues.end() ? std::vector<double>{} : it->second;
  }

  bool Load(const std::string& name) {
    if (!ReadType1Charstrings(std::string(kUrwFolder) + "/" + name + ".t1", &font)) return false;
    subrTable.assign(font.subrs.size() * 4, 0);
    for (size_t i = 0; i < font.subrs.size(); ++i) {
      uint32_t off = static_cast<uint32_t>(subrBytes.size());
      for (int k = 0; k < 4; ++k) subrTable[i * 4 + k] = static_cast<uint8_t>(off >> (24 - 8 * k));
      subrBytes += font.subrs[i];
    }
    componentTable.assign(256 * 4, 0);
    const std::vector<std::string>& names = StandardEncodingNames();
    for (size_t code = 0; code < names.size() && code < 256; ++code) {
      auto it = font.charstrings.find(names[code]);
      if (names[code] == ".notdef" || it == font.charstrings.end()) continue;
      uint32_t off = static_cast<uint32_t>(componentBytes.size());
      for (int k = 0; k < 4; ++k) componentTable[code * 4 + k] = static_cast<uint8_t>(off >> (24 - 8 * k));
      componentBytes += it->second;
    }
    for (const auto& [glyph, cs] : font.charstrings) glyphs.push_back(glyph);
    std::vector<double> blues = Values("BlueValues"), others = Values("OtherBlues");
    int32_t pairs = 0;
    for (size_t i = 0; i + 1 < blues.size() && pairs < kMaxZonePairs; i += 2, ++pairs) {
      hints.zones[2 * pairs] = F(blues[i]);
      hints.zones[2 * pairs + 1] = F(blues[i + 1]);
      if (i == 0) desc.zoneKinds |= 1u;
    }
    for (size_t i = 0; i + 1 < others.size() && pairs < kMaxZonePairs; i += 2, ++pairs) {
      hints.zones[2 * pairs] = F(others[i]);
      hints.zones[2 * pairs + 1] = F(others[i + 1]);
      desc.zoneKinds |= 1u << pairs;
    }
    desc.zoneCount = static_cast<uint16_t>(pairs);
    std::vector<double> snapH = Values("StemSnapH"), snapV = Values("StemSnapV");
    for (size_t i = 0; i < snapH.size() && i < kMaxStemSnap; ++i) hints.stemSnapH[i] = F(snapH[i]);
    for (size_t i = 0; i < snapV.size() && i < kMaxStemSnap; ++i) hints.stemSnapV[i] = F(snapV[i]);
    desc.stemSnapHCount = static_cast<uint16_t>(std::min<size_t>(snapH.size(), kMaxStemSnap));
    desc.stemSnapVCount = static_cast<uint16_t>(std::min<size_t>(snapV.size(), kMaxStemSnap));
    if (!Values("StdHW").empty()) hints.stdHW = F(Values("StdHW")[0]);
    if (!Values("StdVW").empty()) hints.stdVW = F(Values("StdVW")[0]);
    hints.blueScale = F(Values("BlueScale").empty() ? 0.039625 : Values("BlueScale")[0]);
    hints.blueFuzz = F(Values("BlueFuzz").empty() ? 1 : Values("BlueFuzz")[0]);
    hints.blueShift = F(Values("BlueShift").empty() ? 7 : Values("BlueShift")[0]);
    desc.matrix[0] = desc.matrix[3] = kFracOne / 1000;
    desc.expansionFactor = 3932;
    desc.subrsCount = static_cast<uint16_t>(font.subrs.size());
    desc.hints = &hints;
    return true;
  }

  GlyphProgram Program(const std::string& cs) const {
    GlyphProgram gp{};
    gp.charString = reinterpret_cast<const uint8_t*>(cs.data());
    gp.charStringLength = static_cast<uint32_t>(cs.size());
    gp.subrsBase = reinterpret_cast<const uint8_t*>(subrBytes.data());
    gp.subrsLength = static_cast<uint32_t>(subrBytes.size());
    gp.subrsOffsets = subrTable.data();
    gp.subrsOffsetCount = static_cast<uint32_t>(font.subrs.size());
    gp.subrsOffsetWidth = 4;
    gp.componentBase = reinterpret_cast<const uint8_t*>(componentBytes.data());
    gp.componentLength = static_cast<uint32_t>(componentBytes.size());
    gp.componentOffsets = componentTable.data();
    gp.componentOffsetWidth = 4;
    return gp;
  }
};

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

}  // namespace

int main(int argc, char** argv) {
  int runs = argc > 1 ? std::atoi(argv[1]) : 3;
  if (runs < 1) runs = 1;
  static FontEngineProcs table;
  RegisterType1Rasterizer(&table);
  std::vector<Font> fonts(2);
  if (!fonts[0].Load("NimbusSans-Regular") || !fonts[1].Load("NimbusRoman-Regular")) {
    std::fprintf(stderr, "hint_bench: the URW fonts are not in %s\n", kUrwFolder);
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
  return 0;
}

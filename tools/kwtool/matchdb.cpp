// kwtool matchdb make OUT.db GLYPHS...: the match database "match.db" from
// glyph sets of the training fonts: one template per printable character
// whose tolerance coefficients are fitted on the differences between
// variants of the character in the same font at the same em (the sheets'
// sub-pixel offsets): a slope on the box area (and for the edge count on
// the edges) by least squares, and a base that covers the 99th percentile
// of what the slopes leave. The same glyph sets give the same bytes.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "recognizer/framework/blackboard.h"
#include "recognizer/framework/charclass.h"
#include "recognizer/recog/core/charimage.h"
#include "recognizer/recog/matcher/charmatcher.h"
#include "recognizer/framework/pools.h"
#include "recognizer/recog/matcher/matchdb.h"
#include "recognizer/recog/matcher/matchengine.h"
#include "recognizer/recog/matcher/prototype.h"
#include "tools/kwtool/glyphset.h"
#include "tools/kwtool/kwtool.h"

namespace {

constexpr const char* kMatchDbGroup = "matchdb";
constexpr int32_t kFirstCode = 33, kLastCode = 126;
constexpr int32_t kFittedTolerances = 23;

// What the comparison of two shapes looks at, as the coarse filter measures it.
struct Measured {
  int32_t values[kFittedTolerances] = {};
  float x[kTolerances] = {};
};

// The feature values of one glyph by the engine's own path; false without ink.
bool MeasureGlyph(const GlyphSample& s, Measured* out) {
  const int32_t bytes = (s.width + 31) / 32 * 4;
  if (s.width <= 0 || s.height <= 0) return false;
  const std::vector<uint8_t> bits = SampleBits(s, bytes);
  if (PrepareMatchBitmap(bits.data(), s.width, s.height, bytes, nullptr, nullptr, true, true) != kStatusOk) return false;
  kwCharPrototype p;
  p.charCode = 0;
  if (p.TakeWorkImage() != kStatusOk) return false;
  const kwBitImage& im = p.image;
  const kwZoneFeatures& f = im.features;
  int32_t* v = out->values;
  v[0] = im.width;
  v[1] = im.height;
  v[2] = f.zoneInk;
  v[3] = f.zoneFeature[6];
  const int16_t nine[9] = {f.inkDiff, f.inkTilt, f.inkMiddle, f.zoneFeature[0], f.zoneFeature[1],
                           f.zoneFeature[2], f.zoneFeature[3], f.zoneFeature[4], f.zoneFeature[5]};
  for (int32_t i = 0; i < 9; ++i) v[4 + i] = nine[i];
  v[13] = 0;  // sums: their differences are taken apart below
  for (int32_t i = 7; i <= 14; ++i) v[14 + i - 7] = f.zoneFeature[i];
  v[22] = 0;
  out->x[0] = out->x[1] = static_cast<float>((im.width - 2) * (im.height - 2)) * 0.001f;
  out->x[2] = static_cast<float>(p.edgeStats[2]) * 0.01f;
  for (int32_t i = 4; i <= 13; ++i) out->x[i] = 10.0f / static_cast<float>(f.zoneInk + 1);
  return true;
}

struct Shape {
  Measured m;
  int16_t zone[15] = {};
};

// The differences of two variants, one per fitted tolerance.
void Differences(const Shape& a, const Shape& b, int32_t d[kFittedTolerances]) {
  for (int32_t l = 0; l < kFittedTolerances; ++l) d[l] = std::abs(a.m.values[l] - b.m.values[l]);
  int32_t sum = 0;
  for (int32_t i = 0; i < 6; ++i) sum += std::abs(a.zone[i] - b.zone[i]);
  d[13] = sum;
  sum = 0;
  for (int32_t i = 9; i <= 14; ++i) sum += std::abs(a.zone[i] - b.zone[i]);
  d[22] = sum;
}

struct Pair {
  int32_t d[kFittedTolerances];
  float x0;
  float x[kTolerances];
};

// The coefficients of one character from its pairs (none: the pooled pairs of every character).
void Fit(const std::vector<Pair>& pairs, MatchFileRecord* r) {
  for (int32_t l = 0; l < kTolerances; ++l) r->base[l] = 1.0f, r->slope1[l] = 0.0f, r->slope2[l] = 0.0f;
  if (pairs.empty()) return;
  for (int32_t l = 0; l < kFittedTolerances; ++l) {
    // Least squares through the origin on the area; on the edge count too for the ink tolerance.
    double sxx = 0, sxy = 0;
    for (const Pair& p : pairs) sxx += double{p.x0} * p.x0, sxy += double{p.x0} * p.d[l];
    double area = sxx > 0 ? sxy / sxx : 0;
    if (area < 0) area = 0;
    double edges = 0;
    if (l == 2) {
      double exx = 0, exy = 0;
      for (const Pair& p : pairs) {
        const double rest = p.d[l] - area * p.x0;
        exx += double{p.x[2]} * p.x[2], exy += double{p.x[2]} * rest;
      }
      edges = exx > 0 ? exy / exx : 0;
      if (edges < 0) edges = 0;
    }
    std::vector<double> rest;
    rest.reserve(pairs.size());
    for (const Pair& p : pairs) rest.push_back(p.d[l] - area * p.x0 - (l == 2 ? edges * p.x[2] : 0.0));
    std::sort(rest.begin(), rest.end());
    const size_t at = std::min(rest.size() - 1, static_cast<size_t>(std::ceil(0.99 * static_cast<double>(rest.size())) - 1));
    double base = rest[at];
    if (base < 0) base = 0;
    r->base[l] = static_cast<float>(std::round(base * 100.0) / 100.0);
    r->slope2[l] = static_cast<float>(std::round(area * 1000.0) / 1000.0);
    r->slope1[l] = static_cast<float>(std::round(edges * 1000.0) / 1000.0);
  }
}

int MakeMatchDb(int argc, char** argv) {
  if (argc < 3) return UsageError(kMatchDbGroup, "matchdb make takes OUT.db and glyph sets");
  StartRecognizer();
  std::vector<uint8_t> image(kMatchBufferBytes), halo(kMatchBufferBytes);
  if (InitMatchEngine() != kStatusOk) {
    StopRecognizer();
    return ReportStatus(kStatusNoMemory, "matchdb");
  }
  SetMatchWorkBuffers(image.data(), halo.data(), nullptr, nullptr, nullptr);
  // Shapes by character, font and em.
  std::map<std::tuple<int32_t, std::string, int32_t>, std::vector<Shape>> groups;
  for (int i = 2; i < argc; ++i) {
    std::vector<GlyphSample> glyphs;
    std::string why;
    if (!ReadGlyphSet(argv[i], &glyphs, &why)) {
      std::fprintf(stderr, "kwtool: %s: %s\n", argv[i], why.c_str());
      SetMatchWorkBuffers(nullptr, nullptr, nullptr, nullptr, nullptr);
      StopRecognizer();
      return kExitStatus;
    }
    for (const GlyphSample& g : glyphs) {
      const int32_t code = ClassIndexToChar(g.cls - 1);
      if (code < kFirstCode || code > kLastCode || g.degradation != "none") continue;
      Shape s;
      if (!MeasureGlyph(g, &s.m)) continue;
      std::memcpy(s.zone, MatchEngine().work.features.zoneFeature, sizeof s.zone);
      groups[{code, g.font, g.em}].push_back(s);
    }
  }
  SetMatchWorkBuffers(nullptr, nullptr, nullptr, nullptr, nullptr);
  std::map<int32_t, std::vector<Pair>> pairs;
  std::vector<Pair> all;
  for (const auto& [key, shapes] : groups) {
    for (size_t a = 0; a < shapes.size(); ++a)
      for (size_t b = a + 1; b < shapes.size(); ++b) {
        Pair p;
        Differences(shapes[a], shapes[b], p.d);
        p.x0 = (shapes[a].m.x[0] + shapes[b].m.x[0]) / 2;
        for (int32_t l = 0; l < kTolerances; ++l) p.x[l] = (shapes[a].m.x[l] + shapes[b].m.x[l]) / 2;
        pairs[std::get<0>(key)].push_back(p);
        all.push_back(p);
      }
  }
  std::string out(2, '\0');
  const int16_t count = static_cast<int16_t>(kLastCode - kFirstCode + 1 + 2);
  out[0] = static_cast<char>(count & 0xFF);
  out[1] = static_cast<char>(count >> 8);
  for (int32_t code = kFirstCode; code <= kLastCode; ++code) {
    MatchFileRecord r;
    r.code = static_cast<int16_t>(code);
    const auto it = pairs.find(code);
    Fit(it != pairs.end() && it->second.size() >= 3 ? it->second : all, &r);
    uint8_t bytes[kMatchRecordBytes];
    EncodeMatchRecord(r, bytes);
    out.append(reinterpret_cast<const char*>(bytes), kMatchRecordBytes);
  }
  FreeMatchEngine();
  StopRecognizer();
  std::ofstream file(argv[1], std::ios::binary | std::ios::trunc);
  file.write(out.data(), static_cast<std::streamsize>(out.size()));
  if (!file) {
    std::fprintf(stderr, "kwtool: %s: cannot be written\n", argv[1]);
    return kExitStatus;
  }
  std::printf("characters: %d pairs: %zu\n", kLastCode - kFirstCode + 1, all.size());
  return kExitOk;
}

// kwtool matchdb eval ARCHIVE LEARN.glyphs TEST.glyphs: the matcher learns
// every glyph of the first sets as a sure reading of its class, then reads
// the glyphs of the test set: how many it reads, rightly and wrongly.
int Eval(int argc, char** argv) {
  if (argc != 4) return UsageError(kMatchDbGroup, "matchdb eval takes ARCHIVE, LEARN.glyphs and TEST.glyphs");
  std::vector<GlyphSample> learn, test;
  std::string why;
  if (!ReadGlyphSet(argv[2], &learn, &why) || !ReadGlyphSet(argv[3], &test, &why)) {
    std::fprintf(stderr, "kwtool: %s\n", why.c_str());
    return kExitStatus;
  }
  StartRecognizer();
  if (TheBlackboard().Setup() != kStatusOk) {
    StopRecognizer();
    return ReportStatus(kStatusNoMemory, "matchdb");
  }
  auto* db = new (PoolGlobals().utilPool) kwCharMatchDB();
  std::string member = argv[1];
  const size_t slash = member.rfind('/');
  member = (slash == std::string::npos ? std::string(".") : member.substr(0, slash)) + "/match.db";
  Status s = db ? db->LoadFrom(member.c_str()) : kStatusNoMemory;
  if (s == kStatusOk) s = TheBlackboard().RegisterResource(db);
  if (s != kStatusOk) {
    delete db;
    StopRecognizer();
    return ReportStatus(s, argv[1]);
  }
  int32_t learned = 0, read = 0, right = 0, wrong = 0;
  {
    kwCharMatcherKS matcher;
    for (const GlyphSample& g : learn) {
      kwCandidateList r;
      if (!SampleRequest(g, &r)) continue;
      const int32_t cls = g.cls - 1;
      r.AddCandidate(27, 95, 1, &cls, nullptr, 1);
      if (matcher.Learn(r) == kStatusOk && r.matchRef >= 0) ++learned;
      r.Release();
    }
    for (const GlyphSample& g : test) {
      kwCandidateList r;
      if (!SampleRequest(g, &r)) continue;
      matcher.MatchRequest(r, kCharMatcherNoiseId);
      if (kwCharResult* best = r.FirstResult(); best && best->GetCount() > 0) {
        ++read;
        if (ClassIndexToChar(best->GetShapes()[0]) == ClassIndexToChar(g.cls - 1))
          ++right;
        else
          ++wrong;
      }
      r.Release();
    }
  }
  StopRecognizer();
  const double n = test.empty() ? 1.0 : static_cast<double>(test.size());
  std::printf("learned: %d glyphs: %zu read: %d right: %d wrong: %d right%%: %.2f wrong%%: %.2f\n", learned,
              test.size(), read, right, wrong, 100.0 * right / n, 100.0 * wrong / n);
  return kExitOk;
}

}  // namespace

int MatchDBCommand(int argc, char** argv) {
  if (argc < 2) return UsageError(kMatchDbGroup, "matchdb: no subcommand");
  if (std::strcmp(argv[1], "make") == 0) return MakeMatchDb(argc - 1, argv + 1);
  if (std::strcmp(argv[1], "eval") == 0) return Eval(argc - 1, argv + 1);
  return UsageError(kMatchDbGroup, "unknown matchdb subcommand: ", argv[1]);
}

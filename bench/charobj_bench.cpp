// Character objects in bulk: 100,000 glyph images filled from packed rows,
// traced into contours and filled back, transposed and profiled; the
// confidence arithmetic over as many characters' readings; and the results
// of 100,000 characters: added to their tables (with the demotion of an
// empty reading), answered into a reused candidate list and read back
// sorted, and their equal readings merged. Median of five runs each.
//   build/bin/charobj_bench [glyphs]
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "bench/benchsupport.h"
#include "recognizer/framework/charclass.h"
#include "recognizer/framework/pools.h"
#include "recognizer/framework/recstate.h"
#include "recognizer/layout/lines/contour.h"
#include "recognizer/recog/core/confidence.h"
#include "recognizer/recog/candidatelist.h"
#include "recognizer/recog/core/character.h"
#include "recognizer/recog/core/charimage.h"

namespace {

constexpr int32_t kRuns = 5;

// A 24 x 32 glyph: a ring with a bar whose place depends on the seed.
std::vector<uint8_t> Glyph(uint32_t seed) {
  std::vector<uint8_t> bits(32 * 3, 0);
  auto set = [&](int y, int x) { bits[y * 3 + x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8)); };
  for (int y = 2; y < 30; ++y)
    for (int x = 3; x < 21; ++x) {
      const bool edge = y < 5 || y > 26 || x < 6 || x > 17;
      const bool bar = y == static_cast<int>(8 + seed % 16);
      if (edge || bar) set(y, x);
    }
  return bits;
}

}  // namespace

int main(int argc, char** argv) {
  const int32_t glyphs = argc > 1 ? std::atoi(argv[1]) : 100000;
  if (glyphs <= 0) {
    std::fprintf(stderr, "usage: charobj_bench [glyphs]\n");
    return 2;
  }
  ResetRecognizerState();
  CreatePools();
  std::vector<std::vector<uint8_t>> shapes;
  for (uint32_t s = 0; s < 16; ++s) shapes.push_back(Glyph(s));

  std::vector<double> images, contours, profiles, confidences, adding, sorting, merging;
  std::vector<KW_CHAR*> chars(static_cast<size_t>(glyphs), nullptr);
  const int32_t letters[4] = {CharToClassIndex('e'), CharToClassIndex('c'), CharToClassIndex('o'),
                              CharToClassIndex('a')};
  const int32_t ligature[2] = {CharToClassIndex('f'), CharToClassIndex('i')};
  kwCharResult pair(9, 60);
  if (pair.SetCandidates(ligature, nullptr, 2) != kStatusOk) return 1;
  kwCandidateList list;
  int64_t check = 0;
  for (int run = 0; run < kRuns; ++run) {
    double t0 = Now();
    for (int32_t g = 0; g < glyphs; ++g) {
      kwCharImage image;
      if (image.SetFromRuns(shapes[g % 16].data(), 32, 3) != kStatusOk) return 1;
      check += image.runs.EdgeCount(10);
    }
    double t1 = Now();
    for (int32_t g = 0; g < glyphs; ++g) {
      kwCharImage image, back;
      (void)image.SetFromRuns(shapes[g % 16].data(), 32, 3);
      kwContourList list;
      if (list.TraceCharImage(image) != kStatusOk || back.SetFromContourList(list) != kStatusOk) return 1;
      check += back.runs.RowCount();
    }
    double t2 = Now();
    int16_t profile[64];
    for (int32_t g = 0; g < glyphs; ++g) {
      kwCharImage image, columns;
      (void)image.SetFromRuns(shapes[g % 16].data(), 32, 3);
      if (columns.SetTransposed(image) != kStatusOk) return 1;
      kwRect box;
      image.GetInkBox(&box);
      for (int16_t kind = kProfileLeft; kind <= kProfileBottom; ++kind) image.GetProfile(profile, kind, box);
      check += profile[0];
    }
    double t3 = Now();
    for (int32_t g = 0; g < glyphs; ++g) {
      int16_t c = static_cast<int16_t>(g % 100);
      c = CombineConfidences(c, static_cast<int16_t>((g * 7) % 100));
      c = PenalizeOutside(static_cast<int16_t>(g % 40), 20, 10, c);
      check += PenalizeGreater(static_cast<int16_t>(g % 30), 20, 8, c);
    }
    double t4 = Now();
    // Four readings, a copy of a ligature and an empty reading that demotes them.
    for (int32_t g = 0; g < glyphs; ++g) {
      KW_CHAR* c = new (PoolGlobals().bboPool) KW_CHAR(kwRect(0, 32, 0, 24));
      if (!c) return 1;
      chars[static_cast<size_t>(g)] = c;
      for (int32_t k = 0; k < 4; ++k)
        if (c->AddSingleCandidateResult(3 + k % 2, letters[(g + k) % 4 / 2 * 2], static_cast<int16_t>(95 - 10 * k)) !=
            kStatusOk)
          return 1;
      if (c->AddResultCopy(pair) != kStatusOk) return 1;
      if (c->AddSingleCandidateResult(8, -1, 0) != kStatusOk) return 1;
    }
    double t5 = Now();
    // Eight answers of three recognizers, merged and appended, read best first.
    for (int32_t g = 0; g < glyphs; ++g) {
      list.Release();
      for (int32_t k = 0; k < 8; ++k) {
        const int32_t code = letters[(g + k) % 4];
        if (list.AddCandidate(3 + k % 3, static_cast<int16_t>(20 + (g * 13 + k * 29) % 79), 1, &code, nullptr, 1) !=
            kStatusOk)
          return 1;
      }
      if (list.AddCandidate(5, 40, 2, ligature, nullptr, 1) != kStatusOk) return 1;
      for (kwCharResult* r = list.FirstResult(); r; r = list.NextResult()) check += r->GetConfidence();
    }
    double t6 = Now();
    for (KW_CHAR* c : chars) {
      if (c->MergeEqualResults() != kStatusOk) return 1;
      check += c->FirstKSEntry()->GetConfidence();
    }
    double t7 = Now();
    for (KW_CHAR*& c : chars) {
      delete c;
      c = nullptr;
    }
    adding.push_back(t5 - t4);
    sorting.push_back(t6 - t5);
    merging.push_back(t7 - t6);
    images.push_back(t1 - t0);
    contours.push_back(t2 - t1);
    profiles.push_back(t3 - t2);
    confidences.push_back(t4 - t3);
  }
  std::printf("%d glyphs, median of %d runs (check %lld)\n", glyphs, kRuns, static_cast<long long>(check));
  std::printf("  images from packed rows   %8.1f ms\n", Median(images) * 1000);
  std::printf("  traced and filled back    %8.1f ms\n", Median(contours) * 1000);
  std::printf("  transposed and profiled   %8.1f ms\n", Median(profiles) * 1000);
  std::printf("  confidence arithmetic     %8.1f ms\n", Median(confidences) * 1000);
  std::printf("  results added, demoted    %8.1f ms\n", Median(adding) * 1000);
  std::printf("  candidate lists sorted    %8.1f ms\n", Median(sorting) * 1000);
  std::printf("  equal results merged      %8.1f ms\n", Median(merging) * 1000);
  // Nothing may hold blocks of the pools when they go.
  list.Release();
  pair.FreeCandidates();
  ResetRecognizerState();
  return 0;
}

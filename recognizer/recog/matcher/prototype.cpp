/*
 * Keeps a learned picture of a character and measures how well a prepared character agrees with
 * it. TakeWorkImage copies the engine's working record into buffers the prototype owns, adds
 * copies moved one pixel left and right, and derives the weighted area and tolerances. Compare
 * then either tries small shifts, after a coarse feature filter unless told to skip it, or takes
 * offsets found by correlating edge profiles. Both paths count pixels with CompareRows and score
 * them through a cached table. The alignment lists, spare buffers and column masks are the
 * engine's shared state, so comparisons must not overlap.
 */
#include "recognizer/recog/matcher/prototype.h"

#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "recognizer/recog/matcher/bitops.h"

namespace {

Pool* PrototypePool() { return PoolGlobals().utilPool ? PoolGlobals().utilPool : GetDefaultPool(); }

int16_t* CopyProfile(const int16_t* from, int32_t n) {
  if (!from || n <= 0) return nullptr;
  auto* to = static_cast<int16_t*>(PoolAlloc(static_cast<size_t>(n) * sizeof(int16_t), 0, PrototypePool()));
  if (to) std::memcpy(to, from, static_cast<size_t>(n) * sizeof(int16_t));
  return to;
}

// The test for code > 0 is needed because strchr also finds the terminating zero, which would let
// code 0 pass as a letter.
bool IsRoundLetter(int32_t code) { return code > 0 && code < 128 && std::strchr("abcdehkmnors", code); }

}  // namespace

// A prototype owns everything that follows it in its chain. To delete just one, unlink it and
// clear its next first.
kwCharPrototype::~kwCharPrototype() {
  FreeImage();
  // The rest of the chain, one by one (no recursion over long chains).
  kwCharPrototype* p = next;
  next = nullptr;
  while (p) {
    kwCharPrototype* after = p->next;
    p->next = nullptr;
    delete p;
    p = after;
  }
}

// Frees the pictures and profiles but leaves the sizes and features as they were. Setting
// ownsProfiles makes FreeProfiles act, so on entry the profile pointers must be the prototype's
// own or null.
void kwCharPrototype::FreeImage() {
  for (uint8_t*& b : image.bitmaps) {
    PoolFree(b);
    b = nullptr;
  }
  image.ownsProfiles = 1;
  image.FreeProfiles();
  PoolFree(sampleImage.image);
  sampleImage = kwProtoImage();
}

// The copy owns its buffers, stands outside the chain and starts without a sample image. A failed
// buffer allocation deletes the partial copy and returns null.
kwCharPrototype* kwCharPrototype::CopyAsSample() const {
  if (!image.bitmaps[kImage] || image.totalBytes <= 0) return nullptr;
  auto* s = new kwCharPrototype();
  if (!s) return nullptr;
  s->active = active;
  s->dirty = dirty;
  s->strictMode = strictMode;
  s->rejected = rejected;
  s->labelCount = labelCount;
  std::memcpy(s->labelClass, labelClass, sizeof labelClass);
  std::memcpy(s->labelSecond, labelSecond, sizeof labelSecond);
  std::memcpy(s->labelScore, labelScore, sizeof labelScore);
  std::memcpy(s->labelHits, labelHits, sizeof labelHits);
  s->learnedClass = learnedClass;
  s->charCode = charCode;
  s->learnConfidence = learnConfidence;
  s->keptFlags = keptFlags;
  std::memcpy(s->keptBytes, keptBytes, sizeof keptBytes);
  s->prototypeId = prototypeId;
  std::memcpy(s->tolerance, tolerance, sizeof tolerance);
  std::memcpy(s->baseTolerance, baseTolerance, sizeof baseTolerance);
  std::memcpy(s->coefficients, coefficients, sizeof coefficients);
  std::memcpy(s->keptTail, keptTail, sizeof keptTail);
  std::memcpy(s->edgeStats, edgeStats, sizeof edgeStats);
  s->seenCount = seenCount;
  s->requiredConfirmations = requiredConfirmations;
  s->tolerancesSet = tolerancesSet;
  // The score table is made again on the copy's first comparison.
  s->image = image;
  // The struct assignment also copied the source's pointers. They must be cleared before the first
  // early exit, or deleting the copy would free the source's memory.
  for (uint8_t*& b : s->image.bitmaps) b = nullptr;
  s->image.leftProfile = s->image.topProfile = s->image.rightProfile = nullptr;
  s->image.ownsProfiles = 1;
  const auto n = static_cast<size_t>(image.totalBytes);
  for (int32_t i = 0; i < 6; ++i) {
    if (!image.bitmaps[i]) continue;
    s->image.bitmaps[i] = static_cast<uint8_t*>(PoolAlloc(n, 0, PrototypePool()));
    if (!s->image.bitmaps[i]) {
      delete s;
      return nullptr;
    }
    std::memcpy(s->image.bitmaps[i], image.bitmaps[i], n);
  }
  const struct {
    const int16_t* from;
    int16_t** to;
    int32_t n;
  } profiles[] = {{image.leftProfile, &s->image.leftProfile, image.profileRows},
                  {image.topProfile, &s->image.topProfile, image.profileColumns},
                  {image.rightProfile, &s->image.rightProfile, image.profileRows}};
  for (const auto& p : profiles) {
    if (!p.from || p.n <= 0) continue;
    if (!(*p.to = CopyProfile(p.from, p.n))) {
      delete s;
      return nullptr;
    }
  }
  return s;
}

// Made on the first call and kept, with one byte of 0 or 1 per pixel, border included. The result
// belongs to the prototype and lasts until FreeImage, which must run when the bitmap changes, or
// the old pixels would be returned.
kwProtoImage* kwCharPrototype::SampleImage() {
  if (sampleImage.image) return &sampleImage;
  const uint8_t* bits = image.bitmaps[kImage];
  if (!bits || image.width == 0 || image.height == 0) return nullptr;
  const int32_t w = image.width, h = image.height;
  auto* bytes = static_cast<uint8_t*>(PoolAlloc(static_cast<size_t>(w) * static_cast<size_t>(h), 0, PrototypePool()));
  if (!bytes) return nullptr;
  for (int32_t r = 0; r < h; ++r) {
    const uint8_t* row = bits + r * image.bytesPerRow;
    for (int32_t c = 0; c < w; ++c) bytes[r * w + c] = (row[c >> 3] >> (7 - (c & 7))) & 1;
  }
  sampleImage.image = bytes;
  sampleImage.width = static_cast<int16_t>(w);
  sampleImage.height = static_cast<int16_t>(h);
  sampleImage.weight = 1;
  sampleImage.flag = 0;
  return &sampleImage;
}

// All six buffers must already hold totalBytes each. The empty border column takes up the
// one-pixel move, so no ink is lost at either side.
void kwCharPrototype::MakeShiftedCopies(const uint8_t* img, const uint8_t* halo) {
  const size_t n = static_cast<size_t>(image.totalBytes);
  std::memcpy(image.bitmaps[kImage], img, n);
  std::memcpy(image.bitmaps[kHalo], halo, n);
  std::memcpy(image.bitmaps[kImageRight], img, n);
  std::memcpy(image.bitmaps[kImageLeft], img, n);
  std::memcpy(image.bitmaps[kHaloRight], halo, n);
  std::memcpy(image.bitmaps[kHaloLeft], halo, n);
  ShiftBitsRight(image.bitmaps[kImageRight], image.height, image.bytesPerRow);
  ShiftBitsRight(image.bitmaps[kHaloRight], image.height, image.bytesPerRow);
  ShiftBitsLeft(image.bitmaps[kImageLeft], image.height, image.bytesPerRow);
  ShiftBitsLeft(image.bitmaps[kHaloLeft], image.height, image.bytesPerRow);
}

// The charCode and coefficients must be set first, since the right profile, the weighted area and
// the tolerances depend on them. When a bitmap cannot be allocated, the former picture is gone as
// well.
Status kwCharPrototype::TakeWorkImage() {
  const kwBitImage& w = MatchEngine().work;
  FreeImage();
  image = w;
  // These still point into the matcher's buffers; left in place, a failed allocation would make
  // FreeImage free them.
  for (uint8_t*& b : image.bitmaps) b = nullptr;
  image.leftProfile = image.topProfile = image.rightProfile = nullptr;
  image.ownsProfiles = 1;
  for (uint8_t*& b : image.bitmaps) {
    b = static_cast<uint8_t*>(PoolAlloc(static_cast<size_t>(w.totalBytes), 0, PrototypePool()));
    if (!b) {
      FreeImage();
      return kStatusNoMemory;
    }
  }
  MakeShiftedCopies(w.bitmaps[kImage], w.bitmaps[kHalo]);
  image.leftProfile = CopyProfile(w.leftProfile, w.profileRows);
  image.topProfile = CopyProfile(w.topProfile, w.profileColumns);
  if (charCode == 'n') image.rightProfile = CopyProfile(w.rightProfile, w.profileRows);
  SetWeightedArea(charCode);
  scoreTableType = -1;
  return ComputeTolerances();
}

// The area includes the border. An 'o' of 26 by 30 with 312 ink pixels has a density of 312 * 100
// / 780 = 40 percent, which gives the weight 1.2 and a weighted area of 374. Denser pictures get a
// smaller weight.
void kwCharPrototype::SetWeightedArea(int32_t code) {
  const int32_t ink = image.inkPixels;
  const int32_t area = image.width * image.height;
  if (IsRoundLetter(code) && area > 0) {
    const float weight = MatchEngine().areaWeight.At(ink * 100 / area);
    image.weightedArea = static_cast<int16_t>(weight * static_cast<float>(ink));
  } else {
    image.weightedArea = static_cast<int16_t>(ink);
  }
}

// Maps a mismatch count to a score, with the last x as the cutoff. An area of 400 gives 8, 16 and
// 40 for the scores 100, 90 and 50 in loose mode, but only the point 8 in strict mode. ScoreCounts
// reads the scoreScale set here, so this call must come first. A later call with another mode or
// area rewrites the table behind the returned reference.
const kwLinearTable& kwCharPrototype::GetScoreTable(int32_t mode, const kwBitImage* other) {
  const int32_t a = other ? other->weightedArea : image.weightedArea;
  if (scoreTableType == mode && scoreTableArea == a) return scoreTable;
  if (mode == kScoreStrict) {
    const kwLinearTable::Point p[] = {{a / 50, 100}};
    scoreTable.Set(p, 1);
  } else if (mode == kScoreLoose) {
    const kwLinearTable::Point p[] = {{a / 50, 100}, {a / 25, 90}, {a / 10, 50}};
    scoreTable.Set(p, 3);
  } else {
    const kwLinearTable::Point p[] = {{a / 50, 100}, {a / 20, 90}, {a / 4, 40}};
    scoreTable.Set(p, 3);
  }
  scoreScale = MatchEngine().softScale.At(a);
  scoreTableType = mode;
  scoreTableArea = a;
  return scoreTable;
}

// Counts in each inner row the pixels where the row above differs from the row below, or where ink
// starts or has just stopped. With equal rows above and below, 00111000 gives 2. The first and
// last inner rows count all their ink.
void kwCharPrototype::CountEdgeRows(int16_t* r, int32_t n) const {
  const uint8_t* img = image.bitmaps[kImage];
  const int32_t bytes = image.bytesPerRow;
  for (int32_t i = 0; i < n; ++i) {
    const int32_t row = i + 1;
    const uint8_t* cur = img + row * bytes;
    int32_t count = 0;
    if (i == 0 || i == n - 1) {
      for (int32_t b = 0; b < bytes; ++b) count += std::popcount(static_cast<unsigned>(cur[b]));
    } else {
      const uint8_t* up = cur - bytes;
      const uint8_t* down = cur + bytes;
      uint8_t previous = 0;
      for (int32_t b = 0; b < bytes; ++b) {
        const auto left = static_cast<uint8_t>((cur[b] >> 1) | ((previous & 1) << 7));
        count += std::popcount(static_cast<unsigned>((up[b] ^ down[b]) | (cur[b] ^ left)));
        previous = cur[b];
      }
    }
    r[i] = static_cast<int16_t>(count);
  }
}

Status kwCharPrototype::ComputeTolerances() {
  const int32_t n = image.height - 2;
  if (n <= 0) return kStatusOk;
  int16_t rows[kMatchSizeLimit] = {};
  CountEdgeRows(rows, n);
  // Rows outside the picture count as 0, so very low pictures need no case of their own.
  auto r = [&](int32_t i) -> int32_t { return i >= 0 && i < n ? rows[i] : 0; };
  int32_t e0 = r(0) + r(1) + r(2) + r(3);
  int32_t e1 = r(n - 4) + r(n - 3) + r(n - 2);
  int32_t e3 = e0, e4 = e1, e2 = e0 + e1;
  int32_t top = e0, bottom = e1;
  for (int32_t t = 4; t < (n + 1) / 2; ++t) {
    const int32_t j = n - 1 - t;
    // The top sum slides as a window of four rows towards the middle, and e3 keeps its largest
    // value. With 24 rows t runs from 4 to 11, so the last window covers rows 8 to 11.
    top += r(t) - r(t - 4);
    if (top > e3) e3 = top;
    bottom += r(j) - r(j + 4);
    if (bottom > e4) e4 = bottom;
    e2 += r(t) + r(j);
  }
  const int32_t stats[5] = {e0, e1, e2, e3, e4};
  for (int32_t i = 0; i < 5; ++i) edgeStats[i] = static_cast<int16_t>(stats[i] > 32767 ? 32767 : stats[i]);
  float x[kTolerances] = {};
  x[0] = x[1] = static_cast<float>((image.width - 2) * (image.height - 2)) * 0.001f;
  x[2] = static_cast<float>(e2) * 0.01f;
  for (int32_t i = 4; i <= 13; ++i) x[i] = 10.0f / static_cast<float>(image.features.zoneInk + 1);
  x[23] = static_cast<float>(e0) * 0.1f;
  x[24] = static_cast<float>(e1) * 0.1f;
  x[25] = 0.1f;
  x[26] = static_cast<float>(e3) * 0.1f;
  x[27] = static_cast<float>(e4) * 0.1f;
  const float* b = coefficients;
  const float* s1 = coefficients + kTolerances;
  const float* s2 = coefficients + 2 * kTolerances;
  for (int32_t l = 0; l < kTolerances; ++l) {
    // The coefficients lie in three blocks: base, slope on x[l] and slope on the area term x[0].
    // Adding 0.5 before cutting rounds to nearest: a base of 3 with 1.344 from the slopes gives
    // 4.844 and so 4. The lower bound keeps every base tolerance at 1 or more.
    const double v = std::trunc(static_cast<double>(x[l]) * s1[l] + static_cast<double>(s2[l]) * x[0] + b[l] + 0.5);
    baseTolerance[l] = static_cast<int16_t>(v < 1 ? 1 : v > 32767 ? 32767 : v);
  }
  // Without this, a prototype already in strict mode would keep the tolerances made from its
  // former base values.
  tolerancesSet = false;
  UseStrictTolerances();
  return kStatusOk;
}

// Both setters start from baseTolerance and not from each other's result, so switching modes back
// and forth does not add up. A base of 40 stays 40 here and becomes 80 in loose mode; for an 'i'
// the summed zone tolerance becomes 160 here.
void kwCharPrototype::UseStrictTolerances() {
  if (tolerancesSet && strictMode) return;
  for (int32_t l = 0; l < kTolerances; ++l) tolerance[l] = l >= 23 ? 1 : baseTolerance[l];
  if (charCode == 'i') tolerance[13] = static_cast<int16_t>(tolerance[13] * 4);
  strictMode = 1;
  tolerancesSet = true;
}

void kwCharPrototype::UseLooseTolerances() {
  if (tolerancesSet && !strictMode) return;
  for (int32_t l = 0; l < kTolerances; ++l) tolerance[l] = static_cast<int16_t>(baseTolerance[l] * 2);
  strictMode = 0;
  tolerancesSet = true;
}

// The first difference above its tolerance ends the filter, while an equal one passes;
// kStatusLimit then means no match. Modes other than kScoreLoose and kScoreFont use the strict
// tolerances, yet only kScoreStrict demands equal piece counts. kScoreFont passes without a test.
Status kwCharPrototype::CoarseFilter(const kwBitImage& c, int32_t mode, int32_t* failingStep) {
  *failingStep = 0;
  if (mode == kScoreFont) return kStatusOk;
  if (mode == kScoreLoose)
    UseLooseTolerances();
  else
    UseStrictTolerances();
  const int16_t* t = tolerance;
  const kwZoneFeatures& p = image.features;
  const kwZoneFeatures& q = c.features;
  auto fail = [&](int32_t step) {
    *failingStep = step;
    MatchEngine().lastFilterStep = step;
    return kStatusLimit;
  };
  if (mode == kScoreStrict && image.pieceCount != c.pieceCount) return fail(1);
  if (std::abs(image.width - c.width) > t[0]) return fail(2);
  if (std::abs(image.height - c.height) > t[1]) return fail(3);
  if (std::abs(p.zoneInk - q.zoneInk) > t[2]) return fail(4);
  if (std::abs(p.zoneFeature[6] - q.zoneFeature[6]) > t[3]) return fail(5);
  const int16_t pv[9] = {p.inkDiff, p.inkTilt, p.inkMiddle, p.zoneFeature[0], p.zoneFeature[1],
                         p.zoneFeature[2], p.zoneFeature[3], p.zoneFeature[4], p.zoneFeature[5]};
  const int16_t qv[9] = {q.inkDiff, q.inkTilt, q.inkMiddle, q.zoneFeature[0], q.zoneFeature[1],
                         q.zoneFeature[2], q.zoneFeature[3], q.zoneFeature[4], q.zoneFeature[5]};
  // The nine values use t[4] to t[12] in array order, so reordering the arrays would apply the
  // tolerances to other features.
  for (int32_t i = 0; i < 9; ++i)
    if (std::abs(pv[i] - qv[i]) > t[4 + i]) return fail(6);
  int32_t sum = 0;
  for (int32_t i = 0; i < 6; ++i) sum += std::abs(p.zoneFeature[i] - q.zoneFeature[i]);
  // Several zone differences can each pass the step before; here their sum is bounded too.
  if (sum > t[13]) return fail(7);
  for (int32_t i = 7; i <= 14; ++i)
    if (std::abs(p.zoneFeature[i] - q.zoneFeature[i]) > t[14 + i - 7]) return fail(8);
  sum = 0;
  for (int32_t i = 9; i <= 14; ++i) sum += std::abs(p.zoneFeature[i] - q.zoneFeature[i]);
  if (sum > t[22]) return fail(9);
  return kStatusOk;
}

Status kwCharPrototype::ScoreCounts(int32_t, const kwLinearTable& table, const kwMatchCounts& k, int16_t* mismatch,
                                    int32_t* score) const {
  const float s = scoreScale;
  const int32_t x0 = table.FirstX(), xn = table.LastX();
  int32_t m = k.hard + static_cast<int32_t>(static_cast<float>(k.soft) * s);
  // The count only grows from here on, so an excess can end it at once. The bound also makes the
  // result fit the int16_t output.
  if (m > xn) return kStatusLimit;
  m += k.charOnly + k.protoOnly;
  if (m > xn) return kStatusLimit;
  // A surplus on one side alone is spared, but when both sides exceed x0 the mismatch counts five
  // times. Take x0 = 1, a last x of 12, scale 0.1, hard and hardChar 2, soft 12 split into 6 and
  // 6, and protoOnly 2. Then m is 2 + 1 + 2 = 5, both sides come to 2, and 25 is refused.
  if (x0 < k.charOnly + static_cast<int32_t>(static_cast<float>(k.softChar) * s + static_cast<float>(k.hardChar)) &&
      x0 < static_cast<int32_t>(s * static_cast<float>(k.softOther)) + k.protoOnly) {
    m *= 5;
    if (m > xn) return kStatusLimit;
  }
  *mismatch = static_cast<int16_t>(m);
  *score = table.At(m);
  return kStatusOk;
}

// The alignment argument has two meanings: with shifted, a nonzero value skips the coarse filter;
// otherwise it is the alignment type, where 0 compares all columns.
Status kwCharPrototype::Compare(const kwBitImage& character, bool shifted, int32_t mode, int16_t* mismatch,
                                int32_t* score, int32_t alignment, int16_t* dx, int16_t* dy) {
  if (shifted) return CompareShifted(character, mode, alignment != 0, mismatch, score, dx, dy);
  return CompareAligned(character, mode, alignment, mismatch, score, dx, dy);
}

Status kwCharPrototype::CompareShifted(const kwBitImage& c, int32_t mode, bool skipFilter, int16_t* mismatch,
                                       int32_t* score, int16_t* dx, int16_t* dy) {
  if (!image.bitmaps[kImage]) return kStatusLimit;
  if (!skipFilter) {
    int32_t step = 0;
    if (Status s = CoarseFilter(c, mode, &step); s != kStatusOk) return s;
  }
  const kwLinearTable& table = GetScoreTable(mode, nullptr);
  const int32_t x0 = table.FirstX(), xn = table.LastX();
  const uint8_t* mask = MatchEngine().allColumns;
  int32_t best = INT32_MAX, bestScore = 0, bestShift = 0, bestRow = 0;
  bool perfect = false;
  // True when the pair matched with a mismatch below the best so far.
  auto tryPair = [&](int32_t shift, int32_t row) {
    if (perfect) return false;
    kwMatchCounts k;
    if (CompareRows(image.bitmaps[kImage + shift], image.bitmaps[kHalo + shift], image.wordsPerRow, image.height,
                    c.bitmaps[kImage], c.bitmaps[kHalo], c.wordsPerRow, c.height, row, xn, mask, &k) != kStatusOk)
      return false;
    int16_t m = 0;
    int32_t sc = 0;
    if (ScoreCounts(mode, table, k, &m, &sc) != kStatusOk || m >= best) return false;
    best = m, bestScore = sc, bestShift = shift, bestRow = row;
    // A mismatch up to the first x already has the top score, so the remaining tries return at
    // once.
    if (m <= x0) perfect = true;
    return true;
  };
  // A greedy search over at most five of the nine offsets. Column shift -1 is tried only when 1
  // brought no gain, and row 1 only when row -1 brought none, both at the best column found. This
  // relies on tryPair returning true only for an improvement.
  tryPair(0, 0);
  if (tryPair(1, 0)) {
    if (!tryPair(1, -1)) tryPair(1, 1);
  } else if (tryPair(-1, 0)) {
    if (!tryPair(-1, -1)) tryPair(-1, 1);
  } else if (!tryPair(0, -1)) {
    tryPair(0, 1);
  }
  // With no match at all best is still INT32_MAX, and the outputs stay untouched.
  if (best > xn) return kStatusLimit;
  *mismatch = static_cast<int16_t>(best);
  *score = bestScore;
  if (dx) *dx = static_cast<int16_t>(bestShift);
  if (dy) *dy = static_cast<int16_t>(bestRow);
  return kStatusOk;
}

// Value i + k of p meets value i of q, and the most frequent difference becomes the column offset.
// With 20 values, of which 2 are -1 on both sides, 12 differ by 1 and 4 differ by 0 or 2, exact is
// 14 * 100 / 20 = 70 and near is 90. Overlaps outside 6 to 250 values add nothing.
void kwCharPrototype::CorrelateProfiles(const int16_t* p, int32_t pn, const int16_t* q, int32_t qn, int32_t k,
                                        kwAlignmentList& list) {
  if (!p || !q) return;
  const int32_t ps = k > 0 ? k : 0, qs = k < 0 ? -k : 0;
  int32_t length = pn - ps < qn - qs ? pn - ps : qn - qs;
  if (length < 6 || length > 250) return;
  int32_t agree = 0, histogram[19] = {};
  for (int32_t i = 0; i < length; ++i) {
    const int16_t a = p[ps + i], b = q[qs + i];
    if (a == -1 || b == -1) {
      if (a == -1 && b == -1) ++agree;
      continue;
    }
    const int32_t d = a - b;
    if (d >= -9 && d <= 9) ++histogram[d + 9];
  }
  int32_t top = 0;
  for (int32_t i = 1; i < 19; ++i)
    if (histogram[i] > histogram[top]) top = i;
  const int32_t g = histogram[top];
  const int32_t neighbours = (top > 0 ? histogram[top - 1] : 0) + (top < 18 ? histogram[top + 1] : 0);
  const int32_t exact = (agree + g) * 100 / length;
  if (exact < 40) return;
  kwAlignment a;
  a.column = static_cast<int16_t>(top - 9);
  a.row = static_cast<int16_t>(k);
  a.exact = static_cast<int16_t>(exact);
  a.near = static_cast<int16_t>((agree + g + neighbours) * 100 / length);
  list.Add(a);
}

void kwCharPrototype::FindAlignments(int32_t type, const kwBitImage& c) {
  MatchEngineState& g = MatchEngine();
  g.alignments.Clear();
  g.topAlignments.Clear();
  const bool left = type == 0 || type == 1 || type == 3;
  const int16_t* p = left ? image.leftProfile : image.rightProfile;
  const int16_t* q = left ? c.leftProfile : c.rightProfile;
  const int32_t hp = image.profileRows, hc = c.profileRows;
  auto correlate = [](const int16_t* pp, int32_t pn, const int16_t* qq, int32_t qn, kwAlignmentList& list) {
    if (!pp || !qq || pn < 6 || qn < 6) return;
    const int32_t d = std::abs(pn - qn);
    // Lengths that differ by d are tried at d + 2 offsets: 30 against 28 uses k from -1 to 2.
    const int32_t start = qn < pn ? -1 : (pn - qn) - 1;
    for (int32_t k = start; k < start + d + 2; ++k) CorrelateProfiles(pp, pn, qq, qn, k, list);
  };
  correlate(p, hp, q, hc, g.alignments);
  g.alignments.Sort();
  // This reads the best item at index 0, so Sort must come first. The top profile is consulted
  // only when the left one found nothing or its best item has a near agreement of 89 or less.
  if (type == 0 && (g.alignments.count == 0 || g.alignments.items[0].near <= 89)) {
    correlate(image.topProfile, image.profileColumns, c.topProfile, c.profileColumns, g.topAlignments);
    for (int16_t i = 0; i < g.topAlignments.count; ++i) {
      kwAlignment t = g.topAlignments.items[i];
      // Along the top profile k runs over columns and the value difference over rows, so the two
      // change places.
      const int16_t swap = t.column;
      t.column = t.row;
      t.row = swap;
      bool merged = false;
      for (int16_t j = 0; j < g.alignments.count && !merged; ++j) {
        kwAlignment& a = g.alignments.items[j];
        if (a.column != t.column || a.row != t.row) continue;
        a.exact = a.exact > t.exact ? a.exact : t.exact;
        a.near = a.near > t.near ? a.near : t.near;
        // An offset found from both profiles gains a fifth, so 90 becomes 108. The values then
        // serve for ranking and can pass 100.
        a.exact = static_cast<int16_t>(a.exact + a.exact / 5);
        a.near = static_cast<int16_t>(a.near + a.near / 5);
        merged = true;
      }
      if (!merged) g.alignments.Add(t);
    }
    g.alignments.Sort();
  }
}

Status kwCharPrototype::CompareAligned(const kwBitImage& c, int32_t mode, int32_t type, int16_t* mismatch,
                                       int32_t* score, int16_t* dx, int16_t* dy) {
  MatchEngineState& g = MatchEngine();
  if (!image.bitmaps[kImage]) return kStatusLimit;
  const kwLinearTable& table = GetScoreTable(mode, nullptr);
  const int32_t x0 = table.FirstX(), xn = table.LastX();
  if (type == 0 && std::abs(image.inkPixels - c.inkPixels) > 2 * xn) return kStatusLimit;
  FindAlignments(type, c);
  const uint8_t* mask = type == 0 ? g.allColumns : g.someColumns;
  int32_t best = INT32_MAX, bestScore = 0;
  kwAlignment bestItem;
  for (int16_t i = 0; i < g.alignments.count; ++i) {
    const kwAlignment a = g.alignments.items[i];
    // The list is ordered by exact, not by near, so a weak item is passed over and the search goes
    // on.
    if (a.near <= 79) continue;
    const int32_t d = a.column;
    const uint8_t *pImg = nullptr, *pHalo = nullptr, *cImg = c.bitmaps[kImage], *cHalo = c.bitmaps[kHalo];
    int32_t pWords = image.wordsPerRow, cWords = c.wordsPerRow;
    if (d >= -1 && d <= 1) {
      pImg = image.bitmaps[kImage + d];
      pHalo = image.bitmaps[kHalo + d];
    } else {
      // The side to move goes into the spare record, widened by |d| and moved.
      const bool moveProto = d < -1;
      const kwBitImage& from = moveProto ? image : c;
      const int32_t by = std::abs(d);
      // For d = 5 the character moves right by 5, for d = -5 the prototype does, so neither has to
      // be moved left and cut. A width of 30 moved by 5 needs 8 bytes a row instead of 4.
      const int32_t bytes = (from.width + by + 31) / 32 * 4;
      if (bytes * from.height > kMatchBufferBytes - 1 || !g.spareImage) return kStatusBadArgument;
      CopyBitsShifted(from.bitmaps[kImage], from.bytesPerRow, g.spareImage, bytes, from.height, -by);
      CopyBitsShifted(from.bitmaps[kHalo], from.bytesPerRow, g.spareHalo, bytes, from.height, -by);
      if (moveProto) {
        pImg = g.spareImage, pHalo = g.spareHalo, pWords = bytes / 4;
      } else {
        pImg = image.bitmaps[kImage], pHalo = image.bitmaps[kHalo];
        cImg = g.spareImage, cHalo = g.spareHalo, cWords = bytes / 4;
      }
    }
    if (type != 0) {
      const int32_t w = c.width;
      std::memset(g.someColumns, 0, sizeof g.someColumns);
      // When the character was moved right by d, the mask must follow it. For a width of 26, type
      // 3 gets first 1 and last 13 at d = 0, but 4 and 15 at d = 3; type 4 gets 13 and 25 at d =
      // 0.
      const int32_t o = d >= 2 ? d : 0;
      int32_t first = o + 1, last = o + w - 1;
      if (type == 3) last = o + w / 2 - (d >= 2 ? 1 : 0);
      if (type == 4) first = o + w / 2;
      for (int32_t j = 0; j < kMatchMaskBytes; ++j) g.someColumns[j] = 0;
      SetColumns(g.someColumns, kMatchMaskBytes, first, last);
    }
    kwMatchCounts k;
    if (CompareRows(pImg, pHalo, pWords, image.height, cImg, cHalo, cWords, c.height, a.row, xn, mask, &k) !=
        kStatusOk)
      continue;
    int16_t m = 0;
    int32_t sc = 0;
    if (ScoreCounts(mode, table, k, &m, &sc) != kStatusOk) continue;
    // Ties keep the earlier item, whose exact agreement is at least as high.
    if (m < best) best = m, bestScore = sc, bestItem = a;
    if (m <= x0) break;
  }
  if (best > xn) return kStatusLimit;
  *mismatch = static_cast<int16_t>(best);
  *score = bestScore;
  if (dx) *dx = bestItem.column;
  if (dy) *dy = bestItem.row;
  return kStatusOk;
}

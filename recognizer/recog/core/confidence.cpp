/*
 * Looks up percentages in a 101-entry cost table, adds or joins the costs, and reads the result
 * back through a coarser table of ranges. The Penalize functions return conf untouched while the
 * value is within bounds, so the lossy trip through both tables happens only once a penalty or a
 * join applies.
 */
#include "recognizer/recog/core/confidence.h"

namespace {

// Indexed by the clamped confidence and never rising. Neighbours can share a cost (83 and 84 both
// cost 13), so the way back cannot be exact.
constexpr uint8_t kCostOf[101] = {
    255, 255, 255, 252, 231, 215, 202, 191, 181, 173,  // 0-9
    166, 159, 153, 147, 141, 136, 132, 127, 123, 119,  // 10-19
    116, 112, 109, 106, 103, 100, 97,  94,  92,  89,   // 20-29
    87,  84,  82,  80,  78,  76,  73,  72,  70,  68,   // 30-39
    66,  64,  62,  61,  59,  57,  56,  54,  53,  51,   // 40-49
    50,  48,  47,  46,  44,  43,  42,  40,  39,  38,   // 50-59
    37,  36,  34,  33,  32,  31,  30,  29,  28,  27,   // 60-69
    26,  25,  24,  23,  22,  21,  20,  19,  18,  17,   // 70-79
    16,  15,  14,  13,  13,  12,  11,  10,  9,   8,    // 80-89
    8,   7,   6,   5,   4,   4,   3,   2,   1,   1,    // 90-99
    0,                                                 // 100
};

// Upper ends of the cost ranges and their confidences; the last range is open.
struct CostRange {
  uint16_t last;
  int16_t conf;
};
// The ends must stay ascending, because the search takes the first range that reaches the cost: 10
// passes {9, 88} and lands in {12, 85}.
constexpr CostRange kRanges[] = {
    {0, 99},   {1, 98},   {2, 97},   {3, 95},    {4, 94},    {5, 93},    {6, 91},    {7, 90},
    {8, 89},   {9, 88},   {12, 85},  {16, 81},   {19, 78},   {23, 74},   {29, 70},   {39, 62},
    {49, 53},  {64, 45},  {99, 32},  {164, 16},  {214, 7},
};

int32_t Cost(int32_t conf) { return kCostOf[conf < 0 ? 0 : conf > 100 ? 100 : conf]; }

// The narrowing loses nothing: the largest sum passed in is 255 + 280 = 535.
int16_t FromCost(int32_t cost) { return CostToConfidence(static_cast<int16_t>(cost)); }

// Excess beyond the line in sixty-fourths of the tolerance: gentle to half, four per step after.
int32_t ExcessCost(int32_t o) { return o < 32 ? o : 4 * o - 96; }
// Shortfall: gentle to half, eight per step after.
int32_t ShortfallCost(int32_t g) { return g < 32 ? g : 8 * g - 224; }

}  // namespace

int16_t ConfidenceToCost(int16_t conf) { return static_cast<int16_t>(Cost(conf)); }

int16_t CostToConfidence(int16_t cost) {
  uint16_t d = static_cast<uint16_t>(cost);
  for (const CostRange& r : kRanges)
    if (d <= r.last) return r.conf;
  return 1;
}

int16_t CombineConfidences(int16_t a, int16_t b) {
  // 100 is the one confidence with cost 0, so leaving here also keeps the divisor below from being
  // zero.
  if (a > 99 || b > 99) return 100;
  if (a < 1) return b;
  if (b < 1) return a;
  int32_t da = Cost(a);
  int32_t db = Cost(b);
  // Both at least 1 here, so da + db > 0.
  return FromCost(da * db / (da + db));
}

int16_t PenalizeGreater(int16_t value, int16_t limit, int16_t tol, int16_t conf) {
  if (value <= limit) return conf;
  if (tol <= 0) return 0;
  int32_t over = int32_t{value} - limit;
  if (over > tol) return 0;
  // For conf 80 (cost 16) and 5 over a tolerance of 10, the step is 32, the extra cost 32, and the
  // total of 48 gives 53.
  return FromCost(Cost(conf) + ExcessCost(over * 64 / tol));
}

int16_t PenalizeLess(int16_t value, int16_t limit, int16_t tol, int16_t conf) {
  if (value >= limit) return conf;
  int32_t under = int32_t{limit} - value;
  // Unlike PenalizeGreater, a distance equal to the tolerance already gives 0, so the step below
  // stays at 63 or less.
  if (tol <= 0 || under >= tol) return 0;
  return FromCost(Cost(conf) + ShortfallCost(under * 64 / tol));
}

int16_t PenalizeOutside(int16_t value, int16_t center, int16_t tol, int16_t conf) {
  // Half the tolerance, rounded down (also for a negative one).
  int32_t t = int32_t{tol} + 1;
  int32_t e = t >= 0 ? t / 2 : -((1 - t) / 2);
  int32_t v = value;
  int32_t c = center;
  // With e at 0 only the centre keeps conf, and a negative e rejects every value. Returning here
  // also avoids dividing by zero below.
  if (e <= 0) return (v > c + e || v < c - e) ? 0 : conf;
  if (v > c + e) {
    if (v > c + 2 * e) return 0;
    return FromCost(Cost(conf) + ExcessCost((v - (c + e)) * 64 / e));
  }
  if (v < c - e) {
    // The far edge below counts as outside, while the one above (c + 2 * e) still gets a cost.
    if (v <= c - 2 * e) return 0;
    return FromCost(Cost(conf) + ShortfallCost(((c - e) - v) * 64 / e));
  }
  return conf;
}

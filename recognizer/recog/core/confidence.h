// Confidence arithmetic: confidences are percentages 0-100 (results keep
// 0-99); joining and penalising happen in a cost domain where a higher
// number means less belief, and the cost is turned back into a confidence.
#pragma once
#include <cstdint>

// The cost of a confidence, clamped into 0-100 first: 255 for 0 down to 0 for 100.
int16_t ConfidenceToCost(int16_t conf);
// The confidence of a cost; a negative cost is read as a large unsigned one and gives 1.
int16_t CostToConfidence(int16_t cost);
// Two confidences for one reading joined: 100 when either is 100 or more, the
// other when one is below 1, else the confidence of half their harmonic cost.
int16_t CombineConfidences(int16_t a, int16_t b);
// conf lowered when value lies above limit (0 beyond limit + tol).
int16_t PenalizeGreater(int16_t value, int16_t limit, int16_t tol, int16_t conf);
// conf lowered when value lies below limit (0 at limit - tol or below).
int16_t PenalizeLess(int16_t value, int16_t limit, int16_t tol, int16_t conf);
// conf lowered when value lies outside center ± half of tol (rounded up).
int16_t PenalizeOutside(int16_t value, int16_t center, int16_t tol, int16_t conf);

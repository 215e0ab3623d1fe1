#include "recognizer/standins/levelclusters.h"

namespace {

constexpr double kErrorChangeLimit = 0.001;
constexpr int32_t kMaxPasses = 100;

struct Classes {
  int32_t count = 0;
  double centre[kwLevelClusters::kLevels] = {};
};

// The class of the nearest centre (the lower one on a tie).
int32_t Nearest(const Classes& k, int32_t level) {
  int32_t best = 0;
  for (int32_t i = 1; i < k.count; ++i)
    if ((level - k.centre[i]) * (level - k.centre[i]) < (level - k.centre[best]) * (level - k.centre[best])) best = i;
  return best;
}

// Every occupied level to its nearest centre, then each centre to its
// levels' mean. The clustering error before the move, and each class's share of it.
double Refine(const int32_t* h, Classes* k, double* classError) {
  double sum[kwLevelClusters::kLevels] = {};
  double weight[kwLevelClusters::kLevels] = {};
  double error = 0.0;
  for (int32_t i = 0; i < k->count; ++i) classError[i] = 0.0;
  for (int32_t level = 0; level < kwLevelClusters::kLevels; ++level) {
    if (h[level] <= 0) continue;
    int32_t c = Nearest(*k, level);
    double gap = (level - k->centre[c]) * (level - k->centre[c]) * h[level];
    sum[c] += static_cast<double>(h[level]) * level;
    weight[c] += h[level];
    classError[c] += gap;
    error += gap;
  }
  for (int32_t i = 0; i < k->count; ++i)
    if (weight[i] > 0.0) k->centre[i] = sum[i] / weight[i];
  return error;
}

}  // namespace

Status kwLevelClusters::Cluster(const int32_t histogram[kLevels], int32_t maxClasses) {
  count_ = 0;
  double total = 0.0, sum = 0.0;
  for (int32_t level = 0; level < kLevels; ++level) {
    if (histogram[level] <= 0) continue;
    total += histogram[level];
    sum += static_cast<double>(histogram[level]) * level;
  }
  if (total == 0.0 || maxClasses < 1) return kStatusOk;
  if (maxClasses > kLevels) maxClasses = kLevels;

  Classes k;
  k.count = 1;
  k.centre[0] = sum / total;
  double classError[kLevels] = {};
  double error = Refine(histogram, &k, classError);
  while (k.count < maxClasses) {
    int32_t worst = 0;
    for (int32_t i = 1; i < k.count; ++i)
      if (classError[i] > classError[worst]) worst = i;
    if (classError[worst] <= 0.0) break;
    for (int32_t i = k.count; i > worst + 1; --i) k.centre[i] = k.centre[i - 1];
    k.centre[worst + 1] = k.centre[worst] + 0.5;
    k.centre[worst] -= 0.5;
    ++k.count;
    error = Refine(histogram, &k, classError);
    for (int32_t pass = 1; pass < kMaxPasses && error > 0.0; ++pass) {
      double next = Refine(histogram, &k, classError);
      bool settled = (error - next) / error < kErrorChangeLimit;
      error = next;
      if (settled) break;
    }
    // The errors of the classes as they now stand, for the next split.
    Classes probe = k;
    Refine(histogram, &probe, classError);
  }
  // Classes that lost all their levels go; the rest give the tops of their ranges.
  bool used[kLevels] = {};
  for (int32_t level = 0; level < kLevels; ++level)
    if (histogram[level] > 0) used[Nearest(k, level)] = true;
  double centres[kLevels];
  int32_t kept = 0;
  for (int32_t i = 0; i < k.count; ++i)
    if (used[i]) centres[kept++] = k.centre[i];
  for (int32_t i = 0; i < kept; ++i)
    values_[i] = static_cast<int16_t>(i + 1 < kept ? static_cast<int32_t>((centres[i] + centres[i + 1]) / 2.0) : 255);
  count_ = kept;
  return kStatusOk;
}

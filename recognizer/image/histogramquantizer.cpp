/*
 * Divides the bins of a histogram into neighbouring levels, each with a center bin and an
 * exclusive end bound. Quantize starts with one level over all bins; SplitLevel then cuts the
 * level that Error found worst, and rounds of Mean and BoundsFromCenters shift centers and bounds
 * until the error settles. The two arrays belong to the object, while the histogram is borrowed
 * and must outlive the calls that read it.
 */
#include "recognizer/image/histogramquantizer.h"

#include "recognizer/framework/pools.h"

namespace {

// Lloyd steps of one split at most: the error falls with each, but a
// histogram of huge counts may take many tiny steps.
constexpr int32_t kMostLloydSteps = 200;

// The change is measured against a, the newer error, which must not be zero; the callers test for
// zero first.
double Relative(double a, double b) {
  const double d = a - b;
  return (d < 0 ? -d : d) / a;
}

}  // namespace

// The pointers are cleared without being freed, so an object that holds arrays needs Free first.
void kwHistogramQuantizer::Init() {
  bounds_ = centers_ = nullptr;
  histogram_ = nullptr;
  levelCount_ = histSize_ = capacity_ = 0;
  maxLevels_ = 16;
  innerTolerance_ = 0.0002;
  splitTolerance_ = 0.0005;
}

void kwHistogramQuantizer::Free() {
  if (bounds_) PoolFree(bounds_);
  if (centers_) PoolFree(centers_);
  bounds_ = centers_ = nullptr;
  capacity_ = 0;
  levelCount_ = 0;
}

Status kwHistogramQuantizer::MakeArrays() {
  int32_t want = maxLevels_ > histSize_ ? maxLevels_ : histSize_;
  if (want < 1) want = 1;
  // Growing goes through Free, which also drops the levels; Quantize therefore sets its first
  // level after this call.
  if (bounds_ && centers_ && capacity_ >= want) return kStatusOk;
  Free();
  bounds_ = static_cast<int16_t*>(PoolNew(sizeof(int16_t) * static_cast<size_t>(want)));
  centers_ = static_cast<int16_t*>(PoolNew(sizeof(int16_t) * static_cast<size_t>(want)));
  if (!bounds_ || !centers_) {
    Free();
    return RecordError(kStatusNoMemory);
  }
  capacity_ = static_cast<int16_t>(want);
  return kStatusOk;
}

Status kwHistogramQuantizer::SetMaxLevels(int16_t n) {
  maxLevels_ = n;
  return MakeArrays();
}

void kwHistogramQuantizer::SetHistogram(const int32_t* histogram, int16_t size) {
  histogram_ = histogram;
  histSize_ = size;
}

void kwHistogramQuantizer::GetBounds(const int16_t** bounds, int16_t* count) const {
  *bounds = levelCount_ > 0 ? bounds_ : nullptr;
  *count = levelCount_;
}

// Adding n / 2 rounds to the nearest bin: counts 1, 2, 3, 4 give (20 + 5) / 10 = 2.5, cut to 2.
// Sums are doubles because bin times count may exceed 32 bits.
int16_t kwHistogramQuantizer::Mean(int32_t a, int32_t e) const {
  if (a < 0 || a >= histSize_ || e < 1 || e > histSize_ || a >= e) return -1;
  double n = 0, sum = 0;
  for (int32_t j = a; j < e; ++j) {
    n += histogram_[j];
    sum += static_cast<double>(j) * histogram_[j];
  }
  if (n <= 0) return static_cast<int16_t>((a + e) / 2);
  return static_cast<int16_t>((sum + n / 2) / n);
}

void kwHistogramQuantizer::BoundsFromCenters() {
  // Centers 20 and 200 give (20 + 200 + 1) / 2 = 110; the bound is exclusive, so bin 110 belongs
  // to the upper level.
  for (int32_t i = 0; i + 1 < levelCount_; ++i) bounds_[i] = static_cast<int16_t>((centers_[i] + centers_[i + 1] + 1) / 2);
  bounds_[levelCount_ - 1] = histSize_;
}

double kwHistogramQuantizer::Error(int32_t* worst) const {
  double total = 0, largest = -1;
  *worst = 0;
  for (int32_t i = 0; i < levelCount_; ++i) {
    const int32_t start = i == 0 ? 0 : bounds_[i - 1];
    double e = 0;
    for (int32_t j = start; j < bounds_[i]; ++j) {
      const double d = j - centers_[i];
      e += histogram_[j] * d * d;
    }
    total += e;
    if (e > largest) {
      largest = e;
      *worst = i;
    }
  }
  return total;
}

// Cuts level w at its center p into [s, p) and [p, end). The arrays need room for one more level,
// and the bounds from w on are stale until BoundsFromCenters runs.
void kwHistogramQuantizer::SplitLevel(int32_t w) {
  const int32_t s = w == 0 ? 0 : bounds_[w - 1];
  const int32_t end = bounds_[w];
  int32_t p = centers_[w] == s ? s + 1 : centers_[w];
  bool empty = true;
  for (int32_t j = s; j <= p && j < histSize_; ++j) empty = empty && histogram_[j] == 0;
  if (empty) ++p;
  // Moving from the top down copies each entry before it is overwritten.
  for (int32_t i = levelCount_; i > w + 1; --i) {
    centers_[i] = centers_[i - 1];
    bounds_[i] = bounds_[i - 1];
  }
  const int16_t low = Mean(s, p), high = Mean(p, end);
  centers_[w] = low >= 0 ? low : static_cast<int16_t>(s);
  centers_[w + 1] = high >= 0 ? high : static_cast<int16_t>(end - 1);
  ++levelCount_;
}

Status kwHistogramQuantizer::Quantize() {
  // Without a histogram the levels of an earlier run stay as they are.
  if (!histogram_ || histSize_ <= 0) return kStatusOk;
  if (Status s = MakeArrays(); s != kStatusOk) return s;
  levelCount_ = 1;
  centers_[0] = Mean(0, histSize_);
  bounds_[0] = histSize_;
  int32_t worst = 0;
  double E = Error(&worst);
  // A level cannot be split below one bin: at most one level a bin.
  const int32_t limit = maxLevels_ < histSize_ ? maxLevels_ : histSize_;
  while (E != 0 && levelCount_ < limit) {
    SplitLevel(worst);
    BoundsFromCenters();
    double E1 = Error(&worst);
    for (int32_t step = 0; E1 != 0 && step < kMostLloydSteps; ++step) {
      for (int32_t i = 0; i < levelCount_; ++i) {
        const int16_t m = Mean(i == 0 ? 0 : bounds_[i - 1], bounds_[i]);
        // A level whose range has closed up gets -1 from Mean and keeps its center.
        if (m >= 0) centers_[i] = m;
      }
      BoundsFromCenters();
      const double E2 = Error(&worst);
      // The zero test comes first because E2 is the divisor in Relative.
      const bool settled = E2 == 0 || Relative(E2, E1) < innerTolerance_;
      E1 = E2;
      if (settled) break;
    }
    // The split that gained too little is kept; the loop just makes no further one.
    if (E1 == 0 || Relative(E1, E) < splitTolerance_) break;
    E = E1;
  }
  return kStatusOk;
}

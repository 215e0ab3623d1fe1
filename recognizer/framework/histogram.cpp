/*
 * Counts integers in an array with one slot per value, where slot i stands for lower_ + i, and
 * enlarges the array when a value falls outside it. Add and AddHistogram make room through
 * EnsureRange before they touch a count. The number and the sum follow the counts at once, while
 * mean, mode and median are worked out on request and cached under bits of flags_. Code that
 * changes the counts must therefore clear those bits, and code that may remove the smallest or
 * largest value must clear the bit of these limits too.
 */
#include "recognizer/framework/histogram.h"

#include <climits>
#include <cstring>

#include "recognizer/framework/pools.h"
#include "recognizer/framework/wrap16.h"

// Sums of the int32 fields wrap as 32-bit integers do (Wrap32).

kwHistogram::kwHistogram(int32_t lower, int32_t upper) {
  Init();
  if (lower > upper) {
    ConstructionStatus() = kStatusBadArgument;
    return;
  }
  counts_ = AllocCounts(lower, upper);
  if (!counts_) {
    ConstructionStatus() = kStatusNoMemory;
    return;
  }
  lower_ = lower;
  upper_ = upper;
}

void kwHistogram::EmptyStatistics() {
  // The smallest starts at the top of the int32 range and the largest at the bottom, so the first
  // value compared replaces both.
  min_ = INT32_MAX;
  max_ = INT32_MIN;
  sum_ = 0;
  number_ = 0;
  flags_ = 0;
  mean_ = mode_ = median_ = 0.0f;
}

void kwHistogram::Init() {
  lower_ = upper_ = 0;
  InitForRead();
}

// Drops the pointer without freeing it: counts still held must go through FreeCounts first, as in
// ReadFrom.
void kwHistogram::InitForRead() {
  counts_ = nullptr;
  EmptyStatistics();
}

void kwHistogram::FreeCounts() {
  PoolFree(counts_);
  counts_ = nullptr;
}

// Without freeCounts the array and its bounds stay, so later values in that range need no
// allocation.
void kwHistogram::Reset(bool freeCounts) {
  if (freeCounts)
    FreeCounts();
  else if (counts_ && number_ != 0)
    std::memset(counts_, 0, static_cast<size_t>(int64_t{upper_} - lower_ + 1) * sizeof(int32_t));
  EmptyStatistics();
}

int32_t* kwHistogram::AllocCounts(int32_t low, int32_t high) {
  // The difference is taken in 64 bits, as high - low can exceed an int32; -5 .. 5 gives 11
  // counts.
  size_t n = static_cast<size_t>(int64_t{high} - low + 1);
  void* block = PoolAlloc(n * sizeof(int32_t), 0, PoolGlobals().utilPool);
  if (block) std::memset(block, 0, n * sizeof(int32_t));
  return static_cast<int32_t*>(block);
}

// Grows to the union of the old and the wanted range: counts for 2 .. 8 asked for 20 become 2 ..
// 20. The old array is freed after the new one is filled, so on 9011 the counts stay as they were.
Status kwHistogram::EnsureRange(int32_t low, int32_t high) {
  if (low > high) return kStatusBadArgument;
  if (counts_) {
    if (low >= lower_ && high <= upper_) return kStatusOk;
    int32_t newLow = low < lower_ ? low : lower_;
    int32_t newHigh = high > upper_ ? high : upper_;
    int32_t* fresh = AllocCounts(newLow, newHigh);
    if (!fresh) return kStatusNoMemory;
    // Counts outside smallest .. largest are zero: the whole old range moves.
    if (number_ != 0)
      std::memcpy(fresh + (int64_t{lower_} - newLow), counts_,
                  static_cast<size_t>(int64_t{upper_} - lower_ + 1) * sizeof(int32_t));
    PoolFree(counts_);
    counts_ = fresh;
    lower_ = newLow;
    upper_ = newHigh;
    return kStatusOk;
  }
  if (low == high) {
    // A single first value gets room around it, not below 0 for a positive one.
    int64_t wideLow = low - int64_t{3};
    if (low > 0 && wideLow < 0) wideLow = 0;
    // Zero and negative values get room above only: 0 gives 0 .. 3 and -4 gives -4 .. -1, while 5
    // gives 2 .. 8 and 2 gives 0 .. 5.
    if (low <= 0) wideLow = low;
    int64_t wideHigh = high + int64_t{3};
    if (wideHigh > INT32_MAX) wideHigh = INT32_MAX;
    low = static_cast<int32_t>(wideLow);
    high = static_cast<int32_t>(wideHigh);
  }
  counts_ = AllocCounts(low, high);
  if (!counts_) return kStatusNoMemory;
  lower_ = low;
  upper_ = high;
  return kStatusOk;
}

int32_t kwHistogram::CountOf(int32_t value) const {
  if (!counts_ || value < lower_ || value > upper_) return 0;
  return counts_[int64_t{value} - lower_];
}

Status kwHistogram::Add(int32_t value) {
  Status s = EnsureRange(value, value);
  if (s != kStatusOk) return s;
  // After ClearRange or ReadFrom the limits are out of date and must be rescanned before they are
  // compared; else clearing 3 from {1, 2, 3} and adding 2 would leave 3 as the largest.
  if (!(flags_ & kMinMaxValid)) UpdateMinMax();
  if (value < min_) min_ = value;
  if (value > max_) max_ = value;
  int32_t& c = counts_[int64_t{value} - lower_];
  c = Wrap32(int64_t{c} + 1);
  sum_ = Wrap32(int64_t{sum_} + value);
  number_ = Wrap32(int64_t{number_} + 1);
  // Assigning the bit, not or-ing it in, drops the cached mean, mode and median.
  flags_ = kMinMaxValid;
  return kStatusOk;
}

Status kwHistogram::AddHistogram(const kwHistogram& other) {
  if (other.number_ == 0 || !other.counts_) return kStatusOk;
  int32_t low = other.min_, high = other.max_;
  // The other is const, so its limits are scanned into locals instead of being refreshed in place.
  if (!(other.flags_ & kMinMaxValid) && !other.ScanMinMax(&low, &high)) return kStatusOk;
  Status s = EnsureRange(low, high);
  if (s != kStatusOk) return s;
  if (!(flags_ & kMinMaxValid)) UpdateMinMax();
  // Read before writing: the other may be this histogram.
  int32_t otherSum = other.sum_, otherNumber = other.number_;
  // A 64-bit counter can step past high even when that is INT32_MAX.
  for (int64_t v = low; v <= high; ++v) {
    int32_t& c = counts_[v - lower_];
    c = Wrap32(int64_t{c} + other.counts_[v - other.lower_]);
  }
  if (low < min_) min_ = low;
  if (high > max_) max_ = high;
  sum_ = Wrap32(int64_t{sum_} + otherSum);
  number_ = Wrap32(int64_t{number_} + otherNumber);
  flags_ = kMinMaxValid;
  return kStatusOk;
}

Status kwHistogram::ClearRange(int32_t low, int32_t high) {
  if (counts_) {
    if (low < lower_) low = lower_;
    if (high > upper_) high = upper_;
    // A range wholly outside the counts has low above high after the clamping, so nothing is
    // removed.
    for (int64_t v = low; v <= high; ++v) {
      int32_t& c = counts_[v - lower_];
      if (c > 0) {
        number_ = Wrap32(int64_t{number_} - c);
        sum_ = Wrap32(int64_t{sum_} - int64_t{c} * v);
        c = 0;
      }
    }
  }
  flags_ = 0;
  return kStatusOk;
}

bool kwHistogram::ScanMinMax(int32_t* low, int32_t* high) const {
  if (!counts_) return false;
  int64_t n = int64_t{upper_} - lower_ + 1;
  int64_t first = 0;
  while (first < n && counts_[first] <= 0) ++first;
  if (first == n) return false;
  // A positive count exists, so the walk down stops at first at the latest and needs no bound.
  int64_t last = n - 1;
  while (counts_[last] <= 0) --last;
  *low = static_cast<int32_t>(lower_ + first);
  *high = static_cast<int32_t>(lower_ + last);
  return true;
}

Status kwHistogram::UpdateMinMax() {
  if (flags_ & kMinMaxValid) return kStatusOk;
  if (number_ == 0 || !ScanMinMax(&min_, &max_)) {
    // The empty values are put back because GetMin and GetMax ignore the status and return
    // whatever stands here.
    min_ = INT32_MAX;
    max_ = INT32_MIN;
    return kStatusBadArgument;
  }
  flags_ |= kMinMaxValid;
  return kStatusOk;
}

int32_t kwHistogram::GetMin() {
  UpdateMinMax();
  return min_;
}

int32_t kwHistogram::GetMax() {
  UpdateMinMax();
  return max_;
}

float kwHistogram::Mean() {
  if (number_ == 0) return 0.0f;
  if (!(flags_ & kMeanValid)) {
    mean_ = static_cast<float>(static_cast<double>(sum_) / number_);
    flags_ |= kMeanValid;
  }
  return mean_;
}

float kwHistogram::Mode() {
  if (number_ == 0) return 0.0f;
  if (!(flags_ & kModeValid)) {
    if (UpdateMinMax() != kStatusOk) return 0.0f;
    int32_t best = 0;
    for (int64_t v = min_; v <= max_; ++v)
      if (counts_[v - lower_] > best) best = counts_[v - lower_];
    double total = 0;
    int64_t ties = 0;
    for (int64_t v = min_; v <= max_; ++v)
      if (counts_[v - lower_] == best) {
        total += static_cast<double>(v);
        ++ties;
      }
    // Values that tie for the highest count are averaged: counts 1, 2, 2 for the values 1, 2, 3
    // give 2.5.
    mode_ = static_cast<float>(total / static_cast<double>(ties));
    flags_ |= kModeValid;
  }
  return mode_;
}

float kwHistogram::Median() {
  if (number_ == 0) return 0.0f;
  if (!(flags_ & kMedianValid)) {
    if (UpdateMinMax() != kStatusOk) return 0.0f;
    double half = number_ * 0.5;
    double running = 0;
    double median = max_;
    for (int64_t v = min_; v <= max_; ++v) {
      int32_t c = counts_[v - lower_];
      if (c <= 0) continue;
      running += c;
      if (running >= half) {
        // The values at v are taken as spread evenly over v - 0.5 .. v + 0.5. For {1, 2, 2, 3, 3}
        // half is 2.5 and running reaches 3 at v = 2 with c = 2: 2 - 0.5 / 2 + 0.5 = 2.25.
        median = static_cast<double>(v) - (running - half) / c + 0.5;
        break;
      }
    }
    median_ = static_cast<float>(median);
    flags_ |= kMedianValid;
  }
  return median_;
}

Status kwHistogram::WriteTo(kwDataStream& stream) {
  int64_t n = 0;
  if (number_ != 0 && UpdateMinMax() == kStatusOk) n = int64_t{max_} - min_ + 1;
  // A spread too wide for the int32 field is refused before anything is written.
  if (n > INT32_MAX) return kStatusFileFailed;
  if (WriteInt32(stream, static_cast<int32_t>(n)) != kStatusOk) return kStatusFileFailed;
  if (n == 0) return kStatusOk;
  if (WriteInt32(stream, min_) != kStatusOk || WriteInt32(stream, max_) != kStatusOk) return kStatusFileFailed;
  for (int64_t v = min_; v <= max_; ++v)
    if (WriteInt32(stream, counts_[v - lower_]) != kStatusOk) return kStatusFileFailed;
  return kStatusOk;
}

Status kwHistogram::ReadFrom(kwDataStream& stream) {
  // The old counts go first, so a failed read leaves the histogram empty, not as it was.
  FreeCounts();
  InitForRead();
  int32_t n = 0, low = 0, high = 0;
  if (ReadInt32(stream, &n) != kStatusOk) return kStatusFileFailed;
  if (n == 0) return kStatusOk;
  if (ReadInt32(stream, &low) != kStatusOk || ReadInt32(stream, &high) != kStatusOk) return kStatusFileFailed;
  if (n < 0 || high < low || int64_t{high} - low + 1 != n) return kStatusFileFailed;
  // The counts are gathered in a buffer that grows with what the stream
  // gives, so that a count the data does not bear out costs no memory.
  size_t want = static_cast<size_t>(n), got = 0, room = 0;
  int32_t* gathered = nullptr;
  while (got < want) {
    if (got == room) {
      // Room starts at 1024 counts and doubles, capped at the number announced.
      size_t more = room ? room * 2 : 1024;
      if (more > want) more = want;
      auto* bigger = static_cast<int32_t*>(PoolAlloc(more * sizeof(int32_t), 0, PoolGlobals().utilPool));
      if (!bigger) {
        PoolFree(gathered);
        return kStatusNoMemory;
      }
      if (got) std::memcpy(bigger, gathered, got * sizeof(int32_t));
      PoolFree(gathered);
      gathered = bigger;
      room = more;
    }
    int32_t c = 0;
    if (ReadInt32(stream, &c) != kStatusOk || c < 0) {
      PoolFree(gathered);
      return kStatusFileFailed;
    }
    gathered[got++] = c;
  }
  Status s = EnsureRange(low, high);
  if (s != kStatusOk) {
    PoolFree(gathered);
    return s;
  }
  // EnsureRange may start the array below low: a lone 7 gets 4 .. 10, so its count goes to slot 3.
  std::memcpy(counts_ + (int64_t{low} - lower_), gathered, want * sizeof(int32_t));
  PoolFree(gathered);
  int64_t number = 0, sum = 0;
  // Number and sum come from the whole array.
  for (int64_t v = lower_; v <= upper_; ++v) {
    number += counts_[v - lower_];
    sum += int64_t{counts_[v - lower_]} * v;
  }
  // flags_ is still 0 from InitForRead, so the limits are scanned when they are first needed.
  number_ = Wrap32(number);
  sum_ = Wrap32(sum);
  return kStatusOk;
}

/*
 * Turns the ink inside a rectangle of the page raster into a one-dimensional profile and finds the
 * peaks in it. Compute counts cells into the raw buffer of the chosen direction; WalkPeaks then
 * has ThresholdRatio derive the limit for shallow valleys and copy the values into work, where
 * those valleys are filled. raw and work point to the buffers of the latest direction, so the
 * other direction's results stay until it is computed again. MeasurePeak, FindProfileStart and
 * FindProfileEnd keep no state and walk over values the caller passes.
 */
#include "recognizer/image/projprofile.h"

#include <algorithm>
#include <cstring>

#include "recognizer/framework/pools.h"

kwProjProfile::kwProjProfile(const kwPageRaster* raster) : source(raster) {
  const int32_t larger = raster ? std::max(raster->cellColumns, raster->cellRows) : 0;
  // A raster of 3 cells gives length 3 + 1 = 4, short of the 5 entries its profile needs, so
  // capacity_ and not length is the bound checked later.
  length = static_cast<int16_t>(std::min<int32_t>(larger + larger / 2, INT16_MAX));
  // Two entries past the longest profile: the walks read the profile and two zeros after it.
  capacity_ = std::max<int32_t>(length, larger + 2);
  Pool* pool = PoolGlobals().lastPool;
  int16_t** buffers[] = {&rowRaw, &rowWork, &columnRaw, &columnWork, &spare, &extra};
  bool made = true;
  for (int16_t** b : buffers) {
    *b = static_cast<int16_t*>(PoolAlloc(sizeof(int16_t) * static_cast<size_t>(capacity_), 0, pool));
    if (*b)
      std::memset(*b, 0, sizeof(int16_t) * static_cast<size_t>(capacity_));
    else
      made = false;
  }
  // The buffers are held all or none: with capacity_ 0 and work null, Compute and WalkPeaks return
  // 0 without touching memory.
  if (!made) {
    for (int16_t** b : buffers) {
      PoolFree(*b);
      *b = nullptr;
    }
    capacity_ = 0;
    status = kStatusNoMemory;
  }
  // These two only alias the row or column buffers; the destructor frees the six owners and not
  // these.
  raw = rowRaw;
  work = rowWork;
}

kwProjProfile::~kwProjProfile() {
  for (int16_t* b : {rowRaw, rowWork, columnRaw, columnWork, spare, extra}) PoolFree(b);
}

int16_t kwProjProfile::Compute(const kwRect& rect, int16_t direction, int16_t* first) {
  const bool rows = direction == kRowProfile;
  raw = rows ? rowRaw : columnRaw;
  work = rows ? rowWork : columnWork;
  const int32_t n = rows ? rect.bottom - rect.top + 1 : rect.right - rect.left + 1;
  if (first) *first = rows ? rect.top : rect.left;
  count = 0;
  maxValue = 0;
  if (!raw || !source || n <= 0 || n + 2 > capacity_) return 0;
  count = static_cast<int16_t>(n);
  // Clearing the whole buffer, not just n entries, supplies the two zeros that WalkPeaks reads
  // after the profile.
  std::memset(raw, 0, sizeof(int16_t) * static_cast<size_t>(capacity_));
  for (int32_t i = 0; i < n; ++i) {
    const int32_t v = rows ? source->CountInRect(rect.left, rect.top + i, rect.right, rect.top + i)
                           : source->CountInRect(rect.left + i, rect.top, rect.left + i, rect.bottom);
    raw[i] = static_cast<int16_t>(std::min<int32_t>(raw[i] + v, INT16_MAX));
  }
  for (int32_t i = 0; i < n; ++i) {
    // Cleaning precedes the maximum, so maxValue ends as 0 or at least 2.
    if (raw[i] <= 1) raw[i] = 0;
    maxValue = std::max(maxValue, raw[i]);
  }
  if (maxValue > 1) {
    int16_t peaks = 0, valley = 0, lowest = 0;
    return WalkPeaks(raw, n + 2, &peaks, &valley, &lowest);
  }
  // work may still hold an earlier profile of this direction, so it is cleared to match the empty
  // raw one.
  std::memset(work, 0, sizeof(int16_t) * static_cast<size_t>(capacity_));
  maxValue = 0;
  return 0;
}

// The values 0 5 2 6 0 0 give the amplitudes 5, 3, 4 and 6. They are kept in work until the final
// copy overwrites them, so v must not be work itself.
int32_t kwProjProfile::ThresholdRatio(const int16_t* v, int32_t n) {
  // Amplitudes: the rise or fall between successive extrema from the first
  // ink on, the first from 0, the last up to the last value.
  int16_t* amplitudes = work;
  int32_t count = 0;
  int32_t largest = 0;
  int32_t i = 0;
  while (i < n && v[i] == 0) ++i;
  if (i < n) {
    int32_t extremum = 0;
    bool rising = true;
    for (int32_t k = i + 1; k < n; ++k) {
      if (v[k] == v[k - 1]) continue;
      if (rising && v[k] < v[k - 1]) {
        amplitudes[count++] = static_cast<int16_t>(v[k - 1] - extremum);
        extremum = v[k - 1];
        rising = false;
      } else if (!rising && v[k] > v[k - 1]) {
        amplitudes[count++] = static_cast<int16_t>(extremum - v[k - 1]);
        extremum = v[k - 1];
        rising = true;
      }
    }
    amplitudes[count++] = static_cast<int16_t>(std::abs(v[n - 1] - extremum));
    for (int32_t k = 0; k < count; ++k) largest = std::max<int32_t>(largest, amplitudes[k]);
  }
  int32_t histogramThreshold = 0;
  if (count > 2) {
    std::memset(histogram, 0, sizeof histogram);
    // Dividing by largest + 1 keeps the index within 0 to 9 even for the largest amplitude.
    for (int32_t k = 0; k < count; ++k) ++histogram[amplitudes[k] * 10 / (largest + 1)];
    // The first bin at most two thirds of the one before it, or the end of a fall.
    int32_t trend = 0;  // 1 rising, -1 falling
    int32_t stop = 10;
    for (int32_t b = 1; b <= 9; ++b) {
      if (histogram[b] * 3 <= histogram[b - 1] * 2) {
        stop = b;
        break;
      }
      if (trend < 0 && histogram[b] >= histogram[b - 1]) {
        stop = b - 1;
        break;
      }
      if (histogram[b] != histogram[b - 1]) {
        if (trend == 0)
          trend = histogram[b] > histogram[b - 1] ? 1 : -1;
        else if (trend > 0 && histogram[b] < histogram[b - 1])
          trend = -1;
      }
    }
    // With largest 99 and stop 3 the threshold is 100 * 3 / 10 = 30.
    if (stop <= 3 && 2 * histogram[stop - 1] < largest) histogramThreshold = (largest + 1) * stop / 10;
  }
  std::memcpy(work, v, sizeof(int16_t) * static_cast<size_t>(n));
  int32_t m = 0;
  for (int32_t k = 0; k < n; ++k) m = std::max<int32_t>(m, work[k]);
  // The threshold is at least a quarter of the maximum: 100 gives 25 and ratio 4, while a
  // histogram threshold of 30 gives ratio 3, which lets deeper valleys be filled.
  int32_t t = histogramThreshold >= m / 4 ? histogramThreshold : m / 4;
  // A single rise and fall has two amplitudes and no valley to judge, so the ratio is 0.
  if (count <= 2) t = 0;
  return t == 0 ? 0 : m / t;
}

int16_t kwProjProfile::WalkPeaks(const int16_t* values, int32_t n, int16_t* peaks, int16_t* highestValley,
                                 int16_t* lowestPeak) {
  *peaks = *highestValley = *lowestPeak = 0;
  if (!work || n <= 0) return 0;
  n = std::min(n, capacity_);
  // The amplitudes go through the worked buffer: values there are read from a copy.
  if (values == work) {
    std::memcpy(spare, values, sizeof(int16_t) * static_cast<size_t>(n));
    values = spare;
  }
  const int32_t ratio = ThresholdRatio(values, n);
  // work already holds the unfilled copy here.
  if (ratio == 0) return 0;
  int16_t* w = work;
  bool filled = true;
  // Filling merges peaks and so creates new neighbours, which is why the counts restart on each
  // pass. Values only rise, and never above an existing peak, so the loop ends.
  while (filled) {
    filled = false;
    *peaks = *highestValley = *lowestPeak = 0;
    int32_t firstPeak = 0;
    while (firstPeak + 1 < n && w[firstPeak + 1] >= w[firstPeak]) ++firstPeak;
    if (firstPeak >= n - 1) break;
    int32_t lastPeak = n - 1;
    while (lastPeak - 1 >= 0 && w[lastPeak - 1] >= w[lastPeak]) --lastPeak;
    *peaks = 1;
    *lowestPeak = w[firstPeak];
    if (lastPeak <= firstPeak) break;
    int32_t previous = firstPeak;
    int32_t valley = INT16_MAX;
    bool rising = false;
    for (int32_t k = firstPeak + 1; k <= lastPeak; ++k) {
      if (w[k] > w[k - 1])
        rising = true;
      else if (w[k] < w[k - 1])
        rising = false;
      // Equal values leave rising unchanged, so a plateau counts once, at its right end.
      const bool peak = rising && (k == lastPeak || w[k + 1] < w[k]);
      if (!peak) {
        valley = std::min<int32_t>(valley, w[k]);
        continue;
      }
      ++*peaks;
      *lowestPeak = std::min(*lowestPeak, w[k]);
      *highestValley = static_cast<int16_t>(std::max<int32_t>(*highestValley, valley));
      const int32_t h = std::min(w[k], w[previous]);
      // With ratio 4 and peaks 40 and 50, a valley of 30 is filled, since 40 >= 10 * 4, but one of
      // 29 stays, since 11 * 4 is 44.
      if (h >= (h - valley) * ratio) {
        for (int32_t j = previous + 1; j < k; ++j)
          if (w[j] < h) {
            w[j] = static_cast<int16_t>(h);
            filled = true;
          }
      }
      previous = k;
      valley = INT16_MAX;
      rising = false;
    }
  }
  return *peaks;
}

// For 2 5 5 3 4 from position 0 with last 4, the peak is at 2, the end and new position are 3, and
// the area is 2 + 5 + 5 = 12. The next call from 3 then counts the valley value 3.
void kwProjProfile::MeasurePeak(const int16_t* v, int16_t last, int16_t* position, int32_t* area, int16_t* start,
                                int16_t* peak, int16_t* end) {
  int32_t p = *position;
  if (p < 0 || p > last) {
    *area = 0;
    *start = *peak = *end = *position;
    return;
  }
  int32_t sum = v[p];
  int32_t top;
  if (p != 0 || p >= last || v[1] >= v[0]) {
    *start = static_cast<int16_t>(p);
    while (p < last && v[p + 1] >= v[p]) sum += v[++p];
    top = p;
  } else {
    // Position 0 on a falling start: the peak is the first value.
    *start = 0;
    top = 0;
  }
  while (p < last && v[p + 1] <= v[p]) sum += v[++p];
  // Stopped before a rise: its valley value belongs to the next peak.
  if (p < last) sum -= v[p];
  // Trailing zeros are dropped from the end, but never past the peak.
  int32_t e = p;
  while (e > top && v[e] == 0) --e;
  *position = static_cast<int16_t>(p);
  *area = sum;
  *peak = static_cast<int16_t>(top);
  *end = static_cast<int16_t>(e);
}

namespace {

// a = 40 and b = 12 give min(6, 10) = 6; the floor of 1 covers small inputs.
int32_t EdgeThreshold(int32_t a, int32_t b) { return std::max(std::min(b / 2, a / 4), 1); }

}  // namespace

// For 0 3 8 20 from position 3 with a = b = 20 the threshold is 5, so the walk stops at the 3 and
// returns 2. If the value at position itself fails, the result is position + 1.
int16_t FindProfileStart(int16_t position, const int16_t* v, int16_t a, int16_t b) {
  if (a == 0) return position;
  if (position < 0) return 0;
  const int32_t t = EdgeThreshold(a, b);
  for (int32_t i = position;; --i) {
    if (v[i] == 0 || v[i] < t) return static_cast<int16_t>(i + 1);
    if (i == 0) return 0;
    if (v[i - 1] > v[i]) return static_cast<int16_t>(i + 1);
  }
}

// position is written only when a is 0. A failure at index 0 returns -1, so the result can lie
// before the starting position.
int16_t FindProfileEnd(int16_t* position, const int16_t* v, int16_t a, int16_t last, int16_t b) {
  if (a == 0) {
    *position = last;
    return last;
  }
  const int32_t t = EdgeThreshold(a, b);
  for (int32_t i = std::max<int32_t>(*position, 0);; ++i) {
    if (i > last) return last;
    if (v[i] == 0 || v[i] < t) return static_cast<int16_t>(std::min<int32_t>(i - 1, last));
    // This test must precede the next one, which reads v[i + 1].
    if (i == last) return last;
    if (v[i + 1] > v[i]) return static_cast<int16_t>(i - 1);
  }
}

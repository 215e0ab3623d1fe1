/*
 * Counts the ink of a layout block's rectangles into one entry per row or column, along the page
 * axes or a slant. The three block functions pick a buffer pair, let StartProfile clear it and
 * find length and origin, then feed one rectangle after another through Accumulate, which adds to
 * whatever buffer raw points at. Full profiles go to the row or column pair and are remembered for
 * the next request. Band and window profiles share a separate pair, so they leave the remembered
 * counts alone but overwrite each other.
 */
#include "recognizer/layout/regionfind/blockprofile.h"

#include <algorithm>
#include <cstring>

#include "recognizer/framework/pools.h"
#include "recognizer/image/pageraster.h"
#include "recognizer/layout/regionfind/enginemath.h"
#include "recognizer/layout/regionfind/steptables.h"
#include "recognizer/layout/structure/layoutblock.h"

namespace {

// The member with both edges inside, whatever the area's convention.
kwRect InclusiveMember(const kwRectSet& area, int32_t i) {
  kwRect r = *area.GetAt(i);
  // Accumulate counts both edges in, so an exclusive 10..20 has to become 10..19, or the member
  // would bring in one row and one column too many. The change is made on a copy; the area keeps
  // its own convention.
  if (!area.IsInclusive()) {
    r.bottom = static_cast<int16_t>(r.bottom - 1);
    r.right = static_cast<int16_t>(r.right - 1);
  }
  return r;
}


}  // namespace

kwBlockProfile::kwBlockProfile(const kwPageRaster* raster) : kwProjProfile(raster) {
  // A raster of 100 by 200 cells gives 300 entries. The two spare entries decide the size for
  // sides below 4, where half the side is less than 2, and for sides close to INT16_MAX.
  const int32_t larger = raster ? std::max(raster->cellColumns, raster->cellRows) : 0;
  // As the base sizes its buffers: one and a half times the larger side, two entries to spare.
  capacity_ = std::max<int32_t>(std::min<int32_t>(larger + larger / 2, INT16_MAX), larger + 2);
  if (status != kStatusOk) {
    capacity_ = 0;
    return;
  }
  const size_t bytes = sizeof(int16_t) * static_cast<size_t>(capacity_);
  window = static_cast<int16_t*>(PoolAlloc(bytes, 0, PoolGlobals().ksPool));
  windowSecondary = static_cast<int16_t*>(PoolAlloc(bytes, 0, PoolGlobals().ksPool));
  // Both buffers or neither: after one failure the pointers are null and the capacity is 0, and
  // the band and window functions stop at the null pointer.
  if (!window || !windowSecondary) {
    PoolFree(window);
    PoolFree(windowSecondary);
    window = windowSecondary = nullptr;
    capacity_ = 0;
    status = kStatusNoMemory;
    return;
  }
  std::memset(window, 0, bytes);
  std::memset(windowSecondary, 0, bytes);
}

kwBlockProfile::~kwBlockProfile() {
  PoolFree(window);
  PoolFree(windowSecondary);
  window = windowSecondary = nullptr;
}

// An empty box gives length 0, and a box longer than the buffers is cut: 1000 rows against a
// capacity of 300 leave 298 entries. The origin is the page coordinate that entry 0 stands for.
void kwBlockProfile::LengthAndOrigin(const kwRect& box, int16_t direction, int16_t* length, int16_t* origin) const {
  const int32_t n = direction == kRowProfile ? box.bottom - box.top + 1 : box.right - box.left + 1;
  *origin = direction == kRowProfile ? box.top : box.left;
  // The buffers hold the profile and two entries after it.
  *length = static_cast<int16_t>(std::max<int32_t>(0, std::min<int32_t>(n, capacity_ - 2)));
}

// Walks the rectangle line by line and cuts each line into runs of constant shear, so that one
// CountInRect call serves a whole run. Rows land in entry y - s.k(x), columns in x + s.k(y), both
// less the origin; entries outside the index range are dropped. Sums stick at the 16-bit limit.
// maxValue grows with them, so raw and maxValue must be reset before the first rectangle.
void kwBlockProfile::Accumulate(const kwRect& rect, int16_t direction, const int16_t* q, int16_t n, int16_t s,
                                int16_t origin, int32_t indexLow, int32_t indexHigh, bool windowed,
                                int32_t crossLow, int32_t crossHigh) {
  if (!raw || !source) return;
  const bool rows = direction == kRowProfile;
  const bool shear = s != 0 && n > 1 && q;
  const int32_t along0 = rows ? rect.top : rect.left, along1 = rows ? rect.bottom : rect.right;
  const int32_t cross0 = rows ? rect.left : rect.top, cross1 = rows ? rect.right : rect.bottom;
  // The band functions hand on their caller's range unchecked, so the buffer bounds are enforced
  // here.
  indexLow = std::max<int32_t>(indexLow, 0);
  indexHigh = std::min<int32_t>(indexHigh, capacity_ - 1);
  for (int32_t a = along0; a <= along1; ++a) {
    int32_t c0 = cross0, c1 = cross1;
    if (windowed) {
      // The sheared cross coordinate: x + s.k(y) for rows, y - s.k(x) for columns.
      const int32_t ka = shear ? StepIndex(q, n, a) : 0;
      // The window is given in sheared coordinates while the runs are unsheared, hence the
      // opposite sign. For rows with s = 1 and k(y) = 2, a window of 100..120 takes the cells x =
      // 98..118.
      const int32_t shift = rows ? -s * ka : s * ka;
      c0 = std::max(c0, crossLow + shift);
      c1 = std::min(c1, crossHigh + shift);
    }
    for (int32_t c = c0; c <= c1;) {
      int32_t k = 0, end = c1;
      // A run ends one cell before the next step. With steps at 50, 100, 150 and 200, the cells
      // 30..120 split into 30..49, 50..99 and 100..120 with k of 0, 1 and 2. Past the last step
      // the rest is a single run, and coordinates below -1 form one that ends at -2.
      if (shear) {
        k = StepIndex(q, n, c);
        if (c < -1)
          end = std::min<int32_t>(c1, -2);
        else if (c < q[n - 1])
          end = std::min<int32_t>(c1, q[k] - 1);
      }
      const int32_t entry = rows ? a - s * k - origin : a + s * k - origin;
      if (entry >= indexLow && entry <= indexHigh) {
        const int32_t v = rows ? source->CountInRect(c, a, end, a) : source->CountInRect(a, c, a, end);
        raw[entry] = Sat16(raw[entry] + v);
        if (raw[entry] > maxValue) maxValue = raw[entry];
      }
      c = end + 1;
    }
  }
}

void kwBlockProfile::StartProfile(kwLayoutBlock* block, int16_t direction, const kwSlope* slope, bool prepare,
                                  kwRect* box, int16_t* length, int16_t* origin) {
  // The whole buffer is cleared, not just the profile's length, because Accumulate may write
  // behind it up to the index limit.
  std::memset(raw, 0, sizeof(int16_t) * static_cast<size_t>(capacity_));
  if (slope && prepare) PrepareTransformTables(1, *slope);
  ComputeBlockExtent(block, slope, false, box);
  LengthAndOrigin(*box, direction, length, origin);
}

// WalkPeaks is run for the filled copy it leaves in work; its peak figures are dropped. It gets
// the two spare entries as well. Without the flag, work keeps its former contents.
void kwBlockProfile::FillSecondary(bool secondary, int16_t maximum, int16_t length) {
  if (!secondary) return;
  if (maximum <= 0) {
    std::memset(work, 0, sizeof(int16_t) * static_cast<size_t>(capacity_));
    return;
  }
  int16_t peaks = 0, valley = 0, lowest = 0;
  WalkPeaks(raw, length + 2, &peaks, &valley, &lowest);
}

void kwBlockProfile::AddRectProfile(const kwRect& rect, int16_t direction, const kwSlope* slope, bool prepare,
                                    int16_t origin) {
  const int16_t* q = nullptr;
  int16_t n = 0, s = 0;
  ChooseStepTable(slope, prepare, &q, &n, &s);
  // capacity_ - 3 is the last index of a profile of full length, which keeps the two entries
  // behind it at zero.
  Accumulate(rect, direction, q, n, s, origin, 0, capacity_ - 3, false, 0, 0);
}

void kwBlockProfile::ProfileBlock(kwLayoutBlock* block, int16_t direction, const kwSlope* slope, bool prepare,
                                  int16_t* origin, bool secondary, bool zeroSmall) {
  const bool rows = direction == kRowProfile;
  // The buffers become current before the cache is consulted, since a hit returns early and the
  // caller then reads raw and work.
  raw = rows ? rowRaw : columnRaw;
  work = rows ? rowWork : columnWork;
  kwProfileCache& c = rows ? rowCache : columnCache;
  const kwRectSet* area = block->area;
  const int32_t stamp = area ? static_cast<int32_t>(std::min<int64_t>(area->SummedArea(), INT32_MAX)) : 0;
  kwRect areaBox(0, -1, 0, -1);
  if (area) areaBox = area->GetBoxRef();
  // Keyed by the area's summed area and box, not by the block.
  const bool hit = c.valid && c.secondary == secondary && c.zeroSmall == zeroSmall && stamp == areaStamp &&
                   areaBox.SameEdges(c.box) && (slope != nullptr) == (c.slope != nullptr) &&
                   (!slope || (slope->run == c.run && slope->rise == c.rise)) && c.prepare == prepare;
  // The slope matches by run and rise; its pointer counts just for being null or not, so another
  // object with the same values still hits.
  if (hit) {
    count = c.length;
    maxValue = c.maximum;
    *origin = c.origin;
    return;
  }
  maxValue = 0;
  count = 0;
  *origin = 0;
  if (!raw || !work) return;
  kwRect box;
  int16_t length = 0, org = 0;
  StartProfile(block, direction, slope, prepare, &box, &length, &org);
  for (int32_t i = 0; area && i < area->Count(); ++i) AddRectProfile(InclusiveMember(*area, i), direction, slope, false, org);
  // The maximum needs no second search: a count above 1 survives the clearing, and a maximum of 1
  // or less becomes 0 below, with or without zeroSmall.
  if (zeroSmall)
    for (int32_t i = 0; i <= length; ++i)
      if (raw[i] <= 1) raw[i] = 0;
  count = length;
  if (maxValue <= 1) maxValue = 0;
  FillSecondary(secondary, maxValue, length);
  areaStamp = stamp;
  c.valid = 1;
  c.secondary = secondary;
  c.zeroSmall = zeroSmall;
  c.box = areaBox;
  c.slope = slope;
  c.run = slope ? slope->run : 0;
  c.rise = slope ? slope->rise : 0;
  c.prepare = prepare;
  c.length = length;
  c.maximum = maxValue;
  c.origin = org;
  *origin = org;
}

void kwBlockProfile::AddRectBandProfile(const kwRect& rect, int16_t direction, int16_t origin, int16_t bandLow,
                                        int16_t bandHigh, int16_t indexLow, int16_t indexHigh) {
  // The band is cut on the unsheared cross coordinate, unlike the window, which Accumulate cuts on
  // the sheared one.
  kwRect r = rect;
  if (direction == kRowProfile) {
    r.left = std::max(r.left, bandLow);
    r.right = std::min(r.right, bandHigh);
  } else {
    r.top = std::max(r.top, bandLow);
    r.bottom = std::min(r.bottom, bandHigh);
  }
  const int16_t* q = nullptr;
  int16_t n = 0, s = 0;
  ChooseStepTable(nullptr, false, &q, &n, &s);
  Accumulate(r, direction, q, n, s, origin, indexLow, indexHigh, false, 0, 0);
}

void kwBlockProfile::ProfileBlockBand(kwLayoutBlock* block, int16_t direction, const kwSlope* slope,
                                      int16_t* origin, int16_t bandLow, int16_t bandHigh, int16_t indexLow,
                                      int16_t indexHigh) {
  raw = window;
  work = windowSecondary;
  maxValue = 0;
  count = 0;
  *origin = 0;
  if (!raw) return;
  kwRect box;
  int16_t length = 0, org = 0;
  StartProfile(block, direction, slope, false, &box, &length, &org);
  const kwRectSet* area = block->area;
  for (int32_t i = 0; area && i < area->Count(); ++i) {
    const kwRect r = InclusiveMember(*area, i);
    const int16_t lo = direction == kRowProfile ? r.left : r.top;
    const int16_t hi = direction == kRowProfile ? r.right : r.bottom;
    if (bandHigh >= lo && hi >= bandLow)
      AddRectBandProfile(r, direction, org, bandLow, bandHigh, indexLow, indexHigh);
  }
  for (int32_t i = 0; i <= length; ++i)
    if (raw[i] <= 1) raw[i] = 0;
  if (maxValue <= 1) maxValue = 0;
  count = length;
  *origin = org;
}

void kwBlockProfile::AddRectWindowProfile(const kwRect& rect, int16_t direction, const kwSlope* slope, bool prepare,
                                          int16_t origin, int16_t low, int16_t high) {
  const int16_t* q = nullptr;
  int16_t n = 0, s = 0;
  ChooseStepTable(slope, prepare, &q, &n, &s);
  Accumulate(rect, direction, q, n, s, origin, 0, capacity_ - 3, true, low, high);
}

void kwBlockProfile::ProfileBlockWindow(kwLayoutBlock* block, int16_t direction, const kwSlope* slope, bool prepare,
                                        int16_t* origin, bool secondary, int16_t windowLow, int16_t windowHigh) {
  raw = window;
  work = windowSecondary;
  maxValue = 0;
  count = 0;
  windowLength = windowMaximum = windowMinimum = 0;
  *origin = 0;
  if (!raw) return;
  kwRect box;
  int16_t length = 0, org = 0;
  StartProfile(block, direction, slope, prepare, &box, &length, &org);
  const int32_t boxStart = direction == kRowProfile ? box.left : box.top;
  const kwRectSet* area = block->area;
  // Bounds are relative to the box: start 10 with window 2..4 takes 12..14. Sat16 keeps wide
  // bounds from wrapping round.
  for (int32_t i = 0; area && i < area->Count(); ++i)
    AddRectWindowProfile(InclusiveMember(*area, i), direction, slope, false, org, Sat16(boxStart + windowLow),
                         Sat16(boxStart + windowHigh));
  // The scan includes the entry behind the profile, so 20 entries of 3 followed by an empty one
  // give maximum 3 and minimum 0. The minimum cannot exceed its start value of 8191.
  int16_t most = 0, least = 8191;
  for (int32_t i = 0; i <= length; ++i) {
    most = std::max(most, raw[i]);
    least = std::min(least, raw[i]);
  }
  windowLength = length;
  count = length;
  windowMinimum = least;
  if (most <= 0) most = 0;
  FillSecondary(secondary, most, length);
  windowMaximum = most;
  maxValue = most;
  *origin = org;
}

// Projection profiles of the page raster: the ink of every cell row (or
// column) of a rectangle, cleaned of counts of 1 or less, with a worked
// copy in which shallow valleys between peaks are filled; and the walks
// over a profile's peaks that the line and column cutters use.
#pragma once
#include <cstdint>

#include "recognizer/framework/rect.h"
#include "recognizer/framework/status.h"
#include "recognizer/image/pageraster.h"

// Directions of Compute.
constexpr int16_t kColumnProfile = 0;
constexpr int16_t kRowProfile = 1;

class kwProjProfile {
 public:
  // Buffers of 1.5 times the raster's larger side (in cells) from the pool
  // current now; 9011 in status (and nothing held) when one cannot be had.
  explicit kwProjProfile(const kwPageRaster* raster);
  ~kwProjProfile();
  kwProjProfile(const kwProjProfile&) = delete;
  kwProjProfile& operator=(const kwProjProfile&) = delete;

  // The profile of the rectangle (cells, both edges included): rows for
  // direction 1, columns for 0, entry i belonging to row top + i (or column
  // left + i), which goes to first. Values of 1 or less become 0. With a
  // maximum above 1 the worked copy is made (WalkPeaks) and its peak count
  // returned; otherwise the worked copy is cleared and 0 returned. A
  // profile longer than the buffers hold (with two entries to spare) or
  // without buffers gives 0 and count 0.
  int16_t Compute(const kwRect& rect, int16_t direction, int16_t* first);
  // Fills the worked buffer from the n values (the profile and two zeros
  // after it): a copy in which every valley between two neighbouring peaks
  // that is shallow against the lower of them, as the amplitude threshold's
  // ratio judges, is raised to that peak, until no valley changes. Returns
  // the peak count of the last pass (1 for a single peak), with its highest
  // valley and lowest peak; 0 when the threshold's ratio is 0.
  int16_t WalkPeaks(const int16_t* values, int32_t n, int16_t* peaks, int16_t* highestValley, int16_t* lowestPeak);
  // One rise and fall from the position: its start, peak, end (the fall's
  // last value that is not 0) and area (the valley that ends it belongs to
  // the next peak); the position moves to where the walk stopped. A profile
  // that falls from position 0 starts and peaks at 0.
  static void MeasurePeak(const int16_t* values, int16_t last, int16_t* position, int32_t* area, int16_t* start,
                          int16_t* peak, int16_t* end);

  Status status = kStatusOk;
  const kwPageRaster* source;
  int16_t histogram[10] = {};
  int16_t count = 0;
  int16_t maxValue = 0;
  int16_t* rowRaw = nullptr;
  int16_t* rowWork = nullptr;
  int16_t* columnRaw = nullptr;
  int16_t* columnWork = nullptr;
  int16_t* raw = nullptr;
  int16_t* work = nullptr;
  int16_t* spare = nullptr;
  int16_t* extra = nullptr;
  int16_t length = 0;

 private:
  // The threshold ratio of the values (0 when there is none); the worked buffer gets their copy.
  int32_t ThresholdRatio(const int16_t* values, int32_t n);

  // Entries every buffer holds: at least the larger side and two more.
  int32_t capacity_ = 0;
};

// Walking left from the position while the value before is not higher and
// the value is neither 0 nor below max(min(b / 2, a / 4), 1): the index
// after the one that stopped the walk, 0 when it left the profile. a = 0
// gives the position.
int16_t FindProfileStart(int16_t position, const int16_t* values, int16_t a, int16_t b);
// The same to the right: the index before the one that stopped the walk,
// at most last. a = 0 sets the position to last and gives last.
int16_t FindProfileEnd(int16_t* position, const int16_t* values, int16_t a, int16_t last, int16_t b);

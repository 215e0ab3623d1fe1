// The region engine's one profile object: row and column profiles of a
// layout block's area counted along a slant, band and window profiles into
// a buffer pair of their own, and a cache of the last row and the last
// column profile keyed by the area's summed area and box (not by the
// block), so that asking again for an unchanged area costs nothing.
#pragma once
#include <cstdint>

#include "recognizer/framework/rect.h"
#include "recognizer/image/projprofile.h"
#include "recognizer/layout/structure/objects/slope.h"

class kwLayoutBlock;

struct kwProfileCache {
  const kwSlope* slope = nullptr;
  int16_t run = 0;
  int16_t rise = 0;
  kwRect box;
  uint8_t prepare = 0;
  int16_t length = 0;
  int16_t maximum = 0;
  int16_t origin = 0;
  uint8_t secondary = 0;
  uint8_t zeroSmall = 0;
  uint8_t valid = 0;
};

class kwBlockProfile : public kwProjProfile {
 public:
  // The base profile on the raster and the window buffer pair; 9011 in
  // status when a buffer cannot be had (the window buffers then none).
  explicit kwBlockProfile(const kwPageRaster* raster);
  ~kwBlockProfile();

  // The row (direction 1) or column (0) profile of the block's area into the
  // direction's buffer pair (current afterwards), its origin in *origin. The
  // secondary flag asks for the valley-filled copy, zeroSmall clears counts
  // of 1 or less.
  void ProfileBlock(kwLayoutBlock* block, int16_t direction, const kwSlope* slope, bool prepare, int16_t* origin,
                    bool secondary, bool zeroSmall);
  // One rectangle's counts added to the current buffer.
  void AddRectProfile(const kwRect& rect, int16_t direction, const kwSlope* slope, bool prepare, int16_t origin);
  // The profile of the part of the block whose cross coordinate lies in
  // [bandLow, bandHigh], entries indexLow..indexHigh only, along the page
  // slope, into the window buffer.
  void ProfileBlockBand(kwLayoutBlock* block, int16_t direction, const kwSlope* slope, int16_t* origin,
                        int16_t bandLow, int16_t bandHigh, int16_t indexLow, int16_t indexHigh);
  void AddRectBandProfile(const kwRect& rect, int16_t direction, int16_t origin, int16_t bandLow, int16_t bandHigh,
                          int16_t indexLow, int16_t indexHigh);
  // The profile of the cells whose sheared cross coordinate lies in
  // [box start + low, box start + high], into the window buffer pair.
  void ProfileBlockWindow(kwLayoutBlock* block, int16_t direction, const kwSlope* slope, bool prepare,
                          int16_t* origin, bool secondary, int16_t windowLow, int16_t windowHigh);
  void AddRectWindowProfile(const kwRect& rect, int16_t direction, const kwSlope* slope, bool prepare,
                            int16_t origin, int16_t low, int16_t high);

  // Entries every buffer holds.
  int32_t Capacity() const { return capacity_; }
  int16_t* window = nullptr;
  int16_t* windowSecondary = nullptr;
  int16_t windowLength = 0;
  int16_t windowMaximum = 0;
  int16_t windowMinimum = 0;
  int32_t areaStamp = -1;
  kwProfileCache columnCache;
  kwProfileCache rowCache;

 private:
  // Adds the cells of rect (cross range cut to [crossLow, crossHigh] on the
  // sheared cross coordinate when sheared is set) into entries of indices
  // indexLow..indexHigh of the current buffer.
  void Accumulate(const kwRect& rect, int16_t direction, const int16_t* steps, int16_t count, int16_t sign,
                  int16_t origin, int32_t indexLow, int32_t indexHigh, bool window, int32_t crossLow,
                  int32_t crossHigh);
  // The current buffer cleared, the explicit table prepared when asked, and
  // the block's sheared box with the profile's length and origin.
  void StartProfile(kwLayoutBlock* block, int16_t direction, const kwSlope* slope, bool prepare, kwRect* box,
                    int16_t* length, int16_t* origin);
  // With secondary, the valley-filled copy of the current buffer (cleared
  // when the maximum is 0).
  void FillSecondary(bool secondary, int16_t maximum, int16_t length);
  // Length and origin of a direction's profile over the box (length capped to the buffers).
  void LengthAndOrigin(const kwRect& box, int16_t direction, int16_t* length, int16_t* origin) const;

  int32_t capacity_ = 0;
};

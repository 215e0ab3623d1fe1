// Display support of the debugging and zone views: which of the nine
// handle zones of an object's box a point lies in (the inside, an edge, a
// corner), and 24-bit pixel rows put in the byte order of the display.
#pragma once
#include <cstdint>

class kwDocObj;
class kwPickResult;
class kwPoint;

// Zone codes of the pick result.
constexpr int32_t kZoneInside = 0;
constexpr int32_t kZoneTop = 1;
constexpr int32_t kZoneBottom = 2;
constexpr int32_t kZoneLeft = 3;
constexpr int32_t kZoneRight = 4;
constexpr int32_t kZoneTopLeft = 5;
constexpr int32_t kZoneBottomLeft = 6;
constexpr int32_t kZoneTopRight = 7;
constexpr int32_t kZoneBottomRight = 8;

// The zone of the object's box under the point into the result; the object
// is stored with it when the zone is not the inside. Bands of 50 units
// along the sides (the left and top tests win on a narrow box); long sides
// of boxes 401 units or more have corner zones 200 units long.
void SetHandleZone(kwPickResult& result, const kwPoint& point, kwDocObj* object);
// Swaps the first and third byte of each of the count 3-byte pixels, in place.
void SwapRGBToBGR(uint8_t* row, int32_t count);
// The zone rule as the pick result's. Again after every reset of the recognizer's state.
void RegisterDisplaySupport();

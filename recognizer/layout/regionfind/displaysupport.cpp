/*
 * Finds the handle zone of a box that a point falls in and swaps colour bytes in pixel rows. A
 * point is first sorted into one of three columns and three rows, which together pick a zone from
 * a table; on long sides an edge zone may then turn into a corner. The rule takes effect in pick
 * results once it is registered.
 */
#include "recognizer/layout/regionfind/displaysupport.h"

#include "recognizer/framework/rect.h"
#include "recognizer/image/docobj.h"
#include "recognizer/image/pickresult.h"

namespace {

constexpr int32_t kBand = 50;
constexpr int32_t kCornerLength = 200;
constexpr int32_t kLongSide = 401;

// Rows near the top, in between, near the bottom; columns near the left, in between, near the right.
constexpr int32_t kZones[3][3] = {{kZoneTopLeft, kZoneTop, kZoneTopRight},
                                  {kZoneLeft, kZoneInside, kZoneRight},
                                  {kZoneBottomLeft, kZoneBottom, kZoneBottomRight}};

}  // namespace

void SetHandleZone(kwPickResult& result, const kwPoint& point, kwDocObj* object) {
  // Without an object the result keeps what it held.
  if (!object) return;
  const kwRect& box = object->GetRect();
  const int32_t x = point.x, y = point.y;
  const int32_t top = box.top, bottom = box.bottom, left = box.left, right = box.right;
  const int32_t column = x < left + kBand ? 0 : x > right - kBand ? 2 : 1;
  const int32_t row = y < top + kBand ? 0 : y > bottom - kBand ? 2 : 1;
  int32_t code = kZones[row][column];
  // At 401 units two corner stretches of 200 cannot overlap. On a box from 0 to 500, x = 150 on
  // the top edge gives the top left corner, x = 350 the top right, and x = 250 stays top.
  if ((code == kZoneTop || code == kZoneBottom) && right - left >= kLongSide) {
    if (x < left + kCornerLength)
      code = code == kZoneTop ? kZoneTopLeft : kZoneBottomLeft;
    else if (x > right - kCornerLength)
      code = code == kZoneTop ? kZoneTopRight : kZoneBottomRight;
  } else if ((code == kZoneLeft || code == kZoneRight) && bottom - top >= kLongSide) {
    if (y < top + kCornerLength)
      code = code == kZoneLeft ? kZoneTopLeft : kZoneTopRight;
    else if (y > bottom - kCornerLength)
      code = code == kZoneLeft ? kZoneBottomLeft : kZoneBottomRight;
  }
  result.handleCode = code;
  if (code != kZoneInside) result.handleObject = object;
}

void SwapRGBToBGR(uint8_t* row, int32_t count) {
  if (!row) return;
  for (int32_t i = 0; i < count; ++i) {
    // The offset is widened to 64 bits before it is added, since three times a large index can
    // exceed 32 bits.
    uint8_t* pixel = row + 3 * static_cast<int64_t>(i);
    const uint8_t first = pixel[0];
    pixel[0] = pixel[2];
    pixel[2] = first;
  }
}

void RegisterDisplaySupport() { RegisterHandleZoneRule(SetHandleZone); }

// The position transform of the page (the page preparation sets it): the
// rotation between deskewed page pixels and the scanned image: the
// identity at construction, assignment, setting it from page preparation's
// results and its skew, the forward and inverse mapping of points and
// rectangles, the shift of a point by the page's slope, the fitting of the
// page's area into the target size, and the 17-byte stored form.
#pragma once
#include <cstdint>

#include "recognizer/framework/datastream.h"
#include "recognizer/framework/rect.h"
#include "recognizer/layout/structure/objects/slope.h"

class kwPosTransform {
 public:
  kwPosTransform() = default;
  virtual ~kwPosTransform() = default;
  // Every field but the target size and the page slope.
  kwPosTransform(const kwPosTransform& other) { CopyValues(other); }
  virtual kwPosTransform& operator=(const kwPosTransform& other) {
    CopyValues(other);
    return *this;
  }
  virtual void CopyValues(const kwPosTransform& other);

  // From page preparation's results: the kept flag, whether the transform
  // applies without rotation, the orientation type, the page bounds (target
  // size, swapped unless the type is 1 or 2), the page height and width
  // (the extent) and the slope.
  void Set(bool kept, bool orientation, int32_t type, int16_t pageHeight, int16_t pageWidth, const kwRect& bounds,
           const kwSlope& slope);
  // The rotation of a skew: sine and cosine times 1000 from integer square
  // roots, the centre at the page's right top (rise above 0) or left bottom
  // (below 0), the extent of the turned page; a level skew is no rotation.
  void SetSkew(const kwSlope& slope);
  // A point of the scanned image on the deskewed page, clamped to the extent.
  void posTransform(int16_t x, int16_t y, int16_t* outX, int16_t* outY) const;
  // A point of the deskewed page back in the scanned image (negative results 0).
  void InverseTransform(int16_t x, int16_t y, int16_t* outX, int16_t* outY) const;
  // The bounding box of the rectangle's corners mapped back.
  void InverseTransformRect(const kwRect& rect, kwRect* out) const;
  // The box of the rectangle's transformed corners: the upper of the two
  // top corners, the lower of the bottom ones, the leftmost of the left
  // ones and the rightmost of the right ones.
  void TransformRect(const kwRect& rect, kwRect* out) const;
  bool IsIdentity() const { return noRotation != 0 && orientationSet == 0; }
  // Shifts the point by the page slope, scaled by the target size; nothing
  // without an orientation or for a slope with no run or no rise.
  void ApplySkew(kwPoint* point) const;
  // Centres the page's area, transformed, within the target size in each
  // direction where it is wider (higher) than the target leaves room for
  // but still fits; where it fits as it is, only the limit becomes the
  // target size.
  void FitToPage(const kwRect& area);

  // Stored form: no-rotation flag (byte), y offset, x offset, centre x,
  // centre y (int16 each), sine and cosine times 1000 (int32 each).
  static constexpr int32_t kStoredBytes = 17;
  Status WriteTo(kwDataStream& stream) const;
  Status ReadFrom(kwDataStream& stream);

  uint8_t keptFlag = 0;
  uint8_t orientationSet = 0;
  int32_t orientationType = 0;
  kwSlope skew;
  int16_t height = 0;
  int16_t width = 0;
  int16_t limitY = 0;
  int16_t limitX = 0;
  uint8_t noRotation = 1;
  int16_t offsetY = 0;
  int16_t offsetX = 0;
  int16_t centreX = 0;
  int16_t centreY = 0;
  int32_t sine = 0;
  int32_t cosine = 1000;
  kwSlope pageSlope;
  int16_t targetWidth = 0;
  int16_t targetHeight = 0;

 private:
  // The rectangle's four corners carried forward or back.
  void MapCorners(const kwRect& rect, bool inverse, int16_t x[4], int16_t y[4]) const;
};

// Interim position transform of the page (the page preparation sets it):
// the rotation between deskewed page pixels and the scanned image, as far as
// the page object and the document need it: the identity at construction,
// assignment, setting it from page preparation's results and its skew, the
// forward and inverse mapping, and the 17-byte stored form.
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
  bool IsIdentity() const { return noRotation != 0 && orientationSet == 0; }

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
};

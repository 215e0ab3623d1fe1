// Interim position transform of a page: between deskewed page pixels and the
// scanned image, a rotation about a centre and an offset, with its stored form.
#pragma once
#include <cstdint>

#include "recognizer/framework/datastream.h"
#include "recognizer/framework/rect.h"

class kwPosTransform {
 public:
  // The identity.
  kwPosTransform() = default;
  kwPosTransform(const kwPosTransform&) = default;
  kwPosTransform& operator=(const kwPosTransform&) = default;

  // A page turned by the angle whose sine and cosine (times 1000) are given
  // about the centre, then moved by the offsets.
  void Set(int16_t yOffset, int16_t xOffset, int16_t centreX, int16_t centreY, int32_t sine1000, int32_t cosine1000);
  // The rectangle mapped back to the scanned image: the bounding box of its
  // corners moved back by the offsets and turned back about the centre.
  void InverseTransformRect(const kwRect& rect, kwRect* out) const;

  // Stored form, 17 bytes: identity flag (byte, 1 for no rotation), y offset,
  // x offset, centre x, centre y (int16 each), sine and cosine times 1000
  // (int32 each). A failed read leaves the transform as it was.
  Status WriteTo(kwDataStream& stream) const;
  Status ReadFrom(kwDataStream& stream);

  bool IsIdentity() const { return identity_ != 0; }
  int16_t YOffset() const { return yOffset_; }
  int16_t XOffset() const { return xOffset_; }
  int16_t CentreX() const { return centreX_; }
  int16_t CentreY() const { return centreY_; }
  int32_t Sine() const { return sine_; }
  int32_t Cosine() const { return cosine_; }

 private:
  uint8_t identity_ = 1;
  int16_t yOffset_ = 0;
  int16_t xOffset_ = 0;
  int16_t centreX_ = 0;
  int16_t centreY_ = 0;
  int32_t sine_ = 0;
  int32_t cosine_ = 1000;
};

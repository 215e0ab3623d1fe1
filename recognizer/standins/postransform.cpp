/*
 * Copies a position transform, applies it to points and rectangles, and stores it. The arithmetic
 * is in integers, with sine and cosine in thousandths, so 1000 stands for 1. A rectangle is mapped
 * through its four corners, each by the point mapping. WriteTo and ReadFrom must keep the same
 * field order, since the stream carries no field names.
 */
#include "recognizer/standins/postransform.h"

#include <algorithm>

#include "recognizer/framework/wrap16.h"

// Copies more than the stream form holds: the orientation, skew, size and limits come along too.
void kwPosTransform::CopyValues(const kwPosTransform& o) {
  keptFlag = o.keptFlag;
  orientationSet = o.orientationSet;
  orientationType = o.orientationType;
  skew = o.skew;
  height = o.height;
  width = o.width;
  limitY = o.limitY;
  limitX = o.limitX;
  noRotation = o.noRotation;
  offsetY = o.offsetY;
  offsetX = o.offsetX;
  centreX = o.centreX;
  centreY = o.centreY;
  sine = o.sine;
  cosine = o.cosine;
}

void kwPosTransform::InverseTransform(int16_t x, int16_t y, int16_t* outX, int16_t* outY) const {
  // Points pass through unchanged only when both conditions hold; with an orientation set, the
  // full calculation runs even if noRotation is set.
  if (noRotation && !orientationSet) {
    *outX = x;
    *outY = y;
    return;
  }
  // 64 bits: offsets and sine products of 16-bit coordinates stay exact.
  int64_t px = int64_t{x} + offsetX - centreX;
  int64_t py = int64_t{y} + offsetY - centreY;
  int64_t nx = centreX + (cosine * px - sine * py) / 1000;
  int64_t ny = centreY + (sine * px + cosine * py) / 1000;
  *outX = Wrap16(static_cast<int32_t>(std::clamp<int64_t>(nx, 0, 32767)));
  *outY = Wrap16(static_cast<int32_t>(std::clamp<int64_t>(ny, 0, 32767)));
}

void kwPosTransform::InverseTransformRect(const kwRect& r, kwRect* out) const {
  int16_t tlx, tly, trx, try_, blx, bly, brx, bry;
  InverseTransform(r.left, r.top, &tlx, &tly);
  InverseTransform(r.right, r.top, &trx, &try_);
  InverseTransform(r.left, r.bottom, &blx, &bly);
  InverseTransform(r.right, r.bottom, &brx, &bry);
  // Each edge is taken from the two corners that lay on it before the mapping.
  out->top = std::min(tly, try_);
  out->bottom = std::max(bly, bry);
  out->left = std::min(tlx, blx);
  out->right = std::max(trx, brx);
}

// One flag byte, four 16-bit values and two 32-bit values make 1 + 8 + 8 = 17 bytes. After the
// first failure nothing more is written, and that status is returned.
Status kwPosTransform::WriteTo(kwDataStream& s) const {
  Status st = s.Write(&noRotation, 1, 1);
  for (int16_t v : {offsetY, offsetX, centreX, centreY})
    if (st == kStatusOk) st = WriteInt16(s, v);
  if (st == kStatusOk) st = WriteInt32(s, sine);
  if (st == kStatusOk) st = WriteInt32(s, cosine);
  return st;
}

Status kwPosTransform::ReadFrom(kwDataStream& s) {
  // Read whole before anything changes: a short stream leaves the transform as it was.
  uint8_t flag = 0;
  int16_t v[4] = {};
  int32_t sn = 0, cs = 0;
  Status st = s.Read(&flag, 1, 1);
  for (int16_t& e : v)
    if (st == kStatusOk) st = ReadInt16(s, &e);
  if (st == kStatusOk) st = ReadInt32(s, &sn);
  if (st == kStatusOk) st = ReadInt32(s, &cs);
  if (st != kStatusOk) return st;
  // Reached only when all seven reads succeeded. The orientation, size and limits keep their
  // values, as the stream does not hold them.
  noRotation = flag;
  offsetY = v[0];
  offsetX = v[1];
  centreX = v[2];
  centreY = v[3];
  sine = sn;
  cosine = cs;
  return kStatusOk;
}

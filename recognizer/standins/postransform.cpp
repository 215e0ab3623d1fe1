// The interim position transform.
#include "recognizer/standins/postransform.h"

#include <algorithm>
#include <cmath>

namespace {

int16_t Clamp16(double v) {
  if (!(v > -32768.0)) return -32768;
  if (v > 32767.0) return 32767;
  return static_cast<int16_t>(std::lround(v));
}

}  // namespace

void kwPosTransform::Set(int16_t yOffset, int16_t xOffset, int16_t centreX, int16_t centreY, int32_t sine1000,
                         int32_t cosine1000) {
  yOffset_ = yOffset;
  xOffset_ = xOffset;
  centreX_ = centreX;
  centreY_ = centreY;
  sine_ = sine1000;
  cosine_ = cosine1000;
  identity_ = sine1000 == 0 && cosine1000 == 1000 ? 1 : 0;
}

void kwPosTransform::InverseTransformRect(const kwRect& rect, kwRect* out) const {
  if (!out) return;
  const int32_t xs[2] = {rect.left, rect.right};
  const int32_t ys[2] = {rect.top, rect.bottom};
  double minX = 0, maxX = 0, minY = 0, maxY = 0;
  for (int i = 0; i < 4; ++i) {
    double x = static_cast<double>(xs[i & 1]) - xOffset_;
    double y = static_cast<double>(ys[i >> 1]) - yOffset_;
    if (!identity_) {
      double dx = x - centreX_, dy = y - centreY_;
      double c = cosine_ / 1000.0, s = sine_ / 1000.0;
      x = centreX_ + dx * c + dy * s;
      y = centreY_ - dx * s + dy * c;
    }
    if (i == 0 || x < minX) minX = x;
    if (i == 0 || x > maxX) maxX = x;
    if (i == 0 || y < minY) minY = y;
    if (i == 0 || y > maxY) maxY = y;
  }
  out->left = Clamp16(minX);
  out->right = Clamp16(maxX);
  out->top = Clamp16(minY);
  out->bottom = Clamp16(maxY);
}

Status kwPosTransform::WriteTo(kwDataStream& stream) const {
  Status st = stream.Write(&identity_, 1, 1);
  if (st == kStatusOk) st = WriteInt16(stream, yOffset_);
  if (st == kStatusOk) st = WriteInt16(stream, xOffset_);
  if (st == kStatusOk) st = WriteInt16(stream, centreX_);
  if (st == kStatusOk) st = WriteInt16(stream, centreY_);
  if (st == kStatusOk) st = WriteInt32(stream, sine_);
  if (st == kStatusOk) st = WriteInt32(stream, cosine_);
  return st;
}

Status kwPosTransform::ReadFrom(kwDataStream& stream) {
  kwPosTransform t;
  Status st = stream.Read(&t.identity_, 1, 1);
  if (st == kStatusOk) st = ReadInt16(stream, &t.yOffset_);
  if (st == kStatusOk) st = ReadInt16(stream, &t.xOffset_);
  if (st == kStatusOk) st = ReadInt16(stream, &t.centreX_);
  if (st == kStatusOk) st = ReadInt16(stream, &t.centreY_);
  if (st == kStatusOk) st = ReadInt32(stream, &t.sine_);
  if (st == kStatusOk) st = ReadInt32(stream, &t.cosine_);
  if (st == kStatusOk) *this = t;
  return st;
}

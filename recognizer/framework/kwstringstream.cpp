// The stored form of kwString.
#include <cstring>

#include "recognizer/framework/kwstring.h"

namespace {
constexpr int16_t kStoredStringMax = 2047;
}

Status kwString::ReadFrom(kwDataStream& stream) {
  int16_t n = 0;
  Status st = ReadInt16(stream, &n);
  if (st == kStatusOk && (n < 0 || n > kStoredStringMax)) st = RecordError(kStatusLimit);
  char text[kStoredStringMax + 1];
  if (st == kStatusOk && n > 0) st = stream.Read(text, 1, static_cast<size_t>(n));
  if (st != kStatusOk) {
    Clear();
    return st;
  }
  text[n] = 0;
  // A zero byte inside the stored characters ends the text.
  AssignText(text);
  return kStatusOk;
}

Status kwString::WriteTo(kwDataStream& stream) const {
  // A text that ReadFrom would refuse is not stored at all.
  if (length_ > kStoredStringMax) return RecordError(kStatusLimit);
  Status st = WriteInt16(stream, length_);
  if (st != kStatusOk || length_ == 0) return st;
  return stream.Write(GetText(), 1, static_cast<size_t>(length_));
}

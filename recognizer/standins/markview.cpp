/*
 * Records marks as text lines in a fixed buffer and keeps the serials of focused objects in a
 * limited set of slots. MarkBBO takes a slot and UpdateBBOMark gives it up again; a null object
 * counts as serial 0.
 */
#include "recognizer/standins/markview.h"

#include <cstdio>
#include <cstring>

#include "recognizer/framework/bbo.h"

void kwMarkView::Append(const char* line) {
  size_t n = std::strlen(line);
  // A line that does not fit whole, terminator included, is dropped without an error.
  if (used_ + n >= sizeof record_) return;
  std::memcpy(record_ + used_, line, n + 1);
  used_ += n;
}

Status kwMarkView::AddMark(kwBBO* object, uint32_t colour, bool, bool) {
  char line[64];
  // The lowest byte is printed first: 0x0000FF gives FF0000.
  std::snprintf(line, sizeof line, "add %d %02X%02X%02X\n", object ? object->GetSerial() : 0,
                static_cast<unsigned>(colour & 0xFF), static_cast<unsigned>((colour >> 8) & 0xFF),
                static_cast<unsigned>((colour >> 16) & 0xFF));
  Append(line);
  return kStatusOk;
}

Status kwMarkView::MarkBBO(kwBBO* object, bool) {
  if (focusCount_ == kFocusSlots) return kStatusNoMemory;
  int32_t serial = object ? object->GetSerial() : 0;
  focused_[focusCount_++] = serial;
  char line[32];
  std::snprintf(line, sizeof line, "focus %d\n", serial);
  Append(line);
  return kStatusOk;
}

Status kwMarkView::UpdateBBOMark(kwBBO* object, bool) {
  int32_t serial = object ? object->GetSerial() : 0;
  for (int32_t i = 0; i < focusCount_; ++i) {
    if (focused_[i] != serial) continue;
    // The last slot fills the gap, so order is not kept; an object focused twice loses one slot
    // per call.
    focused_[i] = focused_[--focusCount_];
    char line[32];
    std::snprintf(line, sizeof line, "unfocus %d\n", serial);
    Append(line);
    return kStatusOk;
  }
  return kStatusWrongObject;
}

// The mark view of the page image, as far as the strategy run needs it: a
// recording view that keeps one line per call (the first 8 KiB of them),
// until the image views exist.
#pragma once
#include <cstddef>
#include <cstdint>

#include "recognizer/framework/status.h"

class kwBBO;

class kwMarkView {
 public:
  // A mark of the object in the colour (0x00BBGGRR); -100.
  Status AddMark(kwBBO* object, uint32_t colour, bool drawNow, bool keep);
  // The focus highlight of the object; -100, 9011 when 32 are up.
  Status MarkBBO(kwBBO* object, bool drawNow);
  // Takes the object's highlight away; 9019 when it has none.
  Status UpdateBBOMark(kwBBO* object, bool drawNow);
  // "add SERIAL RRGGBB", "focus SERIAL" and "unfocus SERIAL" lines.
  const char* Record() const { return record_; }

 private:
  void Append(const char* line);

  static constexpr int32_t kFocusSlots = 32;
  char record_[8192] = {};
  size_t used_ = 0;
  int32_t focused_[kFocusSlots] = {};
  int32_t focusCount_ = 0;
};

// Interim image maker of the image code: the maker hands out nothing yet,
// so its reset at the end of a page has nothing to free.
#pragma once
#include <cstdint>

#include "recognizer/framework/pools.h"

class kwImageMaker {
 public:
  // Frees everything made for the page (nothing yet); counted for the tests.
  void Reset() { ++resets_; }
  int32_t ResetCount() const { return resets_; }

 private:
  int32_t resets_ = 0;
};

// The one image maker; reset with the recognizer's state.
kwImageMaker& TheImageMaker();

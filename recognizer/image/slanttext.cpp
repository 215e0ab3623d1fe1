// The slant of a page or line as a short degree text.
#include <cstdio>
#include <cstdlib>

#include "recognizer/layout/structure/objects/slope.h"

void kwSlope::FormatDegrees(char* text, size_t textSize, int32_t* degrees, int32_t* tenths) const {
  // The same slope with a positive run.
  int32_t r = run < 0 ? -int32_t{run} : run;
  int32_t up = run < 0 ? -int32_t{rise} : rise;
  if (up == 0) {
    *degrees = *tenths = 0;
    if (textSize > 0) std::snprintf(text, textSize, "0;");
    return;
  }
  // Tenths of a degree, rounded; 64 bits so that no slope overflows. A
  // vertical slope (no run) is taken as 90 degrees.
  int64_t a = 900;
  if (r != 0) a = (int64_t{std::abs(up)} * 360000 + int64_t{r} * 314) / (int64_t{r} * 628);
  *degrees = static_cast<int32_t>(a / 10);
  *tenths = static_cast<int32_t>(a % 10);
  if (textSize > 0) std::snprintf(text, textSize, "%s%d.%d dgr;", up < 0 ? "-" : "", *degrees, *tenths);
}

/*
 * Runs kwSlope::FormatDegrees over a table of slopes and checks the two integers apart from the
 * text, because the sign appears in the text alone. A last call with a short buffer shows that the
 * text is cut to fit.
 */
#include <gtest/gtest.h>

#include <string>

#include "recognizer/layout/structure/objects/slope.h"

TEST(SlantText, DegreesTenthsAndTextFollowTheSlope) {
  struct Case {
    int16_t run, rise;
    int32_t degrees, tenths;
    const char* text;
  } cases[] = {
      {1, 0, 0, 0, "0;"},
      {100, -3, 1, 7, "-1.7 dgr;"},  // (3 x 360000 + 31400) / 62800 = 17
      {100, 3, 1, 7, "1.7 dgr;"},
      {1000, 1, 0, 1, "0.1 dgr;"},   // (360000 + 314000) / 628000 = 1
      {1000, -5, 0, 3, "-0.3 dgr;"}, // (1800000 + 314000) / 628000 = 3
      {10, 1, 5, 7, "5.7 dgr;"},     // (360000 + 3140) / 6280 = 57
      {-100, 3, 1, 7, "-1.7 dgr;"},  // the same slope as (100, -3)
      {1, 32767, 1878363, 1, "1878363.1 dgr;"},  // no 32-bit overflow
      {0, 5, 90, 0, "90.0 dgr;"},    // vertical
  };
  for (const Case& c : cases) {
    kwSlope s;
    s.run = c.run;
    s.rise = c.rise;
    char text[32];
    // Starting at -1 keeps a value that was never written from passing as 0.
    int32_t degrees = -1, tenths = -1;
    s.FormatDegrees(text, sizeof text, &degrees, &tenths);
    EXPECT_EQ(degrees, c.degrees) << c.run << "," << c.rise;
    EXPECT_EQ(tenths, c.tenths) << c.run << "," << c.rise;
    EXPECT_EQ(std::string(text), c.text) << c.run << "," << c.rise;
  }
  kwSlope s;
  s.rise = -3;
  s.run = 100;
  // Room for three characters and the terminator, so "-1.7 dgr;" ends after the point.
  char small[4];
  int32_t d = 0, t = 0;
  s.FormatDegrees(small, sizeof small, &d, &t);
  EXPECT_EQ(std::string(small), "-1.");
}

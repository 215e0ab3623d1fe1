/*
 * Checks the exact text of the dump routines against string streams. One table runs each routine
 * through a function pointer and compares tabs, padding and line end; a second test sets a fill
 * character first and checks that it and the right adjustment survive a dump.
 */
#include "recognizer/framework/dumproutines.h"

#include <gtest/gtest.h>

#include <iomanip>
#include <sstream>

namespace {

TEST(DumpRoutines, EachWritesItsLabelInFifteenColumnsAndItsValueAligned) {
  // The lambdas capture nothing, which lets them convert to the plain function pointer.
  struct Case {
    const char* name;
    void (*dump)(std::ostream&);
    const char* text;
  } cases[] = {
      {"bool true at one tab", [](std::ostream& o) { DumpBool(o, true, "flag", 1); }, "\tflag               TRUE\n"},
      {"bool false", [](std::ostream& o) { DumpBool(o, false, "flag", 0); }, "flag              FALSE\n"},
      {"int", [](std::ostream& o) { DumpInt(o, -42, "count", 2); }, "\t\tcount               -42\n"},
      {"float", [](std::ostream& o) { DumpFloat(o, 2.5, "mean", 0); }, "mean                2.5\n"},
      {"string", [](std::ostream& o) { DumpString(o, "abc", "name", 0); }, "name                \"abc\"\n"},
      {"label", [](std::ostream& o) { DumpLabel(o, "x", 1, 4); }, "\tx   "},
      {"a label longer than its field", [](std::ostream& o) { DumpInt(o, 1, "a-very-long-label", 0); },
       "a-very-long-label       1\n"},
  };
  for (const Case& c : cases) {
    std::ostringstream out;
    c.dump(out);
    EXPECT_EQ(out.str(), c.text) << c.name;
  }
}

TEST(DumpRoutines, TheStreamsAdjustmentIsPutBack) {
  std::ostringstream out;
  out << std::right << std::setfill('.');
  DumpInt(out, 7, "n", 0);
  // The fill pads both fields: 14 dots after the label, then 7 before the digit.
  EXPECT_EQ(out.str(), "n.....................7\n");
  out << std::setw(3) << 5;
  EXPECT_EQ(out.str().substr(out.str().size() - 3), "..5");
}

}  // namespace

/*
 * Runs short PostScript jobs and compares the text of what they leave on the operand stack, or the
 * error they raise, with an expected string. The second test plants a number in
 * g_gstate->strokeCache from C++ and checks which operators zero it, a field the jobs themselves
 * do not read.
 */
#include "interp/paths/lineops.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "interp/graphics/gsave.h"
#include "interp/graphics/gstate.h"
#include "tests/pagefixture.h"
#include "tests/psjob.h"

namespace {

using LineOpsTest = PageJobTest;

TEST_F(LineOpsTest, SettingAndReading) {
  struct Case {
    const char* job;
    const char* stack;
  };
  // The first row reads the initial values before a later row sets any. Neighbouring values pin
  // down the limits: caps 2 and 3, miter limits 0.99 and 1, dash arrays of 11 and 12 elements.
  const std::vector<Case> cases = {
      {"currentlinewidth currentlinecap currentlinejoin currentmiterlimit currentdash currentstrokeadjust",
       "1.0 0 0 10.0 [] 0.0 true"},
      {"-2 setlinewidth currentlinewidth", "2.0"},
      {"0.25 setlinewidth currentlinewidth", "0.25"},
      {"(x) setlinewidth", "error: typecheck"},
      {"2 setlinecap currentlinecap", "2"},
      {"3 setlinecap", "error: rangecheck"},
      {"-1 setlinecap", "error: rangecheck"},
      {"70000 setlinecap", "error: rangecheck"},
      {"1.0 setlinecap", "error: typecheck"},
      {"1 setlinejoin currentlinejoin", "1"},
      {"3 setlinejoin", "error: rangecheck"},
      {"0.99 setmiterlimit", "error: rangecheck"},
      {"1 setmiterlimit currentmiterlimit", "1.0"},
      {"[] 5 setdash currentdash", "[] 5.0"},
      {"[0 0] 0 setdash", "error: rangecheck"},
      {"[0 3] 1.5 setdash currentdash", "[0 3] 1.5"},
      {"[1 2 3 4 5 6 7 8 9 10 11] 0 setdash currentdash pop length", "11"},
      {"[1 2 3 4 5 6 7 8 9 10 11 12] 0 setdash", "error: limitcheck"},
      {"[(a)] 0 setdash", "error: typecheck"},
      {"[1 -1] 0 setdash", "error: rangecheck"},
      {"[1 2] (x) setdash", "error: typecheck"},
      {"5 0 setdash", "error: typecheck"},
      {"true setpacking {1 2} false setpacking 3 setdash currentdash", "-packedarray- 3.0"},
      {"/a [1 2] def a 0 setdash currentdash pop a eq", "true"},
      {"false setstrokeadjust currentstrokeadjust true setstrokeadjust currentstrokeadjust", "false true"},
      {"1 setstrokeadjust", "error: typecheck"},
      {"3 setlinewidth gsave 1 setlinewidth grestore currentlinewidth", "3.0"},
  };
  for (const Case& c : cases) EXPECT_EQ(RunForStack(c.job), c.stack) << c.job;
}

TEST_F(LineOpsTest, WidthAndAdjustmentClearTheStrokeWord) {
  for (const char* job : {"2 setlinewidth", "false setstrokeadjust"}) {
    // Planted afresh for each job: the job before has left the field at 0, and the check would
    // then pass even if the operator did nothing.
    g_gstate->strokeCache = 7;
    ASSERT_EQ(RunForStack(job), "") << job;
    EXPECT_EQ(g_gstate->strokeCache, 0u) << job;
  }
  // The marker must survive cap, dash and miter limit.
  g_gstate->strokeCache = 7;
  ASSERT_EQ(RunForStack("2 setlinecap [1] 0 setdash 3 setmiterlimit"), "");
  EXPECT_EQ(g_gstate->strokeCache, 7u);
}

}  // namespace

/*
 * Checks the state that start-up leaves behind: operator sets that can be found, user-path and
 * insideness operators bound to handlers, and cache parameters at their defaults. It then runs the
 * graphics init once more with the late reason and compares handler count, set position and free
 * pages with values taken just before. A second test runs nulldevice while the null device is
 * already current.
 */
#include "interp/paths/gpackage.h"

#include <gtest/gtest.h>

#include "interp/graphics/device.h"
#include "interp/graphics/gstate.h"
#include "interp/memory/arbiter.h"
#include "interp/memory/params.h"
#include "interp/opsets.h"
#include "tests/psjob.h"

namespace {

class GraphicsPackageTest : public PostScriptJobTest {};

// The start-up ran reasons 0 to 2 once: the operator sets are there with
// the user-path and insideness operators bound, and the parameters hold their
// defaults. Running the later reason again registers nothing and takes no
// memory.
TEST_F(GraphicsPackageTest, TheStartUpRegistersTheSetsOnceAndLaterReasonsAddNothing) {
  for (uint16_t code : {kOpSetGraphics, kOpSetGraphicsLevel2, kOpSetGraphicsInternal}) {
    uint32_t first = 0;
    EXPECT_GE(FindOperatorSet(code, false, &first), 0) << code;
  }
  for (const char* name : {"uappend", "ufill", "ueofill", "ustroke", "ustrokepath", "upath", "ucachestatus",
                           "setucacheparams", "infill", "ineofill", "instroke", "inufill", "inueofill", "inustroke"}) {
    const int32_t index = OperatorIndexByName(kOpSetGraphicsLevel2, name);
    ASSERT_GE(index, 0) << name;
    // Finding a name shows only that the set lists it; a handler other than the default shows that
    // a module has installed its operator.
    EXPECT_NE(OperatorHandlerAt(static_cast<uint32_t>(index)), DefaultOperatorHandler) << name;
  }
  ParamValue v{};
  ASSERT_TRUE(GetParam("system", "MaxUPathCache", &v));
  EXPECT_EQ(v.integer, 300000);
  ASSERT_TRUE(GetParam("user", "MaxUPathItem", &v));
  EXPECT_EQ(v.integer, 5000);

  // These readings must come before the repeated init, as the checks after it are for equality
  // with them.
  const uint32_t handlers = HandlerHighWater();
  uint32_t firstBefore = 0, firstAfter = 0;
  const int32_t position = FindOperatorSet(kOpSetGraphicsLevel2, false, &firstBefore);
  MemoryStats before{}, after{};
  PageArbiter()->GetMemoryStats(PageArbiter(), &before);
  InitGraphicsPackage(InitReason::LateSetUp);
  PageArbiter()->GetMemoryStats(PageArbiter(), &after);
  EXPECT_EQ(HandlerHighWater(), handlers);
  EXPECT_EQ(FindOperatorSet(kOpSetGraphicsLevel2, false, &firstAfter), position);
  EXPECT_EQ(firstAfter, firstBefore);
  EXPECT_EQ(after.freePages, before.freePages);
  // The 300000 and 5000 are the two parameter defaults read above, now seen through the operator.
  EXPECT_EQ(RunForStack("ucachestatus"), "-mark- 0 300000 0 0 5000");
}

TEST_F(GraphicsPackageTest, NulldeviceOnTheNullDeviceInstallsItAgain) {
  SetGStateDevice(NullDevice());
  ASSERT_EQ(RunForStack("nulldevice"), "");
  EXPECT_EQ(GetGStateDevice(), NullDevice());
  ASSERT_EQ(RunForStack("nulldevice"), "");
  EXPECT_EQ(GetGStateDevice(), NullDevice());
}

}  // namespace

/*
 * Drives the stack of CMap building records directly, ending records by restores and by pops and
 * setting them aside by a change of context, then reads back the depth and the node count to show
 * what is left.
 */
#include "interp/fonts/cmapframes.h"

#include <gtest/gtest.h>

#include "interp/vm/save.h"
#include "interp/vm/statics.h"
#include "interp/vm/vm.h"
#include "tests/corecontext.h"

namespace {

using CMapFramesTest = CoreTest;

void OpenLevels(uint32_t to) {
  while (g_localSaveLevel < to) OpenSaveLevel();
}

TEST_F(CMapFramesTest, RestorePopsTheFramesAboveTheLevelOnly) {
  OpenLevels(1);
  PushCMapFrame();
  AddCMapRange(0, 0, 255, 1);
  OpenLevels(3);
  PushCMapFrame();
  AddCMapRange(1, 0x8140, 0x817E, 633);
  AddCMapRange(2, 1, 2, 3);
  AddCMapBlock(64);
  ASSERT_EQ(CMapFrameDepth(), 2u);
  // Three range nodes and one name block: the count takes in both kinds, over both records.
  EXPECT_EQ(CMapRangeCount(), 4u);
  RestoreTo(2);
  EXPECT_EQ(CMapFrameDepth(), 1u);
  EXPECT_EQ(TopCMapFrameLevel(), 1u);
  EXPECT_EQ(CMapRangeCount(), 1u);
  // A restore that undoes no level above the frame's leaves it.
  RestoreTo(1);
  EXPECT_EQ(CMapFrameDepth(), 1u);
  RestoreTo(0);
  EXPECT_EQ(CMapFrameDepth(), 0u);
}

TEST_F(CMapFramesTest, TheStaticFrameIsTakenWhenFree) {
  PushCMapFrame();
  PushCMapFrame();
  PopCMapFrame();
  PopCMapFrame();
  // Both went back: the static frame serves the next one again.
  PushCMapFrame();
  EXPECT_EQ(CMapFrameDepth(), 1u);
  PopCMapFrame();
  EXPECT_EQ(CMapFrameDepth(), 0u);
}

TEST_F(CMapFramesTest, ANewContextStartsWithoutFrames) {
  PushCMapFrame();
  void* first = DetachStaticsBlock();
  // The detached block keeps the first context's record, so the new block must show depth 0.
  NewStaticsBlock();
  EXPECT_EQ(CMapFrameDepth(), 0u);
  FreeStaticsBlock();
  SwitchStaticsBlock(first);
  EXPECT_EQ(CMapFrameDepth(), 1u);
  PopCMapFrame();
}

}  // namespace

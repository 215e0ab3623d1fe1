/*
 * Drives the device fill sink through its procedure table and checks what arrives in the region
 * collector. The fixture prepares a clip region and a device table with a marking entry. Each test
 * then calls begin, fills the sink's buffer by hand and calls flush, band, points or end. The
 * collector's switch lives in the shared graphics state chain, so a test sets it for itself and
 * TearDown turns it off again.
 */
#include "interp/graphics/fillsink.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "interp/graphics/device.h"
#include "interp/graphics/gstate.h"
#include "interp/paths/clipping.h"
#include "interp/paths/painting.h"
#include "interp/vm/vm.h"
#include "tests/corecontext.h"

namespace {
namespace QUOR_UNITY_ID {

// The body is empty because the sink only tests whether the entry is null.
void Marks(DeviceRecord*, void*) {}

class FillSinkTest : public CoreTest {
 protected:
  FillSink* sink = nullptr;
  RegionList* clipRegion = nullptr;
  RegionHolder* clipHolder = nullptr;
  // A private copy of the default table, so that setting its marking entry leaves the other
  // devices alone.
  DeviceProcs painting{};
  void SetUp() override {
    CoreTest::SetUp();
    sink = DeviceFillSink();
    ASSERT_NE(sink, nullptr);
    ClearCollectedRegions();
    // A clip path that carries a region of its own.
    auto* holder = static_cast<RegionHolder*>(VMAllocOrLimit(1, sizeof(RegionHolder)));
    clipRegion = static_cast<RegionList*>(VMAllocOrLimit(1, sizeof(RegionList)));
    InitRegionNode(clipRegion, nullptr);
    clipRegion->kind = kRegionTrapezoids;
    holder->refCount = 1;
    holder->region = PtrToRef(clipRegion);
    clipHolder = holder;
    painting = *DefaultDeviceProcs();
    painting.mark = Marks;
  }
  void TearDown() override {
    g_gstateChain->collecting = 0;
    // Takes the fixture's region holder off the clip path before the next test runs.
    GetGStateClip()->region = 0;
  }
  void Paint() {
    DeviceRecord* d = NewForwardingDevice(nullptr);
    d->procs = &painting;
    SetGStateDevice(d);
  }
};

struct Case {
  const char* name;
  bool paints;        // the device has a marking entry
  bool collecting;    // the chain's collector is on
  bool clipFlag;      // the fill is to be clipped
  bool emptyClip;
  // 0 is inside, 1 outside and 2 crossing, as the case names say.
  uint32_t relation;  // of the fill's box to the clip's
  int32_t handed;     // calls of CollectRegion
  bool withClip;      // the clip's region handed along
};

TEST_F(FillSinkTest, FlushHandsTheBufferOnAsTheFillAsks) {
  const std::vector<Case> cases = {
      {"neither painting nor collecting", false, false, true, false, 2, 0, false},
      {"collecting, unclipped", false, true, false, false, 2, 1, false},
      {"painting, unclipped", true, false, false, false, 2, 1, false},
      {"clipped against an empty clip", true, true, true, true, 2, 0, false},
      {"inside a rectangular clip", true, false, true, false, 0, 1, false},
      {"crossing a rectangular clip", true, false, true, false, 2, 1, true},
      {"outside a rectangular clip", false, true, true, false, 1, 1, true},
  };
  // The taker, the clip flag, an empty clip and the box's relation vary independently. With
  // relation 0 and a rectangular clip the region is left out, as clipping would change nothing.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.paints) Paint();
    else SetGStateDevice(NewForwardingDevice(nullptr));
    InitClip();
    GetGStateClip()->region = 0;
    if (c.emptyClip) {
      ResetPathRecord(GetGStateClip());
    } else {
      GetGStateClip()->region = PtrToRef(clipHolder);
    }
    g_gstateChain->collecting = c.collecting ? 1 : 0;
    ClearCollectedRegions();
    sink->procs->begin(sink, c.clipFlag);
    sink->buffer->count = 2;
    sink->buffer->box = RegionBox{1, 5, 2, 6};
    // Set after begin and before flush, because flush reads it when it chooses the clip.
    sink->clipRelation = c.relation;
    sink->procs->flush(sink);
    ASSERT_EQ(CollectedRegionCount(), c.handed);
    if (c.handed) {
      const CollectedRegion* r = CollectedRegionAt(0);
      EXPECT_EQ(r->kind, kRegionTrapezoids);
      EXPECT_EQ(r->count, 2);
      EXPECT_EQ(r->clip, c.withClip ? clipRegion : nullptr);
      EXPECT_EQ(r->collecting, c.collecting);
    }
    EXPECT_EQ(sink->buffer->count, 0) << "emptied in every case";
    // The reset leaves an inverted box whose xmin is 32767, so the first item added later
    // determines the bounds.
    EXPECT_EQ(sink->buffer->box.xmin, 32767) << "a box not given in advance is reset";
  }
}

TEST_F(FillSinkTest, ABoxGivenInAdvanceStays) {
  g_gstateChain->collecting = 1;
  sink->procs->begin(sink, 0);
  // The flag keeps flush from resetting the box, while the count still returns to 0.
  sink->flags |= kFillBoxGiven;
  sink->buffer->box = RegionBox{0, 10, 0, 10};
  sink->buffer->count = 3;
  sink->procs->flush(sink);
  EXPECT_EQ(sink->buffer->count, 0);
  EXPECT_EQ(sink->buffer->box.xmax, 10);
  EXPECT_EQ(CollectedRegionAt(0)->box.ymax, 10);
}

// The collector must see the regions in painting order, so the four buffered trapezoids arrive as
// region 0 and the band as region 1.
TEST_F(FillSinkTest, PendingTrapezoidsGoBeforeARectangle) {
  g_gstateChain->collecting = 1;
  sink->procs->begin(sink, 0);
  sink->buffer->count = 4;
  auto* item = static_cast<SpanBand*>(VMAllocOrLimit(1, sizeof(SpanBand)));
  item->box = RegionBox{3, 7, 1, 2};
  item->length = 5;
  // One row of two spans, as a real band holds it.
  auto* rows = static_cast<int16_t*>(VMAllocOrLimit(5, sizeof(int16_t)));
  // The five values match item->length, and the outermost bounds 3 and 7 are the xmin and xmax of
  // the box.
  const int16_t row[5] = {2, 3, 4, 5, 7};
  for (int i = 0; i < 5; ++i) rows[i] = row[i];
  item->rows = PtrToRef(rows);
  sink->procs->band(item, nullptr, sink);
  ASSERT_EQ(CollectedRegionCount(), 2);
  EXPECT_EQ(CollectedRegionAt(0)->kind, kRegionTrapezoids);
  EXPECT_EQ(CollectedRegionAt(0)->count, 4);
  EXPECT_EQ(CollectedRegionAt(1)->kind, kRegionBands);
  EXPECT_EQ(CollectedRegionAt(1)->count, 1);
  EXPECT_EQ(CollectedRegionAt(1)->box.xmax, 7);
  EXPECT_EQ(sink->buffer->count, 0);
  // Without a taker only the buffer is managed.
  g_gstateChain->collecting = 0;
  ClearCollectedRegions();
  sink->buffer->count = 1;
  sink->procs->band(item, nullptr, sink);
  EXPECT_EQ(CollectedRegionCount(), 0);
  EXPECT_EQ(sink->buffer->count, 0);
}

// The device paints and the collector is on, so a mask that was handed over would show up in the
// count.
TEST_F(FillSinkTest, MasksAreDropped) {
  Paint();
  g_gstateChain->collecting = 1;
  PointItem items[2] = {};
  sink->buffer->count = 0;
  for (bool clip : {false, true}) {
    sink->procs->begin(sink, clip);
    sink->procs->points(items, 2, 0, 0, 4, 4, sink);
  }
  EXPECT_EQ(CollectedRegionCount(), 0);
}

TEST_F(FillSinkTest, TheEndFlushesOnlyPendingTrapezoids) {
  g_gstateChain->collecting = 1;
  sink->procs->begin(sink, 0);
  sink->procs->end(sink);
  EXPECT_EQ(CollectedRegionCount(), 0);
  sink->buffer->count = 1;
  sink->procs->end(sink);
  EXPECT_EQ(CollectedRegionCount(), 1);
}

}  // namespace QUOR_UNITY_ID
}  // namespace

/*
 * Builds small region lists from trapezoids, span bands and points, then reads back node fields,
 * item records and boxes to pin how appending, copying, moving, row lookup and box arithmetic
 * behave. The region under test lives in the fixture's list, which is reassigned as appends return
 * a new head and is released at teardown. Appending a band copies its rows, so a band made for a
 * test keeps its own row block, which that test frees.
 */
#include "interp/paths/regions.h"

#include <gtest/gtest.h>

#include <vector>

#include "interp/memory/heaps.h"
#include "interp/paths/bandindex.h"
#include "tests/corecontext.h"

namespace {

class RegionsTest : public CoreTest {
 protected:
  // Must name the current head: an append may put a node in front, and TearDown frees from here
  // onward.
  RegionList* list = nullptr;
  void TearDown() override { FreeRegionList(list); }
};

// Slopes stay 0 even when the end columns differ, as these tests look at the columns and starting
// positions. The right side carries the 0xFFFF bias: r0 = 8 gives 524288 + 65535 = 589823, and
// that >> 16 is still 8.
TrapezoidItem Trapezoid(int16_t y0, int16_t y1, int16_t l0, int16_t l1, int16_t r0, int16_t r1) {
  return TrapezoidItem{y0, y1, l0, l1, l0 * 65536, 0, r0, r1, r0 * 65536 + 0xFFFF, 0};
}

RegionList* AddTrapezoid(RegionList* l, const TrapezoidItem& t) {
  RegionBox b;
  TrapezoidBox(&b, &t);
  return AppendRegionItem(l, kRegionTrapezoids, &t, sizeof t, &b);
}

// A band of rows, each with one interval [x0, x1) (x0 = row, x1 = row + 3).
SpanBand MakeBand(int16_t ymin, int16_t rows, std::vector<int16_t>* data) {
  data->clear();
  for (int16_t r = 0; r < rows; ++r) {
    // Rows 4, 9, 14 and so on take one word instead of three, so a row's offset is not a plain
    // multiple of its number and a lookup has to read the counts.
    if (r % 5 == 4) {
      data->push_back(0);  // an empty row
      continue;
    }
    data->push_back(1);
    data->push_back(r);
    data->push_back(static_cast<int16_t>(r + 3));
  }
  auto* rows16 = static_cast<int16_t*>(DefaultAllocZeroed(static_cast<uint32_t>(2 * data->size())));
  for (size_t i = 0; i < data->size(); ++i) rows16[i] = (*data)[i];
  SpanBand b{};
  // For three rows the words are 1 0 3, 1 1 4, 1 2 5, so length is 9; xmax 6 covers the last
  // interval, which ends at 5.
  b.box = RegionBox{0, static_cast<int16_t>(rows + 3), ymin, static_cast<int16_t>(ymin + rows)};
  b.length = static_cast<int16_t>(data->size());
  b.rows = PtrToRef(rows16);
  return b;
}

TEST_F(RegionsTest, ARectangleIsTheOnlyTrapezoidOfTheFirstNode) {
  list = AddTrapezoid(nullptr, Trapezoid(0, 10, 2, 2, 8, 8));
  ASSERT_NE(list, nullptr);
  EXPECT_TRUE(IsRegionRectangle(list));
  list = AddTrapezoid(list, Trapezoid(10, 12, 2, 2, 8, 8));
  EXPECT_FALSE(IsRegionRectangle(list)) << "two items";
  FreeRegionList(list);
  list = AddTrapezoid(nullptr, Trapezoid(0, 10, 2, 4, 8, 8));
  EXPECT_FALSE(IsRegionRectangle(list)) << "a slanted side";
  EXPECT_FALSE(IsRegionRectangle(nullptr));
}

TEST_F(RegionsTest, AppendingFillsTheHeadOrStartsANodeInFront) {
  RegionList* empty = MustNewRegionList();
  InitRegionNode(empty, nullptr);
  list = AddTrapezoid(empty, Trapezoid(0, 1, 0, 0, 1, 1));
  EXPECT_EQ(list, empty) << "an empty head is filled in place";
  EXPECT_EQ(list->capacity, 100);
  for (int i = 1; i < 100; ++i) list = AddTrapezoid(list, Trapezoid(0, 1, 0, 0, 1, 1));
  EXPECT_EQ(list, empty);
  list = AddTrapezoid(list, Trapezoid(5, 9, 3, 3, 7, 7));
  EXPECT_NE(list, empty) << "a full head gets a node in front";
  EXPECT_EQ(RefTo<RegionList>(list->next), empty);
  EXPECT_EQ(list->count, 1);
  EXPECT_EQ((std::vector<int16_t>{list->box.xmin, list->box.xmax, list->box.ymin, list->box.ymax}),
            (std::vector<int16_t>{3, 7, 5, 9}));
  std::vector<int16_t> data;
  SpanBand band = MakeBand(0, 3, &data);
  RegionList* head = AppendSpanBand(list, &band);
  ASSERT_NE(head, nullptr);
  EXPECT_EQ(head->kind, kRegionBands);
  EXPECT_EQ(head->capacity, 140);
  EXPECT_NE(RefTo<SpanBand>(head->items)->rows, band.rows) << "the band's rows are copied";
  // The deeper trapezoid node still has room but is not reused; the band node at the head forces a
  // new one.
  list = AddTrapezoid(head, Trapezoid(0, 1, 0, 0, 1, 1));
  EXPECT_EQ(list->kind, kRegionTrapezoids);
  EXPECT_EQ(RefTo<RegionList>(list->next), head);
  // From the head the nodes hold 1 trapezoid, 1 band, 1 trapezoid and 100 trapezoids: 144 + 2856 +
  // 20 + 18 = 3038 bytes.
  EXPECT_EQ(RegionByteSize(list), 4 * 36 + 102 * 28 + 20 + 2 * band.length);
  DefaultFree(RefToPtr(band.rows));
}

TEST_F(RegionsTest, CopiesAreDeepWithCapacityEqualToCount) {
  std::vector<int16_t> data;
  // Forty rows, because a band under 32 rows gets no index and the check that a copy drops it
  // would prove nothing.
  SpanBand band = MakeBand(4, 40, &data);
  list = AppendSpanBand(nullptr, &band);
  list = AddTrapezoid(list, Trapezoid(0, 5, 1, 1, 3, 3));
  list = AddTrapezoid(list, Trapezoid(5, 6, 1, 1, 3, 3));
  PointItem point{7, 8, 0xABCD};
  RegionBox pb{7, 8, 8, 9};
  list = AppendRegionItem(list, kRegionPoints, &point, sizeof point, &pb);
  IndexRegionBands(list);
  RegionList* copy = CopyRegionList(list);
  ASSERT_NE(copy, nullptr);
  std::vector<uint32_t> kinds;
  for (RegionList *n = copy, *o = list; n; n = RefTo<RegionList>(n->next), o = RefTo<RegionList>(o->next)) {
    kinds.push_back(n->kind);
    // The source nodes have room for 233, 100 and 140 items, so equality here shows the copy was
    // cut to size.
    EXPECT_EQ(n->capacity, n->count);
    EXPECT_EQ(n->count, o->count);
    EXPECT_NE(n->items, o->items);
  }
  EXPECT_EQ(kinds, (std::vector<uint32_t>{kRegionPoints, kRegionTrapezoids, kRegionBands}));
  const SpanBand* copied = RefTo<SpanBand>(RefTo<RegionList>(RefTo<RegionList>(copy->next)->next)->items);
  EXPECT_EQ(copied->index, 0u) << "a copy never copies the index";
  EXPECT_NE(copied->rows, band.rows);
  EXPECT_EQ(RegionByteSize(copy), RegionByteSize(list));
  FreeRegionList(copy);
  EXPECT_EQ(CopyRegionList(nullptr), nullptr);
  DefaultFree(RefToPtr(band.rows));
}

TEST_F(RegionsTest, MovingARegion) {
  list = AddTrapezoid(nullptr, Trapezoid(0, 10, 2, 2, 16000, 16000));
  EXPECT_EQ(OffsetRegionList(list, 0, 0), 1);
  EXPECT_EQ(OffsetRegionList(list, 1, 0), 0) << "xmax would pass 16000";
  EXPECT_EQ(list->box.xmax, 16000);
  // ymin lands on -16000 exactly, which is still allowed; the further step of -1 below is refused.
  EXPECT_EQ(OffsetRegionList(list, -3, -16000), 1);
  const auto* t = RefTo<TrapezoidItem>(list->items);
  EXPECT_EQ(t->ytop, -16000);
  EXPECT_EQ(t->leftFirst, -1);
  EXPECT_EQ(t->rightLast, 15997);
  EXPECT_EQ(t->leftX, -1 * 65536);
  EXPECT_EQ(list->box.ymin, -16000);
  EXPECT_EQ(OffsetRegionList(list, 0, -1), 0);
  // Bands move every interval; points their position.
  FreeRegionList(list);
  std::vector<int16_t> data;
  SpanBand band = MakeBand(0, 3, &data);
  list = AppendSpanBand(nullptr, &band);
  PointItem point{7, 8, 0};
  RegionBox pb{7, 8, 8, 9};
  list = AppendRegionItem(list, kRegionPoints, &point, sizeof point, &pb);
  EXPECT_EQ(OffsetRegionList(list, 10, 1), 1);
  EXPECT_EQ(RefTo<PointItem>(list->items)->x, 17);
  const SpanBand* moved = RefTo<SpanBand>(RefTo<RegionList>(list->next)->items);
  // After the move ymin is 1, so y 2 is the band's second row: 1, 1, 4 became 1, 11, 14, with the
  // count word unchanged.
  const int16_t* row = FindBandRow(moved, 2);
  ASSERT_NE(row, nullptr);
  EXPECT_EQ((std::vector<int16_t>{row[0], row[1], row[2]}), (std::vector<int16_t>{1, 11, 14}));
  DefaultFree(RefToPtr(band.rows));
}

TEST_F(RegionsTest, RowIndexesAndRowLookup) {
  const struct {
    int16_t rows;
    // One entry per started group of 32 rows, from 32 rows up: 33 gives 2, 65 gives 3, 31 gives
    // none.
    int32_t entries;
  } cases[] = {{31, 0}, {32, 1}, {33, 2}, {64, 2}, {65, 3}, {100, 4}};
  for (const auto& c : cases) {
    std::vector<int16_t> data;
    SpanBand band = MakeBand(-7, c.rows, &data);
    BuildBandRowIndex(&band);
    EXPECT_EQ(band.index != 0, c.entries > 0) << c.rows;
    // Every row is found, with or without the index, at the same words.
    std::vector<const int16_t*> found;
    for (int32_t y = -7; y < -7 + c.rows; ++y) found.push_back(FindBandRow(&band, y));
    // Recomputes each row's offset from the source words alone, so a wrong index entry would show
    // up as a wrong address.
    int32_t at = 0;
    for (int32_t r = 0; r < c.rows; ++r) {
      EXPECT_EQ(found[r], RefTo<int16_t>(band.rows) + at) << c.rows << " row " << r;
      at += 2 * data[at] + 1;
    }
    if (c.entries > 0) {
      const auto* index = RefTo<uint16_t>(band.index);
      int32_t words = 0;
      for (int32_t r = 0; r < c.rows; ++r) {
        if (r % 32 == 0) {
          EXPECT_EQ(index[r / 32], words) << c.rows;
        }
        words += 2 * data[words] + 1;
      }
    }
    EXPECT_EQ(FindBandRow(&band, -8), nullptr);
    EXPECT_EQ(FindBandRow(&band, -7 + c.rows), nullptr);
    DefaultFree(RefToPtr(band.index));
    DefaultFree(RefToPtr(band.rows));
  }
  // A failed allocation leaves the band usable without an index.
  std::vector<int16_t> data;
  SpanBand band = MakeBand(0, 50, &data);
  FailNextBandIndexForTest();
  BuildBandRowIndex(&band);
  EXPECT_EQ(band.index, 0u);
  // Row 49 is an empty one (49 % 5 is 4), yet its count word of 0 is found: an empty row is not a
  // missing one.
  EXPECT_NE(FindBandRow(&band, 49), nullptr);
  DefaultFree(RefToPtr(band.rows));
}

TEST_F(RegionsTest, Boxes) {
  RegionBox e;
  SetEmptyBox(&e);
  EXPECT_EQ((std::vector<int16_t>{e.xmin, e.xmax, e.ymin, e.ymax}), (std::vector<int16_t>{32767, -32768, 32767, -32768}));
  RegionBox a{0, 10, 0, 10}, u;
  UnionBox(&u, &e, &a);
  EXPECT_EQ((std::vector<int16_t>{u.xmin, u.xmax, u.ymin, u.ymax}), (std::vector<int16_t>{0, 10, 0, 10}));
  const struct {
    RegionBox inner, outer;
    int32_t answer;
    bool overlap;
  } cases[] = {
      {{2, 4, 2, 4}, {0, 10, 0, 10}, 0, true},
      {{0, 10, 0, 10}, {0, 10, 0, 10}, 0, true},
      {{5, 20, -5, 5}, {0, 10, 0, 10}, 2, true},
      {{10, 20, 0, 10}, {0, 10, 0, 10}, 1, false},
      {{0, 10, -5, 0}, {0, 10, 0, 10}, 1, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CompareBoxes(&c.inner, &c.outer), c.answer);
    EXPECT_EQ(BoxesOverlap(&c.inner, &c.outer), c.overlap);
  }
  list = AddTrapezoid(nullptr, Trapezoid(3, 9, 2, 5, 8, 6));
  PointItem point{0, 0, 0};
  RegionBox pb{0, 1, 0, 1};
  list = AppendRegionItem(list, kRegionPoints, &point, sizeof point, &pb);
  // Just the point node is shifted; the trapezoid node keeps origin 0. In device space the point
  // covers x 100 to 101 and y 50 to 51, the trapezoid x 2 to 8 and y 3 to 9, so the union runs 2,
  // 3, 101, 51.
  list->originX = 100;
  list->originY = 50;
  float bounds[4];
  RegionDeviceBounds(bounds, list);
  EXPECT_EQ((std::vector<float>{bounds[0], bounds[1], bounds[2], bounds[3]}),
            (std::vector<float>{2.0f, 3.0f, 101.0f - 0.00001f, 51.0f - 0.00001f}));
  RegionBox nb;
  // Origins are left out here, so the point's box at 0..1 joins the trapezoid's 2..8 and 3..9
  // directly.
  RegionBounds(list, &nb);
  EXPECT_EQ((std::vector<int16_t>{nb.xmin, nb.xmax, nb.ymin, nb.ymax}), (std::vector<int16_t>{0, 8, 0, 9}));
  RegionList* next = InitRegionNode(MustNewRegionList(), list);
  EXPECT_EQ(next->originX, 100) << "a new node takes its successor's origin";
  list = next;
  EXPECT_EQ(RoundUpToMultiple(7, 4), 8);
  EXPECT_EQ(RoundUpToMultiple(8, 4), 8);
}

}  // namespace

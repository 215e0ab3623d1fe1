/*
 * Tests storing an outline and replaying it. Store owns an outline memory, feeds it through the
 * storing sink and walks the chain into a recorder, whose call texts and box are then compared.
 * The cases cover the hand-over between blocks, held-back moves, the box, the accent shift with
 * and without swapped axes, element codes, null sink slots and a refused allocation. One test
 * builds its block by hand, to reach codes that the storing sink does not write.
 */
#include "interp/fonts/type1/outlinememory.h"

#include <gtest/gtest.h>

#include <cstring>

#include "interp/base/errors.h"
#include "interp/fonts/type1/enginetesting.h"

namespace {
namespace QUOR_UNITY_ID {

using t1test::Recorder;

struct Store {
  t1test::Memory memory;
  FontProgramCallbacks callbacks = t1test::Callbacks();
  // Declared after memory and callbacks because it points to both; they must still be alive when
  // the destructor frees the chain.
  OutlineMemory m{};
  Store() {
    m.callbacks = &callbacks;
    m.client = &memory;
    // Takes the first block at once, so the chain has a head before any element is stored.
    OutlineGetMemory(&m);
  }
  ~Store() { FreeOutlineMemory(&m); }
  int32_t Blocks() const {
    int32_t n = 0;
    for (const OutlineBlock* b = m.first; b; b = b->next) ++n;
    return n;
  }
  const OutlineSink& S() const { return kStoredOutlineSink; }
  void Move(Fixed x, Fixed y) {
    FixedPoint p{x, y};
    S().moveTo(&p, &m);
  }
  void Line(Fixed x, Fixed y) {
    FixedPoint p{x, y};
    S().lineTo(&p, &m);
  }
  int32_t Walk(Recorder* r, Fixed* box, bool swap = false) {
    return WalkStoredOutline(m.first, &Recorder::kSink, box, swap, r, nullptr, nullptr);
  }
};

TEST(OutlineMemory, ElementsCrossBlockBoundariesSeamlessly) {
  // 39 lineto elements of 5 words fill 195 words of the first block: 20 bytes
  // remain, within the margin, so the 40th element goes to the next block.
  for (int32_t fill : {38, 39, 40, 120}) {
    SCOPED_TRACE(fill);
    Store s;
    s.S().begin(&s.m);
    s.Move(0, 0);  // written with the first lineto: one element more
    // The held move and fill - 1 lines make fill elements of 5 words each.
    for (int32_t i = 0; i < fill - 1; ++i) s.Line(i * 65536, i * 2 * 65536);
    s.S().closePath(&s.m);
    s.S().end(&s.m);
    AppendOutlineEnd(&s.m);
    int32_t blocks = 1;
    // Count the blocks the margin rule makes.
    int32_t used = 0;
    auto add = [&](int32_t n) {
      // The same test as in Reserve, in bytes. After 38 elements 190 words are used and exactly 40
      // bytes remain, which already counts as full, so the next element opens a block. With fill
      // 120, three blocks take 114 elements and the fourth takes the rest.
      if ((kOutlineBlockWords - used) * 4 <= kOutlineMargin) {
        ++blocks;
        used = 0;
      }
      used += n;
    };
    for (int32_t i = 0; i < fill; ++i) add(5);
    add(3);
    add(1);
    add(1);
    EXPECT_EQ(s.Blocks(), blocks);
    Recorder r;
    Fixed box[4];
    ASSERT_EQ(s.Walk(&r, box), 0);
    // The extra three calls are begin, closepath and end. The outline end adds none, because the
    // component end was already delivered.
    ASSERT_EQ(r.calls.size(), static_cast<size_t>(fill + 3));
    EXPECT_EQ(r.calls[0], "begin");
    EXPECT_EQ(r.calls[1], "m 0,0");
    for (int32_t i = 0; i < fill - 1; ++i)
      EXPECT_EQ(r.calls[2 + i], "l " + std::to_string(i * 65536) + "," + std::to_string(i * 2 * 65536));
    EXPECT_EQ(r.calls[fill + 1], "h");
    EXPECT_EQ(r.calls[fill + 2], "end");
    EXPECT_EQ(box[0], 0);
    EXPECT_EQ(box[1], 0);
    // The last line has i = fill - 2, which sets the largest x; y runs twice as fast. The added 1
    // is a fixed unit, not a pixel.
    EXPECT_EQ(box[2], (fill - 2) * 65536 + 1);
    EXPECT_EQ(box[3], (fill - 2) * 2 * 65536 + 1);
  }
}

TEST(OutlineMemory, FirstElementsOfEveryBlockSurviveTheHandOver) {
  // Exactly at the boundary: after the moveto and 37 lines (190 words, 40
  // bytes left) the curve goes to the next block.
  Store s;
  s.Move(1, 2);
  for (int32_t i = 0; i < 37; ++i) s.Line(i, i);
  FixedPoint a{10, 11}, b{12, 13}, c{14, 15}, d{16, 17};
  s.S().curveTo(&a, &b, &c, &d, &s.m);
  s.S().end(&s.m);
  AppendOutlineEnd(&s.m);
  EXPECT_EQ(s.Blocks(), 2);
  // The move and 37 lines fill words 0 to 189, so the continue code stands at 190 and the curve
  // starts the next block.
  EXPECT_EQ(s.m.first->words[190], kElemContinue);
  EXPECT_EQ(s.m.first->next->words[0], kElemCurveTo);
  Recorder r;
  Fixed box[4];
  ASSERT_EQ(s.Walk(&r, box), 0);
  // Call 0 is begin and call 1 the move, so line i is call 2 + i.
  EXPECT_EQ(r.calls[38], "l 36,36");
  EXPECT_EQ(r.calls[39], "c 10,11 12,13 14,15 16,17");
  EXPECT_EQ(r.calls[40], "end");
  EXPECT_EQ(r.calls.size(), 41u);
}

TEST(OutlineMemory, LoneMovesLeaveNoElementAndAZeroBox) {
  Store s;
  s.S().begin(&s.m);
  s.Move(5 << 16, 7 << 16);
  // Replaces the waiting move before it. The end call does not flush this one either, so neither
  // is stored.
  s.Move(9 << 16, 9 << 16);
  s.S().end(&s.m);
  AppendOutlineEnd(&s.m);
  EXPECT_FALSE(s.m.drawn);
  Recorder r;
  // Filled with other values first, to show that the walk itself writes the zeros.
  Fixed box[4] = {1, 2, 3, 4};
  ASSERT_EQ(s.Walk(&r, box), 0);
  EXPECT_EQ(r.calls, (std::vector<std::string>{"begin", "end"}));
  for (Fixed v : box) EXPECT_EQ(v, 0);
}

TEST(OutlineMemory, BoxStartsAtTheMoveOfTheFirstDrawing) {
  Store s;
  s.Move(-3 << 16, 4 << 16);
  s.Line(2 << 16, 1 << 16);
  AppendOutlineEnd(&s.m);
  Recorder r;
  Fixed box[4];
  ASSERT_EQ(s.Walk(&r, box), 0);
  // The left side and the top both come from the move, the right side and the bottom from the
  // line.
  EXPECT_EQ(box[0], -3 << 16);
  EXPECT_EQ(box[1], 1 << 16);
  EXPECT_EQ(box[2], (2 << 16) + 1);
  EXPECT_EQ(box[3], (4 << 16) + 1);
  EXPECT_EQ(r.calls.back(), "end");  // delivered by the outline end
}

TEST(OutlineMemory, BoxHoldsTheStartOfEveryClosedContour) {
  // The second contour's start is its rightmost point and is reached again
  // only through closepath.
  Store s;
  s.Move(0, 0);
  s.Line(10, 0);
  s.Line(10, 10);
  s.S().closePath(&s.m);
  s.Move(50, 5);
  s.Line(20, 8);
  s.Line(20, 2);
  s.S().closePath(&s.m);
  // Had this move been stored, the recorder would get it; had it been counted as well, the box
  // would reach down to -99.
  s.Move(-99, -99);  // a trailing move draws nothing
  AppendOutlineEnd(&s.m);
  Recorder r;
  Fixed box[4];
  ASSERT_EQ(s.Walk(&r, box), 0);
  EXPECT_EQ(box[0], 0);
  EXPECT_EQ(box[1], 0);
  // The start at x = 50 is further right than any line end, which stops at 20, so 51 shows that
  // the move was counted.
  EXPECT_EQ(box[2], 51);
  EXPECT_EQ(box[3], 11);
}

TEST(OutlineMemory, ShiftAppliesInsideTheToggleAndSwapFollowsIt) {
  Store s;
  s.Move(1, 2);
  s.Line(3, 4);
  AppendShiftToggle(&s.m, 100, 1000);
  s.Move(5, 6);
  s.Line(7, 8);
  // Switches the shift off. Without this toggle the outline end would not finish the walk.
  AppendShiftToggle(&s.m, 0, 0);
  s.Move(9, 10);
  s.Line(11, 12);
  AppendOutlineEnd(&s.m);
  for (bool swap : {false, true}) {
    Recorder r;
    Fixed box[4];
    ASSERT_EQ(s.Walk(&r, box, swap), 0);
    std::vector<std::string> want = swap ? std::vector<std::string>{"begin", "m 2,1", "l 4,3", "m 1006,105", "l 1008,107",
                                                                      "m 10,9", "l 12,11", "end"}
                                         : std::vector<std::string>{"begin", "m 1,2", "l 3,4", "m 105,1006", "l 107,1008",
                                                                      "m 9,10", "l 11,12", "end"};
    EXPECT_EQ(r.calls, want);
    // Unswapped, the largest x is 7 + 100 = 107. Swapped, x is the shifted y, 8 + 1000 = 1008.
    EXPECT_EQ(box[2], (swap ? 1008 : 107) + 1);
  }
}

TEST(OutlineMemory, AlternativeCodesAreAcceptedAndUnknownOnesRefused) {
  OutlineBlock b{};
  int32_t* w = b.words;
  // Codes 4, 6 and 31 stand for a move, a line and a curve. The two zeros after the first two
  // codes are skipped, but after 31 they are the curve's first point, seen below as 0,0.
  int32_t program[] = {4, 0, 0, 1, 1, 6, 0, 0, 2, 2, 31, 0, 0, 3, 3, 4, 4, 5, 5, 14};
  std::memcpy(w, program, sizeof(program));
  Recorder r;
  Fixed box[4] = {};
  ASSERT_EQ(WalkStoredOutline(&b, &Recorder::kSink, box, false, &r, nullptr, nullptr), 0);
  EXPECT_EQ(r.calls, (std::vector<std::string>{"begin", "m 1,1", "l 2,2", "c 0,0 3,3 4,4 5,5", "end"}));
  // Word 5 holds the line's code, right after the 5-word move, so the walk fails on its second
  // element.
  w[5] = 77;
  Fixed untouched[4] = {9, 9, 9, 9};
  // The box is written after the whole chain has been read, so a fault leaves the caller's values
  // alone.
  EXPECT_EQ(WalkStoredOutline(&b, &Recorder::kSink, untouched, false, &r, nullptr, nullptr), kEngineFault);
  EXPECT_EQ(untouched[0], 9);
}

TEST(OutlineMemory, NullSlotsAreSkipped) {
  Store s;
  s.Move(1, 2);
  s.Line(3, 4);
  s.S().closePath(&s.m);
  AppendOutlineEnd(&s.m);
  OutlineSink empty{};
  Fixed box[4];
  EXPECT_EQ(WalkStoredOutline(s.m.first, &empty, box, false, nullptr, nullptr, nullptr), 0);
  // The box is worked out even though no slot takes the points: the largest x is 3, plus 1.
  EXPECT_EQ(box[2], 4);
}

TEST(OutlineMemory, RefusedBlockRaises260AndEveryBlockIsFreed) {
  t1test::Memory memory;
  memory.budget = 2;
  FontProgramCallbacks callbacks = t1test::Callbacks();
  OutlineMemory m{};
  m.callbacks = &callbacks;
  m.client = &memory;
  HandlerFrame f;
  bool ok = RunProtected(f, [&] {
    OutlineGetMemory(&m);
    FixedPoint p{0, 0};
    // Two blocks hold 76 lines of 5 words, so the 77th asks for a third block and the allocation
    // is refused.
    for (int32_t i = 0; i < 200; ++i) kStoredOutlineSink.lineTo(&p, &m);
  });
  EXPECT_FALSE(ok);
  EXPECT_EQ(f.code, kErrOutlineMemory);
  EXPECT_STREQ(reinterpret_cast<const char*>(f.message), "GetMemory failed in OutlineGetMemory");
  // The failed request left the chain whole, so both blocks can be found and freed.
  FreeOutlineMemory(&m);
  EXPECT_EQ(memory.allocations, 2);
  EXPECT_EQ(memory.frees, 2);
  EXPECT_EQ(m.first, nullptr);
}

}  // namespace QUOR_UNITY_ID
}  // namespace

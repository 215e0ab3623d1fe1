/*
 * Checks segment lists by building paths from short text, running one list operation on them and
 * turning the result back into text, so expected values read like the input. The text form carries
 * the points of both fixed and real lists, which is why the fixed flag, code counts and boxes are
 * looked at separately. Lists reach the operations through the cursor in a path record's storage,
 * and a list made by hand is bound to such a cursor before it is used as a path. Several cases are
 * sized to run over more than one block, since chained blocks are where order and counts can go
 * wrong.
 */
#include "interp/paths/segments.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "interp/base/errors.h"
#include "interp/paths/appending.h"
#include "interp/paths/pathops.h"
#include "tests/corecontext.h"
#include "tests/pathtext.h"

namespace {

// Both records start zeroed and are cleared after each test, whatever the test left in them. C
// needs a record that already has storage, so tests append text or call NewPathStorage before
// using it.
class SegmentsTest : public CoreTest {
 protected:
  PathRecord a{}, b{};
  void TearDown() override {
    ClearPathRecord(&a);
    ClearPathRecord(&b);
  }
  static SegmentCursor* C(PathRecord* p) { return &StorageOf(p)->cursor; }
};

TEST_F(SegmentsTest, TranslationKeepsTheFixedFormWhileTheBoxAllows) {
  // The list begins with xmax 15999.5. Moving by 1 gives 16000.5 and the list turns real, while
  // 0.25 gives 15999.75, which still fits and prints as 15999.8.
  const struct {
    float dx;
    bool fixed;
    const char* text;
  } cases[] = {
      {1.0f, false, "m 1 0 l 16000.5 10 e"},
      {-1.0f, true, "m -1 0 l 15998.5 10 e"},
      {0.25f, true, "m 0.25 0 l 15999.8 10 e"},
  };
  for (const auto& c : cases) {
    ClearPathRecord(&a);
    AppendSegmentText(&a, "m 0 0 l 15999.5 10");
    // Without a fixed list to begin with, the case that expects a real one would prove nothing.
    ASSERT_EQ(PathList(&a)->fixed, 1);
    FloatPoint offset{c.dx, 0.0f};
    TranslateSegmentList(PathList(&a), &offset);
    EXPECT_EQ(PathList(&a)->fixed != 0, c.fixed) << c.dx;
    EXPECT_EQ(SegmentText(&a), c.text) << c.dx;
  }
  // A real list takes the offset as reals.
  ClearPathRecord(&a);
  // 20000 is too large for the fixed form, so this list is real from the start. The box moves with
  // the points: its xmin goes from 1 to 0.
  AppendSegmentText(&a, "m 20000 0 l 1 1");
  FloatPoint offset{-1.0f, 2.0f};
  TranslateSegmentList(PathList(&a), &offset);
  EXPECT_EQ(SegmentText(&a), "m 19999 2 l 0 3 e");
  EXPECT_EQ(PathList(&a)->box[0], 0.0f);
}

TEST_F(SegmentsTest, OffsetPathUnsharesAndMovesTheSubpathStart) {
  AppendSegmentText(&a, "m 1 1 l 5 1");
  StorageOf(&a)->flags |= kStorageClientMark;
  CopyPathRecord(&b, &a);
  // The two records share storage here, so the move has to give b its own copy first; a must still
  // read as before.
  OffsetPath(&b, 10, 0);
  EXPECT_EQ(SegmentText(&a), "m 1 1 l 5 1 e");
  EXPECT_EQ(SegmentText(&b), "m 11 1 l 15 1 e");
  EXPECT_FALSE(StorageOf(&b)->flags & kStorageClientMark);
  // The line after the close opens a new subpath at the remembered start. Its moveto reads 11 1
  // rather than 1 1 only if that start was moved together with the points.
  PathClosePath(&b);
  PathLineTo(0, 0, &b);
  EXPECT_EQ(SegmentText(&b), "m 11 1 l 15 1 h m 11 1 l 0 0 e");
  Ref before = b.record;
  // A zero offset, negative zero included, must leave the record reference as it is.
  OffsetPath(&b, -0.0f, 0.0f);
  EXPECT_EQ(b.record, before);
}

TEST_F(SegmentsTest, Joining) {
  // A real source onto a fixed destination: both real, the destination's
  // trailing moveto gone.
  AppendSegmentText(&a, "m 0 0 l 1 1 m 5 5");
  AppendSegmentText(&b, "m 20000 0 l 3 3");
  JoinSegmentLists(C(&b), C(&a));
  // The segments belong to the destination after a join, so the source's head is cleared;
  // otherwise both records would hold them.
  ClearCursorHead(C(&b));
  EXPECT_EQ(PathList(&a)->fixed, 0);
  EXPECT_EQ(SegmentText(&a), "m 0 0 l 1 1 e m 20000 0 l 3 3 e");
  // Three codes and two codes make five, less the dropped moveto to 5 5.
  EXPECT_EQ(PathList(&a)->codes, 4);
  EXPECT_EQ(PathList(&a)->box[2], 20000.0f);
  PathClosePath(&a);
  EXPECT_EQ(SegmentText(&a), "m 0 0 l 1 1 e m 20000 0 l 3 3 h") << "the source's subpath start came along";
  // Onto an empty destination the source's cursor is handed over.
  ClearPathRecord(&a);
  ClearPathRecord(&b);
  NewPathStorage(&a);
  AppendSegmentText(&b, "m 2 2 l 4 4");
  // The pointer is kept to show that the list itself changes hands and is not copied.
  const SegmentList* list = PathList(&b);
  JoinSegmentLists(C(&b), C(&a));
  ClearCursorHead(C(&b));
  EXPECT_EQ(PathList(&a), list);
  EXPECT_EQ(SegmentText(&a), "m 2 2 l 4 4 e");
  // A destination that is only a moveto takes the source as it is.
  ClearPathRecord(&a);
  AppendSegmentText(&a, "m 9 9");
  AppendSegmentText(&b, "m 6 6 l 7 7");
  JoinSegmentLists(C(&b), C(&a));
  ClearCursorHead(C(&b));
  EXPECT_EQ(SegmentText(&a), "m 6 6 l 7 7 e");
}

TEST_F(SegmentsTest, ReversalAcrossBlocks) {
  AppendSegmentText(&a, "m 0 0");
  std::string forward = "m 0 0";
  // With the moveto in front and the one added at the end there are 122 codes, which need four
  // blocks of 40. Every seventh segment is a curve with three points, so code and point blocks do
  // not break at the same places.
  for (int i = 1; i <= 120; ++i) {
    if (i % 7 == 0) {
      AppendCurveTo(i, 1, i, 2, i, 3, C(&a));
    } else {
      AppendLineTo(static_cast<float>(i), 0, C(&a));
    }
  }
  AppendSegmentText(&a, "m 500 500");
  ReverseSegmentList(C(&a));
  std::string text = SegmentText(&a);
  // The trailing moveto goes; each curve keeps its geometry backwards.
  EXPECT_EQ(text.substr(0, 43), "m 120 0 l 119 3 c 119 2 119 1 118 0 l 117 0") << text;
  EXPECT_EQ(text.substr(text.size() - 13), "l 1 0 l 0 0 e") << text;
  EXPECT_EQ(PathList(&a)->codes, 121);
  ReverseSegmentList(C(&a));
  std::string again = SegmentText(&a);
  // The expected path is built again without the moveto to 500 500, because the first reversal
  // dropped it for good.
  ClearPathRecord(&b);
  AppendSegmentText(&b, "m 0 0");
  for (int i = 1; i <= 120; ++i) {
    if (i % 7 == 0) {
      AppendCurveTo(i, 1, i, 2, i, 3, C(&b));
    } else {
      AppendLineTo(static_cast<float>(i), 0, C(&b));
    }
  }
  EXPECT_EQ(again, SegmentText(&b)) << "reversing twice gives the path back";
}

TEST_F(SegmentsTest, RectangleTests) {
  // The closed test wants four corners and a close and nothing more. The looser test also takes an
  // open outline, a fourth line back to the start and a trailing moveto. A last corner at 21
  // instead of 20 fails both, as its side is no longer parallel to an axis.
  const struct {
    const char* path;
    int32_t closed;
    int32_t like;
  } cases[] = {
      {"m 0 0 l 0 10 l 20 10 l 20 0 h", 1, 1},
      {"m 0 0 l 20 0 l 20 10 l 0 10 h m 5 5", 0, 1},
      {"m 0 0 l 0 10 l 20 10 l 20 0", 0, 1},
      {"m 0 0 l 0 10 l 20 10 l 20 0 l 0 0", 0, 1},
      {"m 0 0 l 0 10 l 20 10 l 20 0 l 0 0 h", 0, 1},
      // A fourth line that does not return to the start is no rectangle.
      {"m 0 0 l 0 10 l 20 10 l 20 0 l 5 5", 0, 0},
      {"m 0 0 l 0 10 l 20 10 l 20 0 l 5 5 h", 0, 0},
      {"m 0 0 l 0 10 l 20 10 l 21 0 h", 0, 0},
      {"m 0 0 l 0 10 l 20 10 h", 0, 0},
      {"m 0 0 l 0 10 l 20 10 l 20 0 l 30 0 l 0 0", 0, 0},
      {"m 0 0 c 0 10 20 10 20 0 l 20 0 l 0 0 h", 0, 0},
  };
  for (const auto& c : cases) {
    ClearPathRecord(&a);
    AppendSegmentText(&a, c.path);
    float box[4] = {-1, -1, -1, -1};
    EXPECT_EQ(IsClosedRectangleList(PathList(&a), nullptr), c.closed) << c.path;
    EXPECT_EQ(IsRectangleLikeList(PathList(&a), box), c.like) << c.path;
    if (c.like) {
      EXPECT_EQ((std::vector<float>{box[0], box[1], box[2], box[3]}), (std::vector<float>{0, 0, 20, 10})) << c.path;
    }
  }
  // Codes spread over two blocks are not looked at.
  ClearPathRecord(&a);
  AppendSegmentText(&a, "m 0 0 l 0 10 l 20 10 l 20 0 h");
  CodeBlock* first = RefTo<CodeBlock>(PathList(&a)->firstCodes);
  CodeBlock* extra = NewCodeBlock();
  // The close moves to a second block while the code count and the points stay the same, so only
  // the layout can change the answer.
  extra->codes[0] = first->codes[--first->used];
  extra->used = 1;
  first->next = PtrToRef(extra);
  EXPECT_EQ(IsClosedRectangleList(PathList(&a), nullptr), 0);
}

TEST_F(SegmentsTest, BoxWithoutTheTrailingMoveto) {
  // Curves count with their control points, hence -5 and 30 in the second case. A list without a
  // trailing moveto, or with nothing but a moveto, answers 0, and its box is not compared.
  const struct {
    const char* path;
    int32_t answer;
    std::vector<float> box;
  } cases[] = {
      {"m 0 0 l 10 10 m 100 100", 1, {0, 0, 10, 10}},
      {"m 0 0 c -5 20 30 5 10 10 m 100 100", 1, {-5, 0, 30, 20}},
      {"m 0 0 l 10 10", 0, {}},
      {"m 100 100", 0, {}},
      {"m 0 0 l 10 0 h m 50 50", 1, {0, 0, 10, 0}},
  };
  for (const auto& c : cases) {
    ClearPathRecord(&a);
    AppendSegmentText(&a, c.path);
    float box[4];
    EXPECT_EQ(BBoxWithoutTrailingMoveTo(C(&a), box), c.answer) << c.path;
    if (c.answer) {
      EXPECT_EQ((std::vector<float>{box[0], box[1], box[2], box[3]}), c.box) << c.path;
    }
  }
}

TEST_F(SegmentsTest, CopiesAreDeepAndEmptyListsAreNotCopied) {
  EXPECT_EQ(CopySegmentList(nullptr), nullptr);
  NewPathStorage(&a);
  BindCursorToList(C(&a), NewSegmentList());
  EXPECT_EQ(CopySegmentList(PathList(&a)), nullptr);
  ClearPathRecord(&a);
  AppendSegmentText(&a, "m 0 0 l 1 1 c 1 2 3 4 5 6 h");
  SegmentList* copy = CopySegmentList(PathList(&a));
  ASSERT_NE(copy, nullptr);
  EXPECT_NE(copy->firstCodes, PathList(&a)->firstCodes);
  EXPECT_NE(copy->firstPoints, PathList(&a)->firstPoints);
  EXPECT_EQ(copy->codes, PathList(&a)->codes);
  NewPathStorage(&b);
  // Binding the copy to b lets it be read as text and leaves its release to the record.
  BindCursorToList(C(&b), copy);
  EXPECT_EQ(SegmentText(&b), SegmentText(&a));
  // A copy that runs out of blocks frees what it made.
  ClearPathRecord(&b);
  ClearPathRecord(&a);
  AppendSegmentText(&a, "m 0 0");
  // 301 points fill eight blocks, so each copy takes a good share of the capped pool and the loop
  // soon meets the error.
  for (int i = 0; i < 300; ++i) AppendLineTo(static_cast<float>(i), 0, C(&a));
  CapPointBlockPoolForTest();
  int32_t error = 0;
  std::vector<SegmentList*> copies;
  for (int i = 0; i < 1000 && error == 0; ++i) {
    // A copy that fails never reaches push_back, so the vector holds finished lists only, and
    // these are freed by hand below.
    error = Raised([&] { copies.push_back(CopySegmentList(PathList(&a))); });
  }
  EXPECT_EQ(error, static_cast<int32_t>(PSError::limitcheck) + 1);
  for (SegmentList* l : copies) FreeSegmentList(l);
}

}  // namespace

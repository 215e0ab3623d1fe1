/*
 * Exercises path records through the appenders, from the stored form of points up to sharing and
 * release of storage. The tests build a path from a short text, act on its cursor or on the whole
 * record, then compare the segment text, code and point counts or reference counts. Cursor calls
 * write straight into the storage, while the calls taking a path record first unshare it. The
 * fixture's path is cleared after each test, so records a test makes itself must be cleared there.
 */
#include "interp/paths/pathrecords.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "interp/base/errors.h"
#include "interp/graphics/gstate.h"
#include "interp/paths/appending.h"
#include "interp/paths/derived.h"
#include "interp/paths/pathops.h"
#include "interp/paths/segments.h"
#include "tests/corecontext.h"
#include "tests/pathtext.h"

namespace {

// The loop over exhausted pools takes 0 from Raised as no error, so the expected codes are the
// enum values moved up by one.
constexpr int32_t kLimitCheck = static_cast<int32_t>(PSError::limitcheck) + 1;
constexpr int32_t kRangeCheck = static_cast<int32_t>(PSError::rangecheck) + 1;
constexpr int32_t kUndefinedResult = static_cast<int32_t>(PSError::undefinedresult) + 1;
constexpr int32_t kNoCurrentPoint = static_cast<int32_t>(PSError::nocurrentpoint) + 1;

class PathRecordsTest : public CoreTest {
 protected:
  // All zero is a valid empty path: kind 0 without a record.
  PathRecord path{};
  void TearDown() override { ClearPathRecord(&path); }
  // Needs storage: StorageOf answers null for a cleared path. Fetch the cursor again after
  // ClearPathRecord, since the old one belonged to released storage.
  SegmentCursor* Cursor() { return &StorageOf(&path)->cursor; }
};

TEST_F(PathRecordsTest, PointsStayFixedOnlyStrictlyInsideSixteenThousand) {
  const float inf = std::numeric_limits<float>::infinity();
  const struct {
    // The limit itself is outside: 15999.99 keeps the list fixed, 16000 makes it real. Infinity
    // and not-a-number fail the range comparison too.
    float x;
    bool fixed;
  } cases[] = {{15999.99f, true}, {-15999.99f, true}, {16000.0f, false}, {-16000.0f, false},
               {1e30f, false},    {inf, false},       {std::nanf(""), false}};
  for (const auto& c : cases) {
    ClearPathRecord(&path);
    AppendSegmentText(&path, "m 0 0");
    AppendLineTo(c.x, 5.0f, Cursor());
    EXPECT_EQ(PathList(&path)->fixed != 0, c.fixed) << c.x;
    // The list keeps the point's value in either form.
    FloatPoint last;
    LastListPoint(Cursor(), &last);
    // Not-a-number never equals itself, so for that case only the list's form is checked.
    if (!std::isnan(c.x)) {
      EXPECT_EQ(last.x, c.fixed ? FixedToFloat(FloatToFixed(c.x)) : c.x) << c.x;
    }
  }
  // A list that became real stays real; so does one unfixed by a control point.
  ClearPathRecord(&path);
  // 20000 turns the list real, and the small points after it do not turn it back. In the text, e
  // marks a subpath with segments that ends without closepath; the lone moveto at the end gets
  // none.
  AppendSegmentText(&path, "m 0 0 l 20000 0 l 1 1 m 2 2");
  EXPECT_EQ(PathList(&path)->fixed, 0);
  EXPECT_EQ(SegmentText(&path), "m 0 0 l 20000 0 l 1 1 e m 2 2");
  ClearPathRecord(&path);
  // Only the second control point reaches the limit; the end point would fit.
  AppendSegmentText(&path, "m 0 0 c 1 1 16000 1 2 2");
  EXPECT_EQ(PathList(&path)->fixed, 0);
  // The fixed appenders give a real list reals, and no fixed point beyond the limit.
  ClearPathRecord(&path);
  AppendSegmentText(&path, "m 0 0");
  // 20000 << 16 is 1310720000, which a 32-bit integer still holds, so the coordinate limit decides
  // here and not overflow.
  AppendLineToFixed(20000 << 16, 0, Cursor());
  EXPECT_EQ(PathList(&path)->fixed, 0);
  AppendLineToFixed(3 << 16, 0x8000, Cursor());
  EXPECT_EQ(SegmentText(&path), "m 0 0 l 20000 0 l 3 0.5 e");
}

TEST_F(PathRecordsTest, MovetosReplaceEachOtherAndClosepathAddsTheImplicitMoveto) {
  // A closepath stores two codes, itself and an implicit moveto, so m 3 3 h counts 3. A moveto
  // right after it replaces the implicit one, and a second closepath adds nothing. The text shows
  // the implicit moveto only when a segment follows it.
  const struct {
    const char* built;
    int32_t codes;
    const char* text;
  } cases[] = {
      {"m 1 1 m 5 5", 1, "m 5 5"},
      {"m 0 0 l 10 0 h m 7 7", 4, "m 0 0 l 10 0 h m 7 7"},
      {"m 0 0 l 10 0 h h", 4, "m 0 0 l 10 0 h"},
      {"m 3 3 h", 3, "m 3 3 h"},
      {"m 3 3 h l 5 5", 4, "m 3 3 h m 3 3 l 5 5 e"},
  };
  for (const auto& c : cases) {
    ClearPathRecord(&path);
    AppendSegmentText(&path, c.built);
    EXPECT_EQ(PathList(&path)->codes, c.codes) << c.built;
    EXPECT_EQ(SegmentText(&path), c.text) << c.built;
  }
  ClearPathRecord(&path);
  // Storage without a list: the cursor exists but has no current point, which is what the
  // appenders must refuse.
  NewPathStorage(&path);
  EXPECT_EQ(Raised([&] { AppendLineTo(1, 1, Cursor()); }), kUndefinedResult);
  EXPECT_EQ(Raised([&] { AppendClosePath(Cursor()); }), kUndefinedResult);
  EXPECT_EQ(Raised([&] { AppendCurveToFixed(0, 0, 0, 0, 0, 0, Cursor()); }), kUndefinedResult);
}

TEST_F(PathRecordsTest, ACurveKeepsItsPointsInOneBlock) {
  AppendSegmentText(&path, "m 0 0");
  // The moveto and 38 linetos fill 39 of the block's 40 slots. A curve needs three together, so it
  // goes to a new block.
  for (int i = 0; i < 38; ++i) AppendLineTo(static_cast<float>(i), 1.0f, Cursor());
  AppendCurveTo(1, 2, 3, 4, 5, 6, Cursor());
  const auto* first = RefTo<PointBlock>(PathList(&path)->firstPoints);
  EXPECT_EQ(first->used, 39) << "the block's last free slot stays unused";
  const auto* second = RefTo<PointBlock>(first->next);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(second->used, 3);
  EXPECT_EQ(PathList(&path)->points, 42);
  FloatPoint last;
  LastListPoint(Cursor(), &last);
  EXPECT_EQ(last.x, 5.0f);
  EXPECT_EQ(last.y, 6.0f);
  // Forty-one codes take a second code block.
  AppendLineTo(9, 9, Cursor());
  const auto* codes = RefTo<CodeBlock>(PathList(&path)->firstCodes);
  // One moveto, 38 linetos and one curve make exactly 40 codes, so the code block fills up
  // although the point block was left one short.
  EXPECT_EQ(codes->used, 40);
  EXPECT_EQ(RefTo<CodeBlock>(codes->next)->used, 1);
}

TEST_F(PathRecordsTest, ABoundedListRefusesPointsOutsideAndStaysAsItWas) {
  AppendSegmentText(&path, "m 0 0");
  SegmentCursor* c = Cursor();
  float box[4] = {0, 0, 10, 10};
  // The bounds go in after the first moveto because the list does not exist before it.
  std::memcpy(PathList(&path)->box, box, sizeof box);
  c->bounded = 1;
  // Points on the edge are accepted. The 39 points leave one free slot, so the refused curve below
  // would need a new block if its points were not checked first.
  for (int i = 0; i < 38; ++i) AppendLineTo(10.0f, 10.0f, c);
  int32_t blocks = 0;
  for (Ref r = PathList(&path)->firstPoints; r; r = RefTo<PointBlock>(r)->next) ++blocks;
  EXPECT_EQ(Raised([&] { AppendCurveTo(1, 1, 11, 1, 2, 2, c); }), kRangeCheck);
  EXPECT_EQ(Raised([&] { AppendMoveTo(-0.5f, 0, c); }), kRangeCheck);
  EXPECT_EQ(Raised([&] { AppendLineTo(std::nanf(""), 0, c); }), kRangeCheck);
  int32_t after = 0;
  for (Ref r = PathList(&path)->firstPoints; r; r = RefTo<PointBlock>(r)->next) ++after;
  EXPECT_EQ(after, blocks) << "no block is reserved for a refused point";
  EXPECT_EQ(PathList(&path)->codes, 39);
  FloatPoint last;
  LastListPoint(c, &last);
  EXPECT_EQ(last.x, 10.0f);
  EXPECT_EQ(PathList(&path)->box[2], 10.0f) << "the bounds do not grow";
  // A corner of the box is accepted, and the list still takes segments after the refusals.
  AppendMoveTo(0, 10, c);
  AppendClosePath(c);
}

TEST_F(PathRecordsTest, CopiesShareUntilOneChanges) {
  AppendSegmentText(&path, "m 0 0 l 10 0");
  PathRecord copy;
  // The destination is uninitialized, so copying must overwrite it without releasing anything it
  // seems to hold.
  CopyPathRecord(&copy, &path);
  EXPECT_EQ(StorageOf(&path)->refCount, 2u);
  EXPECT_EQ(copy.record, path.record);
  // The path-level call gives the copy its own storage before appending; the original's count
  // drops back to 1.
  PathLineTo(10, 10, &copy);
  EXPECT_NE(copy.record, path.record);
  EXPECT_EQ(StorageOf(&path)->refCount, 1u);
  EXPECT_EQ(SegmentText(&path), "m 0 0 l 10 0 e");
  EXPECT_EQ(SegmentText(&copy), "m 0 0 l 10 0 l 10 10 e");
  // Closing unshares as well, and keeps the subpath start.
  PathRecord third;
  CopyPathRecord(&third, &copy);
  PathClosePath(&third);
  EXPECT_EQ(SegmentText(&copy), "m 0 0 l 10 0 l 10 10 e");
  EXPECT_EQ(SegmentText(&third), "m 0 0 l 10 0 l 10 10 h");
  ClearPathRecord(&third);
  ClearPathRecord(&copy);
  // A clone is its own record sharing the storage.
  PathRecord* clone = ClonePathRecord(&path);
  EXPECT_EQ(StorageOf(&path)->refCount, 2u);
  FreePathRecord(clone);
  EXPECT_EQ(StorageOf(&path)->refCount, 1u);
}

int32_t g_released = 0;
void Retain(ClientRecord*) {}
void Release(ClientRecord*) { ++g_released; }
ClientRecord g_client = {Retain, Release};

TEST_F(PathRecordsTest, TheClientIsReleasedOnceWithTheStorage) {
  AppendSegmentText(&path, "m 0 0 l 1 1");
  StorageOf(&path)->client = &g_client;
  EXPECT_EQ(GetPathClientData(&path), &g_client);
  // Three records share the storage after the copy below. Appending to the copy takes it away, and
  // clearing the path leaves the clone as the last holder.
  g_released = 0;
  PathRecord* clone = ClonePathRecord(&path);
  PathRecord copy;
  CopyPathRecord(&copy, &path);
  PathLineTo(2, 2, &copy);  // own storage, without the client
  EXPECT_EQ(GetPathClientData(&copy), nullptr);
  // The mark is set on fresh storage even without a client, so the mark alone does not tell that a
  // client is attached.
  EXPECT_TRUE(StorageOf(&copy)->flags & kStorageClientMark);
  ClearPathRecord(&copy);
  ClearPathRecord(&path);
  EXPECT_EQ(g_released, 0) << "the clone still holds the storage";
  EXPECT_EQ(GetPathClientData(clone), &g_client);
  DetachPathClientData(clone);
  EXPECT_EQ(GetPathClientData(clone), nullptr);
  FreePathRecord(clone);
  // Detaching and dropping the last reference must together release the client exactly once.
  EXPECT_EQ(g_released, 1);
}

TEST_F(PathRecordsTest, Emptiness) {
  EXPECT_TRUE(IsPathEmpty(&path));
  NewPathStorage(&path);
  EXPECT_TRUE(IsPathEmpty(&path));
  PathRecord ref{};
  FlattenedPath* f = NewFlattenedPath();
  // The reference's source now shares the path's storage, which matters for the moveto below.
  CopyPathRecord(&f->source, &path);
  ref.flags = kPathKindReference;
  ref.record = PtrToRef(f);
  EXPECT_TRUE(IsPathEmpty(&ref));
  PathRecord stroked{};
  StrokedPath* s = NewStrokedPath();
  stroked.flags = kPathStroked;
  stroked.record = PtrToRef(s);
  EXPECT_TRUE(IsPathEmpty(&stroked));
  PathRecord rect{};
  rect.flags = kPathKindRectangle;
  // The corners are all zero, yet a rectangle counts as non-empty whatever its size.
  rect.record = PtrToRef(NewPathRectangle());
  EXPECT_FALSE(IsPathEmpty(&rect));
  // The storage is shared with the reference, so the path gets its own here and the reference
  // stays empty.
  PathMoveTo(1, 1, &path);
  EXPECT_TRUE(IsPathEmpty(&ref)) << "the reference holds the empty storage of before";
  ClearPathRecord(&ref);
  ClearPathRecord(&stroked);
  ClearPathRecord(&rect);
  EXPECT_FALSE(IsPathEmpty(&path));
}

TEST_F(PathRecordsTest, PreparingForAppend) {
  EXPECT_EQ(Raised([&] { PreparePathForAppend(&path, 1); }), kNoCurrentPoint);
  EXPECT_EQ(PathKind(&path), kPathSegments);
  EXPECT_NE(path.record, 0u) << "storage was given before the check";
  // A cached rectangle answer goes with appending, closing and bounding.
  ClearPathRecord(&path);
  AppendSegmentText(&path, "m 0 0 l 10 0 l 10 10 l 0 10");
  // Four sides without a closepath are not a rectangle. The answer 0 is cached as well, so closing
  // has to drop it or the next query would still say no.
  EXPECT_EQ(IsRectangularPath(&path), 0);
  EXPECT_TRUE(path.flags & kPathRectangleKnown);
  PathClosePath(&path);
  EXPECT_FALSE(path.flags & kPathRectangleKnown);
  EXPECT_EQ(IsRectangularPath(&path), 1);
  PathLineTo(20, 20, &path);
  EXPECT_FALSE(path.flags & kPathRectangleKnown);
  EXPECT_EQ(IsRectangularPath(&path), 0);
}

TEST_F(PathRecordsTest, ExhaustedPoolsRaiseLimitcheckAndKeepThePath) {
  AppendSegmentText(&path, "m 0 0");
  CapPointBlockPoolForTest();
  int32_t codes = 0;
  int32_t error = 0;
  for (int i = 0; i < 100000 && error == 0; ++i) {
    // Taken before each append, so after the failure it holds the count the list must still have.
    codes = PathList(&path)->codes;
    error = Raised([&] { AppendCurveTo(1, 1, 2, 2, static_cast<float>(i % 100), 3, Cursor()); });
  }
  EXPECT_EQ(error, kLimitCheck);
  EXPECT_EQ(PathList(&path)->codes, codes);
  // One point for the moveto and three for each curve: 14 codes mean 13 curves and 40 points.
  EXPECT_EQ(PathList(&path)->points, 1 + 3 * (codes - 1));
}

TEST_F(PathRecordsTest, ClipSerialsCountUpFromOne) {
  // The counter is shared by the whole process and may have advanced already, so the first serial
  // is only checked to be at least 1.
  int32_t a = NextClipSerial();
  int32_t b = NextClipSerial();
  EXPECT_EQ(b, a + 1);
  EXPECT_GE(a, 1);
}

}  // namespace

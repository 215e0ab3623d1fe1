/*
 * Exercises kwString through its public interface: how buffers grow, in-place edits, token
 * splitting, date stamps, running out of memory and the object counters. Small tables of input and
 * expected result drive several tests, with the failing input streamed into the message.
 * Constructors have no return value, so failures are read with TakeConstructionStatus, which the
 * memory tests call before the next step that could set the word again. Those tests make the next
 * allocation in utilPool fail on purpose, then look at what is left of the string.
 */
#include "recognizer/framework/kwstring.h"

#include <string>

#include "recognizer/framework/hostservices/hostservices.h"
#include "recognizer/framework/object.h"
#include "recognizer/testks/recenv.h"

namespace {

using StringTest = RecTest;

// The lengths sit on both sides of each step. For 30, (30 + 1) / 32 is 0, which gives 32; for 31
// it is 1, which gives 64; 63 gives 2 * 32 + 32 = 96.
TEST_F(StringTest, CapacityGrowsInStepsOf32) {
  struct Case {
    int32_t length;
    uint16_t capacity;
  } cases[] = {{0, 32}, {1, 32}, {30, 32}, {31, 64}, {62, 64}, {63, 96}, {100, 128}};
  for (const Case& c : cases) {
    kwString s;
    s.AssignText(std::string(static_cast<size_t>(c.length), 'x').c_str());
    EXPECT_EQ(s.GetLength(), c.length);
    EXPECT_EQ(s.GetCapacity(), c.capacity) << c.length;
    kwString copy(s);
    EXPECT_EQ(copy.GetCapacity(), c.capacity) << c.length;
    kwString made(std::string(static_cast<size_t>(c.length), 'y').c_str());
    EXPECT_EQ(made.GetCapacity(), c.capacity) << c.length;
  }
  // A buffer is kept while it is big enough, never shrunk.
  kwString s(std::string(70, 'x').c_str());
  // The 70 characters took a buffer of 71 / 32 * 32 + 32 = 96, and the short text goes into that
  // same buffer.
  s.AssignText("short");
  EXPECT_EQ(s.GetCapacity(), 96);
  EXPECT_STREQ(s.GetText(), "short");
  EXPECT_EQ(TakeConstructionStatus(), kStatusOk);
}

TEST_F(StringTest, AppendsAssignsAndEdits) {
  kwString s("abc");
  s.AppendText("");
  s.AppendText(nullptr);
  EXPECT_STREQ(s.GetText(), "abc");
  EXPECT_EQ(s.GetCapacity(), 32);
  s.AppendNumber(-5);
  EXPECT_STREQ(s.GetText(), "abc-5");
  // The lowest int16 has no positive counterpart in 16 bits, so this catches a conversion that
  // negates the value first. The 0 after it must still add one digit.
  s.AppendNumber(-32768);
  s.AppendNumber(0);
  EXPECT_STREQ(s.GetText(), "abc-5-327680");
  s.AssignText(std::string(29, 'a').c_str());
  s.AppendText("bcd");  // 32 characters: a new buffer of 64
  EXPECT_EQ(s.GetCapacity(), 64);
  EXPECT_EQ(std::string(s.GetText()), std::string(29, 'a') + "bcd");
  // Source and destination are the same text here, so the 32 old characters must still be readable
  // while the 64-character result is built.
  s.Append(s);
  EXPECT_EQ(s.GetLength(), 64);
  s.AssignText(s.GetText() + 60);  // a tail of its own text
  EXPECT_STREQ(s.GetText(), "abcd");
  s.AssignText(nullptr);
  EXPECT_TRUE(s.IsEmpty());

  kwString path("/data");
  path.AppendPathText("plugins");
  EXPECT_STREQ(path.GetText(), "/data/plugins");
  kwString folder("/data/");
  folder.AppendPath(kwString("x"));
  EXPECT_STREQ(folder.GetText(), "/data/x");
  struct Strip {
    const char* before;
    const char* after;
  } strips[] = {{"/data/", "/data"}, {"/data", "/data"}, {"/", "/"}, {"", ""}, {"a//", "a/"}};
  // Only one slash goes, so "a//" keeps its first, and "/" stays whole because removing its slash
  // would leave an empty path.
  for (const Strip& c : strips) {
    kwString t(c.before);
    t.StripTrailingBackslash();
    EXPECT_STREQ(t.GetText(), c.after) << c.before;
  }
  // The byte above 127 checks that only A to Z are changed. The "-" after it also ends the hex
  // escape, which would otherwise take in a following hex digit.
  kwString mixed("AbZ\xc4-9");
  mixed.ToLower();
  EXPECT_STREQ(mixed.GetText(), "abz\xc4-9");
  EXPECT_EQ(kwString("42abc").ToNumber(), 42);
  EXPECT_EQ(kwString(" -17").ToNumber(), -17);
  EXPECT_EQ(kwString("abc").ToNumber(), 0);
  EXPECT_TRUE(kwString("a").IsSame(kwString("a")));
  EXPECT_TRUE(kwString("a").Differs(kwString("A")));
  kwString edited("hello");
  *edited.CharAt(2) = 0;
  // Writing through CharAt leaves the stored length at 5; UpdateLength brings it to 2, the
  // position of the new zero.
  edited.UpdateLength();
  EXPECT_EQ(edited.GetLength(), 2);
  edited.Clear();
  EXPECT_EQ(edited.GetCapacity(), 32);
  // Reallocate takes the number as given: 200 stays 200, where the growth rule would make it 224.
  EXPECT_EQ(edited.Reallocate(200), kStatusOk);
  EXPECT_EQ(edited.GetCapacity(), 200);
}

// A run of separators counts as one split and leading ones yield no field, so ",,x, y" has just
// the fields "x" and "y". On failure the output string must keep its old text, which "unchanged"
// shows.
TEST_F(StringTest, TokensSkipEmptyFields) {
  struct Case {
    const char* text;
    const char* separators;
    int32_t index;
    Status status;
    const char* field;
  } cases[] = {
      {"a,,b", ",", 0, kStatusOk, "a"},      {"a,,b", ",", 1, kStatusOk, "b"},
      {"a,,b", ",", 2, kStatusBadArgument, "unchanged"}, {",,x, y", ", ", 1, kStatusOk, "y"},
      {"", ",", 0, kStatusBadArgument, "unchanged"},     {"abc", ",", 0, kStatusOk, "abc"},
  };
  for (const Case& c : cases) {
    kwString out("unchanged");
    EXPECT_EQ(kwString(c.text).GetToken(c.index, &out, c.separators), c.status) << c.text << " " << c.index;
    EXPECT_STREQ(out.GetText(), c.field) << c.text << " " << c.index;
  }
  // The text is cut to 1023 characters before it is split.
  std::string longText = std::string(1020, 'a') + ",bcdef";
  // 1020 letters, the comma and "bc" make 1023 characters, so "def" is lost before the split.
  kwString out;
  ASSERT_EQ(kwString(longText.c_str()).GetToken(1, &out, ","), kStatusOk);
  EXPECT_STREQ(out.GetText(), "bc");
}

TEST_F(StringTest, TimeStampsOfTheLocalDate) {
  SetRecognizerClock([] { return int64_t{1772497800}; });  // 3 March 2026, 00:30 UTC
  struct Case {
    const char* separator;
    bool zeroPad, fullYear;
    const char* text;
  } cases[] = {
      {"/", true, true, "03/03/2026"}, {"/", true, false, "03/03/26"}, {"/", false, false, "3/3/26"},
      {"", true, false, "030326"},     {"-", false, true, "3-3-2026"},
  };
  // Zero padding turns month and day 3 into 03 and leaves the year alone; an empty separator runs
  // the three parts together.
  for (const Case& c : cases) {
    kwString s("old");
    EXPECT_EQ(s.SetTimeStamp(c.separator, c.zeroPad, c.fullYear), kStatusOk);
    EXPECT_STREQ(s.GetText(), c.text);
  }
}

TEST_F(StringTest, OutOfMemoryLeavesAnEmptyStringOfNoCapacity) {
  CreatePools();
  // Fetched after CreatePools, so that the failures are set on the pool the strings then use.
  Pool* util = PoolGlobals().utilPool;
  PoolFailNthAllocation(util, 1);
  kwString failed("text");
  EXPECT_EQ(TakeConstructionStatus(), kStatusNoMemory);
  EXPECT_EQ(failed.GetCapacity(), 0);
  EXPECT_STREQ(failed.GetText(), "");
  failed.AssignText("later");  // memory again: it recovers
  EXPECT_STREQ(failed.GetText(), "later");

  kwString s("abc");
  PoolFailNthAllocation(util, 1);
  // 3 + 40 characters do not fit in 32, so a new buffer is requested. When that fails the old
  // "abc" is lost too, and the error arrives through the same word the constructors use.
  s.AppendText(std::string(40, 'x').c_str());
  EXPECT_EQ(TakeConstructionStatus(), kStatusNoMemory);
  EXPECT_EQ(s.GetLength(), 0);
  EXPECT_EQ(s.GetCapacity(), 0);
  PoolFailNthAllocation(util, 1);
  EXPECT_EQ(s.Reallocate(10), kStatusNoMemory);
  EXPECT_EQ(s.GetCapacity(), 0);
  // Buffers come from utilPool and go back to it.
  int32_t blocks = PoolBlockCount(util);
  {
    // The string objects are on the stack, so the two added blocks are their text buffers; a copy
    // has its own.
    kwString a("one"), b(a);
    EXPECT_EQ(PoolBlockCount(util), blocks + 2);
  }
  EXPECT_EQ(PoolBlockCount(util), blocks);
}

// One string for each of the default, text and copy constructors. The totals are compared as
// absolute numbers, so any further string made in this test changes them.
TEST_F(StringTest, StringsAreCountedAsTheyComeAndGo) {
  {
    kwString a, b("x"), c(a);
  }
  EXPECT_EQ(ObjectGlobals().created[kCountString], 3);
  EXPECT_EQ(ObjectGlobals().destroyed[kCountString], 3);
}

}  // namespace

// Tests of the string cores.
#include "interp/strings.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "interp/access.h"
#include "interp/base/errors.h"
#include "interp/context.h"
#include "interp/dicts.h"
#include "interp/names.h"
#include "interp/operands.h"
#include "interp/stacks.h"
#include "interp/vm/vm.h"
#include "interp/vm/vmroot.h"
#include "tests/corecontext.h"

namespace {
namespace QUOR_UNITY_ID {

using AccessTest = CoreTest;

// Adds one so that an enumerator of value 0 gives 1, which keeps it apart from a plain 0. The
// tests compare this number with what Raised answers.
constexpr int32_t Err(PSError e) { return static_cast<int32_t>(e) + 1; }

// Runs both eq functions over one table, so a row fails if either of them departs from the
// expected result.
TEST_F(AccessTest, CompareStringValues) {
  PSObject abc = Str("abc");
  PSObject arr = IntArray({1, 2});
  PSObject sub;
  // The part starts at the same element as arr but has length 1 instead of 2, so the row for an
  // array and its head expects inequality from the length alone.
  SubInterval(arr, 0, 1, &sub);
  PSObject d1, d2;
  NewDict(4, &d1);
  NewDict(4, &d2);
  struct Row {
    const char* name;
    PSObject a, b;
    int32_t equal;
  } rows[] = {
      {"1 and 1.0", MakeInteger(1), MakeReal(1.0f), 1},
      {"1.0 and 1", MakeReal(1.0f), MakeInteger(1), 1},
      {"1 and 2", MakeInteger(1), MakeInteger(2), 0},
      {"/abc and (abc)", Name("abc"), abc, 1},
      {"(abc) and /abc", abc, Name("abc"), 1},
      {"/abc and (abd)", Name("abc"), Str("abd"), 0},
      {"two strings of the same text", Str("xyz"), Str("xyz"), 1},
      {"strings of different lengths", Str("xy"), Str("xyz"), 0},
      {"executable and literal name", Name("abc", true), Name("abc"), 1},
      {"null and null", MakeNull(), MakeNull(), 1},
      {"null and 0", MakeNull(), MakeInteger(0), 0},
      {"true and true", MakeBool(true), MakeBool(true), 1},
      {"true and false", MakeBool(true), MakeBool(false), 0},
      {"marks", MakeMark(), MakeMark(), 1},
      {"the same array", arr, arr, 1},
      {"an array and its head", arr, sub, 0},
      {"a dictionary and itself", d1, d1, 1},
      {"two dictionaries", d1, d2, 0},
      {"systemdict and its direct object", g_globalRoot->systemDict,
       MakeDictObj(PtrToRef(ResolveDict(g_globalRoot->systemDict)), true, 0), 1},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(CompareStringValues(r.a, r.b), r.equal);
    EXPECT_EQ(CompareStringObjects(r.a, r.b), r.equal != 0);
  }
  // With no access bits the comparison raises invalidaccess. The same call succeeds once
  // superexecDepth is above zero, and the depth goes back to 0 afterwards.
  EXPECT_EQ(Raised([&] { CompareStringValues(WithAccess(abc, 0), abc); }), Err(PSError::invalidaccess));
  g_contextState->superexecDepth = 1;
  EXPECT_EQ(CompareStringValues(WithAccess(abc, 0), abc), 1);
  g_contextState->superexecDepth = 0;
}

// The row with byte 0xFF shows the unsigned order: 255 is above 97 for "a", while a signed char
// would give -1 and turn the result round.
TEST_F(AccessTest, CompareStringBytesOrders) {
  struct Row {
    const char* a;
    const char* b;
    int32_t result;
  } rows[] = {
      {"abc", "abc", 0}, {"abc", "abd", -1}, {"abd", "abc", 1}, {"ab", "abc", -1},
      {"abc", "ab", 1},  {"", "", 0},        {"\xff", "a", 1},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(std::string(r.a) + " vs " + r.b);
    EXPECT_EQ(CompareStringBytes(Str(r.a), Str(r.b)), r.result);
  }
}

TEST_F(AccessTest, FormatRadix) {
  struct Row {
    uint32_t value, radix;
    const char* text;
  } rows[] = {
      {255, 16, "FF"},   {0, 10, "0"},       {0xFFFFFFFFu, 2, "11111111111111111111111111111111"},
      {35, 36, "Z"},     {123, 10, "123"},   {0x80000000u, 16, "80000000"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.text);
    // The longest case is 0xFFFFFFFF in radix 2: 32 digits and the NUL fill the 33 bytes exactly.
    char buffer[kFormatRadixSize];
    EXPECT_EQ(FormatRadix(buffer, r.value, r.radix), std::strlen(r.text));
    EXPECT_STREQ(buffer, r.text);
  }
}

TEST_F(AccessTest, IntervalsAndMatching) {
  PSObject s = Str("hello");
  PSObject part;
  // Index 6 lies past the length of 5, so it is refused even for an empty part. Index 5 with count
  // 0, further down, is the last start accepted.
  EXPECT_EQ(Raised([&] { SubInterval(s, 6, 0, &part); }), Err(PSError::rangecheck));
  // The start is valid here, but 2 + 4 = 6 runs past the length of 5.
  EXPECT_EQ(Raised([&] { SubInterval(s, 2, 4, &part); }), Err(PSError::rangecheck));
  SubInterval(s, 5, 0, &part);
  EXPECT_EQ(part.value, 0u);
  SubInterval(s, 1, 3, &part);
  EXPECT_EQ(StringText(part), "ell");

  // Bytes 1 and 2 change in place, so the object s shows the new text without being assigned.
  PutIntervalBytes(Str("EL"), 1, s);
  EXPECT_EQ(StringText(s), "hELlo");
  EXPECT_EQ(Raised([&] { PutIntervalBytes(Str("xyz"), 3, s); }), Err(PSError::rangecheck));

  PSObject d = Str("abcdef");
  CopyStringPrefix(Str("XY"), &d);
  EXPECT_EQ(StringText(d), "XY");
  // d was cut to 2 bytes by the copy before, so 9 bytes do not fit.
  EXPECT_EQ(Raised([&] { CopyStringPrefix(Str("long text"), &d); }), Err(PSError::rangecheck));

  EXPECT_TRUE(MatchAt(Str("ll"), Str("hello"), 2));
  EXPECT_FALSE(MatchAt(Str("ll"), Str("hello"), 3));
  // The pattern would need bytes 3 to 5 of a five-byte text, so it must fail by its length and not
  // read past the end.
  EXPECT_FALSE(MatchAt(Str("lo!"), Str("hello"), 3));
  EXPECT_TRUE(MatchAt(Str(""), Str("hello"), 5));

  PSObject a = IntArray({1, 2, 3});
  // The same function takes arrays: the one element goes to the last index, 2.
  PutIntervalBytes(IntArray({9}), 2, a);
  PSObject e;
  ArrayGet(a, 2, &e);
  EXPECT_EQ(ObjInt(e), 9);
  EXPECT_EQ(Raised([&] { ArrayGet(a, 3, &e); }), Err(PSError::rangecheck));
}

}  // namespace QUOR_UNITY_ID
}  // namespace

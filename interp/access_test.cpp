// Tests of the object access interface.
#include "interp/access.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "interp/base/errors.h"
#include "interp/context.h"
#include "interp/dicts.h"
#include "interp/entries.h"
#include "interp/names.h"
#include "interp/operands.h"
#include "interp/packages.h"
#include "interp/pkgservices.h"
#include "interp/stacks.h"
#include "interp/strings.h"
#include "interp/vm/vm.h"
#include "interp/vm/vmroot.h"
#include "tests/corecontext.h"

namespace {

using AccessTest = CoreTest;

// Exercises the object access functions, and PopCount beside them, inside the context that
// CoreTest sets up. Calls that may fail run within Raised, whose answer is compared with
// Err(code); adding one there leaves 0 to mean that nothing was raised. Tables of rows cover the
// numeric limits, and the later tests build names, dictionaries and arrays and query them.
constexpr int32_t Err(PSError e) { return static_cast<int32_t>(e) + 1; }

TEST_F(AccessTest, PopCountBounds) {
  struct Row {
    const char* name;
    int32_t value;
    int32_t error;
    uint32_t result;
  } rows[] = {
      {"minus one", -1, Err(PSError::rangecheck), 0},
      {"65536", 65536, Err(PSError::limitcheck), 0},
      {"65535", 65535, 0, 65535},
      {"zero", 0, 0, 0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    PushOperand(MakeInteger(r.value));
    // A start value that no row expects, so a row passes only with what PopCount returned.
    uint32_t got = 12345;
    EXPECT_EQ(Raised([&] { got = PopCount(); }), r.error);
    if (!r.error) {
      EXPECT_EQ(got, r.result);
    }
    // The operand must be gone after a failure as well as after a success.
    EXPECT_EQ(OperandDepth(), 0u);
  }
  PushOperand(MakeReal(3.0f));
  EXPECT_EQ(Raised([] { PopCount(); }), Err(PSError::typecheck));
  // The underflow shows that the typecheck above had already consumed the real.
  EXPECT_EQ(Raised([] { PopCount(); }), Err(PSError::stackunderflow));
}

TEST_F(AccessTest, IntegerValuesOfReals) {
  struct Row {
    const char* name;
    PSObject o;
    int32_t error;
    int32_t truncated;
    int32_t rounded;
  } rows[] = {
      {"2^31", MakeReal(2147483648.0f), Err(PSError::rangecheck), 0, 0},
      {"-2^31", MakeReal(-2147483648.0f), 0, INT32_MIN, INT32_MIN + 1},
      {"-2.5", MakeReal(-2.5f), 0, -2, -2},
      {"2.5", MakeReal(2.5f), 0, 2, 3},
      {"-2.7", MakeReal(-2.7f), 0, -2, -2},
      {"2.7", MakeReal(2.7f), 0, 2, 3},
      {"NaN", MakeReal(std::numeric_limits<float>::quiet_NaN()), Err(PSError::rangecheck), 0, 0},
      {"integer", MakeInteger(-7), 0, -7, -7},
      {"name", Name("x"), Err(PSError::typecheck), 0, 0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    int32_t t = 0, n = 0;
    EXPECT_EQ(Raised([&] { t = ObjectIntValue(r.o); }), r.error);
    // Both conversions must raise the same error for a row, so one error column serves the two.
    EXPECT_EQ(Raised([&] { n = ObjectRoundedIntValue(r.o); }), r.error);
    if (!r.error) {
      EXPECT_EQ(t, r.truncated);
      EXPECT_EQ(n, r.rounded);
    }
  }
}

TEST_F(AccessTest, QueriesAndNames) {
  PSObject n;
  NameFromText("FontType", 8, &n);
  EXPECT_FALSE(IsExecutable(n));
  EXPECT_EQ(ObjectLength(n), 8u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(ObjectText(n)), 8), "FontType");
  // The executable bit must not matter to equality, yet on the next line a string with the same
  // text must differ.
  EXPECT_TRUE(NamesEqual(n, Name("FontType", true)));
  EXPECT_FALSE(NamesEqual(n, Str("FontType")));
  EXPECT_TRUE(IsLiteralNameOrArray(n));
  EXPECT_FALSE(IsLiteralNameOrArray(Name("x", true)));
  EXPECT_EQ(ObjectType(MakePackedArrayObj(0, 0, true, 0)), 9);
  EXPECT_EQ(ObjectType(MakeMark()), 16);

  PSObject d;
  NewDict(4, &d);
  EXPECT_FALSE(IsFontDict(d));
  DictStore(d, n, MakeInteger(1));
  EXPECT_EQ(ObjectLength(d), 1u);
  // A null out takes the path that only asks whether the key is known.
  EXPECT_TRUE(DictFind(d, n, nullptr));
  EXPECT_FALSE(IsFontDict(d));  // the font flag is not set

  PSObject s = MakeStringObject("run me", true);
  EXPECT_TRUE(IsExecutable(s));
  EXPECT_EQ(StringText(s), "run me");
  EXPECT_EQ(ObjLength(*GetProductNameObject()), 0);

  float f[3];
  NumberArrayToFloats(IntArray({1, -2, 3}), f);
  EXPECT_EQ(f[1], -2.0f);
  float bits;
  // A real goes through the raw bit copy, so 0.5 must come back exactly.
  ObjectFloatValue(MakeReal(0.5f), &bits);
  EXPECT_EQ(bits, 0.5f);
}

// Counts its calls through data and asks to stop at the value 2.
int32_t CountEntries(const PSObject&, const PSObject& value, void* data) {
  ++*static_cast<int32_t*>(data);
  return ObjInt(value) == 2;
}

TEST_F(AccessTest, DictEnumerateStopsWhenAsked) {
  PSObject d;
  NewDict(8, &d);
  DictPutText(d, "a", MakeInteger(1));
  DictPutText(d, "b", MakeInteger(3));
  int32_t seen = 0;
  // Neither value is 2, so both entries are visited and the answer is false.
  EXPECT_FALSE(DictEnumerate(d, CountEntries, &seen));
  EXPECT_EQ(seen, 2);
  DictPutText(d, "c", MakeInteger(2));
  seen = 0;
  EXPECT_TRUE(DictEnumerate(d, CountEntries, &seen));
  // The order of entries is not assumed: the 2 may come first or last, so only an upper bound on
  // the calls holds.
  EXPECT_LE(seen, 3);
}

}  // namespace

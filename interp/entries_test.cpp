// Tests of the dictionary-entry lookups.
#include "interp/entries.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "interp/access.h"
#include "interp/base/errors.h"
#include "interp/context.h"
#include "interp/dicts.h"
#include "interp/names.h"
#include "interp/stacks.h"
#include "interp/vm/vm.h"
#include "tests/corecontext.h"

namespace {
namespace QUOR_UNITY_ID {

using AccessTest = CoreTest;

// Expected codes are the enumerator plus one, so an enumerator of value 0 is compared as 1 and
// stays distinct from 0.
constexpr int32_t Err(PSError e) { return static_cast<int32_t>(e) + 1; }

TEST_F(AccessTest, IntEntries) {
  PSObject d;
  NewDict(8, &d);
  // A real with a whole value: integer entries do not convert it, so the lookup below must raise
  // typecheck and not yield 3.
  DictPutText(d, "whole", MakeReal(3.0f));
  DictPutText(d, "n", MakeInteger(5));
  int32_t v = 0;
  EXPECT_EQ(Raised([&] { LookupIntEntry(d, Name("whole"), &v, 0, 10); }), Err(PSError::typecheck));
  // The key and the value under examination are noted for errorinfo.
  EXPECT_EQ(NameText(g_contextState->notedDict), "whole");
  // notedKey holds the rejected value, not the key, which the line above finds in notedDict.
  EXPECT_EQ(ObjReal(g_contextState->notedKey), 3.0f);
  // The same entry, 5, fails with a maximum of 4 and passes with 5 on the next line: the upper
  // bound is inclusive.
  EXPECT_EQ(Raised([&] { LookupIntEntry(d, Name("n"), &v, 0, 4); }), Err(PSError::rangecheck));
  EXPECT_TRUE(LookupIntEntry(d, Name("n"), &v, 0, 5));
  EXPECT_EQ(v, 5);
  EXPECT_FALSE(LookupIntEntry(d, Name("missing"), &v, 0, 5));
  // The lookup before had noted 5; a miss must reset the value slot to null.
  EXPECT_TRUE(IsType(g_contextState->notedKey, PSObjectType::Null));
  // The default 9 lies outside 0 to 5 and is still returned, as it bypasses the range check.
  EXPECT_EQ(GetIntEntryOrDefault(d, Name("missing"), 0, 5, 9), 9);
  EXPECT_EQ(Raised([&] { RequireIntEntry(d, Name("missing"), 0, 5); }), Err(PSError::undefined));
  // A null dictionary counts as an absent entry, whereas the integer on the next line is a
  // typecheck.
  EXPECT_FALSE(LookupIntEntry(MakeNull(), Name("n"), &v, 0, 5));
  EXPECT_EQ(Raised([&] { LookupIntEntry(MakeInteger(1), Name("n"), &v, 0, 5); }), Err(PSError::typecheck));
  ClearCheckedEntry();
  EXPECT_TRUE(IsType(g_contextState->notedDict, PSObjectType::Null));
}

TEST_F(AccessTest, RealAndBoolEntries) {
  PSObject d;
  NewDict(8, &d);
  DictPutText(d, "i", MakeInteger(2));
  DictPutText(d, "nan", MakeReal(std::numeric_limits<float>::quiet_NaN()));
  DictPutText(d, "b", MakeBool(true));
  float f = 0;
  // Integer 2 is converted and meets the maximum 2.0 exactly; lowering the maximum to 1.5 turns it
  // into a rangecheck.
  EXPECT_TRUE(LookupRealEntry(d, Name("i"), &f, 0.0, 2.0));
  EXPECT_EQ(f, 2.0f);
  EXPECT_EQ(Raised([&] { LookupRealEntry(d, Name("i"), &f, 0.0, 1.5); }), Err(PSError::rangecheck));
  // Even very wide bounds must refuse NaN.
  EXPECT_EQ(Raised([&] { LookupRealEntry(d, Name("nan"), &f, -1e30, 1e30); }), Err(PSError::rangecheck));
  EXPECT_EQ(Raised([&] { LookupRealEntry(d, Name("b"), &f, 0.0, 1.0); }), Err(PSError::typecheck));
  EXPECT_EQ(GetRealEntryOrDefault(d, Name("none"), 0.0, 1.0, 0.25f), 0.25f);
  // The stored true has to win over the default false, otherwise a lookup that never found the key
  // would pass unnoticed.
  EXPECT_TRUE(GetBoolEntryOrDefault(d, Name("b"), false));
  EXPECT_FALSE(GetBoolEntryOrDefault(d, Name("none"), false));
  bool b;
  EXPECT_EQ(Raised([&] { LookupBoolEntry(d, Name("i"), &b); }), Err(PSError::typecheck));
}

TEST_F(AccessTest, TypedAndProcedureEntries) {
  PSObject d;
  NewDict(8, &d);
  PSObject proc = Executable(IntArray({1}));
  DictPutText(d, "proc", proc);
  DictPutText(d, "lit", IntArray({1}));
  // Right type but no access, so a lookup that gets past the type check must still fail.
  DictPutText(d, "hidden", WithAccess(Str("x"), 0));
  DictPutText(d, "noexec", WithAccess(proc, 0));
  PSObject out;
  EXPECT_TRUE(LookupTypedEntry(d, Name("proc"), &out, -1));
  // The exact type code matches the entry that -1 accepted as array-like; code 5 below does not.
  EXPECT_TRUE(LookupTypedEntry(d, Name("proc"), &out, 9));
  EXPECT_EQ(Raised([&] { LookupTypedEntry(d, Name("proc"), &out, 5); }), Err(PSError::typecheck));
  // Code 5 matches this string, which shows that invalidaccess comes from the access check after
  // the type check.
  EXPECT_EQ(Raised([&] { LookupTypedEntry(d, Name("hidden"), &out, 5); }), Err(PSError::invalidaccess));
  EXPECT_EQ(Raised([&] { RequireTypedEntry(d, Name("none"), &out, 5); }), Err(PSError::undefined));
  EXPECT_TRUE(LookupProcedureEntry(d, Name("proc"), &out));
  // The elements equal those of proc; the missing executable attribute alone makes this a
  // typecheck.
  EXPECT_EQ(Raised([&] { LookupProcedureEntry(d, Name("lit"), &out); }), Err(PSError::typecheck));
  EXPECT_EQ(Raised([&] { LookupProcedureEntry(d, Name("noexec"), &out); }), Err(PSError::invalidaccess));
  EXPECT_EQ(Raised([&] { RequireProcedureEntry(d, Name("none"), &out); }), Err(PSError::undefined));
}

}  // namespace QUOR_UNITY_ID
}  // namespace

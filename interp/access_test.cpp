// Tests of the object access interface.
#include "interp/access.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "interp/base/errors.h"
#include "interp/context.h"
#include "interp/dicts.h"
#include "interp/names.h"
#include "interp/packages.h"
#include "interp/stacks.h"
#include "interp/vm/vm.h"
#include "interp/vm/vmroot.h"
#include "tests/corecontext.h"

namespace {

using AccessTest = CoreTest;

constexpr int32_t Err(PSError e) { return static_cast<int32_t>(e) + 1; }

PSObject ReadOnly(PSObject o) {
  SetAccess(o, kTagRead);
  return o;
}
PSObject NoAccess(PSObject o) {
  SetAccess(o, 0);
  return o;
}
PSObject Exec(PSObject o) {
  SetExecutable(o, true);
  return o;
}

PSObject IntArray(std::initializer_list<int32_t> values) {
  PSObject a;
  NewArray(static_cast<uint32_t>(values.size()), &a);
  uint32_t i = 0;
  for (int32_t v : values) RefTo<PSObject>(a.value)[i++] = MakeInteger(v);
  return a;
}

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
    uint32_t got = 12345;
    EXPECT_EQ(Raised([&] { got = PopCount(); }), r.error);
    if (!r.error) {
      EXPECT_EQ(got, r.result);
    }
    EXPECT_EQ(OperandDepth(), 0u);
  }
  PushOperand(MakeReal(3.0f));
  EXPECT_EQ(Raised([] { PopCount(); }), Err(PSError::typecheck));
  EXPECT_EQ(Raised([] { PopCount(); }), Err(PSError::stackunderflow));
}

TEST_F(AccessTest, PopUInt16AndCheckIndex16) {
  PushOperand(MakeInteger(65536));
  EXPECT_EQ(Raised([] { PopUInt16(); }), Err(PSError::rangecheck));
  PushOperand(MakeInteger(-1));
  EXPECT_EQ(Raised([] { PopUInt16(); }), Err(PSError::rangecheck));
  PushOperand(MakeInteger(65535));
  EXPECT_EQ(PopUInt16(), 65535);
  EXPECT_EQ(CheckIndex16(MakeInteger(7)), 7);
  EXPECT_EQ(Raised([] { CheckIndex16(MakeReal(7.0f)); }), Err(PSError::typecheck));
  EXPECT_EQ(Raised([] { CheckIndex16(MakeInteger(70000)); }), Err(PSError::rangecheck));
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
    EXPECT_EQ(Raised([&] { n = ObjectRoundedIntValue(r.o); }), r.error);
    if (!r.error) {
      EXPECT_EQ(t, r.truncated);
      EXPECT_EQ(n, r.rounded);
    }
  }
}

TEST_F(AccessTest, CompareStringValues) {
  PSObject abc = Str("abc");
  PSObject arr = IntArray({1, 2});
  PSObject sub;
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
  EXPECT_EQ(Raised([&] { CompareStringValues(NoAccess(abc), abc); }), Err(PSError::invalidaccess));
  g_contextState->superexecDepth = 1;
  EXPECT_EQ(CompareStringValues(NoAccess(abc), abc), 1);
  g_contextState->superexecDepth = 0;
}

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

TEST_F(AccessTest, IntEntries) {
  PSObject d;
  NewDict(8, &d);
  DictPutText(d, "whole", MakeReal(3.0f));
  DictPutText(d, "n", MakeInteger(5));
  int32_t v = 0;
  EXPECT_EQ(Raised([&] { LookupIntEntry(d, Name("whole"), &v, 0, 10); }), Err(PSError::typecheck));
  // The key and the value under examination are noted for errorinfo.
  EXPECT_EQ(NameText(g_contextState->notedDict), "whole");
  EXPECT_EQ(ObjReal(g_contextState->notedKey), 3.0f);
  EXPECT_EQ(Raised([&] { LookupIntEntry(d, Name("n"), &v, 0, 4); }), Err(PSError::rangecheck));
  EXPECT_TRUE(LookupIntEntry(d, Name("n"), &v, 0, 5));
  EXPECT_EQ(v, 5);
  EXPECT_FALSE(LookupIntEntry(d, Name("missing"), &v, 0, 5));
  EXPECT_TRUE(IsType(g_contextState->notedKey, PSObjectType::Null));
  EXPECT_EQ(GetIntEntryOrDefault(d, Name("missing"), 0, 5, 9), 9);
  EXPECT_EQ(Raised([&] { RequireIntEntry(d, Name("missing"), 0, 5); }), Err(PSError::undefined));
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
  EXPECT_TRUE(LookupRealEntry(d, Name("i"), &f, 0.0, 2.0));
  EXPECT_EQ(f, 2.0f);
  EXPECT_EQ(Raised([&] { LookupRealEntry(d, Name("i"), &f, 0.0, 1.5); }), Err(PSError::rangecheck));
  EXPECT_EQ(Raised([&] { LookupRealEntry(d, Name("nan"), &f, -1e30, 1e30); }), Err(PSError::rangecheck));
  EXPECT_EQ(Raised([&] { LookupRealEntry(d, Name("b"), &f, 0.0, 1.0); }), Err(PSError::typecheck));
  EXPECT_EQ(GetRealEntryOrDefault(d, Name("none"), 0.0, 1.0, 0.25f), 0.25f);
  EXPECT_TRUE(GetBoolEntryOrDefault(d, Name("b"), false));
  EXPECT_FALSE(GetBoolEntryOrDefault(d, Name("none"), false));
  bool b;
  EXPECT_EQ(Raised([&] { LookupBoolEntry(d, Name("i"), &b); }), Err(PSError::typecheck));
}

TEST_F(AccessTest, TypedAndProcedureEntries) {
  PSObject d;
  NewDict(8, &d);
  PSObject proc = Exec(IntArray({1}));
  DictPutText(d, "proc", proc);
  DictPutText(d, "lit", IntArray({1}));
  DictPutText(d, "hidden", NoAccess(Str("x")));
  DictPutText(d, "noexec", NoAccess(proc));
  PSObject out;
  EXPECT_TRUE(LookupTypedEntry(d, Name("proc"), &out, -1));
  EXPECT_TRUE(LookupTypedEntry(d, Name("proc"), &out, 9));
  EXPECT_EQ(Raised([&] { LookupTypedEntry(d, Name("proc"), &out, 5); }), Err(PSError::typecheck));
  EXPECT_EQ(Raised([&] { LookupTypedEntry(d, Name("hidden"), &out, 5); }), Err(PSError::invalidaccess));
  EXPECT_EQ(Raised([&] { RequireTypedEntry(d, Name("none"), &out, 5); }), Err(PSError::undefined));
  EXPECT_TRUE(LookupProcedureEntry(d, Name("proc"), &out));
  EXPECT_EQ(Raised([&] { LookupProcedureEntry(d, Name("lit"), &out); }), Err(PSError::typecheck));
  EXPECT_EQ(Raised([&] { LookupProcedureEntry(d, Name("noexec"), &out); }), Err(PSError::invalidaccess));
  EXPECT_EQ(Raised([&] { RequireProcedureEntry(d, Name("none"), &out); }), Err(PSError::undefined));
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
    char buffer[kFormatRadixSize];
    EXPECT_EQ(FormatRadix(buffer, r.value, r.radix), std::strlen(r.text));
    EXPECT_STREQ(buffer, r.text);
  }
}

TEST_F(AccessTest, TypedPops) {
  PSObject out;
  PushOperand(MakePackedArrayObj(0, 0, true, 0, true));
  EXPECT_EQ(TopOperandKind(), ObjectKind::PackedArray);
  EXPECT_EQ(Raised([&] { PopOperandOfKind(ObjectKind::Array, &out); }), Err(PSError::typecheck));
  PushOperand(MakeMark());
  EXPECT_EQ(Raised([&] { PopOperandOfKind(ObjectKind::Other, &out); }), Err(PSError::typecheck));
  PushOperand(MakeMark());
  PopOperandOfKind(ObjectKind::Any, &out);
  EXPECT_TRUE(IsMark(out));

  PushOperand(MakeInteger(3));
  PushOperand(MakeReal(4.5f));
  FloatPoint p;
  PopPoint(&p);
  EXPECT_EQ(p.x, 3.0f);
  EXPECT_EQ(p.y, 4.5f);
  PushPoint(p);
  uint32_t word;
  EXPECT_EQ(PopNumberKind(&word), 0);
  EXPECT_EQ(PopNumber(), 3.0f);

  PushOperand(NoAccess(Str("s")));
  EXPECT_EQ(Raised([&] { PopReadableString(&out); }), Err(PSError::invalidaccess));
  PushOperand(IntArray({1}));
  EXPECT_EQ(Raised([&] { PopProcedure(&out); }), Err(PSError::typecheck));
  PushOperand(ReadOnly(Exec(IntArray({1}))));
  PopProcedure(&out);
  EXPECT_EQ(OperandDepth(), 0u);

  PushUInt16(0x12345);
  EXPECT_EQ(PopInteger(), 0x2345);
  PushExecInteger(7);
  PushExecReal(1.5f);
  EXPECT_EQ(PopExecNumber(), 1.5f);
  EXPECT_EQ(PopExecInteger(), 7);
}

TEST_F(AccessTest, IntervalsAndMatching) {
  PSObject s = Str("hello");
  PSObject part;
  EXPECT_EQ(Raised([&] { SubInterval(s, 6, 0, &part); }), Err(PSError::rangecheck));
  EXPECT_EQ(Raised([&] { SubInterval(s, 2, 4, &part); }), Err(PSError::rangecheck));
  SubInterval(s, 5, 0, &part);
  EXPECT_EQ(part.value, 0u);
  SubInterval(s, 1, 3, &part);
  EXPECT_EQ(StringText(part), "ell");

  PutIntervalBytes(Str("EL"), 1, s);
  EXPECT_EQ(StringText(s), "hELlo");
  EXPECT_EQ(Raised([&] { PutIntervalBytes(Str("xyz"), 3, s); }), Err(PSError::rangecheck));

  PSObject d = Str("abcdef");
  CopyStringPrefix(Str("XY"), &d);
  EXPECT_EQ(StringText(d), "XY");
  EXPECT_EQ(Raised([&] { CopyStringPrefix(Str("long text"), &d); }), Err(PSError::rangecheck));

  EXPECT_TRUE(MatchAt(Str("ll"), Str("hello"), 2));
  EXPECT_FALSE(MatchAt(Str("ll"), Str("hello"), 3));
  EXPECT_FALSE(MatchAt(Str("lo!"), Str("hello"), 3));
  EXPECT_TRUE(MatchAt(Str(""), Str("hello"), 5));

  PSObject a = IntArray({1, 2, 3});
  PutIntervalBytes(IntArray({9}), 2, a);
  PSObject e;
  ArrayGet(a, 2, &e);
  EXPECT_EQ(ObjInt(e), 9);
  EXPECT_EQ(Raised([&] { ArrayGet(a, 3, &e); }), Err(PSError::rangecheck));
}

TEST_F(AccessTest, QueriesAndNames) {
  PSObject n;
  NameFromText("FontType", 8, &n);
  EXPECT_FALSE(IsExecutable(n));
  EXPECT_EQ(ObjectLength(n), 8u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(ObjectText(n)), 8), "FontType");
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
  ObjectFloatValue(MakeReal(0.5f), &bits);
  EXPECT_EQ(bits, 0.5f);
}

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
  EXPECT_FALSE(DictEnumerate(d, CountEntries, &seen));
  EXPECT_EQ(seen, 2);
  DictPutText(d, "c", MakeInteger(2));
  seen = 0;
  EXPECT_TRUE(DictEnumerate(d, CountEntries, &seen));
  EXPECT_LE(seen, 3);
}

}  // namespace

namespace {

int32_t SystemNameIndex(const char* text) {
  PSObject table = g_globalRoot->systemNameTable;
  PSObject want = Name(text);
  for (uint32_t i = 0; i < ObjLength(table); ++i)
    if (RefTo<PSObject>(table.value)[i].value == want.value) return static_cast<int32_t>(i);
  return -1;
}

TEST_F(AccessTest, RunStringAndSystemNames) {
  EXPECT_EQ(RunString("1 2 add 3 mul"), 0);
  EXPECT_EQ(PopInteger(), 9);
  int32_t add = SystemNameIndex("add");
  ASSERT_GE(add, 0);
  PushInts({4, 5});
  ExecuteSystemName(static_cast<uint32_t>(add));
  EXPECT_EQ(PopInteger(), 9);
  EXPECT_EQ(Raised([] { ExecuteSystemName(100000); }), Err(PSError::undefined));
  // An error in a value run by ExecuteObject is raised again.
  int32_t stack = SystemNameIndex("stack");
  ASSERT_GE(stack, 0);
  PSObject proc;
  SelectAllocationVM(true);
  NewArray(1, &proc);
  SelectAllocationVM(false);
  PSObject stop = Name("stop", true);
  StoreIntoComposite(proc.tag, proc.value, 0, &stop);
  SetExecutable(proc, true);
  DictPutText(g_globalRoot->systemDict, "stack", proc);
  EXPECT_EQ(Raised([&] { ExecuteSystemName(static_cast<uint32_t>(stack)); }), kRaiseStop);
  EXPECT_EQ(PendingInterrupt(), 0);
}

}  // namespace

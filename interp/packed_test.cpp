/*
 * Exercises packed arrays and number sequences by pushing operands, running operators through
 * CallOperator and comparing the results with exact bytes or decoded objects. Body exposes the
 * encoded bytes and SameObject compares objects after a round trip. Some tests build bodies by
 * hand to reach forms the encoder does not write. Errors are checked as codes where 0 means
 * success, and fatal errors through FatalIdOf.
 */
#include "interp/packed.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "interp/context.h"
#include "interp/dicts.h"
#include "interp/dictstack.h"
#include "interp/names.h"
#include "interp/stacks.h"
#include "interp/vm/save.h"
#include "interp/vm/vm.h"
#include "interp/vm/vmroot.h"
#include "tests/corecontext.h"
#include "tests/testsupport.h"

namespace {
namespace QUOR_UNITY_ID {

using PackedTest = CoreTest;

// Error codes are the enumerator plus one, which leaves 0 for a call that raised nothing.
constexpr int32_t E(PSError e) { return static_cast<int32_t>(e) + 1; }

// Gets the length from WalkPackedArray, so it cannot be used on a body holding back references.
std::vector<uint8_t> Body(const PSObject& p) {
  uint32_t n = WalkPackedArray(p, nullptr);
  const uint8_t* b = RefTo<const uint8_t>(p.value);
  return std::vector<uint8_t>(b, b + n);
}

bool SameObject(const PSObject& a, const PSObject& b) {
  // Short forms do not store the mark bit or save level, so a decoded object may differ from the
  // original in those bits.
  constexpr uint32_t kIgnore = kTagGCMark | kTagLevelMask;
  return (a.tag & ~kIgnore) == (b.tag & ~kIgnore) && a.value == b.value;
}

TEST_F(PackedTest, PackedArrayOperatorEncodesSmallIntegersInOneByte) {
  // The last number is the count; the elements are 1, 2 and 3, encoded as 138 + 1 = 0x8B and so
  // on.
  PushInts({1, 2, 3, 3});
  ASSERT_EQ(CallOperator(PackedArrayOperator), 0);
  ASSERT_EQ(OperandDepth(), 1u);
  PSObject p = PopOperand();
  EXPECT_TRUE(IsType(p, PSObjectType::PackedArray));
  EXPECT_EQ(ObjAccess(p), kTagReadExec);
  EXPECT_FALSE(IsExecutable(p));
  EXPECT_EQ(Body(p), (std::vector<uint8_t>{0x8B, 0x8C, 0x8D}));
  PushInts({0});
  ASSERT_EQ(CallOperator(PackedArrayOperator), 0);
  PSObject empty = PopOperand();
  EXPECT_EQ(ObjLength(empty), 0);
  EXPECT_EQ(empty.value, 0u);
  PushInts({1, 5});
  EXPECT_EQ(CallOperator(PackedArrayOperator), E(PSError::stackunderflow));
  // The count is back on the stack after the error, beside the one operand that was there.
  EXPECT_EQ(OperandDepth(), 2u);
}

TEST_F(PackedTest, ElementEncodingsRoundTrip) {
  PSObject add;
  ASSERT_TRUE(LookupName(Name("add"), &add));
  PSObject execInt = MakeInteger(5);
  SetExecutable(execInt, true);
  PSObject control = add;
  // The control kind sits just above the executable bit, so the low four bits are no longer
  // exactly 1 and the nine-byte form is required.
  control.tag |= static_cast<uint32_t>(ControlKind::Loop) << 1;
  PSObject str = Str("s");
  struct Case {
    const char* name;
    PSObject obj;
    uint32_t size;
    uint8_t first;
  };
  // Pairs of neighbouring values probe the limits: 18 fits one byte and 19 does not, -1 fits and
  // -2 does not. A first byte of 0 means it is not checked, because it depends on the name's
  // identifier or the operator's index.
  const Case cases[] = {
      {"-1", MakeInteger(-1), 1, 0x89},          {"18", MakeInteger(18), 1, 0x9C},
      {"19", MakeInteger(19), 9, 0x01},          {"-2", MakeInteger(-2), 9, 0x01},
      {"1.0", MakeReal(1.0f), 1, 0x88},          {"0.0", MakeReal(0.0f), 1, 0x87},
      {"-0.0", MakeReal(-0.0f), 1, 0x87},        {"-1.0", MakeReal(-1.0f), 1, 0x86},
      {"1.5", MakeReal(1.5f), 9, 0x01},          {"false", MakeBool(false), 1, 0x9D},
      {"true", MakeBool(true), 1, 0x9E},         {"literal name", Name("abc"), 2, 0},
      {"executable name", Name("abc", true), 2, 0}, {"operator", add, 2, 0},
      {"executable integer", execInt, 9, 0x01},  {"control operator", control, 9, 0x01},
      {"string", str, 9, 0x01},                  {"mark", MakeMark(), 9, 0x01},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    uint8_t buf[9];
    uint32_t n = EncodePackedElement(c.obj.tag, c.obj.value, buf);
    EXPECT_EQ(n, c.size);
    if (c.first) {
      EXPECT_EQ(buf[0], c.first);
    }
    // Decode through a packed array of the one element.
    Ref at = VMAlloc(9);
    std::memcpy(RefToPtr(at), buf, n);
    // Only the encoded bytes are copied into VM, and the length of 1 makes the decode below empty
    // the array.
    PSObject p = MakePackedArrayObj(at, 1, false, 0);
    PSObject out;
    DecodePackedElement(&p, &out);
    PSObject want = c.obj;
    // Negative zero is stored as plain zero, so that is what must come back.
    if (IsType(want, PSObjectType::Real) && ObjReal(want) == 0.0f) want = MakeReal(0.0f);
    EXPECT_TRUE(SameObject(out, want)) << std::hex << out.tag << " " << want.tag;
    EXPECT_EQ(ObjLength(p), 0);
    EXPECT_EQ(p.value, 0u);
  }
  // Short forms need the plain literal tag.
  uint8_t buf[9];
  PSObject name = Name("abc");
  EXPECT_EQ(EncodePackedElement(name.tag, name.value, buf), 2u);
  EXPECT_EQ(buf[0], 0x02 + (NameIdentifier(NameOf(name)) >> 8));
  // The literal name's value serves here too, since literal and executable forms differ only in
  // the tag.
  EXPECT_EQ(EncodePackedElement(Name("abc", true).tag, name.value, buf), 2u);
  EXPECT_EQ(buf[0], 0x42 + (NameIdentifier(NameOf(name)) >> 8));
}

TEST_F(PackedTest, NamesWithHighIdentifiersTakeTheFullForm) {
  // Texts of "Aa" and "BB" blocks share a bucket: later ones get high identifiers.
  PSObject high = MakeNull();
  // Six bits of i choose six pairs, giving 40 different 12-character names. The search stops at
  // the first identifier too large for the 14 bits of the short form.
  for (int i = 0; i < 40 && IsType(high, PSObjectType::Null); ++i) {
    std::string t;
    for (int bit = 0; bit < 6; ++bit) t += (i >> bit) & 1 ? "BB" : "Aa";
    PSObject n = Name(t.c_str());
    if (NameIdentifier(NameOf(n)) > 0x3FFF) high = n;
  }
  ASSERT_FALSE(IsType(high, PSObjectType::Null));
  PushOperand(high);
  PushInts({1});
  ASSERT_EQ(CallOperator(PackedArrayOperator), 0);
  PSObject p = PopOperand();
  // One full-form element: a first byte, the tag and the value.
  EXPECT_EQ(Body(p).size(), 9u);
  PSObject out;
  DecodePackedElement(&p, &out);
  EXPECT_EQ(out.value, high.value);
  EXPECT_FALSE(IsExecutable(out));
}

TEST_F(PackedTest, LocalObjectsCannotGoIntoAGlobalPackedArray) {
  // Created before global allocation is selected, so the string lies in local VM.
  PSObject local = Str("local");
  PushInts({1});
  PushOperand(local);
  PushInts({2});
  SelectAllocationVM(true);
  Ref top = g_globalVM->allocPtr;
  EXPECT_EQ(CallOperator(PackedArrayOperator), E(PSError::invalidaccess));
  // An unchanged allocation pointer shows that the reserved space was never committed.
  EXPECT_EQ(g_globalVM->allocPtr, top);
  SelectAllocationVM(false);
  // Both operands and the count are still there after the error.
  EXPECT_EQ(OperandDepth(), 3u);
}

TEST_F(PackedTest, BindRewritesOperatorNamesInPlace) {
  PushOperand(Name("add", true));
  // Has no definition, so bind must leave it as a name; the array thus covers both outcomes.
  PushOperand(Name("nosuchoperator", true));
  PushInts({2});
  ASSERT_EQ(CallOperator(PackedArrayOperator), 0);
  PSObject proc = PopOperand();
  SetExecutable(proc, true);
  std::vector<uint8_t> before = Body(proc);
  PSStack* work = CreateStack();
  BindPackedArray(work, proc);
  FreeStack(work);
  std::vector<uint8_t> after = Body(proc);
  // The rewrite must keep the length, since later elements are found by stepping over earlier
  // ones.
  EXPECT_EQ(after.size(), before.size());
  // Decoding advances a copy, so proc itself stays intact.
  PSObject p = proc, first, second;
  DecodePackedElement(&p, &first);
  DecodePackedElement(&p, &second);
  EXPECT_TRUE(IsType(first, PSObjectType::Operator));
  // An operator's value refers to its name, so it can be read back as a name object.
  EXPECT_EQ(NameText(MakeNameObj(first.value, false)), "add");
  EXPECT_TRUE(IsType(second, PSObjectType::Name));
}

TEST_F(PackedTest, BackReferencesDecodeButAreNeverWalked) {
  Ref base = VMAlloc(64);
  uint8_t* b = RefTo<uint8_t>(base);
  std::memcpy(b, "hello", 5);
  // An element 10 bytes after the text naming it: length 5, offset 2038.
  b[10] = 0xA0;
  b[11] = 0x27;
  b[12] = 0xF7;
  PSObject p = MakePackedArrayObj(base + 10, 1, false, 0);
  PSObject out;
  DecodePackedElement(&p, &out);
  EXPECT_TRUE(IsType(out, PSObjectType::String));
  EXPECT_EQ(out.value, base);
  EXPECT_EQ(StringText(out), "hello");
  // The decode has emptied p, so the walk needs a new object over the same bytes. It must end in
  // the fatal error, whose id is reported as 0.
  PSObject q = MakePackedArrayObj(base + 10, 1, false, 0);
  EXPECT_EQ(FatalIdOf([&] { WalkPackedArray(q, nullptr); }), 0);
  // Zero is not a valid first byte. The walk took q by const reference, so q still has its one
  // element.
  b[10] = 0;
  EXPECT_EQ(FatalIdOf([&] { DecodePackedElement(&q, &out); }), 0);
}

TEST_F(PackedTest, PackingFollowsSaveLevels) {
  ASSERT_EQ(CallOperator(CurrentPackingOperator), 0);
  EXPECT_FALSE(ObjBool(PopOperand()));
  // The change must be made inside a save level for the record of the old value to be examined.
  OpenSaveLevel();
  PushOperand(MakeBool(true));
  ASSERT_EQ(CallOperator(SetPackingOperator), 0);
  ASSERT_EQ(CallOperator(CurrentPackingOperator), 0);
  EXPECT_TRUE(ObjBool(PopOperand()));
  RestoreAction* a = RestoreActionList();
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->variable, &g_contextState->packing);
  // The saved bytes follow the record directly; 0 is the setting before the change.
  EXPECT_EQ(*reinterpret_cast<uint32_t*>(a + 1), 0u);
}

// --- number sequences ---------------------------------------------------------------

PSObject Encoded(std::vector<uint8_t> bytes) {
  PSObject s;
  NewString(static_cast<uint32_t>(bytes.size()), &s);
  std::memcpy(RefToPtr(s.value), bytes.data(), bytes.size());
  return s;
}

TEST_F(PackedTest, EncodedNumberStrings) {
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    NativeNumberKind native;
    std::vector<float> values;
  };
  // Each string starts with 149, the representation and the count. In the third case 144 is 128 +
  // 16, low byte first with 16 fraction bits, and the bytes 0, 0x80, 1, 0 form 0x00018000, which
  // is 1.5.
  const Case cases[] = {
      {"32-bit integers, high first", {149, 0, 0, 2, 0, 0, 0, 5, 0xFF, 0xFF, 0xFF, 0xFE}, NativeNumberKind::None,
       {5, -2}},
      {"32-bit integers, low first", {149, 128, 1, 0, 7, 0, 0, 0}, NativeNumberKind::Int32, {7}},
      {"16.16 low first", {149, 144, 1, 0, 0, 0x80, 1, 0}, NativeNumberKind::Fixed16, {1.5f}},
      {"16-bit integers low first", {149, 160, 2, 0, 3, 0, 0xFF, 0xFF}, NativeNumberKind::Int16, {3, -1}},
      {"16-bit with 8 fraction bits", {149, 40, 0, 1, 0x01, 0x80}, NativeNumberKind::None, {1.5f}},
      {"reals high first", {149, 48, 0, 1, 0x3F, 0xC0, 0, 0}, NativeNumberKind::None, {1.5f}},
      {"reals low first", {149, 176, 1, 0, 0, 0, 0xC0, 0x3F}, NativeNumberKind::Float32, {1.5f}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    NumberSequenceCursor cur;
    PSObject s = Encoded(c.bytes);
    ASSERT_EQ(Raised([&] { InitNumberSequence(s, &cur); }), 0);
    EXPECT_EQ(cur.native, c.native);
    ASSERT_EQ(cur.count, c.values.size());
    for (float v : c.values) EXPECT_EQ(cur.nextFloat(&cur), v);
    // The first cursor is used up by now, so the fixed-point pass needs its own; it must agree
    // with converting the float results.
    NumberSequenceCursor again;
    InitNumberSequence(s, &again);
    for (float v : c.values) EXPECT_EQ(again.nextFixed(&again), FloatToFixed(v));
    // Reading past the count raises rangecheck even though earlier reads succeeded.
    EXPECT_EQ(Raised([&] { cur.nextFloat(&cur); }), E(PSError::rangecheck));
  }
  struct Bad {
    const char* name;
    std::vector<uint8_t> bytes;
  };
  // The last entry announces two four-byte numbers, which needs 12 bytes with the header, but
  // supplies 8.
  const Bad bad[] = {{"representation 50", {149, 50, 0, 0}},
                     {"not 149", {148, 0, 0, 0}},
                     {"too short", {149, 0}},
                     {"short data", {149, 0, 0, 2, 0, 0, 0, 1}}};
  for (const Bad& b : bad) {
    SCOPED_TRACE(b.name);
    NumberSequenceCursor cur;
    PSObject s = Encoded(b.bytes);
    EXPECT_EQ(Raised([&] { InitNumberSequence(s, &cur); }), E(PSError::typecheck));
  }
  NumberSequenceCursor cur;
  // The bits 0x7F800000 are infinity. Setting up the cursor does not look at the numbers, so the
  // error comes with the first read.
  InitNumberSequence(Encoded({149, 48, 0, 1, 0x7F, 0x80, 0, 0}), &cur);
  EXPECT_EQ(Raised([&] { cur.nextFloat(&cur); }), E(PSError::undefinedresult));
}

TEST_F(PackedTest, NumberSequencesOverArrays) {
  PushInts({1});
  PushOperand(MakeReal(2.5f));
  PushInts({3, 40});
  // This 4 is the count; the array holds 1, 2.5, 3 and 40, mixing one-byte and nine-byte elements.
  PushInts({4});
  ASSERT_EQ(CallOperator(PackedArrayOperator), 0);
  PSObject packed = PopOperand();
  NumberSequenceCursor cur;
  InitNumberSequence(packed, &cur);
  EXPECT_EQ(cur.nextFloat(&cur), 1.0f);
  EXPECT_EQ(cur.nextFixed(&cur), FloatToFixed(2.5f));
  cur.skip(&cur, 1);
  EXPECT_EQ(cur.nextFloat(&cur), 40.0f);
  // Four elements are consumed, so going back three leaves one consumed and 2.5 next.
  cur.skip(&cur, -3);
  EXPECT_EQ(cur.nextFixed(&cur), FloatToFixed(2.5f));
  // Two are consumed here, so five back would pass the start, which is fatal.
  EXPECT_NE(FatalIdOf([&] { cur.skip(&cur, -5); }), -1);

  PSObject arr;
  NewArray(2, &arr);
  PSObject v = MakeInteger(2);
  StoreIntoComposite(arr.tag, arr.value, 0, &v);
  PSObject name = Name("x");
  StoreIntoComposite(arr.tag, arr.value, 1, &name);
  InitNumberSequence(arr, &cur);
  // An integer becomes 16.16 by a shift of 16, so 2 reads as 131072.
  EXPECT_EQ(cur.nextFixed(&cur), 2 * 65536);
  // The second element is a name; types are checked as elements are read, not when the cursor is
  // set up.
  EXPECT_EQ(Raised([&] { cur.nextFloat(&cur); }), E(PSError::typecheck));
  EXPECT_EQ(Raised([&] { InitNumberSequence(MakeInteger(1), &cur); }), E(PSError::typecheck));
}

}  // namespace QUOR_UNITY_ID
}  // namespace

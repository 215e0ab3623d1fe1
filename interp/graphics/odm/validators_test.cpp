// Tests of the key validators and insert procedures.
#include "interp/graphics/odm/validators.h"

#include <gtest/gtest.h>

#include <string>

#include "interp/base/errors.h"
#include "interp/graphics/odm/candidate.h"
#include "tests/errorname.h"
#include "tests/memtest.h"
#include "tests/odmfakes.h"
#include "tests/testsupport.h"

namespace {

// Each test starts from fresh test memory and a filled validator registry. The handler frame is
// cleared before memory starts, so no frame of an earlier test is left in the chain.
class ValidatorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    InstallThrowingFatalHook();
    *CurrentHandlerFrame() = nullptr;
    StartTestMemory();
    // Registry setup runs under ErrorNameOf, so an error raised there shows up as its name. The
    // fatal assertion then keeps the test body from running.
    ASSERT_EQ(ErrorNameOf([] { EnsureValidatorRegistry(); }), "");
  }
};

// Parses the value text, runs ValidateFeature on it and answers the name of the error raised, or
// "" when the value is accepted. The insert procedure it answers is ignored, so nothing is stored.
std::string Validate(const char* key, const char* value) {
  ODMValue v = ODMFromText(value);
  std::string e = ErrorNameOf([&] { ValidateFeature(TestAtom(key), v); });
  // ErrorNameOf has caught the error by now, so the parsed value is released for rejected values
  // as well.
  ReleaseODMValue(v);
  return e;
}

// The rows go through wrong type, wrong element count, out-of-range number and unknown name in
// turn. Limits are tested from both sides: Jog takes 3 and refuses 4, and the PageSize policy
// takes 7 and refuses 8. Whether null is allowed depends on the key: MediaWeight and
// InputAttributes take it, Policies and OutputAttributes answer typecheck. In an attributes
// dictionary the slot entries are checked as well, so a bad PageSize inside slot 0 fails the whole
// value.
TEST_F(ValidatorTest, WhatEachKeyAccepts) {
  struct Row {
    const char* key;
    const char* value;
    // The expected error name; "" means that the value is accepted.
    const char* error;
  } rows[] = {
      {"PageSize", "[612 792]", ""},
      {"PageSize", "[612.5 792 612 792 true]", ""},
      {"PageSize", "[612 792 1]", "rangecheck"},
      {"PageSize", "[0 792]", "rangecheck"},
      {"PageSize", "[612 -1]", "rangecheck"},
      {"PageSize", "[(a) 792]", "typecheck"},
      {"PageSize", "7", "typecheck"},
      {"Policies", "<< /PageSize 7 /Duplex 2 >>", ""},
      {"Policies", "<< /PageSize 8 >>", "rangecheck"},
      {"Policies", "<< /Duplex 3 >>", "rangecheck"},
      {"Policies", "<< /PolicyReport 1 >>", "typecheck"},
      {"Policies", "null", "typecheck"},
      {"ProcessColorModel", "/DeviceCMYK", ""},
      {"ProcessColorModel", "(DeviceRGB)", ""},
      {"ProcessColorModel", "/DeviceN", "rangecheck"},
      {"ProcessColorModel", "()", "rangecheck"},
      {"ProcessColorModel", "5", "typecheck"},
      {"Jog", "3", ""},
      {"Jog", "4", "rangecheck"},
      {"Staple", "4", ""},
      {"AdvanceMedia", "-1", "rangecheck"},
      {"Duplex", "1", "typecheck"},
      {"MediaWeight", "-1.0", "rangecheck"},
      {"MediaWeight", "-1", "rangecheck"},
      {"MediaWeight", "70.5", ""},
      {"MediaWeight", "null", ""},
      {"MediaWeight", "(heavy)", "typecheck"},
      {"MediaType", "(Plain)", ""},
      {"MediaType", "/Plain", "typecheck"},
      {"LeadingEdge", "null", ""},
      {"LeadingEdge", "4", "rangecheck"},
      {"HWResolution", "[300 300]", ""},
      {"HWResolution", "[300 300 null null]", ""},
      {"HWResolution", "[300 300 600]", "rangecheck"},
      {"HWResolution", "[-300 300]", "rangecheck"},
      {"Margins", "[-5 5]", ""},
      {"ImagingBBox", "null", ""},
      {"ImagingBBox", "[0 0 612.5 792]", ""},
      {"ImagingBBox", "[0 0 -1 5]", "rangecheck"},
      {"ImagingBBox", "[0 0 1]", "rangecheck"},
      {"PageOffset", "[1 (x)]", "typecheck"},
      {"OutputDevice", "/Printer", ""},
      {"OutputDevice", "5", "typecheck"},
      {"SeparationOrder", "[/Cyan (Black)]", ""},
      {"SeparationOrder", "[/Cyan 1]", "typecheck"},
      {"BeginPage", "5", "typecheck"},
      {"InputAttributes", "null", ""},
      {"InputAttributes", "<< /Priority [1 0] 0 << /PageSize [612 792] >> 1 null >>", ""},
      {"InputAttributes", "<< /Foo 1 >>", "undefined"},
      {"InputAttributes", "<< 0 5 >>", "undefined"},
      {"InputAttributes", "<< /Priority [1 -1] >>", "rangecheck"},
      {"InputAttributes", "<< 0 << /PageSize [612 -792] >> >>", "rangecheck"},
      {"InputAttributes", "<< 0 << /PageSize [612 792] /MediaType 5 >> >>", "typecheck"},
      {"InputAttributes", "<< 0 << /PageSize [612 792] /Foo 1 >> >>", "undefined"},
      {"InputAttributes",
       "<< 0 << /PageSize [612 792] /AVeryLongKeyThatNoValidatorKnowsAndThatIsLongerThanSixtyThreeCharacters 1 >> >>",
       "undefined"},
      {"OutputAttributes", "null", "typecheck"},
      {"OutputAttributes", "<< 0 << /OutputType (Tray) >> >>", ""},
      {"NotAKeyOfTheTable", "1", "undefined"},
  };
  for (const Row& r : rows) {
    // The loop goes on after a failed row, so the trace is what tells which key and value failed.
    SCOPED_TRACE(std::string(r.key) + " " + r.value);
    EXPECT_EQ(Validate(r.key, r.value), r.error);
  }
}

// Runs ParseFeature into an empty target and compares the stored entry as text. When two numbers
// are given and the previous array starts with the same two, the whole previous array is kept:
// [300 300] against [300 300 600 600] stores the latter. Otherwise the pair is doubled, so [600
// 600] becomes [600 600 600 600].
TEST_F(ValidatorTest, InsertProceduresStoreWhatTheDeviceUses) {
  struct Row {
    const char* name;
    // Text of the previous candidate dictionary; "null" stands for no previous one and reaches
    // ParseFeature as the null handle.
    const char* previous;
    const char* key;
    const char* value;
    // Text of the target's entry afterwards; "absent" means that the key was not stored.
    const char* stored;
  } rows[] = {
      {"the device's values stay", "<< /HWResolution [300 300 600 600] >>", "HWResolution", "[300 300]",
       "[300 300 600 600]"},
      {"a new resolution is used as asked", "<< /HWResolution [300 300 600 600] >>", "HWResolution", "[600 600]",
       "[600 600 600 600]"},
      {"without a previous one", "null", "HWResolution", "[300 300]", "[300 300 300 300]"},
      {"given in full", "<< /HWResolution [300 300 600 600] >>", "HWResolution", "[300 300 150 150]",
       "[300 300 150 150]"},
      {"a previous one of two elements", "<< /Margins [1 2] >>", "Margins", "[1 2]", "[1 2 1 2]"},
      {"PageSize gets room for the medium", "null", "PageSize", "[612 792]", "[612 792 null null null]"},
      {"InSlot is never taken over", "null", "InSlot", "3", "absent"},
      {"FailedKeyPolicyDict neither", "null", "FailedKeyPolicyDict", "<< /X 1 >>", "absent"},
      {"a plain value is copied", "null", "Duplex", "true", "true"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    ODMValue previous = ODMFromText(r.previous);
    ODMValue value = ODMFromText(r.value);
    // A new target for each row, so an entry found in it can only come from this call.
    ODMHandle target = NewODMDictionary();
    EXPECT_EQ(ErrorNameOf([&] {
                ParseFeature(previous.kind == kODMDict ? previous.payload : kODMNullHandle, TestAtom(r.key), value, target);
              }),
              "");
    EXPECT_EQ(ODMEntryText(target, r.key), r.stored);
    FreeODMDict(target);
    ReleaseODMValue(value);
    ReleaseODMValue(previous);
  }
}

// Covers the three ways of registering: by validation, by table key and by text. None of them
// replaces a validator that the key already has.
TEST_F(ValidatorTest, TheFirstRegistrationOfAKeyStays) {
  // Validating registers Jog from the table as a side effect, which makes the RegisterTableKey
  // call below the second registration.
  EXPECT_EQ(Validate("Jog", "4"), "rangecheck");
  RegisterTableKey("Jog", AcceptAnything, nullptr);
  EXPECT_EQ(Validate("Jog", "4"), "rangecheck");
  RegisterValidator(TestAtom("Fold"), AcceptAnything);
  // True says only that the text is in the table; the validator registered just before stays in
  // force.
  ASSERT_TRUE(RegisterKeyByText("Fold", 4));
  EXPECT_EQ(Validate("Fold", "9"), "") << "the earlier validator is kept";
  // The match is on the whole text, so a prefix of a table key is not found.
  EXPECT_FALSE(RegisterKeyByText("Fol", 3));
  for (const char* key : {"AdvanceDistance", "Tumble", "Product Data", "Report Page Info", "InSlot", "Install"}) {
    EXPECT_TRUE(RegisterKeyByText(key, static_cast<int32_t>(std::strlen(key)))) << key;
  }
}

}  // namespace

/*
 * Checks that the object makers build tags and values which the readers take apart again. A table
 * of sample objects drives the first test, which compares type, flags, access and the upper half
 * of the tag. The later tests change a tag in place or look at special cases, such as empty
 * composites, control kinds and indexed dictionaries. The references are plain numbers that no
 * test follows, so no VM has to be set up.
 */
#include "interp/base/objects.h"

#include <gtest/gtest.h>

namespace {

struct NewTagCase {
  const char* kind;
  PSObject obj;
  PSObjectType type;
  bool exec;
  uint32_t access;
  bool global;
  // Expected bits 16-31, whose meaning depends on the type: 5 for a five-byte string, 42 for a
  // handler index, 16 for a mark's subtype.
  uint32_t high;
};

TEST(Objects, NewObjectTags) {
  const NewTagCase cases[] = {
      {"null", MakeNull(), PSObjectType::Null, false, 0, true, 0},
      {"integer", MakeInteger(-7), PSObjectType::Integer, false, 0, true, 0},
      {"real", MakeReal(1.5f), PSObjectType::Real, false, 0, true, 0},
      {"literal name", MakeNameObj(0x100, false), PSObjectType::Name, false, 0, true, 0},
      {"executable name", MakeNameObj(0x100, true), PSObjectType::Name, true, 0, true, 0},
      {"boolean", MakeBool(true), PSObjectType::Boolean, false, 0, true, 0},
      {"literal string", MakeStringObj(0x2000, 5, false, 3), PSObjectType::String, false, kTagUnlimited, false, 5},
      {"executable string", MakeStringObj(0x2000, 5, true, 0, true), PSObjectType::String, true, kTagUnlimited, true,
       5},
      {"file", MakeFileObj(0x3000, 9, false, 0), PSObjectType::File, false, kTagUnlimited, false, 9},
      {"operator", MakeOperatorObj(0x100, 42), PSObjectType::Operator, true, 0, true, 42},
      {"dictionary", MakeDictObj(0x4000, true, 1), PSObjectType::Dictionary, false, 0, true, 0},
      {"literal array", MakeArrayObj(0x5000, 3, false, 0), PSObjectType::Array, false, kTagUnlimited, false, 3},
      {"procedure", MakeArrayObj(0x5000, 3, false, 0, true), PSObjectType::Array, true, kTagUnlimited, false, 3},
      {"packed array", MakePackedArrayObj(0x6000, 4, false, 0, true), PSObjectType::PackedArray, true, kTagReadExec,
       false, 4},
      {"mark", MakeMark(), PSObjectType::Extended, false, 0, true, 16},
      {"save", MakeSaveObj(0x7000, false, 2), PSObjectType::Extended, false, 0, false, 17},
      {"font identifier", MakeFontId(0x8000), PSObjectType::FontId, false, 0, true, 0},
      {"gstate", MakeGStateObj(0x9000, false, 0), PSObjectType::Extended, false, kTagRead | kTagWrite, false, 18},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind);
    EXPECT_EQ(ObjType(c.obj), c.type);
    EXPECT_EQ(IsExecutable(c.obj), c.exec);
    EXPECT_EQ(ObjAccess(c.obj), c.access);
    EXPECT_EQ(IsGlobalObj(c.obj), c.global);
    EXPECT_EQ(LengthOrIndex(c.obj.tag), c.high);
    // The makers leave the scratch bit clear; code that places an object in scratch memory must
    // add it itself.
    EXPECT_FALSE(IsScratchObj(c.obj));
  }
}

TEST(Objects, ValuesAndStamps) {
  EXPECT_EQ(ObjInt(MakeInteger(INT32_MIN)), INT32_MIN);
  EXPECT_EQ(ObjReal(MakeReal(-0.25f)), -0.25f);
  EXPECT_TRUE(ObjBool(MakeBool(true)));
  PSObject s = MakeStringObj(0x2000, 5, false, 7);
  EXPECT_EQ(ObjSaveLevel(s), 7u);
  EXPECT_EQ(ObjLength(s), 5);
  // 15 fills the four level bits, which lie directly below the length, so a carry or a wide mask
  // would show up in the length check.
  SetSaveLevel(s, 15);
  EXPECT_EQ(ObjSaveLevel(s), 15u);
  EXPECT_EQ(ObjLength(s), 5);
  SetAccess(s, kTagRead);
  EXPECT_TRUE(HasReadAccess(s));
  EXPECT_FALSE(HasWriteAccess(s));
  // Read access alone is enough to execute.
  EXPECT_TRUE(HasExecAccess(s));
  SetAccess(s, 0);
  EXPECT_FALSE(HasExecAccess(s));
}

TEST(Objects, EmptyCompositesHaveNullValue) {
  // An empty composite drops the reference it was given.
  EXPECT_EQ(MakeStringObj(0x2000, 0, false, 0).value, 0u);
  EXPECT_EQ(MakeArrayObj(0x2000, 0, false, 0).value, 0u);
  EXPECT_EQ(MakePackedArrayObj(0x2000, 0, false, 0).value, 0u);
}

TEST(Objects, ControlKindsAndIndexedDicts) {
  // Loop is 5, stored as 0xA in the bits that hold access on other types.
  PSObject loop = MakeOperatorObj(0x100, 3, ControlKind::Loop);
  EXPECT_EQ(ObjControlKind(loop), ControlKind::Loop);
  EXPECT_EQ(ObjControlKind(MakeOperatorObj(0x100, 3)), ControlKind::None);
  EXPECT_TRUE(IsExecutable(loop));
  EXPECT_FALSE(IsIndexedDict(MakeDictObj(0x4000, false, 0)));
  PSObject ud = MakeIndexedDictObj(1, false, 0);
  EXPECT_TRUE(IsIndexedDict(ud));
  EXPECT_EQ(ud.value, 1u);
  EXPECT_TRUE(IsMark(MakeMark()));
  EXPECT_FALSE(IsComposite(MakeMark()));
  // Marks and saves share the Extended type; only the subtype separates them here.
  EXPECT_TRUE(IsComposite(MakeSaveObj(0x10, false, 0)));
}

}  // namespace

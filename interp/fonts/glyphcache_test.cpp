#include "interp/fonts/glyphcache.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "interp/access.h"
#include "interp/fonts/namecache.h"
#include "interp/memory/arbiter.h"
#include "interp/names.h"
#include "interp/vm/gc.h"
#include "tests/corecontext.h"

namespace {
namespace QUOR_UNITY_ID {

class GlyphNameObjectTest : public CoreTest {
 protected:
  void SetUp() override {
    CoreTest::SetUp();
    PageArbiter()->EnableReclaim(PageArbiter());
    SetCollectAtEveryPoll(0);
    RunDueCollections();
  }
};

uint16_t Index(const std::string& text) {
  return GetNameIndex(uint32_t(text.size()), reinterpret_cast<const uint8_t*>(text.data()), true);
}

std::string TextOf(const PSObject& name) {
  EXPECT_EQ(ObjType(name), PSObjectType::Name);
  return std::string(reinterpret_cast<const char*>(ObjectText(name)), ObjectLength(name));
}

// An index the name cache let go and gave to another text names that text.
TEST_F(GlyphNameObjectTest, AnIndexGivenToAnotherTextNamesTheNewText) {
  uint16_t a = Index("alphaGlyph");
  EXPECT_EQ(TextOf(GlyphNameObject(a)), "alphaGlyph");
  EXPECT_EQ(TextOf(GlyphNameObject(a)), "alphaGlyph");
  UnpinName(a);
  PurgeNameCache();
  std::string taken;
  for (int i = 0; i < 5000 && taken.empty(); ++i) {
    std::string text = "other" + std::to_string(i);
    uint16_t b = Index(text);
    if (b == a) {
      taken = text;
    } else {
      UnpinName(b);
      PurgeNameCache();
    }
  }
  ASSERT_FALSE(taken.empty());
  EXPECT_EQ(TextOf(GlyphNameObject(a)), taken);
}

// A collection may drop the name object of a glyph name that nothing else
// holds: the object asked for afterwards is the name table's own.
TEST_F(GlyphNameObjectTest, AfterACollectionTheNameIsTheTablesOwn) {
  uint16_t a = Index("aGlyphNameNothingElseHolds");
  PSObject before = GlyphNameObject(a);
  EXPECT_EQ(TextOf(before), "aGlyphNameNothingElseHolds");
  CollectGlobal();
  PSObject n;
  EXPECT_FALSE(NameExists("aGlyphNameNothingElseHolds", &n));
  // Other names made since take the dropped record's place first.
  for (int i = 0; i < 50; ++i) LiteralNameFromText(("filler" + std::to_string(i)).c_str());
  PSObject after = GlyphNameObject(a);
  ASSERT_TRUE(NameExists("aGlyphNameNothingElseHolds", &n));
  EXPECT_EQ(after.value, n.value);
  EXPECT_EQ(TextOf(after), "aGlyphNameNothingElseHolds");
}

}  // namespace QUOR_UNITY_ID
}  // namespace

#include "interp/graphics/forms.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "interp/graphics/gstate.h"
#include "interp/access.h"
#include "interp/dictstack.h"
#include "interp/stacks.h"
#include "tests/psjob.h"

namespace {

using FormsTest = PostScriptJobTest;

const std::string kPattern =
    "/pat << /PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 10 10] /XStep 20 /YStep 20 "
    "/PaintProc { pop } >> def ";

TEST_F(FormsTest, MakepatternChecksAndRecordsItsDictionary) {
  struct Case {
    const char* job;
    const char* stack;
  };
  const std::vector<Case> cases = {
      {"null matrix makepattern", "null"},
      {"pat matrix makepattern /Implementation known", "true"},
      {"pat matrix makepattern /XStep get", "20"},
      {"pat matrix makepattern wcheck", "false"},
      {"pat dup length dict copy dup /XStep 0 put matrix makepattern", "error: rangecheck"},
      {"pat dup length dict copy dup /TilingType 4 put matrix makepattern", "error: rangecheck"},
      {"pat dup length dict copy dup /PaintType 3 put matrix makepattern", "error: rangecheck"},
      {"pat dup length dict copy dup /PatternType 2 put matrix makepattern", "error: rangecheck"},
      {"pat dup length dict copy dup /BBox [0 0 0 10] put matrix makepattern", "error: rangecheck"},
      {"pat dup length dict copy dup /BBox [0 0 10] put matrix makepattern", "error: rangecheck"},
      {"pat dup length dict copy dup /XUID [1 (a)] put matrix makepattern", "error: typecheck"},
      {"pat dup length dict copy dup /YStep undef matrix makepattern", "error: undefined"},
      {"5 matrix makepattern", "error: typecheck"},
      {"<< /FormType 2 >> execform", "error: rangecheck"},
      {"<< /FormType 1 >> execform", "error: undefined"},
      {"<< /FormType 1 /BBox [0 0 1 1] /Matrix [1 0 0 1 0 0] /PaintProc {pop} >> dup execform wcheck", "false"},
      {"<< /FormType 1 /BBox [0 0 1] /Matrix [1 0 0 1 0 0] /PaintProc {pop} >> execform", "error: rangecheck"},
      {"<< /FormType 1 /BBox [0 0 1 1] /Matrix [1 0 0 1 0 0] /PaintProc {pop gsave} >> execform",
       "error: undefinedresult"},
      {"/DeviceRGB setcolorspace pat matrix makepattern setpattern currentcolorspace", "[/Pattern [/DeviceRGB]]"},
      {"[/Pattern /DeviceGray] setcolorspace 0.5 pat dup length dict copy dup /PaintType 2 put matrix makepattern "
       "setpattern currentcolorspace length currentcolor pop",
       "2 0.5"},
  };
  for (const Case& c : cases) EXPECT_EQ(RunForStack(kPattern + "initgraphics " + c.job), c.stack) << c.job;
}

TEST_F(FormsTest, ThePatternRecordKeepsTheSteps) {
  struct Case {
    const char* change;
    float xStep;
    int32_t tilingType;
  };
  const std::vector<Case> cases = {
      {"dup /XStep -20 put", 20.0f, 1},
      {"dup /TilingType 3 put", 20.0f, 1},
      {"dup /TilingType 2 put", 20.0f, 2},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(RunForStack(kPattern + "/p pat dup length dict copy " + c.change + " matrix makepattern def"), "")
        << c.change;
    PSObject name, dict;
    NameFromText("p", 1, &name);
    ASSERT_TRUE(LookupName(name, &dict));
    const PatternImpl* impl = GetPatternImpl(dict);
    ASSERT_NE(impl, nullptr);
    EXPECT_EQ(impl->xStep, c.xStep) << c.change;
    EXPECT_EQ(impl->tilingType, c.tilingType) << c.change;
    EXPECT_EQ(impl->paintType, 1);
  }
}

TEST_F(FormsTest, RestoreForgetsWhatItDiscards) {
  const int32_t patterns = PatternImplCount();
  const int32_t forms = FormCacheEntryCount();
  ASSERT_EQ(RunForStack(kPattern + "save pat matrix makepattern pop "
                                   "<< /FormType 1 /BBox [0 0 1 1] /Matrix [1 0 0 1 0 0] /PaintProc {pop} >> execform "
                                   "restore"),
            "");
  EXPECT_EQ(PatternImplCount(), patterns);
  EXPECT_EQ(FormCacheEntryCount(), forms);
  ASSERT_EQ(RunForStack(kPattern + "/kept pat matrix makepattern def"), "");
  EXPECT_EQ(PatternImplCount(), patterns + 1);
}

}  // namespace

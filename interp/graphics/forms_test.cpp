/*
 * Runs short PostScript jobs against the form and pattern operators and compares the operand stack
 * left behind, or the error name, with an expected string. Three tests work through the
 * PostScriptJobTest fixture: one checks operand validation, one reads the C++ record behind a made
 * pattern, and one watches the live record counts across save and restore. The last test uses the
 * page fixture and swaps in a fake PDF device through two globals, then counts how often a form's
 * PaintProc runs and how often its PDF form is placed.
 */
#include "interp/graphics/forms.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "interp/graphics/gstate.h"
#include "interp/access.h"
#include "interp/dictstack.h"
#include "interp/pdfdevice.h"
#include "interp/stacks.h"
#include "tests/pagefixture.h"
#include "tests/psjob.h"

namespace {

using FormsTest = PostScriptJobTest;

// A valid baseline with a 10 by 10 cell and steps of 20; the jobs copy it and alter one key, so a
// failure can be put down to that key.
const std::string kPattern =
    "/pat << /PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 10 10] /XStep 20 /YStep 20 "
    "/PaintProc { pop } >> def ";

TEST_F(FormsTest, MakepatternChecksAndRecordsItsDictionary) {
  struct Case {
    const char* job;
    const char* stack;
  };
  // The idiom "dup length dict copy" gives the job a fresh dictionary to edit. An expected "error:
  // name" means the job stopped with that PostScript error; other strings are the stack contents,
  // bottom first, as in "2 0.5".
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
  // The record may differ from the dictionary: a step of -20 is kept as 20, and tiling type 3 is
  // recorded as 1, while 2 stays 2.
  const std::vector<Case> cases = {
      {"dup /XStep -20 put", 20.0f, 1},
      {"dup /TilingType 3 put", 20.0f, 1},
      {"dup /TilingType 2 put", 20.0f, 2},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(RunForStack(kPattern + "/p pat dup length dict copy " + c.change + " matrix makepattern def"), "")
        << c.change;
    // The job leaves p defined, so the test can fetch the dictionary by name and reach its record
    // from C++.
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
  // Counts are compared with a starting value, not zero, because records made earlier may still be
  // alive.
  const int32_t patterns = PatternImplCount();
  const int32_t forms = FormCacheEntryCount();
  ASSERT_EQ(RunForStack(kPattern + "save pat matrix makepattern pop "
                                   "<< /FormType 1 /BBox [0 0 1 1] /Matrix [1 0 0 1 0 0] /PaintProc {pop} >> execform "
                                   "restore"),
            "");
  EXPECT_EQ(PatternImplCount(), patterns);
  EXPECT_EQ(FormCacheEntryCount(), forms);
  // Made outside any save in this job, so this record stays and the count rises by exactly one.
  ASSERT_EQ(RunForStack(kPattern + "/kept pat matrix makepattern def"), "");
  EXPECT_EQ(PatternImplCount(), patterns + 1);
}

// While the PDF output is active, a form is drawn from its cache only
// through its PDF form; a form the output gives no PDF form runs its PaintProc
// once per execform, never into the cache and again onto the page.
int32_t g_placed = 0;
int32_t g_begun = 0;
struct FakeForm {
  int32_t unused;
};
// Only the addresses matter: they serve as recognisable tokens for the form's device and its
// finished reference.
FakeForm g_formDevice{}, g_formRef{};
int32_t IsActive() { return 1; }
PDFDevice* BeginForm(const PSObject&, const Matrix*) {
  ++g_begun;
  return reinterpret_cast<PDFDevice*>(&g_formDevice);
}
PDFFormRef EndForm(PDFDevice*, const PSObject&) { return &g_formRef; }
// Adds one only when the reference is the one EndForm returned, so a wrong reference leaves the
// total short.
void ExecForm(PDFDevice*, PDFFormRef form, const PDFPaintOperands*) { g_placed += form == &g_formRef; }

TEST_F(PageJobTest, AFormWithoutAPDFFormRunsItsPaintProcOncePerExecform) {
  PDFDeviceClass pdfClass{};
  pdfClass.PDFDeviceIsActive = IsActive;
  PDFDeviceProcs procs{};
  procs.PDFExecForm = ExecForm;
  // Both globals point at locals of this test, so they must be cleared before it returns.
  g_pdfDeviceClass = &pdfClass;
  g_currentPDFDevice = reinterpret_cast<PDFDevice*>(&procs);
  const std::string form =
      "/n 0 def /f << /FormType 1 /BBox [0 0 100 100] /Matrix [1 0 0 1 0 0] "
      "/PaintProc { pop /n n 1 add def 0 0 50 50 rectfill } >> def ";
  // No PDF form to be had.
  const std::string without = RunForStack(form + "f execform f execform 10 0 translate f execform n");
  // The first run must not count towards the totals checked for the second.
  g_placed = g_begun = 0;
  // With PDF forms: built once, placed three times.
  pdfClass.BeginPDFForm = BeginForm;
  pdfClass.EndPDFForm = EndForm;
  // The job text sets n back to 0 and builds a new form dictionary. PaintProc then runs once to
  // build the PDF form, and the placement shifted by 10 reuses it.
  const std::string with = RunForStack(form + "f execform f execform 10 0 translate f execform n");
  g_pdfDeviceClass = nullptr;
  g_currentPDFDevice = nullptr;
  EXPECT_EQ(without, "3");
  EXPECT_EQ(with, "1");
  EXPECT_EQ(g_begun, 1);
  EXPECT_EQ(g_placed, 3);
}

}  // namespace

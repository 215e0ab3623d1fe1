// Tests of the output package: pdfmark, the output controls, setvaprillerparams and where the image puts them.
#include "pdfout/device/package.h"

#include <gtest/gtest.h>

#include "interp/access.h"
#include "interp/graphics/device.h"
#include "interp/graphics/gstate.h"
#include "interp/opsets.h"
#include "interp/pdfdevice.h"
#include "interp/stacks.h"
#include "pdfout/device/jobstate.h"
#include "pdfout/device/outputdevice.h"
#include "pdfout/testing/outputtest.h"
#include "tests/corecontext.h"
#include "tests/psjob.h"
#include "tests/pstext.h"

namespace {

// Runs short PostScript jobs through the output package's operators and checks the text they
// print, the error they end with and the state they leave in g_pdfJob and g_currentPDFDevice. The
// fixture owns a zeroed PDF device, which a test installs itself when it wants the operators to
// find one. Operators that are not in systemdict are fetched from internaldict and run with exec.
class OutputPackage : public OutputTest {
 protected:
  // A whole record, so that handlers reading past the procedures find zeros.
  PDFDevice record{};
  // A reference into record, so a procedure set here is the one found through device.
  PDFDeviceProcs& procs = record.procs;
  PDFDevice* device = &record;
  void TearDown() override {
    // The device is a member of the fixture, so the global must not outlive the test; it is
    // cleared before the base class tears down.
    g_currentPDFDevice = nullptr;
    OutputTest::TearDown();
  }
};

TEST_F(OutputPackage, OperatorsLiveWhereTheImagePutsThem) {
  // The single false is the third lookup: pdfoutputcontrol is reached through internaldict, not
  // systemdict.
  EXPECT_EQ(RunPostScript("systemdict /pdfmark known = systemdict /setvaprillerparams known = "
                          "systemdict /pdfoutputcontrol known = 3009292024 internaldict dup /pdfoutputcontrol known = "
                          "dup /setpdfoutputenabled known = dup /definepdfencoding known = "
                          "/vaprillerdict get /vaprruntimeinit get xcheck ="),
            "true\ntrue\nfalse\ntrue\ntrue\ntrue\ntrue\n");
  // The encoding definition belongs to the font writer: not yet registered.
  EXPECT_EQ(RunOutputText("3009292024 internaldict /definepdfencoding get exec"), "stackunderflow");
}

// With no current device the operator clears to the mark without looking at the kind, so the
// integer kind in the third row raises nothing. The 1 below the mark in the second row must
// survive, hence a count of 1.
TEST_F(OutputPackage, PdfmarkWithoutADeviceDropsItsOperands) {
  struct Row {
    const char* job;
    const char* out;
    const char* error;
  } rows[] = {
      {"mark /Title (x) /DOCINFO pdfmark count =", "0\n", ""},
      {"1 mark /Dest /D1 /View [/XYZ null null null] /DEST pdfmark count =", "1\n", ""},
      {"mark 5 pdfmark count =", "0\n", ""},
      {"/Title (x) /DOCINFO pdfmark", "", "unmatchedmark"},
  };
  for (const Row& r : rows) {
    std::string error;
    EXPECT_EQ(RunPostScript(r.job, &error), r.out) << r.job;
    EXPECT_EQ(error, r.error) << r.job;
  }
}

// The kind is popped and checked first, then the rest is gathered. In the third row three operands
// remain after DOCINFO is popped, an odd number that cannot form pairs, so rangecheck comes from
// building the dictionary.
TEST_F(OutputPackage, PdfmarkWithADeviceGathersAndHandsOn) {
  g_currentPDFDevice = device;
  struct Row {
    const char* job;
    const char* out;
    const char* error;
  } rows[] = {
      // Key and value pairs become a dictionary, positional kinds an array;
      // unknown kinds are refused.
      {"mark /Tag /BMC pdfmark mark /EMC pdfmark count =", "0\n", ""},
      {"mark /Title (x) /Author (y) /NOSUCHKIND pdfmark", "", "typecheck"},
      {"mark /Title (x) /Author /DOCINFO pdfmark", "", "rangecheck"},
      {"mark /Title (x) 5 pdfmark", "", "typecheck"},
      {"pdfmark", "", "stackunderflow"},
  };
  for (const Row& r : rows) {
    std::string error;
    EXPECT_EQ(RunPostScript(r.job, &error), r.out) << r.job;
    EXPECT_EQ(error, r.error) << r.job;
  }
}

TEST_F(OutputPackage, OutputControls) {
  // Outside a job the output stays off.
  ASSERT_EQ(RunOutputText("true 3009292024 internaldict /setpdfoutputenabled get exec"), "");
  EXPECT_EQ(g_pdfJob.outputActive, 0);
  // The operator combines its Boolean with jobRunning, so the same call that left the output off
  // above now turns it on.
  g_pdfJob.jobRunning = 1;
  ASSERT_EQ(RunOutputText("true 3009292024 internaldict /setpdfoutputenabled get exec"), "");
  EXPECT_EQ(g_pdfJob.outputActive, 1);
  ASSERT_EQ(RunOutputText("false 3009292024 internaldict /setpdfoutputenabled get exec"), "");
  EXPECT_EQ(g_pdfJob.outputActive, 0);
  EXPECT_EQ(RunOutputText("1 3009292024 internaldict /setpdfoutputenabled get exec"), "typecheck");

  // A zero second value ends the graphics-state device's PDF device and the output.
  static PDFDevice* destroyed;
  // The stub below is a lambda without captures, so it can reach this pointer only because it is
  // static; a static also needs resetting by hand.
  destroyed = nullptr;
  // Records the pointer instead of freeing it, because the record belongs to the fixture.
  static const PDFDeviceClass deviceClass = [] {
    PDFDeviceClass c{};
    c.DestroyPDFDevice = [](PDFDevice* d) { destroyed = d; };
    return c;
  }();
  const PDFDeviceClass* installed = g_pdfDeviceClass;
  g_pdfDeviceClass = &deviceClass;
  ASSERT_NE(g_gstate, nullptr);
  GetGStateDevice()->pdfDevice = device;
  g_pdfJob.outputActive = 1;
  // The device sits in both places, so the test sees that ending it clears the graphics state's
  // pointer and the global one.
  g_currentPDFDevice = device;
  // The first operand is 1, so the negative-integer path is not taken; null carries a zero value
  // and selects the ending of the device.
  ASSERT_EQ(RunOutputText("1 null 3009292024 internaldict /pdfoutputcontrol get exec"), "");
  EXPECT_EQ(g_pdfJob.outputActive, 0);
  EXPECT_EQ(g_currentPDFDevice, nullptr);
  EXPECT_EQ(GetGStateDevice()->pdfDevice, nullptr);
  EXPECT_EQ(destroyed, device);
  g_pdfDeviceClass = installed;

  // A zero first value on a begun page erases it.
  static int erased;
  erased = 0;
  procs.PDFErasePage = [](PDFDevice*) { ++erased; };
  g_currentPDFDevice = device;
  g_pdfJob.outputActive = 1;
  g_pdfJob.pageBegun = 1;
  // As first operand false has value zero, and true is a nonzero second, so the page-ending path
  // runs and pageBegun chooses between erasing and showpage.
  ASSERT_EQ(RunOutputText("false true 3009292024 internaldict /pdfoutputcontrol get exec"), "");
  EXPECT_EQ(erased, 1);
  // Otherwise showpage runs.
  g_pdfJob.pageBegun = 0;
  static int shown;
  shown = 0;
  PSObject sd, showpage;
  GetSystemDict(&sd);
  ASSERT_TRUE(DictFind(sd, Name("showpage"), &showpage));
  // Replaces the handler at showpage's own operator index, which is where the control looks it up
  // when the systemdict entry is an executable operator.
  SetOperatorHandler(LengthOrIndex(showpage.tag), [] { ++shown; });
  ASSERT_EQ(RunOutputText("false true 3009292024 internaldict /pdfoutputcontrol get exec"), "");
  EXPECT_EQ(shown, 1);
  // Nothing while the output is inactive.
  g_pdfJob.outputActive = 0;
  EXPECT_EQ(RunOutputText("false true 3009292024 internaldict /pdfoutputcontrol get exec"), "");
}

TEST_F(OutputPackage, SetVaprillerParamsMergesIntoGlobalVM) {
  // CompressPages is not in the job's dictionary yet reads true afterwards, which shows a merge
  // and not a replacement. The nested array and dictionary must both answer true to gcheck.
  EXPECT_EQ(RunPostScript("<< /CompatibilityLevel 1.3 /AlwaysEmbed [ true /Courier ] /ColorImageDict << /QFactor 0.9 >> "
                          "/TextRotation /None >> setvaprillerparams "
                          "3009292024 internaldict /vaprillerparams get dup /AlwaysEmbed get dup gcheck = length = "
                          "dup /ColorImageDict get dup gcheck = /QFactor get = dup /CompressPages get = "
                          "/TextRotation get ="),
            "true\n2\ntrue\n0.9\ntrue\nNone\n");
  std::string error;
  RunPostScript("5 setvaprillerparams", &error);
  EXPECT_EQ(error, "typecheck");
  // A failed merge leaves the allocation mode as the job had it.
  EXPECT_EQ(RunPostScript("{ << /A 1 >> setvaprillerparams } stopped pop currentglobal ="), "false\n");
}

}  // namespace

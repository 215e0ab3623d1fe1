/*
 * Checks the matrix operators by running short PostScript jobs and comparing the resulting operand
 * stack, or the error name, with the expected text. Table-driven cases go through RunCases, while
 * tests that look at interpreter state use RunForStack and read the graphics state afterwards.
 * TransformBBox is called directly from C++. The last test runs snapping procedures with and
 * without a current PDF device, a global pointer that the fixture clears after a test.
 */
#include "interp/graphics/matrixops.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "interp/graphics/gstate.h"
#include "interp/pdfdevice.h"
#include "tests/corecontext.h"
#include "tests/psjob.h"

namespace {
namespace QUOR_UNITY_ID {

class MatrixOpsTest : public CoreTest {
 protected:
  void SetUp() override {
    CoreTest::SetUp();
    PreparePostScriptJobs();
  }
  // The snapping test points this global at a local object, so it must be reset before another
  // test can look at it.
  void TearDown() override { g_currentPDFDevice = nullptr; }
};

using Case = StackCase;

void RunCases(const std::vector<Case>& cases) { RunStackCases(cases); }

TEST_F(MatrixOpsTest, Operators) {
  // Jobs that depend on the current matrix set it first. The inverse of [2 0 0 4 6 8] shows the
  // translation part: 1/2 and 1/4 on the diagonal, then -6 * 0.5 = -3 and -8 * 0.25 = -2.
  RunCases({
      {"matrix", "[1.0 0.0 0.0 1.0 0.0 0.0]"},
      {"[1 2 3 4 5 6] identmatrix", "[1.0 0.0 0.0 1.0 0.0 0.0]"},
      {"3 4 matrix translate", "[1.0 0.0 0.0 1.0 3.0 4.0]"},
      {"2 3 matrix scale", "[2.0 0.0 0.0 3.0 0.0 0.0]"},
      {"90 matrix rotate", "[0.0 1.0 -1.0 0.0 0.0 0.0]"},
      {"[2 0 0 2 0 0] [1 0 0 1 5 6] matrix concatmatrix", "[2.0 0.0 0.0 2.0 5.0 6.0]"},
      {"[2 0 0 4 6 8] matrix invertmatrix", "[0.5 0.0 0.0 0.25 -3.0 -2.0]"},
      {"1 2 [2 0 0 2 1 1] transform", "3.0 5.0"},
      {"1 2 [2 0 0 2 1 1] dtransform", "2.0 4.0"},
      {"3 5 [2 0 0 2 1 1] itransform", "1.0 2.0"},
      {"2 4 [2 0 0 2 1 1] idtransform", "1.0 2.0"},
      {"true setpacking 1 2 {2 0 0 2 1 1} transform false setpacking", "3.0 5.0"},
      {"[1 0 0 1 0 0] setmatrix 10 20 translate 90 rotate matrix currentmatrix", "[0.0 1.0 -1.0 0.0 10.0 20.0]"},
      {"[2 0 0 2 0 0] setmatrix [1 0 0 1 3 0] concat matrix currentmatrix", "[2.0 0.0 0.0 2.0 6.0 0.0]"},
      {"[2 0 0 2 0 0] setmatrix 1 1 transform", "2.0 2.0"},
      {"[2 0 0 2 0 0] setmatrix initmatrix matrix currentmatrix", "[1.0 0.0 0.0 1.0 0.0 0.0]"},
      {"matrix defaultmatrix", "[1.0 0.0 0.0 1.0 0.0 0.0]"},
  });
}

TEST_F(MatrixOpsTest, OperandErrors) {
  RunCases({
      {"[1 2 3] setmatrix", "error: rangecheck"},
      {"[1 0 0 1 0 (x)] setmatrix", "error: typecheck"},
      {"(abcdef) setmatrix", "error: typecheck"},
      {"true setpacking 2 2 {1 0 0 1 0 0} scale", "error: typecheck"},
      {"[0 0 0 0 0 0] matrix invertmatrix", "error: undefinedresult"},
      {"1 1 [0 0 0 0 0 0] itransform", "error: undefinedresult"},
      {"[1 0 0 1 0 0] [1 0 0 1 0 0] true setpacking {1 2 3 4 5 6} concatmatrix", "error: typecheck"},
      {"[1 0 0 1 0 0] 5 array currentmatrix", "error: rangecheck"},
      {"(x) 1 transform", "error: typecheck"},
      {"matrix readonly currentmatrix", "error: invalidaccess"},
  });
  // Two of the cases above turn packing on and stop at their error without turning it off, which
  // would make later procedures packed arrays.
  RunForStack("false setpacking");
}

TEST_F(MatrixOpsTest, ARotationKeepsTheStrokeWordAndOthersClearIt) {
  struct Step {
    const char* job;
    bool kept;
  };
  // Setting or concatenating an identity matrix still clears the word: what counts is the operator
  // run, not whether the matrix values changed.
  const std::vector<Step> steps = {
      {"90 rotate", true},     {"5 5 translate", true}, {"2 2 scale", false},
      {"matrix setmatrix", false}, {"matrix concat", false},
  };
  for (const Step& s : steps) {
    // 77 is just a nonzero mark, so that a kept word can be told from one cleared to 0.
    g_gstate->strokeCache = 77;
    ASSERT_EQ(RunForStack(s.job), "") << s.job;
    EXPECT_EQ(g_gstate->strokeCache, s.kept ? 77u : 0u) << s.job;
  }
}

TEST_F(MatrixOpsTest, TranslateMovesOnlyTheOrigin) {
  // The offset goes through the current matrix: 1 * 2 + 1 = 3 and 1 * 3 + 1 = 4, with the other
  // four numbers untouched.
  EXPECT_EQ(RunForStack("[2 0 0 3 1 1] setmatrix 1 1 translate matrix currentmatrix"),
            "[2.0 0.0 0.0 3.0 3.0 4.0]");
}

TEST_F(MatrixOpsTest, TransformedBoxes) {
  struct BoxCase {
    const char* name;
    Matrix m;
    float box[4];
    float out[4];
  };
  // The rotated case maps (x, y) to (-y, x), so 0..10 by 0..20 becomes -20..0 by 0..10, and the
  // margin of 1 gives -21, -1, 1, 11.
  const std::vector<BoxCase> cases = {
      {"identity", kIdentityMatrix, {0, 0, 10, 10}, {-1, -1, 11, 11}},
      {"rotated", {0, 1, -1, 0, 0, 0}, {0, 0, 10, 20}, {-21, -1, 1, 11}},
      {"scaled and moved", {2, 0, 0, 2, 5, 5}, {1, 1, 2, 3}, {6, 6, 10, 12}},
  };
  for (const BoxCase& c : cases) {
    float out[4];
    TransformBBox(&c.m, c.box, out);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(out[i], c.out[i]) << c.name << " " << i;
  }
  // The left edge 5 lies beyond the right edge 1, which makes the box inverted.
  float inverted[4] = {5, 0, 1, 1}, out[4];
  EXPECT_EQ(Raised([&] { TransformBBox(&kIdentityMatrix, inverted, out); }),
            static_cast<int32_t>(PSError::rangecheck) + 1);
}

// A PDF device that records nothing: only its being current matters here.
struct QuietPDF {
  PDFDeviceProcs procs{};
};

TEST_F(MatrixOpsTest, SnappingIdiomsAreSkippedWhileAPDFDeviceIsCurrent) {
  const std::vector<Case> snapping = {
      {"{10.3 20.6 transform round exch round exch itransform} exec", "10.0 21.0"},
      {"{10.3 20.6 transform 0.25 sub round 0.25 add exch 0.25 sub round 0.25 add exch itransform} exec",
       "10.25 20.25"},
      {"/r /round load def {10.3 20.6 transform r exch r exch itransform} exec", "10.0 21.0"},
      {"{10.3 20.6 transform round exch round exch} exec", "10.0 21.0"},
      {"{10.3 20.6 transform round exch round} exec", "21.0 10.0"},
  };
  // Run first without a device to show that these procedures do round: 20.6 - 0.25 rounds to 20
  // and comes back as 20.25.
  RunCases(snapping);
  QuietPDF pdf;
  g_currentPDFDevice = reinterpret_cast<PDFDevice*>(&pdf);
  // A complete idiom leaves 10.3 20.6 as they were, and what follows it still runs, as the
  // trailing 1 shows. A sequence without the closing itransform, or with floor in place of a
  // round, is executed normally.
  RunCases({
      {"{10.3 20.6 transform round exch round exch itransform} exec", "10.3 20.6"},
      {"{10.3 20.6 transform 0.25 sub round 0.25 add exch 0.25 sub round 0.25 add exch itransform} exec",
       "10.3 20.6"},
      {"/r /round load def {10.3 20.6 transform r exch r exch itransform} exec", "10.3 20.6"},
      {"{10.3 20.6 transform round exch round exch itransform 1} exec", "10.3 20.6 1"},
      {"{10.3 20.6 transform round exch round exch} exec", "10.0 21.0"},
      {"{10.3 20.6 transform round exch round} exec", "21.0 10.0"},
      {"{10.3 20.6 transform round exch floor exch itransform} exec", "10.0 21.0"},
      {"true setpacking {10.3 20.6 transform round exch round exch itransform} false setpacking exec",
       "10.3 20.6"},
  });
}

}  // namespace QUOR_UNITY_ID
}  // namespace

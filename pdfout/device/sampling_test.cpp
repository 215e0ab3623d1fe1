// Tests of procedure sampling and number arrays: results in stack order, byte and float forms, errors of the procedure.
#include "pdfout/device/sampling.h"

#include <gtest/gtest.h>

#include <vector>

#include "interp/stacks.h"
#include "pdfout/testing/outputtest.h"
#include "tests/pstext.h"

namespace {

// Runs small PostScript procedures and arrays through the sampling functions and compares what
// lands in C memory. The fixture builds its arguments from text: Proc makes a procedure, and Value
// runs the text and pops the object it leaves. Failing calls go through RaisedErrorName, which
// gives the name of the error raised.
class Sampling : public OutputTest {
 protected:
  PSObject Proc(const char* text) { return ProcFromText(text); }
  PSObject Value(const char* text) {
    EXPECT_EQ(RunText(text), 0) << text;
    return PopOperand();
  }
};

TEST_F(Sampling, SampleProcedureStoresLowBytesDeepestFirst) {
  InstallTestArithmetic();
  uint8_t buffer[8] = {};
  // Each input gives (0.5, input): reals x 255 truncated, integers x 255, low bytes.
  SampleProcedure(0, 2, 2, Proc("0.5 exch"), buffer);
  // Input 2 gives 510, whose low byte is 254, and 0.5 gives 127.5, cut to 127.
  const uint8_t expected[6] = {127, 0, 127, 255, 127, static_cast<uint8_t>(510 & 0xFF)};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(buffer[i], expected[i]) << i;
  // Three inputs with two results each fill six bytes, so the seventh must be untouched.
  EXPECT_EQ(buffer[6], 0);
  SampleProcedure(3, 2, 2, Proc("pop 1 1"), buffer);  // nothing when the last input is below the first
  // Had the procedure run, its result 1 would have stored 255 here.
  EXPECT_EQ(buffer[0], 127);
  EXPECT_EQ(RaisedErrorName([&] { SampleProcedure(0, 0, 1, Proc("pop (x)"), buffer); }), "typecheck");
  EXPECT_EQ(RaisedErrorName([&] { SampleProcedure(0, 0, 1, Proc("pop nosuchname"), buffer); }), "undefined");
  // Division by zero is undefinedresult in PostScript, yet the sampling call reports undefined for
  // a failure inside the procedure.
  EXPECT_EQ(RaisedErrorName([&] { SampleProcedure(0, 0, 1, Proc("pop 1 0 div"), buffer); }), "undefined");
}

TEST_F(Sampling, SampleProcedureRangeStepsAcrossTheInterval) {
  std::vector<float> out(10, -1);
  // The procedure dup leaves the input twice, so both floats of each pair show the input that was
  // pushed.
  SampleProcedureRange(0, 1, 5, 2, Proc("dup"), out.data());
  const float inputs[5] = {0, 0.25f, 0.5f, 0.75f, 1};
  for (int i = 0; i < 5; ++i) {
    EXPECT_FLOAT_EQ(out[2 * i], inputs[i]) << i;
    EXPECT_FLOAT_EQ(out[2 * i + 1], inputs[i]) << i;
  }
  // A count of 1 takes the zero-step case, and the integer 7 also checks the conversion to float.
  SampleProcedureRange(3, 9, 1, 1, Proc("pop 7"), out.data());
  EXPECT_FLOAT_EQ(out[0], 7);
  EXPECT_EQ(RaisedErrorName([&] { SampleProcedureRange(0, 1, 2, 1, Proc("pop /n"), out.data()); }), "typecheck");
}

TEST_F(Sampling, NumberArrays) {
  float f[4];
  PDFNumberArrayToFloats(Value("[1 2.5 -3 0.125]"), f);
  EXPECT_FLOAT_EQ(f[0], 1);
  EXPECT_FLOAT_EQ(f[1], 2.5f);
  EXPECT_FLOAT_EQ(f[3], 0.125f);
  int32_t n[4];
  PDFNumberArrayToInts(Value("[1 2.5 -3.7 1e20]"), n);
  EXPECT_EQ(n[0], 1);
  EXPECT_EQ(n[1], 3);
  EXPECT_EQ(n[2], -3);
  EXPECT_EQ(n[3], INT32_MAX);
  // A string has a length as an array does, but its type must be refused before elements are read.
  EXPECT_EQ(RaisedErrorName([&] { PDFNumberArrayToFloats(Value("(1 2)"), f); }), "typecheck");
}

}  // namespace

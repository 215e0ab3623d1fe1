// Tests of function resources: sampled transfer, undercolor-removal, spot and tint functions, the names PDF gives, and sharing.
#include "pdfout/resources/functions.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "interp/access.h"
#include "interp/dicts.h"
#include "interp/names.h"
#include "interp/stacks.h"
#include "pdfout/device/jobstate.h"
#include "pdfout/device/nametable.h"
#include "pdfout/device/tempstreams.h"
#include "pdfout/resources/gsresources.h"
#include "pdfout/testing/outputtest.h"
#include "tests/pstext.h"

namespace {

// A fixture that runs small PostScript procedures through the function makers and checks the
// records and the sample bytes that come back. The tests turn text into a procedure, pass it to
// one of the makers, then read the temporary stream by file name. Sharing is checked by comparing
// pointers: two calls that ought to meet in one record must return the same address. Those
// comparisons hold only within one test, since the pools are reset after each of them.
class Functions : public OutputTest {
 protected:
  void SetUp() override {
    OutputTest::SetUp();
    g_pdfJob.outputActive = 1;
  }
  // Undoes SetUp in reverse: the pools are reset while the job is still marked active, and the
  // base class is torn down last.
  void TearDown() override {
    ResetResourcePools();
    g_pdfJob.outputActive = 0;
    OutputTest::TearDown();
  }
  PSObject Proc(const char* text) { return ProcFromText(text); }
  // The bytes of a function's sample stream.
  std::string Samples(const FunctionResource* f) {
    // A function known by name has no stream and gives an empty string, so a size of 0 tells a
    // named function from a sampled one.
    if (f->head.tempStream < 0) return "";
    std::ifstream in(TempStreamName(f->head.tempStream), std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  std::string Name(const FunctionResource* f) { return f->predefinedName >= 0 ? PDFNameText(f->predefinedName) : ""; }
  // The writer dictionary's table under the key.
  PSObject Table(const char* key) {
    // The path is internal dictionary, then writer dictionary, then table. A key that isn't found
    // fails the test with its name in the message.
    PSObject internal, writer, table;
    GetInternalDict(&internal);
    EXPECT_TRUE(DictFind(internal, PDFName(pdfname::vaprillerdict), &writer));
    EXPECT_TRUE(DictFind(writer, LiteralNameFromText(key), &table)) << key;
    return table;
  }
};

TEST_F(Functions, TransferFunctions) {
  // The empty procedure is the identity without sampling.
  FunctionResource* identity = MakeTransferFunctionResource(Proc(""));
  EXPECT_EQ(Name(identity), "Identity");
  // -1 means no stream was made: the name alone describes the function.
  EXPECT_EQ(identity->head.tempStream, -1);
  // The identity written out is known by its samples.
  EXPECT_EQ(MakeTransferFunctionResource(Proc("1 mul")), identity);
  PSObject square = Proc("dup mul");
  FunctionResource* f = MakeTransferFunctionResource(square);
  EXPECT_EQ(f->predefinedName, -1);
  EXPECT_EQ(f->inputs, 1);
  EXPECT_EQ(f->outputs, 1);
  EXPECT_EQ(f->bitsPerSample, 8);
  EXPECT_EQ(f->size[0], 256);
  EXPECT_FLOAT_EQ(f->range[1], 1.0f);
  std::string bytes = Samples(f);
  ASSERT_EQ(bytes.size(), 256u);
  // Sample i stands for the input i / 255 and is rounded by adding 0.5 and truncating. For i = 128
  // the square gives 128 x 128 / 255 = 64.25, so the byte is 64.
  for (int i : {0, 1, 16, 128, 200, 255}) {
    float x = static_cast<float>(i) / 255.0f;
    EXPECT_EQ(static_cast<uint8_t>(bytes[i]), static_cast<uint8_t>(x * x * 255.0f + 0.5f)) << i;
  }
  // The same procedure again, and another procedure with the same samples.
  EXPECT_EQ(MakeTransferFunctionResource(square), f);
  EXPECT_EQ(MakeTransferFunctionResource(Proc("dup mul 1 mul")), f);
  // A result outside [0 1] is held at the ends.
  std::string clipped = Samples(MakeTransferFunctionResource(Proc("2 mul 0.5 sub")));
  ASSERT_EQ(clipped.size(), 256u);
  EXPECT_EQ(static_cast<uint8_t>(clipped[0]), 0);
  EXPECT_EQ(static_cast<uint8_t>(clipped[255]), 255);
}

TEST_F(Functions, UndercolorRemovalIsSixteenBitsOverMinusOneToOne) {
  // With inputs from 0 to 1 this procedure yields 0 to 0.5, the upper half of the range from -1 to
  // 1 up to its three-quarter point.
  FunctionResource* f = MakeUCRFunctionResource(Proc("0.5 mul"));
  EXPECT_EQ(f->bitsPerSample, 16);
  EXPECT_FLOAT_EQ(f->range[0], -1.0f);
  EXPECT_FLOAT_EQ(f->range[1], 1.0f);
  std::string bytes = Samples(f);
  // 256 samples of two bytes each. The last sample therefore starts at byte 510.
  ASSERT_EQ(bytes.size(), 512u);
  // 0 gives 32768 and 0.5 gives 49151, high byte first.
  EXPECT_EQ(static_cast<uint8_t>(bytes[0]), 0x80);
  EXPECT_EQ(static_cast<uint8_t>(bytes[1]), 0x00);
  EXPECT_EQ(static_cast<uint8_t>(bytes[510]), 0xBF);
  EXPECT_EQ(static_cast<uint8_t>(bytes[511]), 0xFF);
  // The second procedure is a new object with the same text, so the match can't come from object
  // identity.
  EXPECT_EQ(MakeUCRFunctionResource(Proc("0.5 mul")), f);
}

TEST_F(Functions, TintTransformsAndColourConversions) {
  // The procedure leaves three results for one input x: x itself, x / 2 and the constant 1. They
  // must be stored in that order, the deepest on the stack first.
  FunctionResource* f = MakeFunctionResource(Proc("dup 0.5 mul 1"), 3);
  EXPECT_EQ(f->outputs, 3);
  std::string bytes = Samples(f);
  // 256 points of three bytes. Point 255 begins at 255 x 3 = 765, and its middle output is 0.5 x
  // 255 + 0.5 = 128.
  ASSERT_EQ(bytes.size(), 768u);
  // The last point: 1, 0.5, 1 (outputs consecutive, deepest first).
  EXPECT_EQ(static_cast<uint8_t>(bytes[765]), 255);
  EXPECT_EQ(static_cast<uint8_t>(bytes[766]), 128);
  EXPECT_EQ(static_cast<uint8_t>(bytes[767]), 255);
  // Two conversions with the same samples share one function.
  std::vector<float> samples(257 * 3);
  for (size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<float>(i % 257) / 256.0f;
  FunctionResource* a = MakeSampledFunctionResource(3, 257, samples.data());
  EXPECT_EQ(a->size[0], 257);
  EXPECT_EQ(MakeSampledFunctionResource(3, 257, samples.data()), a);
  // The value was 5 / 256, which is byte 5 at 8 bits. Setting it to 0 changes one stored byte, and
  // that is enough for a separate function.
  samples[5] = 0.0f;
  EXPECT_NE(MakeSampledFunctionResource(3, 257, samples.data()), a);
}

TEST_F(Functions, SpotFunctionsByNameOrSamples) {
  struct Case {
    const char* procedure;
    const char* name;  // "" for a sampled function
  } const cases[] = {
      {"dup mul exch dup mul add 1 exch sub", "SimpleDot"},        // the table's procedure
      {"dup mul exch dup mul add 1.004 exch sub", "SimpleDot"},    // within 0.01
      {"dup mul exch dup mul add neg 1 add", "SimpleDot"},         // another procedure, the same samples
      {"abs exch abs 2 copy lt { exch } if pop neg", "Square"},
      {"180 mul cos exch 180 mul cos add 2 div", "CosineDot"},
      {"add 2 div", ""},
      {"dup mul exch dup mul add 1.05 exch sub", ""},  // neither within 0.01 nor the same samples
  };
  // An entry can earn its name by structure or by its samples. The constant 1.004 passes as 1
  // within the tolerance of 0.01. The constant 1.05 doesn't, and it also lifts the samples by
  // about 6 steps (0.05 x 127.5), so that function stays sampled.
  for (const Case& c : cases) {
    FunctionResource* f = MakeSpotFunctionResource(Proc(c.procedure));
    EXPECT_EQ(Name(f), c.name) << c.procedure;
    EXPECT_EQ(f->inputs, 2) << c.procedure;
    EXPECT_EQ(f->size[0], 33);
    EXPECT_EQ(f->size[1], 33);
    // The domain holds one pair per input: elements 0 and 1 for x, 2 and 3 for y. This checks the
    // low end of x and the high end of y.
    EXPECT_FLOAT_EQ(f->domain[0], -1.0f);
    EXPECT_FLOAT_EQ(f->domain[3], 1.0f);
    // A named function must have written no samples; an unnamed one has 33 x 33 = 1089 bytes.
    EXPECT_EQ(Samples(f).size(), *c.name ? 0u : 1089u) << c.procedure;
  }
  // Named functions are one record per name.
  EXPECT_EQ(MakeSpotFunctionResource(Proc("dup mul exch dup mul add 1 exch sub")),
            MakeSpotFunctionResource(Proc("dup mul exch dup mul add neg 1 add")));
  // The grid: x fastest, (v + 1) x 127.5 + 0.5 truncated.
  FunctionResource* mean = MakeSpotFunctionResource(Proc("add 2 div"));
  std::string bytes = Samples(mean);
  ASSERT_EQ(bytes.size(), 1089u);
  EXPECT_EQ(static_cast<uint8_t>(bytes[0]), 0);       // (-1, -1)
  EXPECT_EQ(static_cast<uint8_t>(bytes[32]), 128);    // (1, -1): 0
  // Index 33 is the first point of the second row, since x runs fastest. One grid step is 2 / 32 =
  // 0.0625, so y is -0.9375 and the mean is -0.96875; 0.03125 x 127.5 + 0.5 = 4.48, truncated to
  // 4.
  EXPECT_EQ(static_cast<uint8_t>(bytes[33]), 4);      // (-1, -0.9375): -0.96875
  EXPECT_EQ(static_cast<uint8_t>(bytes[1088]), 255);  // (1, 1)
  EXPECT_EQ(MakeSpotFunctionResource(Proc("add 2 div")), mean);
}

// Walks the table of predefined procedures, samples each one again and compares the bytes with the
// stored table of the same name. If the two drift apart, a procedure recognised by its samples
// would no longer get its name.
TEST_F(Functions, TheImageHoldsEverySpotFunctionSampledOnTheWritersGrid) {
  PSObject procs = Table("PredefinedSpotProcs");
  PSObject samples = Table("PredefinedSpotSamples");
  EXPECT_EQ(DictLength(procs), 21u);
  EXPECT_EQ(DictLength(samples), 21u);
  struct Check {
    PSObject samples;
    int32_t count;
    std::vector<std::string> failures;
  } check{samples, 0, {}};
  // The callback has no captures, so the sample table, the counter and the failures travel through
  // the data pointer. Failures are gathered as text and reported after the walk, which lets one
  // run list all the bad entries.
  DictEnumerate(
      procs,
      [](const PSObject& proc, const PSObject& name, void* data) -> int32_t {
        auto* check = static_cast<Check*>(data);
        std::string text(reinterpret_cast<const char*>(ObjectText(name)), ObjectLength(name));
        PSObject table;
        if (PDFNameIndexOf(name) < 0 || !DictFind(check->samples, name, &table) ||
            !IsType(table, PSObjectType::String) || ObjLength(table) != kSpotSampleCount) {
          check->failures.push_back(text + ": no 1089-byte samples");
          return 0;
        }
        uint8_t sampled[kSpotSampleCount];
        SampleSpotFunction(proc, sampled);
        if (std::string(reinterpret_cast<const char*>(ObjectText(table)), kSpotSampleCount) !=
            std::string(reinterpret_cast<const char*>(sampled), kSpotSampleCount))
          check->failures.push_back(text + ": samples differ from the writer's grid");
        // Counts the entries that had a usable table, whether or not the bytes agreed. The total
        // of 21 below thus proves that none was skipped.
        ++check->count;
        return 0;
      },
      &check);
  EXPECT_EQ(check.count, 21);
  for (const std::string& f : check.failures) ADD_FAILURE() << f;
}

// Each case runs both texts and compares the two objects left on the stack. Dictionary order must
// not matter, while a key, an operator or a length that differs must. Two separate strings are
// expected to be unequal even with the same text.
TEST_F(Functions, StructuralEquality) {
  struct Case {
    const char* a;
    const char* b;
    bool equal;
  } const cases[] = {
      {"{1 2 add}", "{1.005 2 add}", true},
      {"{1 2 add}", "{1.02 2 add}", false},
      {"{1 2 add}", "{1 2 sub}", false},
      {"{1 2 add}", "{1 2 add pop}", false},
      {"{{1} if}", "{{1.001} if}", true},
      {"<< /a 1 /b [2] >>", "<< /b [2.001] /a 1 >>", true},
      {"<< /a 1 /b [2] >>", "<< /a 1 /c [2] >>", false},
      {"(x)", "(x)", false},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(RunText((std::string(c.a) + " " + c.b).c_str()), 0);
    // The second object is on top of the stack, so b is popped before a.
    PSObject b = PopOperand();
    PSObject a = PopOperand();
    EXPECT_EQ(ObjectsStructurallyEqual(a, b), c.equal) << c.a << " / " << c.b;
  }
  // The bound and the unbound forms of a procedure.
  ASSERT_EQ(RunText("{dup mul} {dup mul} bind"), 0);
  PSObject bound = PopOperand();
  PSObject plain = PopOperand();
  EXPECT_TRUE(ObjectsStructurallyEqual(plain, bound));
}

// The save comes before the procedures are made, so the restore takes them away while the
// resources must live on. A record that stayed bound would keep referring to an object that no
// longer exists.
TEST_F(Functions, ARestoreUnbindsTheProcedureAndKeepsTheFunction) {
  ASSERT_EQ(RunText("save"), 0);
  PSObject save = PopOperand();
  FunctionResource* f = MakeTransferFunctionResource(Proc("dup mul"));
  FunctionResource* spot = MakeSpotFunctionResource(Proc("add 2 div"));
  EXPECT_TRUE(f->objectBound);
  EXPECT_TRUE(spot->objectBound);
  PushOperand(save);
  ASSERT_EQ(RunText("restore"), 0);
  EXPECT_FALSE(f->objectBound);
  EXPECT_FALSE(spot->objectBound);
  // Found again by its samples, and bound to the new procedure.
  PSObject again = Proc("dup mul");
  EXPECT_EQ(MakeTransferFunctionResource(again), f);
  EXPECT_TRUE(f->objectBound);
  // The sample file also outlives the restore and isn't written a second time.
  EXPECT_EQ(Samples(f).size(), 256u);
}

TEST_F(Functions, ErrorsOfTheProcedurePassThroughAndLeaveNoFunction) {
  // The high-water mark of the pool is taken before the failing calls. If it is unchanged at the
  // end, each record started for a failing procedure was given back.
  int32_t before = PoolOfKind(kFunctionKind)->jobHighWater;
  EXPECT_EQ(RaisedErrorName([&] { MakeTransferFunctionResource(Proc("pop nosuchname")); }), "undefined");
  // The two pops remove x and y and leave a string, which isn't a number, hence typecheck. The
  // transfer case above fails earlier, while its procedure is still running.
  EXPECT_EQ(RaisedErrorName([&] { MakeSpotFunctionResource(Proc("pop pop (x)")); }), "typecheck");
  EXPECT_EQ(RaisedErrorName([&] { MakeUCRFunctionResource(Proc("pop (x)")); }), "typecheck");
  EXPECT_EQ(PoolOfKind(kFunctionKind)->jobHighWater, before);
}

}  // namespace

/*
 * Checks CIE-based colour conversion from PostScript text down to numbers. Jobs run through the
 * interpreter install a colour space or a rendering dictionary, and the tests then take the
 * resulting record from the graphics state and pass it to the C++ conversion calls. Results are
 * compared with precomputed values, with a second conversion by another route, or with the error
 * name a job leaves. The graphics state is shared by the jobs of a test, so a space has to be
 * installed before its record is fetched, and used before another one is installed.
 */
#include "interp/graphics/cie.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "interp/base/errors.h"
#include "interp/graphics/color.h"
#include "interp/graphics/colorspace.h"
#include "interp/graphics/gstate.h"
#include "interp/memory/heaps.h"
#include "interp/stacks.h"
#include "tests/psjob.h"

namespace {

using CIETest = PostScriptJobTest;

// The pointer is borrowed from the current colour and carries no reference of its own. A later
// setcolorspace may refill or release that record, so callers convert first and install the next
// space afterwards.
const ColorSpaceRecord* SetSpace(const std::string& space) {
  EXPECT_EQ(RunForStack(space + " setcolorspace"), "") << space;
  return GetCurrentColor()->space;
}

// Expected values from an independent model of the two targets (Python, in
// double precision, from the targets' published parameters).
struct ColorCase {
  const char* space;
  std::vector<float> in;
  float target1[3];
  float target0[3];
};

// The third case can be followed by hand. DecodeA squares 0.6 to 0.36, and MatrixA spreads that in
// proportion to the white point, so the result is neutral. Target 1 then gives the CIE lightness
// 116 * cbrt(0.36) - 16 = 66.52 with two zeros, and target 0 gives three nearly equal values.
TEST_F(CIETest, ColoursIntoBothTargets) {
  const std::vector<ColorCase> cases = {
      // No PQR stage: the white and black points are the targets'.
      {"[/CIEBasedABC << /WhitePoint [0.9505 1 1.089] >>]", {0.5f, 0.5f, 0.5f}, {76.0693f, 6.7728f, 4.4479f},
       {0.7488f, 0.6586f, 0.6445f}},
      // Another white point: the von Kries scaling in PQR runs.
      {"[/CIEBasedABC << /WhitePoint [0.9642 1 0.8249] >>]", {0.3f, 0.6f, 0.9f}, {81.9556f, -73.1078f, -31.1111f},
       {0.0f, 0.9364f, 1.0f}},
      // One component, decoded by a procedure and spread by MatrixA.
      {"[/CIEBasedA << /WhitePoint [0.9505 1 1.089] /DecodeA {dup mul} /MatrixA [0.9505 1 1.089] >>]",
       {0.6f}, {66.5199f, 0.0f, 0.0f}, {0.5668f, 0.5670f, 0.5669f}},
  };
  for (const ColorCase& c : cases) {
    const ColorSpaceRecord* s = SetSpace(c.space);
    // Both targets use one space record, so the second conversion also meets whatever the first
    // one stored in the record's conversion cell.
    for (int32_t target = 1; target >= 0; --target) {
      float out[3];
      ConvertCIEColors(s, target, 1, c.in.data(), out);
      const float* want = target ? c.target1 : c.target0;
      for (int32_t i = 0; i < 3; ++i) EXPECT_NEAR(out[i], want[i], 0.001) << c.space << " target " << target;
    }
  }
}

// Guards the buffer rule of the conversion: input and output may be the same memory even when a
// colour grows from one component to three.
TEST_F(CIETest, InPlaceRunsAndSamplesAgreeWithColours) {
  const ColorSpaceRecord* s = SetSpace("[/CIEBasedA << /WhitePoint [0.9505 1 1.089] >>]");
  // Three colours of one component converted in place into nine reals.
  float buffer[9] = {0.0f, 0.5f, 1.0f};
  // The inputs sit in elements 0 to 2, and the result of the first colour alone covers those
  // three. The second and third inputs must therefore be read before they are overwritten.
  ConvertCIEColors(s, 1, 3, buffer, buffer);
  float single[3];
  const float half = 0.5f;
  ConvertCIEColors(s, 1, 1, &half, single);
  // Elements 3 to 5 are the middle colour, whose input 0.5 stood at index 1. Any damage to it
  // during the in-place run shows up against the separate conversion.
  for (int32_t i = 0; i < 3; ++i) EXPECT_FLOAT_EQ(buffer[3 + i], single[i]);
  EXPECT_NEAR(buffer[0], 0.0f, 0.001);
  EXPECT_NEAR(buffer[6], 100.0f, 0.01);

  // Samples against the reference model's bytes, within one step.
  s = SetSpace("[/CIEBasedABC << /WhitePoint [0.9505 1 1.089] >>]");
  // Four grey pixels of three bytes; the count passed below is in pixels, not bytes.
  const uint8_t in[12] = {0, 0, 0, 64, 64, 64, 128, 128, 128, 255, 255, 255};
  // Indexed by target. In the row of target 1, lightness is scaled to 255 and the neutral axis
  // lies near 128: byte 64 is 0.251, its lightness is 57.2, and 57.2 * 2.55 gives 146.
  const uint8_t want[2][12] = {{0, 0, 0, 130, 114, 112, 192, 168, 165, 255, 255, 241},
                               {0, 128, 128, 146, 129, 130, 195, 129, 130, 255, 128, 131}};
  for (int32_t target = 0; target < 2; ++target) {
    uint8_t out[12];
    ConvertCIESamples(s, target, 4, in, out);
    for (int32_t i = 0; i < 12; ++i) EXPECT_NEAR(out[i], want[target][i], 1) << "target " << target << " byte " << i;
  }
}

// Each job is paired with the text expected from its run, an error name for a refused dictionary.
// The last two are accepted and mark the limits of the refusals: RangeABC [0 2 0 1 0 1] is a
// rangecheck without a RenderTable but passes with one, whose length of 8 is three dimensions, the
// strings, the component count and three procedures.
TEST_F(CIETest, BadDictionariesAreRefused) {
  const std::vector<std::pair<const char*, const char*>> cases = {
      {"[/CIEBasedABC << /WhitePoint [1 0.9 1] >>] setcolorspace", "error: rangecheck"},
      {"[/CIEBasedABC << /WhitePoint [0 1 1] >>] setcolorspace", "error: rangecheck"},
      {"[/CIEBasedABC << /WhitePoint [1 1 1] /BlackPoint [0 -0.1 0] >>] setcolorspace", "error: rangecheck"},
      {"[/CIEBasedABC << /BlackPoint [0 0 0] >>] setcolorspace", "error: undefined"},
      {"[/CIEBasedABC << /WhitePoint [1 1] >>] setcolorspace", "error: rangecheck"},
      {"[/CIEBasedABC << /WhitePoint [1 1 1] /RangeABC [0 1 0 1 0 (x)] >>] setcolorspace", "error: typecheck"},
      {"[/CIEBasedABC << /WhitePoint [1 1 1] /DecodeABC [{} {}] >>] setcolorspace", "error: rangecheck"},
      {"[/CIEBasedABC << /WhitePoint [1 1 1] /DecodeABC [{} {} 5] >>] setcolorspace", "error: typecheck"},
      {"[/CIEBasedDEF << /WhitePoint [1 1 1] /Table [1 2 2 [(123456789012)]] >>] setcolorspace",
       "error: rangecheck"},
      {"[/CIEBasedDEF << /WhitePoint [1 1 1] /Table [2 2 2 [(12345678901) (123456789012)]] >>] setcolorspace",
       "error: rangecheck"},
      {"[/CIEBasedDEF << /WhitePoint [1 1 1] /Table [2 2 2 [(123456789012) 5]] >>] setcolorspace",
       "error: typecheck"},
      {"[/CIEBasedDEF << /WhitePoint [1 1 1] >>] setcolorspace", "error: undefined"},
      // Dimensions whose byte count wraps 32 bits must not let a short string pass.
      {"[/CIEBasedDEF << /WhitePoint [1 1 1] /Table [2 65536 21846 [(ab) (ab)]] >>] setcolorspace",
       "error: rangecheck"},
      {"[/CIEBasedDEFG << /WhitePoint [1 1 1] /Table [2 2 65536 32768 [[(a) (a)] [(a) (a)]]] >>] setcolorspace",
       "error: rangecheck"},
      {"<< /ColorRenderingType 1 /WhitePoint [1 1 1] /TransformPQR [{} {} {}] /RangeABC [0 2 0 1 0 1] >> "
       "setcolorrendering",
       "error: rangecheck"},
      {"<< /ColorRenderingType 2 /WhitePoint [1 1 1] /TransformPQR [{} {} {}] >> setcolorrendering",
       "error: rangecheck"},
      {"<< /ColorRenderingType 1 /WhitePoint [1 1 1] >> setcolorrendering", "error: undefined"},
      {"<< /ColorRenderingType 1 /WhitePoint [1 1 1] /TransformPQR [{} {} {}] "
       "/RenderTable [2 2 2 [(12345678) (12345678)] 5 {} {} {}] >> setcolorrendering",
       "error: rangecheck"},
      {"<< /ColorRenderingType 1 /WhitePoint [1 1 1] /TransformPQR [{} {} {}] "
       "/RenderTable [2 2 2 [(12345678) (1234567)] 3 {} {} {}] >> setcolorrendering",
       "error: rangecheck"},
      {"<< /ColorRenderingType 1 /WhitePoint [1 1 1] /TransformPQR [{} {} {}] /RangeABC [0 1 0 1 0 1] >> "
       "setcolorrendering currentcolorrendering /ColorRenderingType get",
       "1"},
      {"<< /ColorRenderingType 1 /WhitePoint [1 1 1] /TransformPQR [{} {} {}] /RangeABC [0 2 0 1 0 1] "
       "/RenderTable [2 2 2 [(123456789012) (123456789012)] 3 {} {} {}] >> setcolorrendering "
       "currentcolorrendering /RenderTable get length",
       "8"},
  };
  for (const auto& [job, want] : cases) {
    EXPECT_EQ(RunForStack(job), want) << job;
    // Resets the colour, so that the next job doesn't start from a space installed by this one.
    RunForStack("initgraphics");
  }
}

TEST_F(CIETest, TablesReachTheirLastEntryAtTheTopOfTheRange) {
  // The table's entries converted directly, as an ABC space: the last one,
  // (1, 1, 1) = byte 3 (1 * 2 + 1) = 9 of string 1: 51 102 153, and half of it.
  const ColorSpaceRecord* abc = SetSpace("[/CIEBasedABC << /WhitePoint [0.9505 1 1.089] >>]");
  // The bytes 0x33, 0x66 and 0x99 of the last table entry, scaled by 1/255 to about 0.2, 0.4 and
  // 0.6.
  float entry[3] = {51 * 0.003921569f, 102 * 0.003921569f, 153 * 0.003921569f};
  float half[3] = {entry[0] / 2, entry[1] / 2, entry[2] / 2};
  float direct[3], directHalf[3];
  // Both direct conversions have to come before the DEF space is installed, because that may reuse
  // the record abc points to.
  ConvertCIEColors(abc, 1, 1, entry, direct);
  ConvertCIEColors(abc, 1, 1, half, directHalf);
  const ColorSpaceRecord* def = SetSpace(
      "[/CIEBasedDEF << /WhitePoint [0.9505 1 1.089] "
      "/Table [2 2 2 [<000000 000000 000000 000000> <000000 000000 000000 336699>]] >>]");
  // The centre (0.5, 0.5, 0.5) lies on the diagonal between the zero entry and the last one. The
  // test expects these two alone to be weighed, giving half of the last entry, 0.1 for its first
  // component. Averaging the eight corners would give an eighth, 0.025.
  float top[3] = {1.0f, 1.0f, 1.0f}, mid[3] = {0.5f, 0.5f, 0.5f};
  float viaTable[3], viaTableHalf[3];
  ConvertCIEColors(def, 1, 1, top, viaTable);
  ConvertCIEColors(def, 1, 1, mid, viaTableHalf);
  for (int32_t i = 0; i < 3; ++i) {
    EXPECT_NEAR(viaTable[i], direct[i], 1e-4);
    EXPECT_NEAR(viaTableHalf[i], directHalf[i], 1e-3);
  }
}

// The procedures name an undefined operator, so an error during conversion proves that they ran.
// Installing the dictionary must succeed, since that doesn't execute them.
TEST_F(CIETest, TransformPQRRunsOnlyWhenThePointsDiffer) {
  const char* crd =
      "<< /ColorRenderingType 1 /WhitePoint [0.9505 1 1.089] /TransformPQR [{nosuchproc} {nosuchproc} {nosuchproc}] "
      ">> setcolorrendering";
  ASSERT_EQ(RunForStack(crd), "");
  ColorRenderingRecord* r = g_gstate->colorRendering;
  ASSERT_NE(r, nullptr);
  struct Case {
    const char* space;
    bool raises;
  };
  // Equal points, a different white point, and a different black point alone; either difference is
  // enough to make the procedures run.
  for (const Case& c : {Case{"[/CIEBasedABC << /WhitePoint [0.9505 1 1.089] >>]", false},
                        Case{"[/CIEBasedABC << /WhitePoint [0.9642 1 0.8249] >>]", true},
                        Case{"[/CIEBasedABC << /WhitePoint [0.9505 1 1.089] /BlackPoint [0.1 0 0] >>]", true}}) {
    const ColorSpaceRecord* s = SetSpace(c.space);
    // Conversion data is made on demand through this pointer. With a local cell instead of the
    // record's own, the test owns the data and frees it.
    uint32_t* cell = nullptr;
    float in[3] = {0.2f, 0.4f, 0.6f}, out[3];
    HandlerFrame f;
    // The error is caught here, so the loop can go on to the next case.
    const bool ok = RunProtected(f, [&] { ConvertCIEColorWith(s->kind, &s->cie, &cell, r->parsed, in, out); });
    EXPECT_EQ(!ok, c.raises) << c.space;
    DefaultFree(cell);
    // Drops operands that an interrupted procedure may have left behind.
    RunForStack("clear");
  }
  // Procedures that read their arguments: the von Kries scaling by the
  // target white's P Q R over the source white's (MatrixPQR the identity).
  ASSERT_EQ(RunForStack("<< /ColorRenderingType 1 /WhitePoint [0.9505 1 1.089] /TransformPQR ["
                        "{4 1 roll pop exch pop 3 get mul exch 3 get div} "
                        "{4 1 roll pop exch pop 4 get mul exch 4 get div} "
                        "{4 1 roll pop exch pop 5 get mul exch 5 get div}] >> setcolorrendering"),
            "");
  const ColorSpaceRecord* s = SetSpace("[/CIEBasedABC << /WhitePoint [0.9642 1 0.8249] >>]");
  uint32_t* cell = nullptr;
  float in[3] = {0.3f, 0.6f, 0.9f}, out[3];
  ConvertCIEColorWith(s->kind, &s->cie, &cell, g_gstate->colorRendering->parsed, in, out);
  // Each procedure finds source white, source black, target white, target black and the value on
  // the stack. The roll moves the value below the other three, the pops drop both black points,
  // and the value is multiplied by the target's entry and divided by the source's: 0.3 * 0.9505 /
  // 0.9642 = 0.2957.
  EXPECT_NEAR(out[0], 0.3f * 0.9505f / 0.9642f, 1e-5);
  EXPECT_NEAR(out[1], 0.6f, 1e-5);
  EXPECT_NEAR(out[2], 1.0f, 1e-5);  // 1.188 clamped to RangeLMN
  // The five arguments and the result of every call are gone from the operand stack.
  EXPECT_EQ(RunForStack("count"), "0");
  DefaultFree(cell);
}

// Identity follows the dictionary object and not its contents: a new array around the same d keeps
// the identifier, while a separate dictionary with equal entries gets another one.
TEST_F(CIETest, TheSameSpaceTwiceKeepsItsIdentifier) {
  RunForStack("/d << /WhitePoint [0.9505 1 1.089] >> def [/CIEBasedABC d] setcolorspace");
  // Saved as a number, because the record itself may be reused by the next setcolorspace.
  const uint32_t first = GetColorSpaceID(GetCurrentColor()->space);
  RunForStack("[/CIEBasedABC d] setcolorspace");
  EXPECT_EQ(GetColorSpaceID(GetCurrentColor()->space), first);
  RunForStack("[/CIEBasedABC << /WhitePoint [0.9505 1 1.089] >>] setcolorspace");
  EXPECT_NE(GetColorSpaceID(GetCurrentColor()->space), first);
}

}  // namespace

/*
 * Runs short PostScript programs through the interpreter and compares the operand stack, or the
 * error name, with the expected text. The table-driven tests start each case from the initial
 * graphics state, while the others carry state from one program to the next to see what an
 * operator left behind. Two tests also reach into the current colour through g_gstate, to check
 * that a parsed space is kept and to compare colour records directly.
 */
#include "interp/graphics/colorspace.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "interp/graphics/color.h"
#include "interp/graphics/device.h"
#include "interp/graphics/gstate.h"
#include "interp/stacks.h"
#include "tests/corecontext.h"
#include "tests/psjob.h"
#include "tests/pstext.h"

namespace {
namespace QUOR_UNITY_ID {

using ColorSpaceTest = PostScriptJobTest;

using Case = StackCase;

// Each case starts from the initial graphics state.
void RunCases(const std::vector<Case>& cases) { RunStackCases(cases, "initgraphics"); }

// Covers initial colours, what setcolor stores and what the current operators give back. A bare
// family name comes back as a one-element array.
TEST_F(ColorSpaceTest, SpacesAndTheirColours) {
  // Some expected numbers worked out: index 5 is clamped to 1 and picks d, e, f, which are 100,
  // 101 and 102 over 255; index -2 is clamped to 0 and picks a, b, c, from 97 / 255 = 0.380392.
  // The procedure {3 div} turns 2 into 0.666667, and {1 exch sub} turns tint 0.25 into gray 0.75.
  // The pattern length of 8 is the seven entries given plus the one makepattern adds.
  RunCases({
      {"/DeviceRGB setcolorspace currentcolor", "0.0 0.0 0.0"},
      {"/DeviceRGB setcolorspace currentcolorspace", "[/DeviceRGB]"},
      {"[/DeviceRGB] setcolorspace currentcolorspace", "[/DeviceRGB]"},
      {"/DeviceCMYK setcolorspace currentcolor", "0.0 0.0 0.0 1.0"},
      {"/DeviceGray setcolorspace 0.5 setcolor currentcolor currentrgbcolor", "0.5 0.5 0.5 0.5"},
      {"/DeviceRGB setcolorspace 0.1 0.2 0.3 setcolor currentcolor", "0.1 0.2 0.3"},
      {"/DeviceRGB setcolorspace 2 -1 0.5 setcolor currentcolor", "1.0 0.0 0.5"},
      {"0.5 setgray currentcolorspace", "[/DeviceGray]"},
      {"[/Indexed /DeviceRGB 1 (abcdef)] setcolorspace currentcolor currentrgbcolor", "0 0.0 0.0 0.0"},
      {"[/Indexed /DeviceRGB 1 (abcdef)] setcolorspace 5 setcolor currentcolor currentrgbcolor",
       "1 0.392157 0.396078 0.4"},
      {"[/Indexed /DeviceRGB 1 (abcdef)] setcolorspace -2 setcolor currentcolor currentrgbcolor",
       "0 0.380392 0.384314 0.388235"},
      {"[/Indexed /DeviceRGB 1 (abcdef)] setcolorspace 1.9 setcolor currentcolor", "1"},
      {"[/Indexed /DeviceGray 2 {3 div}] setcolorspace 2 setcolor currentcolor currentgray", "2 0.666667"},
      {"[/Separation /Spot /DeviceGray {1 exch sub}] setcolorspace currentcolor currentgray", "1.0 1.0"},
      {"[/Separation /Spot /DeviceGray {1 exch sub}] setcolorspace 0.25 setcolor currentcolor currentgray",
       "0.25 0.75"},
      {"[/Separation (Spot) /DeviceRGB {dup dup}] setcolorspace 0.5 setcolor currentrgbcolor", "0.5 0.5 0.5"},
      {"[/Pattern] setcolorspace currentcolor", "null"},
      {"[/Pattern] setcolorspace null setcolor currentcolor", "null"},
      {"[/Pattern] setcolorspace << /PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 1 1] /XStep 1 /YStep 1 /PaintProc {pop} >> matrix makepattern setcolor currentcolor length", "8"},
      {"[/Pattern /DeviceRGB] setcolorspace 0.1 0.2 0.3 << /PatternType 1 /PaintType 2 /TilingType 1 /BBox [0 0 1 1] /XStep 1 /YStep 1 /PaintProc {pop} >> matrix makepattern setcolor currentcolor length",
       "0.1 0.2 0.3 8"},
      {"false setoverprint currentoverprint true setoverprint currentoverprint", "false true"},
      {"currentcolorrendering", "null"},
  });
}

TEST_F(ColorSpaceTest, BadSpaces) {
  // The hival of -1 with an empty string is there for the range check: 3 * (-1 + 1) is 0, so the
  // length check alone would accept it. The five-byte string fails because RGB with hival 1 needs
  // six. An uncoloured pattern fails in a plain [/Pattern] space, which has nothing to read its
  // colour values with.
  RunCases({
      {"[/DeviceRGB 1] setcolorspace", "error: rangecheck"},
      {"/CIEBasedA setcolorspace", "error: undefined"},
      {"/Indexed setcolorspace", "error: undefined"},
      {"/Nothing setcolorspace", "error: undefined"},
      {"[/Nothing] setcolorspace", "error: undefined"},
      {"[] setcolorspace", "error: rangecheck"},
      {"[1] setcolorspace", "error: typecheck"},
      {"5 setcolorspace", "error: typecheck"},
      {"[/Indexed /DeviceRGB 4096 (abc)] setcolorspace", "error: rangecheck"},
      {"[/Indexed /DeviceRGB -1 ()] setcolorspace", "error: rangecheck"},
      {"[/Indexed /DeviceRGB 1 (abcde)] setcolorspace", "error: rangecheck"},
      {"[/Indexed /DeviceRGB 1.0 (abcdef)] setcolorspace", "error: typecheck"},
      {"[/Indexed /DeviceRGB 1 5] setcolorspace", "error: typecheck"},
      {"[/Indexed /DeviceRGB 1] setcolorspace", "error: rangecheck"},
      {"[/Indexed [/Indexed /DeviceGray 0 (a)] 0 (a)] setcolorspace", "error: undefined"},
      {"[/Indexed /Pattern 0 (a)] setcolorspace", "error: undefined"},
      {"[/Separation /S [/Separation /T /DeviceGray {}] {}] setcolorspace", "error: undefined"},
      {"[/Separation /S /DeviceGray [1]] setcolorspace", "error: typecheck"},
      {"[/Separation 5 /DeviceGray {}] setcolorspace", "error: typecheck"},
      {"[/Separation /S 5 {}] setcolorspace", "error: typecheck"},
      {"[/Pattern /DeviceRGB 1] setcolorspace", "error: rangecheck"},
      {"[/Pattern] setcolorspace << /PatternType 1 /PaintType 2 /TilingType 1 /BBox [0 0 1 1] /XStep 1 /YStep 1 /PaintProc {pop} >> matrix makepattern setcolor", "error: rangecheck"},
      // Only what makepattern made is a pattern: not a plain dictionary, nor a copy.
      {"[/Pattern] setcolorspace << /PaintType 1 >> setcolor", "error: typecheck"},
      {"[/Pattern] setcolorspace << /PaintType 1 /Implementation [7 7] >> setcolor", "error: typecheck"},
      {"[/Pattern] setcolorspace << /PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 1 1] /XStep 1 /YStep 1 /PaintProc {pop} >> matrix makepattern dup length dict copy setcolor", "error: typecheck"},
      {"[/Pattern] setcolorspace 5 setcolor", "error: typecheck"},
      {"[/CIEBasedA 5] setcolorspace", "error: typecheck"},
      {"[/CIEBasedA << >>] setcolorspace", "error: undefined"},
      {"5 setcolorrendering", "error: typecheck"},
      {"<< >> setcolorrendering", "error: undefined"},
      {"/DeviceRGB setcolorspace 1 2 setcolor", "error: stackunderflow"},
  });
}

TEST_F(ColorSpaceTest, AFailedSetcolorspaceKeepsTheColour) {
  // The DeviceRGB base is parsed before the hival is refused, so a parser writing straight into
  // the current records would have lost the gray.
  EXPECT_EQ(RunForStack("0.5 setgray [/Indexed /DeviceRGB 4096 ()] setcolorspace"), "error: rangecheck");
  EXPECT_EQ(RunForStack("currentgray currentcolorspace"), "0.5 [/DeviceGray]");
  // The first space is valid and takes effect; the second fails on its tint transform, which must
  // be an executable array.
  EXPECT_EQ(RunForStack("[/Indexed /DeviceRGB 0 (abc)] setcolorspace [/Separation /S /DeviceGray 5] setcolorspace"),
            "error: typecheck");
  // The Indexed space and its initial colour are still current after the failure.
  EXPECT_EQ(RunForStack("currentcolorspace 0 get currentrgbcolor"), "/Indexed 0.0 0.0 0.0");
}

TEST_F(ColorSpaceTest, AFailingTintTransformLeavesTheColourUninstalled) {
  // The transform removes the tint and then divides by zero, so it fails after setcolor has
  // already taken its operand.
  EXPECT_EQ(RunForStack("[/Separation /S /DeviceGray {pop 1 0 div}] setcolorspace 0.5 setcolor"),
            "error: undefinedresult");
  // The tint is still the initial 1.0, not the 0.5 that was asked for.
  EXPECT_EQ(RunForStack("currentcolor"), "1.0");
}

TEST_F(ColorSpaceTest, TheSameCIEDictionaryIsNotParsedAgain) {
  // A CIEBasedABC space as its reader would leave it (the reader comes later).
  ASSERT_EQ(RunText("/d << >> def /cie [/CIEBasedABC d] def cie"), 0);
  // Taking the array from the interpreter gives the record the very dictionary that d names, and
  // that identity is what setcolorspace looks for.
  PSObject cie = PopOperand();
  // The record returned is the current colour, so filling it in by hand sets up what the programs
  // below see.
  ColorRecord* c = NewColorRecord();
  ColorSpaceRecord* s = c->space;
  s->kind = kSpaceCIEBasedABC;
  s->spaceArray = cie;
  const float ranges[6] = {-1.0f, 1.0f, 0.25f, 1.0f, 0.0f, 2.0f};
  for (int i = 0; i < 6; ++i) s->cie.rangeABC[i] = ranges[i];
  // A value other than the initial one, so that the reset by setcolorspace shows.
  c->components[0] = 0.9f;
  // The id belongs to the space record; finding it unchanged later shows that the record was kept
  // and not replaced.
  uint32_t id = s->id;
  // The low ends -1, 0.25 and 0 give 0, 0.25 and 0. The empty dictionary d would fail if it were
  // parsed, so success also shows the parse was skipped.
  EXPECT_EQ(RunForStack("cie setcolorspace currentcolor"), "0.0 0.25 0.0") << "the range's low ends, at least 0";
  // A newly built array around the same dictionary matches too, because the dictionary is compared
  // and not the array.
  EXPECT_EQ(RunForStack("[/CIEBasedABC d] setcolorspace"), "");
  EXPECT_EQ(g_gstate->color->space->id, id);
  // The third element keeps the array from taking the shortcut, and the parser then refuses its
  // length.
  EXPECT_EQ(RunForStack("[/CIEBasedABC d 1] setcolorspace"), "error: rangecheck");
  // Another dictionary, though just as empty as d, has to be parsed and fails.
  EXPECT_EQ(RunForStack("[/CIEBasedABC << >>] setcolorspace"), "error: undefined");
}

TEST_F(ColorSpaceTest, ColoursCompareForTheFormCache) {
  struct Pair {
    const char* a;
    const char* b;
    bool equal;
  };
  // The order matters: look and space are defined in one pair and used again in the next. Two
  // separately written strings make unequal spaces even with equal bytes, while the shared look
  // makes equal ones. Gray 0.5 and RGB 0.5 0.5 0.5 differ in kind.
  const std::vector<Pair> pairs = {
      {"0.5 setgray", "0.5 setgray", true},
      {"0.5 setgray", "0.6 setgray", false},
      {"0.5 setgray", "0.5 0.5 0.5 setrgbcolor", false},
      {"1 0 0 setrgbcolor", "/DeviceRGB setcolorspace 1 0 0 setcolor", true},
      {"[/Indexed /DeviceRGB 1 (abcdef)] setcolorspace 1 setcolor",
       "[/Indexed /DeviceRGB 1 (abcdef)] setcolorspace 1 setcolor", false},
      {"/look (abcdef) def /space [/Indexed /DeviceRGB 1 look] def space setcolorspace 1 setcolor",
       "space setcolorspace 1 setcolor", true},
      {"space setcolorspace 1 setcolor", "space setcolorspace 0 setcolor", false},
      {"[/Pattern] setcolorspace null setcolor", "[/Pattern] setcolorspace null setcolor", true},
  };
  for (const Pair& p : pairs) {
    ASSERT_EQ(RunForStack(p.a), "") << p.a;
    ColorRecord* a = g_gstate->color;
    // The extra reference keeps the first colour alive and unchanged while the second program
    // runs; without it that program could change the same record, and the test would compare a
    // colour with itself.
    ++a->refCount;
    ASSERT_EQ(RunForStack(p.b), "") << p.b;
    EXPECT_EQ(ColorsEqual(a, g_gstate->color), p.equal) << p.a << " | " << p.b;
    // Gives back the reference taken above, once the comparison no longer needs the record.
    ReleaseColorRecord(a, true);
  }
}

}  // namespace QUOR_UNITY_ID
}  // namespace

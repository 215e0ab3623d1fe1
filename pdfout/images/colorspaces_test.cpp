// Tests of PDF colour-space records: device, calibrated and converted CIE spaces, Separation, Indexed and Pattern spaces, the cache and the components written.
#include "pdfout/images/colorspaces.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "pdfout/content/tokens.h"
#include "pdfout/device/jobstate.h"
#include "pdfout/resources/functions.h"
#include "pdfout/testing/outputtest.h"

namespace {

// The standard CIEBasedABC definition of L*a*b*.
const char* const kLabSpace =
    "[/CIEBasedABC << /RangeABC [0 100 -128 127 -128 127]"
    " /DecodeABC [{16 add 116 div} {500 div} {200 div}]"
    " /MatrixABC [1 1 1 1 0 0 0 0 -1]"
    " /DecodeLMN [{dup 6 29 div ge {dup dup mul mul} {4 29 div sub 108 841 div mul} ifelse 0.9505 mul}"
    "             {dup 6 29 div ge {dup dup mul mul} {4 29 div sub 108 841 div mul} ifelse}"
    "             {dup 6 29 div ge {dup dup mul mul} {4 29 div sub 108 841 div mul} ifelse 1.089 mul}]"
    " /WhitePoint [0.9505 1 1.089] >>] setcolorspace";

const char* const kGamma22Space =
    "[/CIEBasedABC << /RangeABC [0 1 0 1 0 1] /DecodeABC [{2.2 exp} {2.2 exp} {2.2 exp}]"
    " /WhitePoint [0.9505 1 1.089] >>] setcolorspace";

class ColorSpaces : public OutputTest {
 protected:
  void SetUp() override {
    OutputTest::SetUp();
    g_pdfJob.outputActive = 1;
  }
  void TearDown() override {
    // The pools go first because they release the records. The cache reset then only empties the
    // list, which would otherwise carry pointers to released records into the next test.
    ResetResourcePools();
    ResetPDFColorSpaceCache();
    g_pdfJob.outputActive = 0;
    OutputTest::TearDown();
  }
  // The text is PostScript, and an empty result means it ran without error. ASSERT_EQ leaves only
  // this helper, so after a failure the calling test still goes on.
  void Run(const std::string& text) { ASSERT_EQ(RunOutputText(text), "") << text; }
  // The default of 1 is the image form, which tests at level 1.2 use. Tests at 1.1 pass 0, as
  // colours do at or below 1.15. The caller doesn't own the record.
  PDFColorSpaceRecord* Current(int32_t keepsIndexed = 1) { return ColorSpaceRecordOfCurrent(nullptr, keepsIndexed); }
  // Four floats are enough for the widest family, CMYK. A failure becomes the single value -1,
  // while a coloured pattern gives an empty vector, so the two stay distinct.
  std::vector<float> Components() {
    float v[4];
    int32_t n = CurrentPDFColorComponents(v);
    return n < 0 ? std::vector<float>{-1} : std::vector<float>(v, v + n);
  }
  void ExpectComponents(const std::vector<float>& want, const std::string& what) {
    std::vector<float> got = Components();
    // The sizes must agree before the loop, which indexes got by the length of want.
    ASSERT_EQ(got.size(), want.size()) << what;
    for (size_t i = 0; i < want.size(); ++i) EXPECT_NEAR(got[i], want[i], 1e-5) << what << " " << i;
  }
};

TEST_F(ColorSpaces, DeviceSpacesAreTheStaticRecords) {
  struct Case {
    const char* job;
    int32_t family;
    std::vector<float> components;
  } const cases[] = {
      {"0.5 setgray", kFamilyDeviceGray, {0.5f}},
      {"1 0 0 setrgbcolor", kFamilyDeviceRGB, {1, 0, 0}},
      {"0.1 0.2 0.3 0.4 setcmykcolor", kFamilyDeviceCMYK, {0.1f, 0.2f, 0.3f, 0.4f}},
      {"/DeviceRGB setcolorspace 0.2 0.4 0.6 setcolor", kFamilyDeviceRGB, {0.2f, 0.4f, 0.6f}},
  };
  // The jobs share one interpreter and its graphics state, so each has to set its own space. The
  // last one reaches DeviceRGB through setcolorspace and must find the same record as setrgbcolor
  // does.
  for (const Case& c : cases) {
    Run(c.job);
    PDFColorSpaceRecord* r = Current();
    // This compares pointers: a plain device space must give the shared static record, not an
    // equal copy.
    EXPECT_EQ(r, StaticColorSpaceRecord(c.family)) << c.job;
    EXPECT_EQ(r->family, c.family) << c.job;
    EXPECT_FALSE(ColorSpaceWrittenByName(r)) << c.job;
    ExpectComponents(c.components, c.job);
  }
  EXPECT_STREQ(ColorSpaceFamilyText(StaticColorSpaceRecord(kFamilyDeviceCMYK)), "/DeviceCMYK");
}

TEST_F(ColorSpaces, CIESpacesBecomeCalibratedSpacesOrAreConverted) {
  Run(kGamma22Space + std::string(" 0.5 0.25 1 setcolor"));
  PDFColorSpaceRecord* cal = Current();
  EXPECT_EQ(cal->family, kFamilyCalRGB);
  EXPECT_TRUE(ColorSpaceWrittenByName(cal));
  // The exponent is fitted to sampled values of the decode procedure, not read from its text,
  // hence the tolerance.
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(cal->gamma[i], 2.2f, 1e-4) << i;
  EXPECT_TRUE(IsIdentityMatrixN(3, cal->matrix));
  EXPECT_FLOAT_EQ(cal->whitePoint[2], 1.089f);
  ExpectComponents({0.5f, 0.25f, 1}, "CalRGB components unchanged");

  Run(kLabSpace + std::string(" 50 10 -20 setcolor"));
  PDFColorSpaceRecord* lab = Current();
  EXPECT_EQ(lab->family, kFamilyLab);
  // A Lab record keeps its Range in the first four matrix slots: a* minimum and maximum, then b*.
  // They are the last two pairs of RangeABC; the L* pair isn't stored there.
  const float range[4] = {-128, 127, -128, 127};
  for (int i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(lab->matrix[i], range[i]) << i;
  ExpectComponents({50, 10, -20}, "Lab components unchanged");

  // One decode off by more than 0.001 at one of the five points: converted.
  const std::string bent =
      "[/CIEBasedABC << /RangeABC [0 1 0 1 0 1] /DecodeABC [{2.2 exp} {2.2 exp} {dup 0.5 eq {0.01 add} if 2.2 exp}]"
      " /WhitePoint [0.9505 1 1.089] >>] setcolorspace 1 1 1 setcolor";
  // The third decode differs only at input 0.5, where 0.51 to the power 2.2 is about 0.227 instead
  // of 0.218. That is enough to lose the single gamma, so the space is converted to Lab.
  Run(bent);
  PDFColorSpaceRecord* converted = Current();
  EXPECT_EQ(converted->family, kFamilyLab);
  // a* is 500 times and b* 200 times a difference of two values between 0 and 1, so a converted
  // space needs the wider range of -500 to 500 and -200 to 200.
  EXPECT_FLOAT_EQ(converted->matrix[0], -500);
  EXPECT_FLOAT_EQ(converted->matrix[3], 200);
  EXPECT_NE(converted->sampleConverter, nullptr);
  float v[4];
  ASSERT_EQ(ConvertCurrentColor(converted, v), 3);
  // The colour 1 1 1 decodes to 1 1 1, since the bend acts only at 0.5. Y is then 1, the white
  // point's own Y, and L* is 116 x 1 - 16 = 100.
  EXPECT_NEAR(v[0], 100, 1.0);  // white is L* 100

  // The same space at level 1.1 gives CalRGB with the default gamma and matrix instead of Lab.
  SetWriterParam("CompatibilityLevel", "1.1");
  Run(bent);
  PDFColorSpaceRecord* old = Current(0);
  EXPECT_EQ(old->family, kFamilyCalRGB);
  EXPECT_FLOAT_EQ(old->gamma[0], 1.8f);
  EXPECT_FLOAT_EQ(old->matrix[0], kDefaultCalRGBMatrix[0]);

  // Writer parameters stay set between jobs, so the level has to go back to 1.2 before the
  // strategy is tried on its own.
  SetWriterParam("CompatibilityLevel", "1.2");
  SetWriterParam("ColorConversionStrategy", "/UseDeviceDependentColor");
  Run(kGamma22Space);
  PDFColorSpaceRecord* device = Current();
  EXPECT_EQ(device->family, kFamilyDeviceRGB);
  // The family is a device one, but the samples are still CIE values, so a converter must be
  // present. The static DeviceRGB record is for colours that need none.
  EXPECT_NE(device->sampleConverter, nullptr);
  EXPECT_FALSE(ColorSpaceWrittenByName(device));
}

TEST_F(ColorSpaces, CIEBasedAAsCalGray) {
  Run("[/CIEBasedA << /DecodeA {1.5 exp} /WhitePoint [0.9505 1 1.089] >>] setcolorspace 0.5 setcolor");
  PDFColorSpaceRecord* gray = Current();
  EXPECT_EQ(gray->family, kFamilyCalGray);
  EXPECT_EQ(gray->components, 1);
  EXPECT_NEAR(gray->gamma[0], 1.5f, 1e-4);
  // The component stays 0.5 and not 0.5 to the power 1.5, about 0.354, because the record's gamma
  // carries the decode.
  ExpectComponents({0.5f}, "CalGray");
}

TEST_F(ColorSpaces, EqualResultsShareOneRecordAndItsIdRing) {
  Run(kGamma22Space);
  PDFColorSpaceRecord* first = Current();
  int32_t firstId = first->ids[0];
  // Each run makes a new colour space with its own id, yet the result equals the first record and
  // is merged into it. One run before the loop and eight in it make nine ids.
  for (int i = 1; i < 9; ++i) {
    Run(kGamma22Space);
    EXPECT_EQ(Current(), first) << i;
  }
  // The count goes on past the eight slots of the ring, so it is not the number of ids held. The
  // ninth id has index 8 and lands in slot 8 mod 8 = 0.
  EXPECT_EQ(first->idCount, 9);
  // The ninth id went to the first slot of the ring.
  EXPECT_NE(first->ids[0], firstId);
  EXPECT_NE(first->ids[1], firstId);
}

TEST_F(ColorSpaces, DeviceIndependentColour) {
  SetWriterParam("ColorConversionStrategy", "/UseDeviceIndependentColor");
  Run("0.2 0.4 0.6 setrgbcolor");
  PDFColorSpaceRecord* rgb = Current();
  EXPECT_EQ(rgb->family, kFamilyCalRGB);
  EXPECT_FLOAT_EQ(rgb->gamma[1], 1.8f);
  EXPECT_FLOAT_EQ(rgb->matrix[8], kDefaultCalRGBMatrix[8]);
  EXPECT_TRUE(ColorSpaceWrittenByName(rgb));
  // Only the space changes from device to calibrated; the numbers are written as given.
  ExpectComponents({0.2f, 0.4f, 0.6f}, "CalRGB");
  Run("0.5 setgray");
  EXPECT_EQ(Current()->family, kFamilyCalGray);
  SetWriterParam("ColorConversionStrategy", "/Sideways");
  // An unknown strategy name is accepted when set and fails only when a record is asked for. It
  // comes last because the setting stays in force.
  EXPECT_EQ(RaisedErrorName([&] { Current(); }), "limitcheck");
}

TEST_F(ColorSpaces, SeparationsByLevel) {
  Run("[/Separation /Spot /DeviceCMYK {dup dup dup}] setcolorspace 0.3 setcolor");
  PDFColorSpaceRecord* sep = Current(1);
  EXPECT_TRUE(sep->flags & kColorSpaceSeparation);
  // The family is that of the alternate space, and the three dups turn one tint into the four CMYK
  // outputs checked below.
  EXPECT_EQ(sep->family, kFamilyDeviceCMYK);
  EXPECT_STREQ(sep->colorant, "Spot");
  ASSERT_NE(sep->tintFunction, nullptr);
  EXPECT_EQ(reinterpret_cast<FunctionResource*>(sep->tintFunction)->outputs, 4);
  EXPECT_TRUE(ColorSpaceWrittenByName(sep));
  ExpectComponents({0.3f}, "the tint at 1.2");

  // At 1.1 the colorant stays (the writer brackets it), except "None".
  SetWriterParam("CompatibilityLevel", "1.1");
  Run("[/Separation /Spot /DeviceCMYK {dup dup 0}] setcolorspace 0.3 setcolor");
  PDFColorSpaceRecord* old = Current(0);
  EXPECT_TRUE(old->flags & kColorSpaceSeparation);
  ExpectComponents({0.3f}, "the tint at 1.1");
  // The colorant None below 1.2 is replaced by its alternate, so the tint transform is run at
  // once: 1 - 0.3 = 0.7 gray.
  Run("[/Separation /None /DeviceGray {1 exch sub}] setcolorspace 0.3 setcolor");
  PDFColorSpaceRecord* none = Current(0);
  EXPECT_TRUE(none->flags & kColorSpaceInvisible);
  EXPECT_TRUE(none->flags & kColorSpaceToAlternate);
  EXPECT_FALSE(none->flags & kColorSpaceSeparation);
  EXPECT_EQ(none->tintFunction, nullptr);
  ExpectComponents({0.7f}, "the alternate's value");

  // A CIE alternate at 1.2: the tint transform sampled and converted.
  SetWriterParam("CompatibilityLevel", "1.2");
  // The cube, the mixing matrix and the square in DecodeLMN can't be expressed as one gamma per
  // component, so the alternate becomes Lab and the tint transform has to be tabulated.
  Run("[/Separation (Ink) [/CIEBasedABC << /RangeABC [0 1 0 1 0 1] /DecodeABC [{3 exp} {} {}]"
      " /MatrixABC [1 0 0 0.5 1 0 0 0 1] /DecodeLMN [{2 exp} {} {}] /WhitePoint [0.9505 1 1.089] >>]"
      " {dup dup}] setcolorspace 1 setcolor");
  PDFColorSpaceRecord* cie = Current();
  EXPECT_EQ(cie->family, kFamilyLab);
  EXPECT_EQ(cie->tintSampleCount, 257);
  ASSERT_NE(cie->tintFunction, nullptr);
  EXPECT_EQ(reinterpret_cast<FunctionResource*>(cie->tintFunction)->size[0], 257);
}

TEST_F(ColorSpaces, IndexedSpaces) {
  Run("[/Indexed /DeviceRGB 1 <ff000000ff00>] setcolorspace 1 setcolor");
  PDFColorSpaceRecord* small = Current(1);
  EXPECT_TRUE(small->flags & kColorSpaceStaysIndexed);
  EXPECT_EQ(small->hival, 1);
  ASSERT_NE(small->palette, nullptr);
  // The palette holds three bytes an entry, so byte 4 is the green of entry 1: 1 x 3 + 1.
  EXPECT_EQ(small->palette[4], 0xff);
  EXPECT_TRUE(ColorSpaceWrittenByName(small));
  ExpectComponents({1}, "the index at 1.2");

  // An index up to 300 doesn't fit in a byte, so the space is resolved to its base. The procedure
  // maps index 150 to 150 / 300 = 0.5 red, with 0 for green and blue.
  Run("[/Indexed /DeviceRGB 300 {dup 300 div exch pop 0 0}] setcolorspace 150 setcolor");
  PDFColorSpaceRecord* large = Current(1);
  EXPECT_TRUE(large->flags & kColorSpaceIndexedLarge);
  EXPECT_FALSE(large->flags & kColorSpaceStaysIndexed);
  EXPECT_FALSE(ColorSpaceWrittenByName(large));
  ExpectComponents({0.5f, 0, 0}, "the base's components past 256 entries");

  Run("[/Indexed /DeviceGray 1 <00ff>] setcolorspace 1 setcolor");
  PDFColorSpaceRecord* gray = Current(1);
  EXPECT_TRUE(gray->flags & kColorSpaceIndexedGray);
  EXPECT_FALSE(ColorSpaceWrittenByName(gray));
  ExpectComponents({1}, "gray base");
}

TEST_F(ColorSpaces, PatternsByLevel) {
  // PaintType 2 brings no colour of its own, so the record needs the underlying DeviceRGB space
  // and its three components are written.
  Run("[/Pattern /DeviceRGB] setcolorspace 0.1 0.2 0.3 << /PatternType 1 /PaintType 2 /TilingType 1 /BBox [0 0 1 1] /XStep 1 /YStep 1 /PaintProc {pop} >> matrix makepattern setcolor");
  PDFColorSpaceRecord* uncoloured = Current(1);
  EXPECT_TRUE(uncoloured->flags & kColorSpacePattern);
  EXPECT_EQ(uncoloured->family, kFamilyDeviceRGB);
  EXPECT_TRUE(ColorSpaceWrittenByName(uncoloured));
  ExpectComponents({0.1f, 0.2f, 0.3f}, "uncoloured pattern");
  // PaintType 1 carries its own colours, so there are no components and the shared static Pattern
  // record will do.
  Run("[/Pattern] setcolorspace << /PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 1 1] /XStep 1 /YStep 1 /PaintProc {pop} >> matrix makepattern setcolor");
  EXPECT_EQ(Current(1), StaticColorSpaceRecord(kFamilyPattern));
  ExpectComponents({}, "coloured pattern");
  SetWriterParam("CompatibilityLevel", "1.1");
  Run("[/Pattern] setcolorspace << /PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 1 1] /XStep 1 /YStep 1 /PaintProc {pop} >> matrix makepattern setcolor");
  EXPECT_EQ(Current(0), StaticColorSpaceRecord(kFamilyDeviceGray));
  ExpectComponents({0.5f}, "a pattern below 1.2 is gray");
}

TEST_F(ColorSpaces, TransferFunctionsApplyToDeviceColours) {
  Run("{dup mul} settransfer 0.5 setgray");
  PDFColorSpaceRecord* gray = Current();
  EXPECT_TRUE(gray->flags & kColorSpaceTransfers);
  // 0.5 is byte 128; 128 / 255 squared is 64.25 of 255.
  ExpectComponents({64.0f / 255.0f}, "gray through the transfer");
  // The transfer set by the first job is still in the graphics state. CMYK values are inverted
  // around the table because transfer functions work on additive values.
  Run("0.5 0.5 0.5 0.5 setcmykcolor");
  // 255 - T[255 - 128]: 127 / 255 squared is 63.25, so 255 - 63 = 192.
  ExpectComponents({192.0f / 255, 192.0f / 255, 192.0f / 255, 192.0f / 255}, "CMYK through the inverted tables");
  // The squaring transfer is still set here; the parameter only stops it from being applied to the
  // colour, so 0.5 stays 0.5 instead of 64 / 255.
  SetWriterParam("TransferFunctionInfo", "/Preserve");
  Run("0.5 setgray");
  EXPECT_FALSE(Current()->flags & kColorSpaceTransfers);
  ExpectComponents({0.5f}, "preserved transfers leave the colour");
}

TEST_F(ColorSpaces, WrittenValuesMatchTheCurrentColour) {
  Run("0.25 setgray");
  PDFColorValue v{Current(0), nullptr, 1, {0.25f}};
  EXPECT_TRUE(ColorValueMatchesCurrent(&v));
  Run("0.3 setgray");
  EXPECT_FALSE(ColorValueMatchesCurrent(&v));
  Run("0.3 0.3 0.3 setrgbcolor");
  // The first component now equals the current red, so only the different space and component
  // count can make the comparison fail.
  v.components[0] = 0.3f;
  EXPECT_FALSE(ColorValueMatchesCurrent(&v));
  EXPECT_FALSE(ColorValueMatchesCurrent(nullptr));
}

TEST_F(ColorSpaces, TheTests) {
  // The last entry is off by 0.0005, inside the 0.001 tolerance; the 0.01 in skew is outside it.
  const float identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1.0005f};
  const float skew[9] = {1, 0.01f, 0, 0, 1, 0, 0, 0, 1};
  EXPECT_TRUE(IsIdentityMatrixN(3, identity));
  EXPECT_FALSE(IsIdentityMatrixN(3, skew));
  const float a[4] = {1, 2, 3, 4}, b[4] = {5, 6, 7, 8};
  float p[4];
  MultiplyMatrixN(2, a, b, p);
  // Rows of a meet columns of b: 1 x 5 + 2 x 7 = 19. With the operands swapped it would be 5 x 1 +
  // 6 x 3 = 23, so the order is tested too.
  EXPECT_FLOAT_EQ(p[0], 19);
  EXPECT_FLOAT_EQ(p[1], 22);
  EXPECT_FLOAT_EQ(p[2], 43);
  EXPECT_FLOAT_EQ(p[3], 50);
  struct Gamma {
    std::vector<float> xs, ys;
    bool fits;
    float gamma;
  } const gammas[] = {
      {{0, 0.25f, 0.5f, 0.75f, 1}, {0, 0.0625f, 0.25f, 0.5625f, 1}, true, 2},
      {{0, 0.25f, 0.5f, 0.75f, 1}, {0.01f, 0.0625f, 0.25f, 0.5625f, 1}, false, 0},  // 0 must stay 0
      {{0, 0.25f, 0.5f, 0.75f, 1}, {0, 0.0625f, 0.26f, 0.5625f, 1}, false, 0},      // one point off
      {{0, 1}, {0, 1}, false, 0},                                                  // no exponent found
      {{-0.5f, 0.5f}, {4, 0.25f}, true, 2},                                         // below 0: ln(1/y) / ln(-x)
  };
  for (const Gamma& g : gammas) {
    // The result is read only when a fit is reported; otherwise it carries no meaning.
    float out = -1;
    EXPECT_EQ(FitGamma(static_cast<int32_t>(g.xs.size()), g.xs.data(), g.ys.data(), &out), g.fits);
    if (g.fits) {
      EXPECT_NEAR(out, g.gamma, 1e-4);
    }
  }
  // The L* decode is (x + 16) / 116, giving 16 / 116 at 0 and 1 at 100. As index 1 the same points
  // must fail, since a* decodes as x / 500.
  const float xs[2] = {0, 100}, ys[2] = {16.0f / 116, 1};
  EXPECT_TRUE(IsLabDecodeABC(0, 2, xs, ys));
  EXPECT_FALSE(IsLabDecodeABC(1, 2, xs, ys));
  // The two inputs lie on either side of 6 / 29, about 0.207: 0.1 takes the linear branch and 0.5
  // the cube, 0.125. Both are scaled by the white value, so testing against 1 must fail.
  const float lx[2] = {0.1f, 0.5f}, ly[2] = {(0.1f - 0.13793103f) * 0.12841855f * 0.9505f, 0.125f * 0.9505f};
  EXPECT_TRUE(IsLabDecodeLMN(2, lx, ly, 0.9505f));
  EXPECT_FALSE(IsLabDecodeLMN(2, lx, ly, 1.0f));
  // This matrix gives L = A + B, M = A and N = A - C, the sums that the L*a*b* definition needs.
  const float labMatrix[9] = {1, 1, 1, 1, 0, 0, 0, 0, -1};
  EXPECT_TRUE(IsLabMatrixABC(labMatrix));
  EXPECT_FALSE(IsLabMatrixABC(identity));
  const float lRange[2] = {0, 100.0005f};
  EXPECT_TRUE(IsLabRangeL(lRange));
  const float ones[3] = {1, 0.9995f, 1.001f}, notOnes[3] = {1, 1, 1.002f};
  EXPECT_TRUE(AllNearOne(3, ones));
  EXPECT_FALSE(AllNearOne(3, notOnes));
}

TEST_F(ColorSpaces, CopiesOwnTheirData) {
  Run("[/Indexed /DeviceRGB 1 <ff000000ff00>] setcolorspace");
  PDFColorSpaceRecord* r = Current(1);
  PDFColorSpaceRecord* copy = CopyPDFColorSpaceRecord(r);
  EXPECT_NE(copy->palette, r->palette);
  EXPECT_EQ(copy->palette[0], 0xff);
  EXPECT_EQ(copy->idCount, 0);
  // Passing 0 for freeNew keeps the copy alive, so that the next line can free it exactly once.
  EXPECT_EQ(FindEqualPDFColorSpace(copy, 0), r);
  FreePDFResource(&copy->head);
  // Freeing the copy must leave the original in the cache with its palette intact, which holds
  // only if the two share no data.
  EXPECT_EQ(Current(1), r);
}

}  // namespace

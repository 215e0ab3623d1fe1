// Tests of the writer parameters: the image's defaults, the level rule, the name and Boolean accessors and the values kept per file.
#include "pdfout/device/params.h"

#include <gtest/gtest.h>

#include "pdfout/device/nametable.h"
#include "pdfout/testing/outputtest.h"

namespace {

// Checks how the writer parameters are read, cached and copied, by changing the parameter
// dictionary and looking at what the accessors answer or raise. The tests change values by three
// routes: SetWriterParam, a direct put or undef in /vaprillerparams, and setvaprillerparams. The
// level is held until ForgetWriterParamCaches, the colour parameters follow setvaprillerparams at
// once, and ReadPDFFileParams fills g_pdfFileParams anew on each call. Where a row carries an
// error text, an empty one means that nothing was raised.
class WriterParams : public OutputTest {};

TEST_F(WriterParams, ImageHoldsTheShellDefaults) {
  EXPECT_FLOAT_EQ(GetWriterNumberParam(pdfname::CompatibilityLevel), 1.2f);
  EXPECT_TRUE(GetWriterBoolParam(pdfname::CompressPages));
  EXPECT_FALSE(GetWriterBoolParam(pdfname::ASCII85EncodePages));
  EXPECT_TRUE(GetWriterBoolParam(pdfname::FlateCompression));
  EXPECT_TRUE(GetWriterBoolParam(pdfname::SubsetFonts));
  EXPECT_FLOAT_EQ(GetWriterNumberParam(pdfname::MaxSubsetPct), 35.0f);
  EXPECT_FALSE(PreserveOPICommentsParam());
  EXPECT_TRUE(CheckColorConversionParam());  // TransferFunctionInfo /Apply
  EXPECT_FALSE(PreserveTransferFunctions());
  EXPECT_FALSE(PreserveUCRandBG());  // UCRandBGInfo /Remove
  EXPECT_TRUE(UseFlateForStreams());
  // The job-option keys as the shell writes them.
  EXPECT_EQ(RunOutputText("3009292024 internaldict /vaprillerparams get dup /ColorImageDict get /QFactor get 0.5 ne "
                          "exch /MonoImageFilter get /CCITTFaxEncode ne or { fail } if"),
            "");
}

// The switch lies between 1.1998 and 1.19995, so a real just short of 1.2 still counts as 1.2. The
// rows below it give 1.1, and the rows above it, even 2.1, give 1.2.
TEST_F(WriterParams, CompatibilityLevelIsOneOneOrOneTwo) {
  struct Row {
    const char* value;
    float level;
    const char* error;
  } rows[] = {
      {"1.3", 1.2f, ""},   {"1.0", 1.1f, ""},  {"1.19995", 1.2f, ""}, {"1.1998", 1.1f, ""},
      {"2", 1.2f, ""},     {"1.2", 1.2f, ""},  {"2.1", 1.2f, ""},     {"/High", 0, "typecheck"},
  };
  for (const Row& r : rows) {
    // Each row expects its own level without a call to ForgetWriterParamCaches, so this helper's
    // change has to reach the cached level too.
    SetWriterParam("CompatibilityLevel", r.value);
    float level = 0;
    std::string error = RaisedErrorName([&] { level = CompatibilityLevel(); });
    EXPECT_EQ(error, r.error) << r.value;
    if (!*r.error) {
      EXPECT_FLOAT_EQ(level, r.level) << r.value;
    }
  }
  // Cached for the job: a later change shows only after the caches are forgotten.
  SetWriterParam("CompatibilityLevel", "1.0");
  EXPECT_FLOAT_EQ(CompatibilityLevel(), 1.1f);
  // Nothing here touches FlateCompression, so the false answer comes from the level: 1.1 rules
  // Flate out whatever the parameter says.
  EXPECT_FALSE(UseFlateForStreams());
  ASSERT_EQ(RunOutputText("3009292024 internaldict /vaprillerparams get /CompatibilityLevel 1.3 put"), "");
  EXPECT_FLOAT_EQ(CompatibilityLevel(), 1.1f);
  ForgetWriterParamCaches();
  EXPECT_FLOAT_EQ(CompatibilityLevel(), 1.2f);
  ASSERT_EQ(RunOutputText("3009292024 internaldict /vaprillerparams get /CompatibilityLevel undef"), "");
  // Without this the cached 1.2 would still be answered and the missing entry would go unnoticed.
  ForgetWriterParamCaches();
  EXPECT_EQ(RaisedErrorName([] { CompatibilityLevel(); }), "undefined");
}

// /Sideways is a name outside the known three, and (None) is a string with the right letters. Both
// raise typecheck, so the object's type counts as well as its text.
TEST_F(WriterParams, TextRotationAndNameParameters) {
  struct Row {
    const char* value;
    int32_t mode;
    const char* error;
  } rows[] = {{"/None", 0, ""}, {"/Document", 1, ""}, {"/EachPage", 2, ""}, {"/Sideways", 0, "typecheck"},
              {"(None)", 0, "typecheck"}};
  for (const Row& r : rows) {
    SetWriterParam("TextRotation", r.value);
    // Starts outside the modes 0 to 2, so that a call that sets nothing cannot pass for /None.
    int32_t mode = -1;
    EXPECT_EQ(RaisedErrorName([&] { mode = AutoRotateMode(); }), r.error) << r.value;
    if (!*r.error) {
      EXPECT_EQ(mode, r.mode) << r.value;
    }
  }
  SetWriterParam("TransferFunctionInfo", "/Preserve");
  EXPECT_TRUE(PreserveTransferFunctions());
  // /Preserve and /Remove both answer false here; only PreserveTransferFunctions tells them apart.
  EXPECT_FALSE(CheckColorConversionParam());
  SetWriterParam("TransferFunctionInfo", "/Remove");
  EXPECT_FALSE(CheckColorConversionParam());
  SetWriterParam("UCRandBGInfo", "/Preserve");
  EXPECT_TRUE(PreserveUCRandBG());
  // The integer 1 does not pass for true in this accessor, while ReadPDFFileParams takes
  // CompressPages 1 as 0 without an error.
  SetWriterParam("PreserveOPIComments", "1");
  EXPECT_EQ(RaisedErrorName([] { PreserveOPICommentsParam(); }), "typecheck");
}

// What every mark reads is kept between marks: a change through
// setvaprillerparams is read at once (and changes the serial, so that
// values made from the old reading are made again); the level stays as
// the job started.
TEST_F(WriterParams, ColourParametersFollowSetvaprillerparams) {
  // Sets each parameter the test looks at, so that the first readings do not hang on the image's
  // defaults.
  SetWriterParam("CompatibilityLevel", "1.2");
  SetWriterParam("TransferFunctionInfo", "/Apply");
  SetWriterParam("UCRandBGInfo", "/Remove");
  SetWriterParam("ColorConversionStrategy", "/LeaveColorUnchanged");
  EXPECT_TRUE(CheckColorConversionParam());
  EXPECT_FALSE(PreserveUCRandBG());
  EXPECT_EQ(ColorConversionStrategyCode(), 0);
  EXPECT_TRUE(IsLevel12OrLater());
  uint32_t serial = WriterColorParamsSerial();
  // Reading alone leaves the serial as it was; otherwise values made from it would be rebuilt for
  // nothing.
  EXPECT_EQ(WriterColorParamsSerial(), serial);
  ASSERT_EQ(RunOutputText("<< /TransferFunctionInfo /Preserve /UCRandBGInfo /Preserve "
                          "/ColorConversionStrategy /UseDeviceIndependentColor /CompatibilityLevel 1.1 >> "
                          "setvaprillerparams"),
            "");
  EXPECT_NE(WriterColorParamsSerial(), serial);
  EXPECT_FALSE(CheckColorConversionParam());
  EXPECT_TRUE(PreserveTransferFunctions());
  EXPECT_TRUE(PreserveUCRandBG());
  EXPECT_EQ(ColorConversionStrategyCode(), 2);
  // The dictionary now holds 1.1, but the answer still comes from the 1.2 read above. The last
  // line of the test sees the 1.1 once the caches are forgotten.
  EXPECT_TRUE(IsLevel12OrLater());
  // A failed reading is not kept: it fails each time, and a good value
  // set afterwards is read.
  ASSERT_EQ(RunOutputText("<< /TransferFunctionInfo (Preserve) /ColorConversionStrategy 3 >> setvaprillerparams"), "");
  EXPECT_EQ(RaisedErrorName([] { CheckColorConversionParam(); }), "typecheck");
  EXPECT_EQ(RaisedErrorName([] { PreserveTransferFunctions(); }), "typecheck");
  // A strategy of the wrong type answers -1, where the transfer parameter of the wrong type raises
  // typecheck.
  EXPECT_EQ(ColorConversionStrategyCode(), -1);
  ASSERT_EQ(RunOutputText("<< /TransferFunctionInfo /Remove >> setvaprillerparams"), "");
  EXPECT_FALSE(CheckColorConversionParam());
  EXPECT_FALSE(PreserveTransferFunctions());
  serial = WriterColorParamsSerial();
  ForgetWriterParamCaches();
  // Forgetting the caches moves the serial even though no parameter has changed since it was
  // taken.
  EXPECT_NE(WriterColorParamsSerial(), serial);
  EXPECT_FALSE(IsLevel12OrLater());
}

TEST_F(WriterParams, ValuesKeptForTheFile) {
  // For MaxSubsetPct, 35 gives 0.35 and 100 gives 1.0, while 0, 101 and the real 50.0 give 0.1. A
  // SubsetFonts that is not a Boolean leaves subsetting on.
  struct Row {
    const char* key;
    const char* value;  // null: removed
    int32_t compress, ascii85, subset;
    float fraction;
  } rows[] = {
      {"MaxSubsetPct", "35", 1, 0, 1, 0.35f},
      {"MaxSubsetPct", "0", 1, 0, 1, 0.1f},
      {"MaxSubsetPct", "101", 1, 0, 1, 0.1f},
      {"MaxSubsetPct", "50.0", 1, 0, 1, 0.1f},
      {"MaxSubsetPct", "100", 1, 0, 1, 1.0f},
      {"CompressPages", "1", 0, 0, 1, 1.0f},
      {"ASCII85EncodePages", nullptr, 0, 1, 1, 1.0f},
      {"SubsetFonts", "(no)", 0, 1, 1, 1.0f},
      {"SubsetFonts", "false", 0, 1, 0, 1.0f},
  };
  for (const Row& r : rows) {
    if (r.value) {
      SetWriterParam(r.key, r.value);
    } else {
      // With its entry removed, ASCII85EncodePages reads as 1 and raises nothing.
      ASSERT_EQ(RunOutputText(std::string("3009292024 internaldict /vaprillerparams get /") + r.key + " undef"), "");
    }
    ReadPDFFileParams();
    EXPECT_EQ(g_pdfFileParams.compressPages, r.compress) << r.key << " " << (r.value ? r.value : "removed");
    EXPECT_EQ(g_pdfFileParams.ascii85, r.ascii85) << r.key;
    EXPECT_EQ(g_pdfFileParams.subsetFonts, r.subset) << r.key;
    EXPECT_FLOAT_EQ(g_pdfFileParams.subsetFraction, r.fraction) << r.key;
    EXPECT_EQ(g_pdfFileParams.eexecEncrypt, 1);
  }
  // CompressPages has no such fallback: without its entry the whole reading fails with undefined.
  ASSERT_EQ(RunOutputText("3009292024 internaldict /vaprillerparams get /CompressPages undef"), "");
  EXPECT_EQ(RaisedErrorName([] { ReadPDFFileParams(); }), "undefined");
  ASSERT_EQ(RunOutputText("3009292024 internaldict /vaprillerparams undef"), "");
  EXPECT_EQ(RaisedErrorName([] { GetWriterBoolParam(pdfname::SubsetFonts); }), "undefined");
}

}  // namespace

// The three job-options parsers: what they read and every message they give.
#include "converter/optionparsers.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Feeds literal option texts to the three parsers and compares result code, message and record
// fields exactly. Most cases sit in tables that a loop runs one by one, printing the offending
// text when a check fails. The first two parsers are handed a null record pointer, so these tests
// also pin down who owns the record: the parser makes it, the test frees it after success, and an
// error leaves the pointer null. The page-device test instead passes in a filled record and checks
// that an error leaves it in place.
const char kDefaultConfig[] = "[ 0 0 1 0 1  1 72 3  1 72 3  1 300 9 ] SetJobConfig";

// The array is read by position: five general values, then three each for colour, gray and mono.
// In a group of three the first is the encode flag, the second the resolution and the third a
// filter code, so "1 72 3" gives Encode 1, 72 and DCT with a QFactor of 0.5.
TEST(OptionParsers, SetJobConfigOfTheDefaults) {
  WriterParamsRecord* p = nullptr;
  std::string error;
  ASSERT_EQ(ParseSetJobConfig(kDefaultConfig, &p, &error), kParseOk) << error;
  EXPECT_EQ(p->CompatibilityLevel, PDFCompatibility::PDF11);
  EXPECT_EQ(p->CompressPages, 1);
  EXPECT_EQ(p->ASCII85EncodePages, 0);
  for (const ImageClassParams* c : {&p->Color, &p->Gray}) {
    EXPECT_EQ(c->FilterKind, kFilterDCT);
    EXPECT_FLOAT_EQ(c->QFactor, 0.5f);
    EXPECT_EQ(c->Resolution, 72);
    EXPECT_EQ(c->Encode, 1);
    // -2 is the unset mark. ReadJobOptionsFile and ConvertJobOptionsBlock merge such a record into
    // the defaults, so a field the array lacks has to stay recognisable as unset.
    EXPECT_EQ(c->AutoFilter, -2);  // the array does not carry it
    EXPECT_EQ(c->Downsample, -2);
  }
  EXPECT_EQ(p->Mono.FilterKind, kFilterCCITT);
  // Mono code 9 gives CCITT with K -1.
  EXPECT_EQ(p->Mono.K, -1);
  EXPECT_EQ(p->Mono.Resolution, 300);
  EXPECT_EQ(p->PageWidth, -2);
  FreeWriterParams(&p);
}

// Arg numbers count from 1 inside the array, so arg 8 is the colour filter code and arg 14 the
// mono one. Arg 14 may be left out, which gives no mono filter, while a missing arg 13 is an
// underflow. Values after the fourteenth are ignored. A real such as 1.0 is refused where an
// integer is due. Codes depend on the class: 7 is accepted for gray but out of range for mono.
TEST(OptionParsers, SetJobConfigCodesAndErrors) {
  const struct {
    const char* text;
    int32_t result;
    const char* error;
    int32_t monoKind;  // on success
  } cases[] = {
      {"[ 0 0 1 0 1  1 72 3  1 72 3  1 300 ] SetJobConfig", 0, "", kFilterNone},
      {"[ 0 0 1 0 1  1 72 3  1 72 3  1 ] SetJobConfig", 7, "SetJobConfig arg 13 underflow\n", 0},
      {"[ 0 0 1 0 1  1 72 8  1 72 3  1 300 9 ] SetJobConfig", 7, "SetJobConfig arg 8 out of range\n", 0},
      {"[ 0 0 1 0 1  1 72 0  1 72 7  1 300 11 9 9 ] SetJobConfig", 0, "", kFilterRunLength},
      {"[ 0 0 1 0 1  1 72 3  1 72 3  1 300 10 ] SetJobConfig", 0, "", kFilterLZW},
      {"[ 0 0 1 0 1  1 72 3  1 72 3  1 300 8 ] SetJobConfig", 0, "", kFilterCCITT},
      {"[ 0 0 1 0 1  1 72 3  1 72 3  1 300 7 ] SetJobConfig", 7, "SetJobConfig arg 14 out of range\n", 0},
      {"[ 0 1 1 0 1  1 72 3  1 72 3  1 300 9 ] SetJobConfig", 7, "SetJobConfig arg 2 out of range\n", 0},
      {"[ 0 0 1 0 1  1 8 3  1 72 3  1 300 9 ] SetJobConfig", 7, "SetJobConfig arg 7 out of range\n", 0},
      {"[ 0 0 1 0 1  1 72 3  1 2401 3  1 300 9 ] SetJobConfig", 7, "SetJobConfig arg 10 out of range\n", 0},
      {"[ 0 0 1 0 1.0  1 72 3  1 72 3  1 300 9 ] SetJobConfig", 7, "SetJobConfig arg 5 has invalid type\n", 0},
      {"[ 0 0 true ] SetJobConfig", 7, "SetJobConfig arg 3 has invalid type\n", 0},
      {"[ ] SetJobConfig", 7, "SetJobConfig arg 1 underflow\n", 0},
      {"[ 0 0 1 0 1 ]", 7, "SetJobConfig underflow\n", 0},
      {"", 7, "SetJobConfig underflow\n", 0},
      {"<< >> SetJobConfig", 7, "SetJobConfig arg 1 has invalid type\n", 0},
      {"[ ] /SetJobConfig", 7, "SetJobConfig arg 2 has invalid type\n", 0},
      {"[ ] setjobconfig", 7, "SetJobConfig expected, but not found\n", 0},
      {"[ 0 0 1 0 1 SetJobConfig", 9, "general parser failure", 0},
  };
  // Messages are compared whole, including the newline that ends those of result 7; the messages
  // of result 9 have none.
  for (const auto& c : cases) {
    WriterParamsRecord* p = nullptr;
    std::string error;
    EXPECT_EQ(ParseSetJobConfig(c.text, &p, &error), c.result) << c.text;
    EXPECT_EQ(error, c.error) << c.text;
    if (c.result == 0) {
      ASSERT_NE(p, nullptr);
      EXPECT_EQ(p->Mono.FilterKind, c.monoKind) << c.text;
    } else {
      EXPECT_EQ(p, nullptr) << c.text;
    }
    // Also reached after a failed parse, when p is null.
    FreeWriterParams(&p);
  }
  WriterParamsRecord* p = nullptr;
  std::string error;
  // A null text gives result 9, unlike the empty text in the table, which is an underflow with
  // result 7.
  EXPECT_EQ(ParseSetJobConfig(nullptr, &p, &error), kParseFailure);
  EXPECT_EQ(error, "null string");
}

// For colour and gray, codes 6 and 7 give the same filter and differ in depth: 6 reads back as 4
// bits and 7 as 8 bits. Mono code 10 leaves its depth at -1. The colour group starts with 0, and
// its filter and resolution are still read.
TEST(OptionParsers, SetJobConfigLosslessCodesReadBackAsTheLevelsFilter) {
  WriterParamsRecord* p = nullptr;
  std::string error;
  ASSERT_EQ(ParseSetJobConfig("[ 0 0 0 1 0  0 300 6  1 150 7  1 600 10 ] SetJobConfig", &p, &error), 0) << error;
  EXPECT_EQ(p->Color.FilterKind, kFilterLZW);
  EXPECT_EQ(p->Color.Depth, 4);
  EXPECT_EQ(p->Gray.FilterKind, kFilterLZW);
  EXPECT_EQ(p->Gray.Depth, 8);
  EXPECT_EQ(p->Mono.FilterKind, kFilterLZW);
  EXPECT_EQ(p->Mono.Depth, -1);
  EXPECT_EQ(p->Color.Resolution, 300);
  EXPECT_EQ(p->ASCII85EncodePages, 1);
  FreeWriterParams(&p);
}

// A dictionary of the keys given, then the operator.
std::string Dict(const std::string& keys) { return "<< " + keys + " >> setvaprillerparams"; }

// A wrong kind of value is "invalid type" and a right kind with a bad value is "out of range":
// /CompressPages 1 fails because an integer is no boolean, /MaxSubsetPct 101 because it is too
// large. A fault inside a nested dictionary names the inner key, such as /QFactor. Nested
// dictionaries are checked only when they apply, so a malformed /GrayACSImageDict passes while
// /AutoFilterGrayImages is false.
TEST(OptionParsers, VaprillerParamsValuesAndErrors) {
  const struct {
    std::string text;
    const char* error;  // "" on success
  } cases[] = {
      {Dict(""), ""},
      {Dict("/CompatibilityLevel 1.15"), "/CompatibilityLevel out of range\n"},
      {Dict("/CompatibilityLevel /x"), "/CompatibilityLevel has invalid type\n"},
      {Dict("/CompressPages 1"), "/CompressPages has invalid type\n"},
      {Dict("/MaxSubsetPct 101"), "/MaxSubsetPct out of range\n"},
      {Dict("/MaxSubsetPct 0"), ""},
      {Dict("/AlwaysEmbed [ /Courier 3 ]"), "/AlwaysEmbed has invalid type\n"},
      {Dict("/NeverEmbed /Courier"), "/NeverEmbed has invalid type\n"},
      {Dict("/ColorImageDownsampleType /Bicubic"), "/ColorImageDownsampleType out of range\n"},
      {Dict("/GrayImageDownsampleType (Average)"), "/GrayImageDownsampleType has invalid type\n"},
      {Dict("/ColorImageResolution 8"), "/ColorImageResolution out of range\n"},
      {Dict("/GrayImageDepth 3"), "/GrayImageDepth out of range\n"},
      {Dict("/MonoImageDepth -1"), ""},
      {Dict("/ColorImageFilter /CCITTFaxEncode"), "/ColorImageFilter out of range\n"},
      {Dict("/ColorImageFilter /DCTEncode /ColorImageDict << /QFactor 0 >>"), "/QFactor out of range\n"},
      {Dict("/ColorImageFilter /DCTEncode /ColorImageDict [ ]"), "/ColorImageDict has invalid type\n"},
      {Dict("/ColorImageFilter /LZWEncode /ColorImageDict [ ]"), ""},  // only read for DCT
      {Dict("/AutoFilterGrayImages true /GrayACSImageDict << /QFactor /q >>"), "/QFactor has invalid type\n"},
      {Dict("/AutoFilterGrayImages false /GrayACSImageDict 5"), ""},
      {Dict("/MonoImageFilter /DCTEncode"), "/MonoImageFilter out of range\n"},
      {Dict("/MonoImageFilter /CCITTFaxEncode /MonoImageDict << /K 0.5 >>"), "/K has invalid type\n"},
      {Dict("/UCRandBGInfo /Apply"), "/UCRandBGInfo has invalid type\n"},
      {Dict("/TransferFunctionInfo /Apply"), ""},
      {Dict("/ColorConversionStrategy /sRGB"), "/ColorConversionStrategy has invalid type\n"},
      {Dict("/UncalibratedColorConversion 1"), "/UncalibratedColorConversion has invalid type\n"},
      {Dict("/CompressPages 1 /MaxSubsetPct 200"), "/CompressPages has invalid type\n"},  // the first fault
      {"<< >> setpagedevice", "setvaprillerparams expected, but not found\n"},
      {"[ ] setvaprillerparams", "setvaprillerparams arg 1 has invalid type\n"},
      {"<< >>", "setvaprillerparams underflow\n"},
  };
  for (const auto& c : cases) {
    WriterParamsRecord* p = nullptr;
    std::string error;
    const char* cursor = c.text.c_str();
    int32_t r = ParseVaprillerParams(&cursor, &p, &error);
    // An empty expected message stands for success, so its first character decides the expected
    // result; no row here expects kParseFailure.
    EXPECT_EQ(r, *c.error ? kParseError : kParseOk) << c.text;
    EXPECT_EQ(error, c.error) << c.text;
    // The record must exist exactly when no error is expected.
    EXPECT_EQ(p == nullptr, *c.error != 0) << c.text;
    FreeWriterParams(&p);
  }
}

TEST(OptionParsers, VaprillerParamsFillTheRecord) {
  // A missing level reads as PDF11. Whole numbers are accepted too, and levels other than 1.1 and
  // 1.2 can be folded into these two: 1 becomes PDF11 and 2 becomes PDF12.
  const struct {
    const char* keys;
    PDFCompatibility level;
  } levels[] = {{"", PDFCompatibility::PDF11}, {"/CompatibilityLevel 1.2", PDFCompatibility::PDF12}, {"/CompatibilityLevel 1.1", PDFCompatibility::PDF11},
                {"/CompatibilityLevel 1", PDFCompatibility::PDF11}, {"/CompatibilityLevel 2", PDFCompatibility::PDF12}};
  for (const auto& l : levels) {
    WriterParamsRecord* p = nullptr;
    std::string error, text = Dict(l.keys);
    const char* cursor = text.c_str();
    ASSERT_EQ(ParseVaprillerParams(&cursor, &p, &error), 0) << error;
    EXPECT_EQ(p->CompatibilityLevel, l.level) << l.keys;
    FreeWriterParams(&p);
  }
  // The trailing " rest" lies outside the dictionary and its operator, to show where the cursor
  // stops.
  std::string text = Dict(
                         "/AlwaysEmbed [ true /Courier ] /NeverEmbed [ /A /B ] /ColorImageFilter /DCTEncode "
                         "/ColorImageDict << /QFactor 0.9 >> /AutoFilterColorImages true /ColorACSImageDict << /QFactor 2 >> "
                         "/MonoImageFilter /CCITTFaxEncode /MonoImageDict << /K 0 >> /GrayImageDownsampleType /Subsample "
                         "/TransferFunctionInfo /Preserve /ColorConversionStrategy /UseDeviceIndependentColor") +
                     " rest";
  WriterParamsRecord* p = nullptr;
  std::string error;
  const char* cursor = text.c_str();
  ASSERT_EQ(ParseVaprillerParams(&cursor, &p, &error), 0) << error;
  // The cursor stops directly behind the operator word, before the blank.
  EXPECT_STREQ(cursor, " rest");
  ASSERT_NE(p->AlwaysEmbed, nullptr);
  // The leading true in the array makes no list entry, so Courier is the first and last node.
  EXPECT_STREQ(p->AlwaysEmbed->name, "Courier");
  EXPECT_EQ(p->AlwaysEmbed->next, nullptr);
  ASSERT_NE(p->NeverEmbed, nullptr);
  // The list keeps the order of the array: /A, then /B.
  EXPECT_STREQ(p->NeverEmbed->next->name, "B");
  EXPECT_FLOAT_EQ(p->Color.QFactor, 0.9f);
  // Read from /ColorACSImageDict, because /AutoFilterColorImages is true; the plain
  // /ColorImageDict filled QFactor separately.
  EXPECT_FLOAT_EQ(p->Color.ACSQFactor, 2.0f);
  EXPECT_EQ(p->Mono.K, 0);
  // Names are stored as numbers: /Subsample as 1, and below it /Preserve as 1 and
  // /UseDeviceIndependentColor as 2.
  EXPECT_EQ(p->Gray.DownsampleType, 1);
  EXPECT_EQ(p->TransferFunctionInfo, 1);
  EXPECT_EQ(p->ColorConversionStrategy, 2);
  EXPECT_EQ(p->CompressPages, 0);  // a record it makes starts at 0
  ASSERT_NE(p->Dictionary, nullptr);
  // Counts the outer keys only; the two /QFactor entries and /K belong to nested dictionaries.
  EXPECT_EQ(p->Dictionary->dict->count, 11);
  FreeWriterParams(&p);
}

// Reals are rounded to the nearest integer: 595.3 gives 595, 841.5 gives 842 and 299.5 gives 300.
// One number is enough for /HWResolution, but /PageSize needs two.
TEST(OptionParsers, SetPageDevice) {
  const struct {
    const char* text;
    const char* error;
    int32_t resolution, width, height;
  } cases[] = {
      {"<</HWResolution [600 600] /PageSize [612 792]>> setpagedevice", "", 600, 612, 792},
      {"<< /PageSize [595.3 841.5] >> setpagedevice", "", 1, 595, 842},
      {"<< /HWResolution [299.5] >> setpagedevice", "", 300, 2, 3},
      {"<< >> setpagedevice", "", 1, 2, 3},
      {"<< /PageSize [595] >> setpagedevice", "/PageSize has invalid type\n", 1, 2, 3},
      {"<< /PageSize 5 >> setpagedevice", "/PageSize has invalid type\n", 1, 2, 3},
      {"<< /HWResolution [ /x ] >> setpagedevice", "/HWResolution has invalid type\n", 1, 2, 3},
      {"<< >> setvaprillerparams", "setpagedevice expected, but not found\n", 1, 2, 3},
      {"setpagedevice", "setpagedevice underflow\n", 1, 2, 3},
  };
  for (const auto& c : cases) {
    // The values 1, 2 and 3 are markers that differ from what the texts set, so a field still
    // holding its marker was not written. Rows without a key, and the failing rows, expect them
    // back.
    WriterParamsRecord* p = NewUnsetWriterParams();
    p->HWResolution = 1;
    p->PageWidth = 2;
    p->PageHeight = 3;
    std::string error;
    EXPECT_EQ(ParseSetPageDevice(c.text, &p, &error), *c.error ? kParseError : kParseOk) << c.text;
    EXPECT_EQ(error, c.error) << c.text;
    // The caller made this record, so the parser must not release it on error. ReadJobOptionsFile
    // depends on this: it goes on using its record after a page-device part fails.
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->HWResolution, c.resolution) << c.text;
    EXPECT_EQ(p->PageWidth, c.width) << c.text;
    EXPECT_EQ(p->PageHeight, c.height) << c.text;
    FreeWriterParams(&p);
  }
}

}  // namespace

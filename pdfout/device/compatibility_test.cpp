// Tests of the compatibility scale: both faces of each level and the readings of numbers and settings texts.
#include "pdfout/device/compatibility.h"

#include <gtest/gtest.h>

#include <string>

namespace {

constexpr auto k11 = PDFCompatibility::PDF11;
constexpr auto k12 = PDFCompatibility::PDF12;

TEST(Compatibility, EachLevelHasItsVersionAndItsGeneration) {
  EXPECT_FLOAT_EQ(PDFVersionNumber(k11), 1.1f);
  EXPECT_FLOAT_EQ(PDFVersionNumber(k12), 1.2f);
  EXPECT_STREQ(CompatibilitySettingsText(k11), "2.1");
  EXPECT_STREQ(CompatibilitySettingsText(k12), "3.0");
  // Each face read back gives its level again.
  for (PDFCompatibility level : {k11, k12}) {
    EXPECT_EQ(CompatibilityOfPDFVersion(PDFVersionNumber(level)), level);
    EXPECT_EQ(CompatibilityOfOptionNumber(PDFVersionNumber(level)), level);
    EXPECT_EQ(CompatibilityFromSettingsText(CompatibilitySettingsText(level)), level);
  }
}

TEST(Compatibility, NumbersOfTheWriterParameterAndOfJobOptionsText) {
  const struct {
    float version;
    PDFCompatibility writer;                // what the writer makes of it
    std::optional<PDFCompatibility> text;  // what job-options text may say with it
  } rows[] = {
      {1.1f, k11, k11},      {1.2f, k12, k12},         {1.0f, k11, k11},    {0.0f, k11, k11},
      {-1.0f, k11, k11},     {1.101f, k11, k11},       {1.15f, k11, {}},    {1.1998f, k11, {}},
      {1.19995f, k12, k12},  {1.3f, k12, k12},         {2.0f, k12, k12},    {3.0f, k12, k12},
  };
  for (const auto& r : rows) {
    EXPECT_EQ(CompatibilityOfPDFVersion(r.version), r.writer) << r.version;
    EXPECT_EQ(CompatibilityOfOptionNumber(r.version), r.text) << r.version;
  }
}

TEST(Compatibility, SettingsTexts) {
  const struct {
    const char* text;
    std::optional<PDFCompatibility> level;
  } rows[] = {
      {"2.1", k11},   {"3.0", k12},  {"3", k12},      {" \t3.0", k12}, {"2.1 ", k11}, {"2.5", k11},
      {"2.55", k12},  {"2.9", k12},  {"7.5", k12},    {"-1", k11},     {"0.0", {}},   {"0", {}},
      {"", {}},       {"  ", {}},    {"high", {}},    {"+3.0", {}},    {"1e99", {}},  {"3.0x", k12},
  };
  for (const auto& r : rows) EXPECT_EQ(CompatibilityFromSettingsText(r.text), r.level) << "'" << r.text << "'";
}

}  // namespace

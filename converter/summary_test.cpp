// The settings summary: the template's shape, the golden file at a fixed time and per-folder options.
#include "converter/summary.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "converter/optionsfile.h"
#include "converter/shell.h"
#include "jobshell/datetext.h"
#include "jobshell/testclock.h"
#include "tests/tempdir.h"
#include "tests/testsupport.h"

namespace {
namespace QUOR_UNITY_ID {

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Points the settings path into the temporary folder, so the summary does not depend on the
// settings of the machine, and fixes the clock, so the date text is the same on each run. The
// clock setting outlives a test, which is why TearDown clears it.
struct SummaryFixture : ::testing::Test {
  TempFolder t;
  void SetUp() override {
    Paths().settingsFile = t.At("quorvapr.conf");
    SetLocalClock([] { return GoldenSummaryTime(); });
    ASSERT_EQ(BuildSettingsTemplate(), 0);
    t.MakeFolder("Folder/in");
    t.MakeFolder("Folder/out");
  }
  void TearDown() override { SetLocalClock(nullptr); }
};

TEST_F(SummaryFixture, TemplateIsFramedByRules) {
  const std::string& tpl = SettingsTemplate();
  std::string rule = std::string(53, '=') + "\n";
  // rfind with position 0 matches only at the very start, so this checks the beginning of the
  // template and not just that the text occurs.
  EXPECT_EQ(tpl.rfind("%s\n%s\n" + rule, 0), 0u);
  EXPECT_EQ(tpl.substr(tpl.size() - rule.size()), rule);
  EXPECT_EQ(tpl.find('\r'), std::string::npos);
}

// Compares the whole file, so a change to any wording, spacing or order in the summary needs the
// golden file changed too. Folder has no dprefs in this test, so the loaded options show.
TEST_F(SummaryFixture, DefaultsEqualTheGoldenFile) {
  FolderSummarySettings folder;
  folder.interval = 300;
  folder.deletePostScript = 0;
  folder.purgeOut = 1;
  folder.purgeAge = 10;
  ASSERT_EQ(WriteFolderSettingsFile(t.At("Folder/in"), t.At("Folder/out"), folder), 0);
  EXPECT_EQ(t.Read("Folder/out/dtime.txt"), ReadHostFile(SourceDir() + "/converter/testdata/dtime.txt"));
}

TEST_F(SummaryFixture, FolderOptionsAndWatchValuesShow) {
  JobOptionsRecord r;
  LoadJobOptions(&r);
  // Codes are positions in the name tables: 4 is "JPEG Low", 5 is "LZW (4 bit)", 3 is "Run Length"
  // for monochrome, and unit 2 is "Inches".
  r.ColorImageFilter = 4;
  r.GrayImageFilter = 5;
  r.MonoImageFilter = 3;
  r.GrayImageDownsampleType = 1;
  r.TransferFunctionInfo = 1;
  r.CompatibilityLevel = PDFCompatibility::PDF11;
  r.PageSizeUnits = 2;
  // Only Folder gets a dprefs; Plain has none. Both are written with the same watch values, so
  // differences between the two texts come from the options alone.
  ASSERT_TRUE(WriteJobOptionsFile(t.At("Folder/dprefs"), &r));
  t.MakeFolder("Plain/in");
  t.MakeFolder("Plain/out");

  FolderSummarySettings folder;
  folder.interval = 60;
  folder.deletePostScript = 1;
  folder.purgeOut = 0;
  WriteFolderSettingsFile(t.At("Folder/in"), t.At("Folder/out"), folder);
  WriteFolderSettingsFile(t.At("Plain/in"), t.At("Plain/out"), folder);
  std::string own = t.Read("Folder/out/dtime.txt");
  std::string plain = t.Read("Plain/out/dtime.txt");

  for (const char* line : {"Color Image Compression Using = JPEG Low\n",
                           "Grayscale Image Compression Using = LZW (4 bit)\n",
                           "Monochrome Image Compression Using = Run Length\n",
                           "Grayscale Image Subsample to = ON\n", "Grayscale Image Subsample to Resolution = 72\n",
                           "Preserve Transfer Functions\n", "Default Page Units = Inches\n\n",
                           "Compatiblity Level = 2.1\n"})
    EXPECT_TRUE(Has(own, line)) << line;
  // These are the texts of the loaded options, which shows that Folder's dprefs does not reach its
  // neighbour.
  for (const char* line : {"Color Image Compression Using = JPEG Medium \n\n",
                           "Monochrome Image Compression Using = CCITT Group 4\n",
                           "Grayscale Image Downsample to = ON\n", "Default Page Units = Points\n\n",
                           "Apply Transfer Functions\n", "Compatiblity Level = 3.0\n"})
    EXPECT_TRUE(Has(plain, line)) << line;
  for (const std::string& text : {own, plain}) {
    // With purgeOut 0 the level line must follow the PostScript line directly, without an empty
    // line where the purge line would stand.
    EXPECT_TRUE(Has(text, "Watched Folder Frequency = 60 seconds\nAfter Vaprilling, PostScript Files = Deleted\n"
                          "Compatiblity"));
    EXPECT_FALSE(Has(text, "Files Deleted After"));
  }
}

// Tries both ends of the tables: 7 and 3 are the first codes past the seven filters and the three
// conversion methods, and -1 lies below the start. The label stays and only the name is empty.
TEST_F(SummaryFixture, CodesOutsideTheTablesNameNothing) {
  JobOptionsRecord r;
  r.ColorImageFilter = 7;
  r.MonoImageFilter = -1;
  r.PageSizeUnits = 99;
  r.ColorConversionStrategy = 3;
  std::string text = FillSettingsSummary(FolderSummarySettings{}, r, "now");
  for (const char* line : {"Color Image Compression Using = \n", "Monochrome Image Compression Using = \n",
                           "Default Page Units = \n", "Color Conversion Method = \n"})
    EXPECT_TRUE(Has(text, line)) << line;
}

TEST_F(SummaryFixture, AnOutFolderThatCannotTakeTheFileIsLeftAlone) {
  FolderSummarySettings folder;
  // The missing folder makes open fail, since O_CREAT creates the file but not the folders above
  // it; the call still returns 0.
  EXPECT_EQ(WriteFolderSettingsFile(t.At("Folder/in"), t.At("Missing/out"), folder), 0);
  EXPECT_FALSE(t.Exists("Missing"));
}

TEST_F(SummaryFixture, ALinkInTheOutFolderIsNotFollowed) {
  t.Write("target.txt", "keep");
  // Asserted, because without the link the target would stay unchanged anyway and the test would
  // prove nothing.
  ASSERT_EQ(::symlink(t.At("target.txt").c_str(), t.At("Folder/out/dtime.txt").c_str()), 0);
  WriteFolderSettingsFile(t.At("Folder/in"), t.At("Folder/out"), FolderSummarySettings{});
  EXPECT_EQ(t.Read("target.txt"), "keep");
}

}  // namespace QUOR_UNITY_ID
}  // namespace

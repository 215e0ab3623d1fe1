// The job-options file: written and read back, older files over the defaults, and the text delivered ahead of a job.
#include "converter/optionsfile.h"

#include <gtest/gtest.h>

#include <string>

#include "converter/log.h"
#include "converter/shell.h"
#include "converter/writerparams.h"
#include "tests/tempdir.h"

namespace {
namespace QUOR_UNITY_ID {

// Runs the job-options code end to end: records are written to "dprefs" and read back,
// hand-written older texts are read, and the same texts go through the delivery conversion. Most
// checks preset a second record with values that differ from the expected ones, so a field the
// reader skipped shows up. The fixture gives each test its own folder and runs
// SetDefaultJobOptions on the shared default record, because older array texts take what they lack
// from that record and two tests change it.
bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

struct OptionsFileFixture : ::testing::Test {
  TempFolder t;
  void SetUp() override {
    // The settings path points into the temporary folder, so a settings file elsewhere plays no
    // part in the defaults these tests rely on.
    Paths().settingsFile = t.At("quorvapr.conf");
    DefaultCompatibility() = PDFCompatibility::PDF12;
    SetDefaultJobOptions(&DefaultJobOptions());
    ClearMessages();
  }
  // The default record outlives a test. Without this call a changed PageWidth or MaxSubsetPct
  // would leak into whatever runs next in the same process.
  void TearDown() override { SetDefaultJobOptions(&DefaultJobOptions()); }
};

// Flattens a record to one string, so that a single comparison covers it and a failure prints both
// sides. A null font list gives " none" and an empty one " [ ]", which makes the two count as
// different; a list holding Helvetica gives " [ Helvetica ]".
std::string Summary(const JobOptionsRecord& r) {
  std::string s;
  // A field missing from this list goes uncompared without any failure, so a new integer option
  // has to be added here as well.
  for (int32_t v : {r.ASCII85EncodePages, r.PageSizeUnits, r.PageWidth, r.PageHeight, r.HWResolution,
                    r.CompressPages, r.DownsampleColorImages, r.EncodeColorImages, r.AutoFilterColorImages,
                    r.ColorImageResolution, r.ColorImageDownsampleType, r.ColorAutoFilter, r.ColorImageFilter,
                    r.ColorImageDepth, r.DownsampleGrayImages, r.EncodeGrayImages, r.AutoFilterGrayImages,
                    r.GrayImageResolution, r.GrayImageDownsampleType, r.GrayAutoFilter, r.GrayImageFilter,
                    r.GrayImageDepth, r.DownsampleMonoImages, r.EncodeMonoImages, r.MonoImageResolution,
                    r.MonoImageDownsampleType, r.MonoImageFilter, r.MonoImageDepth, r.EmbedAllFonts, r.SubsetFonts,
                    r.MaxSubsetPct, r.ProcessPrologueAndEpilogue, r.PreserveOPIComments, r.PreserveOverprintSettings,
                    r.PreserveHalftoneInfo, r.ConvertCMYKImagesToRGB, r.TransferFunctionInfo, r.UCRandBGInfo,
                    r.ColorConversionStrategy})
    s += std::to_string(v) + " ";
  s += CompatibilitySettingsText(r.CompatibilityLevel);
  for (const char* list : {r.UserFontList, r.AlwaysInclude, r.NeverInclude}) {
    s += list ? " [" : " none";
    // Font lists are blocks of fixed-size entries, each kFontNameEntry characters apart, and end
    // at an entry whose first character is zero.
    for (const char* e = list; e && *e; e += kFontNameEntry) s += std::string(" ") + e;
    if (list) s += " ]";
  }
  return s;
}

TEST_F(OptionsFileFixture, AWrittenFileReadsBackToTheSameRecord) {
  const char* always[] = {"Helvetica", "ZapfDingbats"};
  const char* user[] = {"Mine"};
  for (int variant = 0; variant < 3; ++variant) {
    JobOptionsRecord r;
    // The variant doubles as the number of names: 0 writes an empty list, 1 only Helvetica, 2
    // both. NeverInclude starts one name further on and holds just ZapfDingbats.
    r.AlwaysInclude = MakeFontNameList(always, variant);
    r.NeverInclude = MakeFontNameList(always + 1, 1);
    if (variant == 1) {
      r.CompatibilityLevel = PDFCompatibility::PDF11;
      r.PageWidth = 595;
      r.PageHeight = 842;
      r.HWResolution = 300;
      r.EncodeGrayImages = 1;
      r.AutoFilterGrayImages = 0;
      r.GrayImageFilter = 6;
      r.MonoImageFilter = 2;
      r.ColorImageDownsampleType = 1;
      r.CompressPages = 0;
    }
    if (variant == 2) {
      r.ASCII85EncodePages = 1;
      r.EncodeColorImages = 1;
      r.AutoFilterColorImages = 0;
      r.ColorImageFilter = 4;
      r.ColorImageResolution = 2400;
      r.EncodeMonoImages = 0;
      r.MonoImageFilter = 0;
      r.TransferFunctionInfo = 0;
      r.ColorConversionStrategy = 1;
    }
    // The depths follow from the compression fields set above and are part of Summary. Left
    // underived, they could differ from what is read back although the file is right.
    DeriveImageDepths(&r);
    ASSERT_TRUE(WriteJobOptionsFile(t.At("dprefs"), &r));
    std::string text = t.Read("dprefs");
    // Searching backwards from position 0 can match only at the very start, so this is a "starts
    // with" test. The units are 0 here, hence no unit line comes before the array.
    EXPECT_EQ(text.rfind("[ 0 0 ", 0), 0u);
    EXPECT_TRUE(Has(text, "] SetJobConfig\n<<\n  /ASCII85EncodePages ")) << text;
    EXPECT_TRUE(Has(text, ">> setvaprillerparams \n\n\n<</HWResolution [")) << text;
    EXPECT_EQ(text.substr(text.size() - 3), "\n\n\n");
    // Read over a record of other values: the file's win, the others stay.
    JobOptionsRecord back;
    // Two kinds of preset: the units, PageWidth and MaxSubsetPct must give way to the file, while
    // ProcessPrologueAndEpilogue and UserFontList are not carried by it and must survive the read.
    back.PageSizeUnits = 2;
    back.ProcessPrologueAndEpilogue = 1;
    back.UserFontList = MakeFontNameList(user, 1);
    back.PageWidth = 1000;
    back.MaxSubsetPct = 1;
    ASSERT_TRUE(ReadJobOptionsFile(t.At("dprefs"), &back));
    EXPECT_EQ(back.PageSizeUnits, 0);
    EXPECT_EQ(back.ProcessPrologueAndEpilogue, 1);
    // The values that rightly stayed are now put back to what the written record has, the font
    // list to none, so that Summary compares only what travelled through the file.
    back.ProcessPrologueAndEpilogue = 0;
    FreeFontNameList(&back.UserFontList);
    EXPECT_EQ(Summary(back), Summary(r)) << variant;
  }
}

// The page-size unit a folder's options were edited in comes back with
// them; no text delivered to the interpreter carries it.
TEST_F(OptionsFileFixture, TheFileKeepsThePageSizeUnit) {
  for (int32_t units = 0; units <= 3; ++units) {
    SCOPED_TRACE(units);
    JobOptionsRecord r;
    r.PageSizeUnits = units;
    r.PageWidth = 595;
    ASSERT_TRUE(WriteJobOptionsFile(t.At("dprefs"), &r));
    std::string text = t.Read("dprefs");
    // Units 0 (points) expect the array at once; units 2 expect "%PageSizeUnits: 2" on a line of
    // its own before it.
    EXPECT_EQ(text.rfind(units ? "%PageSizeUnits: " + std::to_string(units) + "\n[ 0 0 " : "[ 0 0 ", 0), 0u) << text;
    JobOptionsRecord back;
    // Always a different unit from the one written, 3 wrapping round to 0, so an untouched field
    // cannot pass. For units 0 this also shows that a missing line resets the field to points.
    back.PageSizeUnits = (units + 1) % 4;
    ASSERT_TRUE(ReadJobOptionsFile(t.At("dprefs"), &back));
    EXPECT_EQ(back.PageSizeUnits, units);
    EXPECT_EQ(back.PageWidth, 595);
    // The conversion works in place, so it gets a copy and the text read from the file stays
    // available for messages.
    std::string block = text;
    ConvertJobOptionsBlock(&block);
    EXPECT_EQ(block.rfind("<<\n  /ASCII85EncodePages ", 0), 0u) << block;
    EXPECT_FALSE(Has(block, "PageSizeUnits"));
  }
  // An older file with the line: the array still parses, the line is not delivered.
  const struct {
    const char* name;
    std::string text;
    int32_t units;
  } cases[] = {
      {"older with a unit", "%PageSizeUnits: 3\r\n[ 0 0 0 1 1  1 150 1  1 72 6  1 600 11 ] SetJobConfig\n", 3},
      {"older, unit at the end", "[ 0 0 0 1 1  1 150 1  1 72 6  1 600 11 ] SetJobConfig\n%PageSizeUnits: 1\n", 1},
      {"a unit out of range", "%PageSizeUnits: 7\n[ 0 0 0 1 1  1 150 1  1 72 6  1 600 11 ] SetJobConfig\n", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    t.Write("dprefs", c.text);
    JobOptionsRecord back;
    // The preset 2 is none of the expected results 3, 1 and 0. The out-of-range 7 must therefore
    // be turned into 0 and not merely skipped.
    back.PageSizeUnits = 2;
    ASSERT_TRUE(ReadJobOptionsFile(t.At("dprefs"), &back));
    EXPECT_EQ(back.PageSizeUnits, c.units);
    EXPECT_EQ(back.ColorImageResolution, 150);
    std::string block = c.text;
    // These texts hold no "<<", so this takes the array conversion, and the 150 found below is the
    // seventh item of the array.
    EXPECT_GT(ConvertJobOptionsBlock(&block), 0);
    EXPECT_TRUE(Has(block, "/ColorImageResolution 150")) << block;
    EXPECT_FALSE(Has(block, "PageSizeUnits"));
  }
}

// Lossless 8 bit comes back as set whether manual compression is on (the
// class depth 8 carries it) or off (a comment line of its own does), in the
// dictionary form and the older array form alike; no text delivered to the
// interpreter carries the line.
TEST_F(OptionsFileFixture, LosslessEightBitReadsBackAsSet) {
  const struct {
    const char* name;
    int32_t encode, autoFilter, colorFilter, grayFilter;
    bool line;  // the file needs the comment line
  } cases[] = {
      {"manual compression on", 1, 0, 6, 6, false},
      {"only automatic compression", 0, 1, 6, 6, true},
      {"compression off", 0, 0, 6, 6, true},
      {"colour only", 0, 1, 6, 5, true},
      {"lossless 4 bit needs no line", 0, 1, 5, 5, false},
      {"JPEG needs no line", 0, 1, 3, 1, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    JobOptionsRecord r;
    r.EncodeColorImages = r.EncodeGrayImages = c.encode;
    r.AutoFilterColorImages = r.AutoFilterGrayImages = c.autoFilter;
    r.ColorImageFilter = c.colorFilter;
    r.GrayImageFilter = c.grayFilter;
    DeriveImageDepths(&r);
    ASSERT_TRUE(WriteJobOptionsFile(t.At("dprefs"), &r));
    const std::string text = t.Read("dprefs");
    // Each channel is judged by itself: in "colour only" the colour line is expected while the
    // gray one, with filter 5, is not.
    EXPECT_EQ(Has(text, "%ColorImageFilter: 6\n"), c.line && c.colorFilter == 6) << text;
    EXPECT_EQ(Has(text, "%GrayImageFilter: 6\n"), c.line && c.grayFilter == 6) << text;
    JobOptionsRecord back;
    // No case expects filter 0, so a filter the reader failed to set is noticed.
    back.ColorImageFilter = back.GrayImageFilter = 0;
    ASSERT_TRUE(ReadJobOptionsFile(t.At("dprefs"), &back));
    EXPECT_EQ(back.ColorImageFilter, c.colorFilter);
    EXPECT_EQ(back.GrayImageFilter, c.grayFilter);
    EXPECT_EQ(back.ColorImageDepth, r.ColorImageDepth);
    // The file gives empty font lists where the record had none.
    FreeFontNameList(&back.AlwaysInclude);
    FreeFontNameList(&back.NeverInclude);
    EXPECT_EQ(Summary(back), Summary(r));
    std::string block = text;
    ConvertJobOptionsBlock(&block);
    EXPECT_EQ(block.rfind("<<\n  /ASCII85EncodePages ", 0), 0u) << block;
    // The colon and space occur only in the comment form; the dictionary writes "/ColorImageFilter
    // /...", which this search does not match.
    EXPECT_FALSE(Has(block, "ImageFilter: ")) << block;
  }
  // Files without the line read as before: lossless 8 bit without manual
  // compression gave lossless 4 bit. A line beside texts that name another
  // filter, or beside manual compression, changes nothing; an older array
  // file takes it like the dictionary.
  const std::string dict =
      "[ 0 0 1 0 1  1 72 7  1 72 7  1 300 9 ] SetJobConfig\n<< /EncodeColorImages true /AutoFilterColorImages true "
      "/ColorImageFilter /ZipEncode /ColorImageDepth -1 >> setvaprillerparams\n";
  const struct {
    const char* name;
    std::string text;
    int32_t colorFilter;
  } files[] = {
      {"no line", dict, 5},
      {"the line", "%ColorImageFilter: 6\n" + dict, 6},
      {"the line after the texts", dict + "%ColorImageFilter: 6\r\n", 6},
      {"another value", "%ColorImageFilter: 4\n" + dict, 5},
      {"the texts name JPEG", "%ColorImageFilter: 6\n[ 0 0 1 0 1  1 72 3  1 72 3  1 300 9 ] SetJobConfig\n"
                              "<< /ColorImageFilter /DCTEncode /ColorImageDict << /QFactor 0.5 >> >> setvaprillerparams\n",
       2},
      {"manual compression on", "%ColorImageFilter: 6\n[ 0 0 1 0 1  1 72 6  1 72 3  1 300 9 ] SetJobConfig\n"
                                "<< /EncodeColorImages true /AutoFilterColorImages false /ColorImageFilter /ZipEncode "
                                "/ColorImageDepth 4 >> setvaprillerparams\n",
       5},
  };
  for (const auto& f : files) {
    SCOPED_TRACE(f.name);
    t.Write("dprefs", f.text);
    JobOptionsRecord back;
    ASSERT_TRUE(ReadJobOptionsFile(t.At("dprefs"), &back));
    EXPECT_EQ(back.ColorImageFilter, f.colorFilter);
    // Depth 4 is expected only with manual compression on and lossless 4 bit together; every other
    // combination expects -1, as the JPEG text does.
    EXPECT_EQ(back.ColorImageDepth, back.EncodeColorImages && f.colorFilter == 5 ? 4 : -1);
    std::string block = f.text;
    EXPECT_GT(ConvertJobOptionsBlock(&block), 0);
    EXPECT_FALSE(Has(block, "ImageFilter: ")) << block;
  }
}

TEST_F(OptionsFileFixture, AnOlderFileMergesOverTheDefaultsNotTheRecord) {
  // A reference to the shared record and not a copy: the changes below are what the array
  // conversion will see as defaults.
  JobOptionsRecord& d = DefaultJobOptions();
  d.PageWidth = 595;
  d.MaxSubsetPct = 50;
  d.ColorImageDownsampleType = 1;
  t.Write("dprefs", "[ 0 0 0 1 1  1 150 1  1 72 6  1 600 11 ] SetJobConfig\n");
  JobOptionsRecord r;
  // Values that must disappear. For an older file the defaults, not the record passed in, fill
  // whatever the array does not say, so 1000 becomes 595 and 1 becomes 50.
  r.PageWidth = 1000;
  r.MaxSubsetPct = 1;
  ASSERT_TRUE(ReadJobOptionsFile(t.At("dprefs"), &r));
  EXPECT_EQ(r.PageWidth, 595);
  EXPECT_EQ(r.MaxSubsetPct, 50);
  EXPECT_EQ(r.ColorImageDownsampleType, 1);
  EXPECT_EQ(r.CompatibilityLevel, PDFCompatibility::PDF11);
  EXPECT_EQ(r.CompressPages, 0);
  EXPECT_EQ(r.ASCII85EncodePages, 1);
  // Traced from the array: item 7 is the resolution 150. Item 8, the colour filter code, is 1 and
  // gives filter 0; item 11, the gray code, is 6 and gives filter 5. These codes lie one above the
  // record's values.
  EXPECT_EQ(r.ColorImageResolution, 150);
  EXPECT_EQ(r.ColorImageFilter, 0);  // JPEG, best quality
  EXPECT_EQ(r.AutoFilterColorImages, 1);  // from the defaults: the array does not say
  EXPECT_EQ(r.GrayImageFilter, 5);        // lossless 4 bit
  EXPECT_EQ(r.MonoImageFilter, 3);
  EXPECT_EQ(r.MonoImageResolution, 600);
}

TEST_F(OptionsFileFixture, UnreadableFilesLeaveTheRecord) {
  JobOptionsRecord r;
  // One record serves all the cases, so a partial overlay by any refused file would still be
  // visible at the later checks.
  r.PageWidth = 777;
  const struct {
    const char* name;
    std::string text;
  } cases[] = {
      {"empty", ""},
      {"no array", "<< >> setvaprillerparams"},
      {"no operator", "[ ] SetJobConfig << /CompressPages false >>"},
      {"a bad dictionary", "[ ] SetJobConfig << /CompressPages 1 >> setvaprillerparams"},
      {"a bad array", "[ 0 0 1 0 1 ] SetJobConfig"},
      {"too large", std::string(70000, ' ') + "[ 0 0 1 0 1  1 72 3  1 72 3  1 300 9 ] SetJobConfig"},
  };
  // The last text ends in a well-formed array, so its size alone, above 65536 characters, is the
  // ground for refusing it.
  for (const auto& c : cases) {
    t.Write("dprefs", c.text);
    EXPECT_FALSE(ReadJobOptionsFile(t.At("dprefs"), &r)) << c.name;
    EXPECT_EQ(r.PageWidth, 777) << c.name;
  }
  EXPECT_FALSE(ReadJobOptionsFile(t.At("missing"), &r));
  // A good dictionary with a bad page-device part keeps the record's page.
  t.Write("dprefs",
          "[ ] SetJobConfig << /CompressPages false >> setvaprillerparams << /PageSize 5 /HWResolution [ 72 ] >> "
          "setpagedevice");
  // The page-device part also names a resolution. Keeping 1200 shows that nothing is taken from a
  // part that fails, while CompressPages shows that the dictionary before it still counts.
  r.HWResolution = 1200;
  ASSERT_TRUE(ReadJobOptionsFile(t.At("dprefs"), &r));
  EXPECT_EQ(r.CompressPages, 0);
  EXPECT_EQ(r.PageWidth, 777);
  EXPECT_EQ(r.HWResolution, 1200);
}

TEST_F(OptionsFileFixture, BlocksAreDeliveredFromTheDictionaryOrConverted) {
  std::string block = "[ 0 0 1 0 1  1 72 3  1 72 3  1 300 9 ] SetJobConfig\n<< /CompressPages false >> setvaprillerparams";
  const std::string dict = "<< /CompressPages false >> setvaprillerparams";
  // The array line in front is dropped, and the answer is the length of what remains, not of the
  // text passed in.
  EXPECT_EQ(ConvertJobOptionsBlock(&block), static_cast<int32_t>(dict.size()));
  EXPECT_EQ(block, dict);

  // The array has no item for this option, so 77 in the converted text can only come from the
  // defaults.
  DefaultJobOptions().MaxSubsetPct = 77;
  block = "[ 0 0 0 1 1  1 72 3  1 72 3  1 300 11 ] SetJobConfig";
  int32_t n = ConvertJobOptionsBlock(&block);
  EXPECT_EQ(n, static_cast<int32_t>(block.size()));
  EXPECT_EQ(block.rfind("<<\n  /ASCII85EncodePages true\n", 0), 0u) << block;
  EXPECT_TRUE(Has(block, "\n  /CompatibilityLevel 1.100000\n")) << block;
  EXPECT_TRUE(Has(block, "\n  /CompressPages false\n")) << block;
  EXPECT_TRUE(Has(block, "\n  /MaxSubsetPct 77\n")) << block;
  EXPECT_TRUE(Has(block, "\n  /MonoImageFilter /RunLengthEncode\n")) << block;
  EXPECT_FALSE(Has(block, "setpagedevice"));
  // 23 is the length of the expected ending, its leading line feed and trailing space included;
  // nothing may follow the operator.
  EXPECT_EQ(block.substr(block.size() - 23), "\n>> setvaprillerparams ");

  // The eighth item, the colour filter code, is 8 here. The array is refused as a whole: the block
  // is emptied, the answer is 0 and the parser's text lands in the message list.
  block = "[ 0 0 1 0 1  1 72 8  1 72 3  1 300 9 ] SetJobConfig";
  EXPECT_EQ(ConvertJobOptionsBlock(&block), 0);
  EXPECT_EQ(block, "");
  ASSERT_FALSE(Panel().list.empty());
  EXPECT_EQ(Panel().list.back(), "SetJobConfig arg 8 out of range");
}

TEST_F(OptionsFileFixture, TheWholeTextIsReadUpTo64KB) {
  std::string text, why;
  // The limit is inclusive: 65536 characters are read in full, and one more is refused with a
  // reason of its own, distinct from that of an unreadable path.
  t.Write("big", std::string(65536, ' '));
  EXPECT_TRUE(ReadJobOptionsText(t.At("big"), &text, &why));
  EXPECT_EQ(text.size(), 65536u);
  t.Write("big", std::string(65537, ' '));
  EXPECT_FALSE(ReadJobOptionsText(t.At("big"), &text, &why));
  EXPECT_TRUE(Has(why, "larger than 64 KB")) << why;
  EXPECT_FALSE(ReadJobOptionsText(t.path, &text, &why));  // a folder
  EXPECT_TRUE(Has(why, "cannot read")) << why;
}

}  // namespace QUOR_UNITY_ID
}  // namespace

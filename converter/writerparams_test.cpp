// Writer parameters: the default texts, the dictionary's edge cases, the codes, the merge, and the texts run by psrun.
#include "converter/writerparams.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <tuple>

#include "converter/optionparsers.h"
#include "converter/proctest.h"
#include "tests/tempdir.h"
#include "tests/testsupport.h"

namespace {
namespace QUOR_UNITY_ID {

// Checks the conversions from single functions up to whole texts run by the interpreter. TextsOf
// and Built convert a record and build its dictionary, one for comparing complete texts and the
// other for looking up single keys. Tables of cases drive the filter, quality and code functions.
// SampleRecords supplies varied records that are written, parsed back and compared through Fields,
// and their texts are also run in the psrun tool, so the build directory must hold that program.
bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The record's three texts.
struct Texts {
  std::string config, params, page;
};
Texts TextsOf(const JobOptionsRecord& o) {
  WriterParamsRecord p;
  JobOptionsToWriterParams(&o, &p);
  Texts t;
  // The build has to come before the dictionary text is written. EXPECT is used because the ASSERT
  // macros return without a value, which a function returning Texts cannot do.
  EXPECT_EQ(BuildWriterParamsDict(&p), 0);
  EXPECT_EQ(WriteSetJobConfigText(&t.config, &p), 0);
  EXPECT_EQ(WriteVaprillerParamsText(&t.params, &p, true), 0);
  EXPECT_EQ(WriteSetPageDeviceText(&t.page, &p), 0);
  return t;
}

// The caller owns the record.
JobOptionsRecord* Defaults(PDFCompatibility level) {
  auto* r = new JobOptionsRecord();
  r->CompatibilityLevel = level;
  return r;
}

TEST(WriterParams, TheDefaultTextsAreTheGoldens) {
  std::unique_ptr<JobOptionsRecord> o(Defaults(PDFCompatibility::PDF11));
  Texts t = TextsOf(*o);
  EXPECT_EQ(t.config, "[ 0 0 1 0 1  1 72 3  1 72 3  1 300 9 ] SetJobConfig");
  EXPECT_EQ(t.page, "\n\n<</HWResolution [600 600] /PageSize [612 792]>> setpagedevice\n\n");
  std::string golden = ReadHostFile(SourceDir() + "/converter/testdata/default-params.ps");
  EXPECT_EQ(t.params, golden);
  // Searching backwards from position 0 can only match at the start, so this tests a prefix.
  // Sorting puts /ASCII85EncodePages first and /UCRandBGInfo last.
  EXPECT_EQ(t.params.rfind("<<\n  /ASCII85EncodePages false\n", 0), 0u) << t.params;
  EXPECT_TRUE(Has(t.params, "\n  /UCRandBGInfo /Remove\n>> setvaprillerparams ")) << t.params;
  EXPECT_TRUE(Has(t.params, "/CompatibilityLevel 1.100000\n")) << t.params;
  EXPECT_TRUE(Has(t.params, "/ColorImageDict <<\n    /Blend 1\n    /HSamples [\n      2\n")) << t.params;
  // Level 3.0 writes 1.2 and nothing else that the level does not choose.
  o->CompatibilityLevel = PDFCompatibility::PDF12;
  Texts u = TextsOf(*o);
  EXPECT_TRUE(Has(u.params, "/CompatibilityLevel 1.200000\n"));
  // The level only chooses between LZW and Zip, and SetJobConfigCode gives both the same code, so
  // this text cannot depend on it.
  EXPECT_EQ(u.config, t.config);
}

// The dictionary as built, for looking at single keys.
struct Built {
  // Owns the dictionary, so what dict() returns lives only as long as this object.
  WriterParamsRecord p;
  explicit Built(const JobOptionsRecord& o) {
    JobOptionsToWriterParams(&o, &p);
    EXPECT_EQ(BuildWriterParamsDict(&p), 0);
  }
  OptionDict* dict() { return p.Dictionary->dict; }
  std::string Text(const char* key) {
    OptionValue* v = nullptr;
    // A missing key gives a text of its own, so that absence can be compared like any value.
    if (GetDictValue(dict(), key, &v) != kOptionOk) return "<absent>";
    return OptionValueText(v);
  }
};

TEST(WriterParams, TheDictionaryEdgeCases) {
  std::unique_ptr<JobOptionsRecord> o(Defaults(PDFCompatibility::PDF11));
  {
    Built b(*o);
    // Without any names the array still holds its leading true.
    EXPECT_EQ(b.Text("/AlwaysEmbed"), "[\n  true\n]");
    EXPECT_EQ(b.Text("/NeverEmbed"), "[\n  true\n]");
    // The sum of what the build writes: 8 general and font keys, 9 each for colour and gray, 7 for
    // mono and 7 for the remaining settings.
    EXPECT_EQ(b.dict()->count, 40);
  }
  // Colour compression off with the manual filter on JPEG: code 0, the factor still written.
  o->EncodeColorImages = 0;
  // With both switches at 0 the class gets Encode 0, which gives code 0 whatever the filter is.
  o->AutoFilterColorImages = 0;
  // Index 1 stands for the factor 0.9 expected below.
  o->ColorImageFilter = 1;
  o->GrayImageResolution = 0;
  // One name without a slash and one with it; both come out with exactly one.
  const char* never[] = {"Times-Roman", "/Symbol"};
  o->NeverInclude = MakeFontNameList(never, 2);
  {
    Built b(*o);
    EXPECT_TRUE(Has(b.Text("/ColorImageDict"), "/QFactor 0.900000")) << b.Text("/ColorImageDict");
    EXPECT_EQ(b.Text("/ColorACSImageDict"), "<absent>");  // automatic compression off
    EXPECT_EQ(b.Text("/NeverEmbed"), "[\n  true\n  /Times-Roman\n  /Symbol\n]");
    std::string config;
    WriteSetJobConfigText(&config, &b.p);
    // Colour shows code 0 from the switched-off encoding. Gray has resolution 0, so it gets flag 0
    // and the default 72 but keeps its quality code 3. Mono is unchanged.
    EXPECT_EQ(config, "[ 0 0 1 0 1  1 72 0  0 72 3  1 300 9 ] SetJobConfig");
  }
  // 0.375 is coarse, 0.5 fine.
  for (auto [q, samples, blend] : {std::tuple{0.375f, "[1 1 1 1]", 0}, std::tuple{0.5f, "[2 1 1 2]", 1}}) {
    WriterParamsRecord p;
    JobOptionsToWriterParams(o.get(), &p);
    // Set after the conversion and before the build, since the quality table cannot supply 0.375
    // through an index of its own choosing here.
    p.Gray.QFactor = q;
    ASSERT_EQ(BuildWriterParamsDict(&p), 0);
    OptionDict* g = nullptr;
    ASSERT_EQ(GetDictDict(p.Dictionary->dict, "/GrayImageDict", &g), 0);
    const char* rest = samples;
    // The expected array is parsed and printed like the real one, so the comparison does not
    // depend on how arrays are broken into lines.
    OptionValue* expected = ParseOptionValue(&rest);
    OptionValue* h = nullptr;
    ASSERT_EQ(GetDictValue(g, "/HSamples", &h), 0);
    EXPECT_EQ(OptionValueText(h), OptionValueText(expected)) << q;
    FreeOptionValue(expected);
    int32_t b = -1;
    ASSERT_EQ(GetDictInt(g, "/Blend", &b), 0);
    EXPECT_EQ(b, blend) << q;
  }
  // Mono run length: no K, and the empty mono dictionary goes.
  o->MonoImageFilter = 3;
  {
    Built b(*o);
    EXPECT_EQ(b.Text("/MonoImageDict"), "<absent>");
    EXPECT_EQ(b.Text("/MonoImageFilter"), "/RunLengthEncode");
  }
}

TEST(WriterParams, LosslessFilterByLevel) {
  // Indexes 5 and 6 for colour and 2 for mono follow the level. JPEG, CCITT and run length do not,
  // and an index past the last one gives kFilterNone.
  const struct {
    int32_t index;
    bool mono;
    PDFCompatibility level;
    int32_t kind;
  } cases[] = {
      {5, false, PDFCompatibility::PDF11, kFilterLZW}, {6, false, PDFCompatibility::PDF11, kFilterLZW}, {5, false, PDFCompatibility::PDF12, kFilterZip},
      {6, false, PDFCompatibility::PDF12, kFilterZip}, {2, true, PDFCompatibility::PDF11, kFilterLZW},  {2, true, PDFCompatibility::PDF12, kFilterZip},
      {0, true, PDFCompatibility::PDF12, kFilterCCITT}, {3, true, PDFCompatibility::PDF11, kFilterRunLength}, {4, false, PDFCompatibility::PDF11, kFilterDCT},
      {7, false, PDFCompatibility::PDF11, kFilterNone}, {4, true, PDFCompatibility::PDF11, kFilterNone},
  };
  for (const auto& c : cases) {
    // Both start at the unset value because the function writes at most one of them, and for some
    // indexes neither.
    float q = -2;
    int32_t k = -2;
    EXPECT_EQ(FilterKindForIndex(c.index, c.mono, c.level, &q, &k), c.kind) << c.index << " " << CompatibilitySettingsText(c.level);
  }
}

TEST(WriterParams, QualityIndexTakesTheNearerEntry) {
  // Covers table entries, values between them and values beyond both ends. 0.75 still goes to
  // index 1 while 0.6 goes to 2, and the unset -2 ends at 4.
  const struct {
    float factor;
    int32_t index;
  } cases[] = {{2.0f, 0}, {1.3f, 0}, {1.2f, 0}, {1.0f, 1}, {0.9f, 1}, {0.75f, 1}, {0.6f, 2}, {0.5f, 2},
               {0.375f, 2}, {0.3f, 3}, {0.25f, 3}, {0.2f, 3}, {0.15f, 4}, {0.1f, 4}, {0.0f, 4}, {-2.0f, 4}};
  for (const auto& c : cases) EXPECT_EQ(QualityIndex(c.factor), c.index) << c.factor;
}

TEST(WriterParams, SetJobConfigCodes) {
  // Sets just the five fields that SetJobConfigCode reads; the rest stay unset.
  auto klass = [](int32_t encode, int32_t kind, float q, int32_t k, int32_t depth) {
    ImageClassParams c;
    c.Encode = encode;
    c.FilterKind = kind;
    c.QFactor = q;
    c.K = k;
    c.Depth = depth;
    return c;
  };
  // The factors 1.1, 0.7 and 0.375 lie exactly on a limit and belong to the better-matching upper
  // range. K 2 gives 8 like K 0, because only the sign matters. A class without a filter gives 0
  // for mono but 7 for colour.
  const struct {
    ImageClassParams c;
    bool mono;
    int32_t code;
  } cases[] = {
      {klass(0, kFilterDCT, 0.5f, 0, -1), false, 0},     {klass(1, kFilterDCT, 1.3f, 0, -1), false, 1},
      {klass(1, kFilterDCT, 1.1f, 0, -1), false, 1},     {klass(1, kFilterDCT, 0.9f, 0, -1), false, 2},
      {klass(1, kFilterDCT, 0.7f, 0, -1), false, 2},     {klass(1, kFilterDCT, 0.5f, 0, -1), false, 3},
      {klass(1, kFilterDCT, 0.375f, 0, -1), false, 3},   {klass(1, kFilterDCT, 0.25f, 0, -1), false, 4},
      {klass(1, kFilterDCT, 0.1f, 0, -1), false, 5},     {klass(1, kFilterZip, 0, 0, 4), false, 6},
      {klass(1, kFilterLZW, 0, 0, 8), false, 7},         {klass(1, kFilterLZW, 0, 0, -1), false, 7},
      {klass(1, kFilterCCITT, 0, 0, -1), true, 8},       {klass(1, kFilterCCITT, 0, -1, -1), true, 9},
      {klass(1, kFilterCCITT, 0, 2, -1), true, 8},       {klass(1, kFilterZip, 0, 0, -1), true, 10},
      {klass(1, kFilterRunLength, 0, 0, -1), true, 11},  {klass(1, kFilterNone, 0, 0, -1), true, 0},
      {klass(1, kFilterNone, 0, 0, -1), false, 7},
  };
  // The pointer difference prints the row number of a failing case.
  for (const auto& c : cases) EXPECT_EQ(SetJobConfigCode(c.c, c.mono), c.code) << &c - cases;
}

TEST(WriterParams, MergeCopiesSetFieldsOnly) {
  std::unique_ptr<JobOptionsRecord> o(Defaults(PDFCompatibility::PDF12));
  WriterParamsRecord target;
  JobOptionsToWriterParams(o.get(), &target);
  ASSERT_EQ(BuildWriterParamsDict(&target), 0);
  std::string before;
  WriteVaprillerParamsText(&before, &target, true);
  WriterParamsRecord* unset = NewUnsetWriterParams();
  // Even without onlyChanges an unset source has nothing to copy, so the result is false and the
  // text stays the same.
  EXPECT_FALSE(MergeWriterParams(&target, unset, false));
  std::string after;
  WriteVaprillerParamsText(&after, &target, true);
  EXPECT_EQ(after, before);
  // The same values with only-changes: nothing to copy either.
  WriterParamsRecord same;
  JobOptionsToWriterParams(o.get(), &same);
  EXPECT_FALSE(MergeWriterParams(&target, &same, true));
  // Without onlyChanges equal values count as copied, which is why the same pair of records now
  // gives true.
  EXPECT_TRUE(MergeWriterParams(&target, &same, false));
  // One change rebuilds the dictionary.
  unset->CompressPages = 0;
  unset->Mono.FilterKind = kFilterCCITT;
  // The default mono class is already CCITT, with a negative K, so the filter kind itself does not
  // change. This checks that a different K alone reaches the dictionary.
  unset->Mono.K = 0;
  EXPECT_TRUE(MergeWriterParams(&target, unset, true));
  WriteVaprillerParamsText(&after, &target, true);
  EXPECT_TRUE(Has(after, "/CompressPages false\n")) << after;
  EXPECT_TRUE(Has(after, "/MonoImageDict <<\n    /K 0 >>")) << after;
  // A field that the source left unset keeps the target's value through the rebuild.
  EXPECT_TRUE(Has(after, "/SubsetFonts true\n"));
  FreeWriterParams(&unset);
}

// Records and their round trip through the writer parameters.
std::vector<JobOptionsRecord*> SampleRecords() {
  std::vector<JobOptionsRecord*> all;
  // Even positions have level PDF12 and odd ones PDF11, so lossless filters are tried as both Zip
  // and LZW.
  for (int i = 0; i < 6; ++i) all.push_back(Defaults(i % 2 ? PDFCompatibility::PDF11 : PDFCompatibility::PDF12));
  all[1]->CompressPages = 0;
  all[1]->ASCII85EncodePages = 1;
  all[1]->PageWidth = 595;
  all[1]->PageHeight = 842;
  all[2]->EncodeColorImages = 1;
  // The automatic switch has to be off for the manual one to survive the round trip: with both on,
  // the way back gives manual 0.
  all[2]->AutoFilterColorImages = 0;
  all[2]->ColorImageFilter = 6;
  all[2]->ColorImageDownsampleType = 1;
  all[2]->MonoImageFilter = 2;
  all[3]->AutoFilterGrayImages = 0;
  all[3]->EncodeGrayImages = 1;
  all[3]->GrayImageFilter = 5;
  all[3]->ColorAutoFilter = 0;
  all[3]->MonoImageFilter = 0;
  all[3]->HWResolution = 1200;
  all[4]->DownsampleColorImages = 0;
  all[4]->EncodeMonoImages = 0;
  all[4]->MonoImageFilter = 3;
  all[4]->SubsetFonts = 0;
  all[4]->EmbedAllFonts = 1;
  all[4]->MaxSubsetPct = 100;
  all[4]->TransferFunctionInfo = 1;
  all[4]->UCRandBGInfo = 1;
  all[4]->ColorConversionStrategy = 2;
  all[4]->PreserveHalftoneInfo = 1;
  const char* always[] = {"Helvetica", "Courier-Bold"};
  all[4]->AlwaysInclude = MakeFontNameList(always, 2);
  all[5]->EncodeColorImages = 1;
  all[5]->AutoFilterColorImages = 0;
  all[5]->ColorImageFilter = 0;
  all[5]->ConvertCMYKImagesToRGB = 0;
  all[5]->PreserveOPIComments = 1;
  all[5]->PreserveOverprintSettings = 1;
  const char* never[] = {"Times-Roman"};
  all[5]->NeverInclude = MakeFontNameList(never, 1);
  // The way back through WriterParamsToJobOptions derives the depths too, so they must be derived
  // here for the records to compare equal.
  for (JobOptionsRecord* r : all) DeriveImageDepths(r);
  return all;
}

// The fields a file or a parse can carry back.
std::string Fields(const JobOptionsRecord& r) {
  char b[1024];
  // One line of text for the whole record lets a single comparison show every difference at once.
  // PageSizeUnits is left out and checked separately.
  std::snprintf(b, sizeof b,
                "lvl %s a85 %d size %dx%d res %d cp %d | c %d %d %d %d %d %d %d %d | g %d %d %d %d %d %d %d %d | "
                "m %d %d %d %d %d | f %d %d %d | x %d %d %d %d %d %d %d",
                CompatibilitySettingsText(r.CompatibilityLevel), r.ASCII85EncodePages, r.PageWidth, r.PageHeight, r.HWResolution,
                r.CompressPages, r.DownsampleColorImages, r.EncodeColorImages, r.AutoFilterColorImages,
                r.ColorImageResolution, r.ColorImageDownsampleType, r.ColorAutoFilter, r.ColorImageFilter,
                r.ColorImageDepth, r.DownsampleGrayImages, r.EncodeGrayImages, r.AutoFilterGrayImages,
                r.GrayImageResolution, r.GrayImageDownsampleType, r.GrayAutoFilter, r.GrayImageFilter,
                r.GrayImageDepth, r.DownsampleMonoImages, r.EncodeMonoImages, r.MonoImageResolution,
                r.MonoImageDownsampleType, r.MonoImageFilter, r.EmbedAllFonts, r.SubsetFonts, r.MaxSubsetPct,
                r.PreserveOPIComments, r.PreserveOverprintSettings, r.PreserveHalftoneInfo, r.ConvertCMYKImagesToRGB,
                r.TransferFunctionInfo, r.UCRandBGInfo, r.ColorConversionStrategy);
  std::string s = b;
  for (const char* list : {r.AlwaysInclude, r.NeverInclude}) {
    s += " |";
    // Steps from slot to slot until one begins with a zero byte; a null list adds nothing.
    for (const char* e = list; e && *e; e += kFontNameEntry) s += std::string(" ") + e;
  }
  return s;
}

TEST(WriterParams, TextsOfSampleRecordsParseBackAndRunInPsrun) {
  for (JobOptionsRecord* r : SampleRecords()) {
    Texts t = TextsOf(*r);
    // The dictionary and the page device parse back to the same record.
    // Over a default record, as a file is read over the settings.
    std::unique_ptr<JobOptionsRecord> base(Defaults(PDFCompatibility::PDF12));
    WriterParamsRecord* parsed = NewUnsetWriterParams();
    // The parsed record starts from defaults because unset fields would otherwise be copied into
    // the job options as they are.
    JobOptionsToWriterParams(base.get(), parsed);
    std::string error;
    const char* cursor = t.params.c_str();
    ASSERT_EQ(ParseVaprillerParams(&cursor, &parsed, &error), 0) << error;
    ASSERT_EQ(ParseSetPageDevice(t.page.c_str(), &parsed, &error), 0) << error;
    JobOptionsRecord back;
    // A value different from the expected 0, so the check below proves that the conversion wrote
    // the field.
    back.PageSizeUnits = 7;
    WriterParamsToJobOptions(parsed, &back);
    EXPECT_EQ(back.PageSizeUnits, 0);
    EXPECT_EQ(Fields(back), Fields(*r));
    // This also sets the pointer to null, so the next parse starts without an earlier record.
    FreeWriterParams(&parsed);
    // The SetJobConfig text parses back to what the array carries.
    ASSERT_EQ(ParseSetJobConfig(t.config.c_str(), &parsed, &error), 0) << error;
    std::string again;
    // The array does not carry the exact factors or depths, so the comparison is made by writing
    // the text again from what was parsed.
    WriteSetJobConfigText(&again, parsed);
    EXPECT_EQ(again, t.config);
    EXPECT_EQ(parsed->CompressPages, r->CompressPages);
    EXPECT_EQ(parsed->SubsetFonts, r->SubsetFonts);
    FreeWriterParams(&parsed);
    // The interpreter takes both texts.
    for (const std::string& text : {t.params, t.page}) {
      std::string out;
      // The text stands in single quotes for the command shell, so it must not contain one itself.
      std::string command = BuildDir() + "/bin/psrun -e '" + text + "'";
      EXPECT_EQ(RunTool(command, &out), 0) << text << out;
      // Anything printed counts as a failure, even when the exit code is 0.
      EXPECT_EQ(out, "") << text;
    }
    delete r;
  }
}



// Every key the shell writes is one the image's own writer parameters hold.
TEST(WriterParams, EveryKeyWrittenIsAWriterParameter) {
  std::unique_ptr<JobOptionsRecord> o(Defaults(PDFCompatibility::PDF12));
  WriterParamsRecord p;
  JobOptionsToWriterParams(o.get(), &p);
  ASSERT_EQ(BuildWriterParamsDict(&p), 0);
  std::string keys;
  // Follows the linked entries of the top level only; keys inside the sub-dictionaries are not
  // checked.
  for (OptionDictEntry* e = p.Dictionary->dict->first; e; e = e->next) keys += std::string(e->key) + " ";
  // For each name, forall leaves it on the stack, known tests a copy of it against the dictionary,
  // and the name is then dropped if found or printed if not. The output therefore lists the
  // missing keys, and an empty one means that none is missing.
  std::string job = "[ " + keys + "] { 3009292024 internaldict /vaprillerparams get 1 index known { pop } { = } ifelse } forall";
  std::string out;
  EXPECT_EQ(RunTool(BuildDir() + "/bin/psrun -e '" + job + "'", &out), 0);
  EXPECT_EQ(out, "");
}



// A font name that would read back as other PostScript never reaches the text.
TEST(WriterParams, OnlyPlainFontNamesAreWritten) {
  JobOptionsRecord o;
  // As a settings value can hold them: slots of 42 bytes, the end entry last.
  const char* names[] = {"/Good-Name", "/x{}showpage{", "/a%b", "/Fine_2"};
  // Filled by hand because MakeFontNameList drops such names itself, and they have to get as far
  // as the dictionary build. The fifth slot stays zero and ends the list.
  o.AlwaysInclude = static_cast<char*>(std::calloc(5, kFontNameEntry));
  for (int i = 0; i < 4; ++i) std::strcpy(o.AlwaysInclude + i * kFontNameEntry, names[i]);
  WriterParamsRecord p;
  JobOptionsToWriterParams(&o, &p);
  ASSERT_EQ(BuildWriterParamsDict(&p), 0);
  OptionValue* v = nullptr;
  ASSERT_EQ(GetDictValue(p.Dictionary->dict, "/AlwaysEmbed", &v), 0);
  // The two names with braces or a percent sign are left out, and the others keep their order.
  EXPECT_EQ(OptionValueText(v), "[\n  true\n  /Good-Name\n  /Fine_2\n]");
  const char* typed[] = {"Ok", "bad name", "{", "70%"};
  char* list = MakeFontNameList(typed, 4);
  EXPECT_STREQ(list, "/Ok");
  // The first byte of the second slot is zero, so the list ends after the one accepted name.
  EXPECT_EQ(list[kFontNameEntry], 0);
  FreeFontNameList(&list);
}

}  // namespace QUOR_UNITY_ID
}  // namespace

// The job options record: defaults, the [JobOptions] settings, clamping and the font-name lists.
#include "converter/joboptions.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "converter/shell.h"
#include "tests/tempdir.h"

namespace {

// Checks the job options record: defaults, loading and saving, clamping, font-name lists, copy and
// move. Each test runs on a temporary settings file that the fixture names in Paths(), with this
// view installed so that messages land in infos instead of on a screen. Conf writes settings text
// for a load to read, and Value reads back what a save stored. DefaultCompatibility() is shared
// state, so the fixture sets it before each test.
struct CaptureView : ShellView {
  std::vector<std::string> infos;
  void ShowInfo(const std::string& text) override { infos.push_back(text); }
  bool Ask(const std::string&, bool d) override { return d; }
};

// The view is taken out in TearDown because it is a member of the fixture and is destroyed with
// it.
struct JobOptionsFixture : ::testing::Test {
  TempFolder t;
  CaptureView view;
  void SetUp() override {
    Paths().settingsFile = t.At("quorvapr.conf");
    SetView(&view);
    DefaultCompatibility() = PDFCompatibility::PDF11;  // the load must set it
  }
  void TearDown() override { SetView(nullptr); }
  // The marker tells a key that is not stored from one stored with an empty value; the font lists
  // need this, since a null list stores no value and an empty list stores "".
  std::string Value(const char* key) {
    std::string v;
    return ShellSettings().Get("JobOptions", key, &v) ? v : "<absent>";
  }
  void Conf(const std::string& text) {
    t.Write("quorvapr.conf", text);
    ShellSettings().Refresh();
  }
};

// Steps by whole 42-byte entries and stops at the entry that starts with 0. A null list and an
// empty one both give no names, so tests that care compare the pointer or the length.
std::vector<std::string> Names(const char* list) {
  std::vector<std::string> n;
  for (const char* e = list; e && *e; e += kFontNameEntry) n.emplace_back(e);
  return n;
}

TEST_F(JobOptionsFixture, AFirstStartWithoutAWindowTakes30AndWritesNothing) {
  JobOptionsRecord r;
  EXPECT_TRUE(LoadJobOptions(&r));
  EXPECT_EQ(r.CompatibilityLevel, PDFCompatibility::PDF12);
  EXPECT_EQ(DefaultCompatibility(), PDFCompatibility::PDF12);
  EXPECT_FALSE(t.Exists("quorvapr.conf"));
  // A stored "0.0" asks again; a stored level is taken without asking.
  Conf("[JobOptions]\nDefaultCompatibility=0.0\n");
  EXPECT_TRUE(LoadJobOptions(&r));
  Conf("[JobOptions]\nDefaultCompatibility=2.1\n");
  EXPECT_FALSE(LoadJobOptions(&r));
  // No CompatibilityLevel is stored here, so the record's level follows DefaultCompatibility: 2.1
  // is PDF11, 3.0 is PDF12.
  EXPECT_EQ(r.CompatibilityLevel, PDFCompatibility::PDF11);
  EXPECT_EQ(Value("DefaultCompatibility"), "2.1");
}

TEST_F(JobOptionsFixture, DefaultsAreThoseOfTheTableAndKeepUnitsListsAndFolderFlag) {
  JobOptionsRecord r;
  r.PageSizeUnits = 2;
  r.FolderOptions = 1;
  const char* one[] = {"/Courier"};
  r.AlwaysInclude = MakeFontNameList(one, 1);
  char* kept = r.AlwaysInclude;
  r.PageWidth = 1;
  r.MaxSubsetPct = 99;
  // The level is not a fixed default: it comes from DefaultCompatibility(), so PDF11 is expected
  // below although a new record starts with PDF12.
  DefaultCompatibility() = PDFCompatibility::PDF11;
  SetDefaultJobOptions(&r);
  EXPECT_EQ(r.PageSizeUnits, 2);
  EXPECT_EQ(r.FolderOptions, 1);
  EXPECT_EQ(r.AlwaysInclude, kept);
  EXPECT_EQ(r.PageWidth, 612);
  EXPECT_EQ(r.MaxSubsetPct, 35);
  EXPECT_EQ(r.CompatibilityLevel, PDFCompatibility::PDF11);
  EXPECT_EQ(r.MonoImageFilter, 1);
  EXPECT_EQ(r.TransferFunctionInfo, 2);
}

TEST_F(JobOptionsFixture, FontListsAreStoredAsTheirSlots) {
  JobOptionsRecord r;
  // Zero names still give a block holding the end entry, so its length is 1, while a null list has
  // length 0. The difference must survive the save and load below.
  r.AlwaysInclude = MakeFontNameList(nullptr, 0);
  const char* two[] = {"a", "/b"};
  r.NeverInclude = MakeFontNameList(two, 2);
  DefaultCompatibility() = PDFCompatibility::PDF12;
  SaveJobOptions(&r);
  // The names joined by "|", the empty end entry last, without the slots' unused bytes.
  EXPECT_EQ(Value("AlwaysIncludeLength"), "1");
  EXPECT_EQ(Value("AlwaysInclude"), "");
  EXPECT_EQ(Value("NeverIncludeLength"), "3");
  EXPECT_EQ(Value("NeverInclude"), "/a|/b|");
  EXPECT_EQ(Value("UserFontListLength"), "0");
  EXPECT_EQ(Value("UserFontList"), "<absent>");
  EXPECT_EQ(Value("CompatibilityLevel"), "3.0");
  EXPECT_EQ(Value("DefaultCompatibility"), "<absent>");  // only the prompt writes it
  EXPECT_EQ(Value("PageWidth"), "612");
  EXPECT_EQ(Value("ColorImageDepth"), "<absent>");  // derived, not stored
  EXPECT_EQ(Value("FolderOptions"), "<absent>");

  JobOptionsRecord back;
  LoadJobOptions(&back);
  EXPECT_EQ(FontNameListLength(back.AlwaysInclude), 1);
  EXPECT_EQ(Names(back.NeverInclude), (std::vector<std::string>{"/a", "/b"}));
  EXPECT_EQ(back.UserFontList, nullptr);
}

TEST_F(JobOptionsFixture, ValuesUsersEditAreReadAtStart) {
  Conf(
      "[JobOptions]\nDefaultCompatibility=3.0\nCompatibilityLevel=2.1\nPageWidth=595\nPageHeight=842\n"
      "CompressPages=0\nEncodeColorImages=1\nColorImageFilter=6\nMonoImageFilter=3\nPageSizeUnits=3\n"
      "HWResolution=abc\nMaxSubsetPct=500\n"
      // A damaged list: a count beyond its value and names without an end.
      "AlwaysIncludeLength=99999999\nAlwaysInclude=/" +
      std::string(100, 'x') + "\n");
  JobOptionsRecord r;
  EXPECT_FALSE(LoadJobOptions(&r));
  // The record's own CompatibilityLevel wins over the stored DefaultCompatibility of 3.0.
  EXPECT_EQ(r.CompatibilityLevel, PDFCompatibility::PDF11);
  EXPECT_EQ(r.PageWidth, 595);
  EXPECT_EQ(r.PageHeight, 842);
  EXPECT_EQ(r.CompressPages, 0);
  EXPECT_EQ(r.ColorImageDepth, 8);  // derived from manual lossless 8 bit
  EXPECT_EQ(r.GrayImageDepth, -1);
  EXPECT_EQ(r.MonoImageFilter, 3);
  EXPECT_EQ(r.PageSizeUnits, 3);
  EXPECT_EQ(r.HWResolution, 600);  // unreadable: the default stays
  EXPECT_EQ(r.MaxSubsetPct, 500);  // taken as it is; only a dialog clamps
  ASSERT_NE(r.AlwaysInclude, nullptr);
  // One shortened name and the end entry: the stored count is not believed, and the 101 characters
  // are cut so that the NUL still fits in 42 bytes.
  EXPECT_EQ(FontNameListLength(r.AlwaysInclude), 2);
  for (const std::string& n : Names(r.AlwaysInclude)) EXPECT_LT(n.size(), 42u);
}

TEST_F(JobOptionsFixture, ClampingShowsOneMessagePerValue) {
  JobOptionsRecord r;
  r.PageWidth = 10;
  r.PageHeight = 5000;
  ClampJobOptions(&r);
  EXPECT_EQ(r.PageWidth, 72);
  EXPECT_EQ(r.PageHeight, 3240);
  ASSERT_EQ(view.infos.size(), 2u);
  EXPECT_EQ(view.infos[0],
            "The value for a page dimension is out-of-range; It will be replaced with the closest allowed value.");
  EXPECT_EQ(view.infos[1], view.infos[0]);

  // Member pointers let one loop drive different fields. A null message marks a value on the
  // limit, 100, which must pass unchanged and without a message.
  const struct {
    int32_t JobOptionsRecord::* field;
    int32_t value, expected;
    const char* message;  // a word of it
  } cases[] = {
      {&JobOptionsRecord::HWResolution, 71, 72, "page resolution"},
      {&JobOptionsRecord::HWResolution, 2401, 2400, "page resolution"},
      {&JobOptionsRecord::ColorImageResolution, 8, 9, "dots per inch"},
      {&JobOptionsRecord::GrayImageResolution, 3000, 2400, "dots per inch"},
      {&JobOptionsRecord::MonoImageResolution, 0, 9, "dots per inch"},
      {&JobOptionsRecord::MaxSubsetPct, 0, 1, "embedding threshold"},
      {&JobOptionsRecord::MaxSubsetPct, 101, 100, "embedding threshold"},
      {&JobOptionsRecord::MaxSubsetPct, 100, 100, nullptr},
  };
  for (const auto& c : cases) {
    view.infos.clear();
    // A new record for each row keeps the other fields in range, so exactly one message can be
    // due.
    JobOptionsRecord x;
    x.*c.field = c.value;
    ClampJobOptions(&x);
    EXPECT_EQ(x.*c.field, c.expected);
    if (c.message) {
      ASSERT_EQ(view.infos.size(), 1u);
      EXPECT_NE(view.infos[0].find(c.message), std::string::npos) << view.infos[0];
    } else {
      EXPECT_TRUE(view.infos.empty());
    }
  }
}

TEST_F(JobOptionsFixture, CopyGivesOwnListsAndMoveHandsThemOver) {
  JobOptionsRecord a, b;
  std::string tooLong(41, 'L');
  const char* names[] = {"Times-Roman", tooLong.c_str()};
  a.AlwaysInclude = MakeFontNameList(names, 2);  // the too long name is left out
  EXPECT_EQ(Names(a.AlwaysInclude), (std::vector<std::string>{"/Times-Roman"}));
  a.PageWidth = 700;
  CopyJobOptionsRecord(&a, &b);
  EXPECT_EQ(b.PageWidth, 700);
  ASSERT_NE(b.AlwaysInclude, nullptr);
  // The copy must have its own block, because each record owns its lists.
  EXPECT_NE(b.AlwaysInclude, a.AlwaysInclude);
  EXPECT_EQ(Names(b.AlwaysInclude), Names(a.AlwaysInclude));
  EXPECT_EQ(b.NeverInclude, nullptr);
  char* list = a.AlwaysInclude;
  JobOptionsRecord c;
  MoveJobOptionsRecord(&a, &c);
  EXPECT_EQ(c.AlwaysInclude, list);
  EXPECT_EQ(a.AlwaysInclude, nullptr);
}

TEST_F(JobOptionsFixture, DepthsFollowManualLosslessOnly) {
  // With encoding on, filter 5 gives 4 bits and filter 6 gives 8; JPEG filter 2, or filter 6 with
  // encoding off, gives -1.
  const struct {
    int32_t encode, filter, depth;
  } cases[] = {{1, 5, 4}, {1, 6, 8}, {1, 2, -1}, {0, 6, -1}};
  for (const auto& c : cases) {
    JobOptionsRecord r;
    r.EncodeColorImages = r.EncodeGrayImages = c.encode;
    r.ColorImageFilter = r.GrayImageFilter = c.filter;
    // A value other than the default, so that the reset to -1 shows.
    r.MonoImageDepth = 7;
    DeriveImageDepths(&r);
    EXPECT_EQ(r.ColorImageDepth, c.depth);
    EXPECT_EQ(r.GrayImageDepth, c.depth);
    EXPECT_EQ(r.MonoImageDepth, -1);
  }
}

}  // namespace

// Tests of the resource database files: line reading, headers, sections, lookups and enumeration.
#include "interp/stream/resources.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "interp/stream/stream.h"
#include "tests/errorname.h"
#include "tests/memtest.h"
#include "tests/tempdir.h"

namespace {

struct ResourceTest : ::testing::Test {
  TempFolder t;
  void SetUp() override {
    StartTestMemory();
    ResetResourceDatabase();
    ResourceDatabaseSetFileName("psres.upr");
  }
  // Lookup through the directories, each a folder below t ("" for the base).
  std::vector<std::pair<std::string, std::string>> Lookup(const std::vector<std::string>& dirs, const char* category,
                                                          const char* pattern) {
    std::vector<std::string> paths;
    for (const std::string& d : dirs) paths.push_back(d.empty() ? "" : t.At(d));
    std::vector<const char*> texts;
    for (const std::string& p : paths) texts.push_back(p.c_str());
    DirectoryList list{static_cast<int32_t>(texts.size()), texts.data()};
    const char** names = nullptr;
    const char** values = nullptr;
    int32_t n = ResourceDatabaseLookup(&list, t.path.c_str(), category, pattern, &names, &values);
    std::vector<std::pair<std::string, std::string>> r;
    for (int32_t i = 0; i < n; ++i) r.emplace_back(names[i], values[i]);
    ResourceDatabaseFreeMatches(names, values);
    return r;
  }
};

using Pairs = std::vector<std::pair<std::string, std::string>>;

TEST(ReadResourceLine, LogicalLines) {
  StartTestMemory();
  struct Row {
    const char* name;
    std::string text;
    std::vector<std::string> lines;
  };
  const std::vector<Row> rows = {
      {"continuation", "Font\\\nOutline\n", {"FontOutline"}},
      {"comment after an entry", "Courier=Courier.pfb % note\n", {"Courier=Courier.pfb"}},
      {"escaped percent kept with its backslash", "Odd=50\\%.pfb\n", {"Odd=50\\%.pfb"}},
      {"comment lines and blank lines skipped", "% header\n\n  \t\nx\n", {"x"}},
      {"trailing blanks removed", "x \t \ny\n", {"x", "y"}},
      {"carriage returns end lines", "a\r\nb\rc\n", {"a", "b", "c"}},
      {"a long line is cut", std::string(300, 'a') + "\nz\n", {std::string(255, 'a'), "z"}},
      {"a last line without line end is dropped", "a\nlast", {"a"}},
      {"a comment does not continue the line", "a % c \\\nb\n", {"a", "b"}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    std::string text = r.text;
    StreamRecord* s = OpenBufferStream(reinterpret_cast<uint8_t*>(text.data()), static_cast<int32_t>(text.size()), 1);
    std::vector<std::string> lines;
    char buffer[kResourceLineSize];
    while (ReadResourceLine(buffer, kResourceLineSize, s)) lines.push_back(buffer);
    EXPECT_EQ(lines, r.lines);
    s->procs->Close(s);
  }
}

TEST_F(ResourceTest, DirectoryLineGivesThePrefix) {
  t.Write("a/psres.upr",
          "PS-Resources-1.0\n"
          "FontOutline\n"
          "FontAFM\n"
          ".\n"
          "//fonts\n"
          "FontOutline\n"
          "Courier=Courier.pfb\n"
          ".\n");
  EXPECT_EQ(Lookup({"a"}, "FontOutline", "Courier"), (Pairs{{"Courier", "/fonts/Courier.pfb"}}));
  EXPECT_EQ(Lookup({"a"}, "FontAFM", "Courier"), Pairs{});
  EXPECT_EQ(Lookup({"a"}, "FontOutline", "Courier"), (Pairs{{"Courier", "/fonts/Courier.pfb"}}));
}

TEST_F(ResourceTest, EntriesWithoutDirectoryLine) {
  t.Write("a/psres.upr",
          "PS-Resources-Exclusive-1.0\n"
          "FontAFM\n"
          "FontOutline\n"
          "FontFamily\n"
          ".\n"
          "FontOutline\n"
          "Courier=Courier.pfb\n"
          "Times==C:\\T.PFB\n"
          "Abs=/usr/share/fonts/abs.pfb\n"
          "Back=\\fonts\\back.pfb\n"
          "Noted=noted.pfb % comment\n"
          "Percent=50\\%.pfb\n"
          "no equals sign\n"
          "=empty name\n"
          ".\n"
          "FontFamily\n"
          "Times=Roman,Times-Roman\n"
          ".\n");
  std::string own = t.At("a") + "/";
  EXPECT_EQ(Lookup({"a"}, "FontOutline", nullptr), (Pairs{
                                                       {"Courier", own + "Courier.pfb"},
                                                       {"Times", "C:\\T.PFB"},
                                                       {"Abs", "/usr/share/fonts/abs.pfb"},
                                                       {"Back", "\\fonts\\back.pfb"},
                                                       {"Noted", own + "noted.pfb"},
                                                       {"Percent", own + "50\\%.pfb"},
                                                   }));
  EXPECT_EQ(Lookup({"a"}, "FontFamily", "Times"), (Pairs{{"Times", "Roman,Times-Roman"}}));
  EXPECT_EQ(Lookup({"a"}, "FontOutline", "T*"), (Pairs{{"Times", "C:\\T.PFB"}}));
}

TEST_F(ResourceTest, ContinuedTypeNamesAndDirectoryLine) {
  t.Write("a/psres.upr",
          "PS-Resources-1.0\n"
          "Font\\\n"
          "Outline\n"
          "Encod\\\\\n"  // an escaped backslash at the end joins the next line
          "ing\n"
          ".\n"
          "//opt/fo\\\n"
          "nts\n"
          "FontOutline\n"
          "Courier=Courier.pfb\n"
          ".\n"
          "Encoding\n"
          "Latin=latin.enc\n"
          ".\n");
  EXPECT_EQ(Lookup({"a"}, "FontOutline", "Courier"), (Pairs{{"Courier", "/opt/fonts/Courier.pfb"}}));
  EXPECT_EQ(Lookup({"a"}, "Encoding", "Latin"), (Pairs{{"Latin", "/opt/fonts/latin.enc"}}));
}

TEST_F(ResourceTest, AbsentSectionsAndFilesInListOrder) {
  t.Write("a/psres.upr",
          "PS-Resources-1.0\nFontOutline\nFontAFM\nForm\n.\n//x\n"
          "FontOutline\nTimes-Roman=tr\nTimes-Bold=tb\n.\n"
          "Form\nF1=f1\n.\n");
  t.Write("b/psres.upr", "PS-Resources-1.0\nFontOutline\n.\n//y\nFontOutline\nTimes-Italic=ti\n.\n");
  EXPECT_EQ(Lookup({"a", "missing", "b"}, "FontOutline", "Times*"),
            (Pairs{{"Times-Roman", "/x/tr"}, {"Times-Bold", "/x/tb"}, {"Times-Italic", "/y/ti"}}));
  EXPECT_EQ(Lookup({"a", "missing", "b"}, "Form", nullptr), (Pairs{{"F1", "/x/f1"}}));
  // An empty directory entry is the base directory.
  t.Write("psres.upr", "PS-Resources-1.0\nFontOutline\n.\n//base\nFontOutline\nCourier=c\n.\n");
  EXPECT_EQ(Lookup({""}, "FontOutline", "Courier"), (Pairs{{"Courier", "/base/c"}}));
}

TEST_F(ResourceTest, AFailedLookupRescansAndFindsANewFile) {
  t.Write("a/psres.upr", "PS-Resources-1.0\nFontOutline\n.\n//a\nFontOutline\nCourier=c\n.\n");
  t.MakeFolder("b");
  EXPECT_EQ(Lookup({"a", "b"}, "FontOutline", "Courier"), (Pairs{{"Courier", "/a/c"}}));
  EXPECT_EQ(Lookup({"a", "b"}, "FontOutline", "Times"), Pairs{});
  t.Write("b/psres.upr", "PS-Resources-1.0\nFontOutline\n.\n//b\nFontOutline\nTimes=t\n.\n");
  EXPECT_EQ(Lookup({"a", "b"}, "FontOutline", "Times"), (Pairs{{"Times", "/b/t"}}));
}

TEST_F(ResourceTest, MalformedFilesGiveIOError) {
  struct Row {
    const char* name;
    std::string text;
    const char* message;
  };
  const std::vector<Row> rows = {
      {"not a header", "Resources-1.0\nFontOutline\n.\n", "Malformed header"},
      {"version below 1", "PS-Resources-0.5\nFontOutline\n.\n", "Malformed header"},
      {"type list without its end", "PS-Resources-1.0\nFontOutline\n", "Malformed header"},
      {"section without its end", "PS-Resources-1.0\nFontOutline\n.\n//f\nFontOutline\nCourier=c\n",
       "Trouble parsing resource type FontOutline"},
      {"skipped section without its end", "PS-Resources-1.0\nFontAFM\nFontOutline\n.\n//f\nFontAFM\nCourier=c\n",
       "Trouble parsing resource type FontAFM"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    ResetResourceDatabase();
    ResourceDatabaseSetFileName("psres.upr");
    t.Write("m/psres.upr", r.text);
    HandlerFrame f;
    EXPECT_FALSE(RunProtected(f, [&] { Lookup({"m"}, "FontOutline", "Courier"); }));
    EXPECT_EQ(f.code, kErrIOError);
    EXPECT_STREQ(reinterpret_cast<const char*>(f.message), r.message);
  }
}

struct Visits {
  std::vector<std::string> names;
  size_t stopAt = 0;
};

int32_t Visit(const char* name, void* data) {
  Visits* v = static_cast<Visits*>(data);
  v->names.push_back(name);
  return v->names.size() == v->stopAt ? 1 : 0;
}

TEST_F(ResourceTest, EnumerationVisitsMatchesAndStops) {
  t.Write("a/psres.upr", "PS-Resources-1.0\nFontOutline\n.\n//a\nFontOutline\nTimes-Roman=1\nCourier=2\nTimes-Bold=3\n.\n");
  t.Write("b/psres.upr", "PS-Resources-1.0\nFontOutline\n.\n//b\nFontOutline\nTimes-Italic=4\n.\n");
  std::string a = t.At("a"), b = t.At("b");
  const char* texts[] = {a.c_str(), b.c_str()};
  DirectoryList list{2, texts};
  Visits all;
  EXPECT_EQ(ResourceDatabaseEnumerate(&list, ".", "FontOutline", "Times*", "%genericresource%Font/", Visit, &all), 0);
  EXPECT_EQ(all.names, (std::vector<std::string>{"%genericresource%Font/Times-Roman", "%genericresource%Font/Times-Bold",
                                                 "%genericresource%Font/Times-Italic"}));
  Visits stop;
  stop.stopAt = 2;
  EXPECT_EQ(ResourceDatabaseEnumerate(&list, ".", "FontOutline", nullptr, "", Visit, &stop), 1);
  EXPECT_EQ(stop.names, (std::vector<std::string>{"Times-Roman", "Courier"}));
}

}  // namespace

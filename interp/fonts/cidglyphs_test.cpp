// CID-keyed glyph access: the default vertical metrics and the checks of CIDFont dictionaries.
#include "interp/fonts/cidglyphs.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/hostinterp.h"

namespace {

class CIDGlyphTest : public ::testing::Test {
 protected:
  FakeHost host;
  void SetUp() override {
    InitHostInterpreterConfig(&host);
    ASSERT_TRUE(StartHostInterpreter(&host));
  }
  void TearDown() override { ForgetHostInterpreter(); }
  std::string Job(const std::string& text) { return RunHostJob(&host, text).output; }
};

TEST_F(CIDGlyphTest, TheDefaultVerticalMetricsReplaceW1AndV) {
  EXPECT_EQ(Job("500 0 0 0 500 700 500 0 0 0 17 .defaultvmetrics count = pstack"),
            "10\n880.0\n250.0\n-1000.0\n0.0\n700\n500\n0\n0\n0\n500\n");
}

TEST_F(CIDGlyphTest, CIDFontDictionariesAreChecked) {
  const std::string info = "/CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) /Supplement 0 >> ";
  const std::string matrix = "/FontMatrix [1 0 0 1 0 0] /FontBBox [0 0 1 1] ";
  const std::string proc = "/BuildGlyph {pop pop} ";
  struct Row {
    const char* name;
    std::string entries;
    const char* error;
  } rows[] = {
      {"no CIDFontName", info + matrix + proc, "undefined"},
      {"a string CIDFontName", "/CIDFontName (C) " + info + matrix + proc, "typecheck"},
      {"no CIDSystemInfo", "/CIDFontName /C " + matrix + proc, "undefined"},
      {"a Supplement that is not an integer",
       "/CIDFontName /C /CIDSystemInfo << /Registry (A) /Ordering (I) /Supplement (0) >> " + matrix + proc,
       "typecheck"},
      {"no Ordering", "/CIDFontName /C /CIDSystemInfo << /Registry (A) /Supplement 0 >> " + matrix + proc,
       "undefined"},
      {"no FontMatrix", "/CIDFontName /C " + info + "/FontBBox [0 0 1 1] " + proc, "undefined"},
      {"a CDevProc that is a number", "/CIDFontName /C " + info + matrix + proc + "/CDevProc 3 ", "typecheck"},
      {"Metrics that are an array", "/CIDFontName /C " + info + matrix + proc + "/Metrics [] ", "typecheck"},
      {"no BuildGlyph", "/CIDFontName /C " + info + matrix, "undefined"},
  };
  for (const Row& r : rows)
    EXPECT_EQ(Job("/C << /CIDFontType 1 " + r.entries + ">> /CIDFont defineresource pop"),
              std::string("%%[ Error: ") + r.error + "; OffendingCommand: .makecidfont ]%%\n")
        << r.name;
  EXPECT_EQ(Job("/C << /CIDFontType 1 /CIDFontName /C " + info + matrix + proc +
                "/CDevProc /.defaultvmetrics load >> /CIDFont defineresource /CIDFontType get ="),
            "1\n");
}

}  // namespace

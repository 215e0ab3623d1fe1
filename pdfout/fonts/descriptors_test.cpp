// Tests of the descriptor helpers: the corner counter that tells serif from sans serif, the font-name tests and name normalising.
#include "pdfout/fonts/descriptors.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "interp/access.h"
#include "pdfout/device/nametable.h"
#include "pdfout/testing/outputtest.h"

namespace {

// Feeds polygons, font names and writer parameters to the descriptor and name helpers and compares
// the answers with tables of expected values. Corner cases pass through Count, which replays an
// outline as moveto, lineto and close calls on a fresh counter, so no state passes from one
// outline to the next. The name tests call plain functions. The tests on NormalizeTest need the
// output fixture, because they build name objects or set embed lists, and an embed list must be
// set before the lookups that read it.
struct Outline {
  const char* name;
  std::vector<std::vector<FloatPoint>> subpaths;  // closed polygons
  int32_t corners;                                 // the count, or at least this with "more"
  bool more;
};

// The first point of a polygon goes in as the moveto and is not repeated at the end, so the last
// edge back to it exists only through CornerCounterClose. For the triangle this means one moveto,
// two linetos and a close, and the third corner is found only if the close handles that edge.
int32_t Count(const Outline& o) {
  CornerCounter c{};
  CornerCounterBegin(&c);
  for (const auto& sub : o.subpaths) {
    CornerCounterMoveTo(&c, sub[0]);
    for (size_t i = 1; i < sub.size(); ++i) CornerCounterLineTo(&c, sub[i]);
    CornerCounterClose(&c);
  }
  return c.corners;
}

// Five points with (50,0) lying on the bottom edge still give 4, so a point on a straight run must
// not count. The stepped foot has 6 real turns and passes the limit of 4 that means serif. Two
// plain rectangles must reach at least 10, although they have only 8 corners between them.
TEST(CornerCounter, CountsTurnsOfOneOutlineAndCallsTwoSubpathsComplex) {
  const Outline cases[] = {
      {"a sans l: one rectangle", {{{0, 0}, {100, 0}, {100, 700}, {0, 700}}}, 4, false},
      {"a rectangle with collinear points", {{{0, 0}, {50, 0}, {100, 0}, {100, 700}, {0, 700}}}, 4, false},
      {"a stepped foot", {{{0, 0}, {300, 0}, {300, 50}, {200, 50}, {200, 700}, {0, 700}}}, 6, false},
      {"a triangle", {{{0, 0}, {100, 0}, {50, 100}}}, 3, false},
      {"two subpaths", {{{0, 0}, {10, 0}, {10, 10}, {0, 10}}, {{20, 0}, {30, 0}, {30, 10}, {20, 10}}}, 10, true},
  };
  for (const Outline& o : cases) {
    SCOPED_TRACE(o.name);
    if (o.more) EXPECT_GE(Count(o), o.corners);
    else EXPECT_EQ(Count(o), o.corners);
    // Checks the decision apart from the number: a count that is off but stays on the same side of
    // 4 would leave the serif answer unchanged.
    EXPECT_EQ(Count(o) > 4, o.corners > 4);
  }
}

// The slopes need not match exactly. From (10,10) to (20,20.5) the slope is 1.05 against 1 and
// still continues, while (20,30) gives 2 and does not. Going back to the start has the same slope
// but the opposite direction, so the signs matter too.
TEST(CornerCounter, DirectionsContinueOnlyAlongOneSlope) {
  struct Case {
    FloatPoint a, b, c;
    bool continues;
  } cases[] = {
      {{0, 0}, {0, 10}, {0, 20}, true},    // both vertical
      {{0, 0}, {10, 0}, {30, 0}, true},    // both horizontal
      {{0, 0}, {10, 0}, {10, 10}, false},  // a turn
      {{0, 0}, {10, 10}, {20, 20.5f}, true},
      {{0, 0}, {10, 10}, {20, 30}, false},
      {{0, 0}, {10, 10}, {0, 0}, false},   // back again
      {{0, 0}, {10, 10}, {20, 10}, false}, // one difference zero
  };
  for (const Case& k : cases) EXPECT_EQ(ContinuesDirection(k.a, k.b, k.c), k.continues);
}

// The short form counts at the end of Foo-BoldObl but not at the start of Oblong. When a name has
// both words, as DejaVuSansSerif does, sans wins and serif must be false. Roman alone decides
// nothing.
TEST(FontNames, ItalicSansAndSerifWords) {
  struct Case {
    const char* name;
    bool italic, sans, serif;
  } cases[] = {
      {"Times-Italic", true, false, false},   {"Helvetica-Oblique", true, false, false},
      {"Foo-BoldObl", true, false, false},     {"Oblong", false, false, false},
      {"DejaVuSans", false, true, false},      {"DejaVuSerif", false, false, true},
      {"DejaVuSansSerif", false, true, false}, {"Roman", false, false, false},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    EXPECT_EQ(IsItalicName(k.name), k.italic);
    EXPECT_EQ(IsSansName(k.name), k.sans);
    EXPECT_EQ(IsSerifName(k.name), k.serif);
  }
  EXPECT_TRUE(IsMacSystemFontName("Geneva"));
  EXPECT_FALSE(IsMacSystemFontName("Geneva-Bold"));
}

// Q is the first letter past the allowed range, so ABCDEQ fails on its last letter only, while
// PPPPPP shows that P itself is allowed. Five letters before the plus sign are too few.
TEST(FontNames, SubsetPrefixesAreSixLettersAToPOfOneCase) {
  struct Case {
    const char* name;
    bool prefix;
  } cases[] = {{"ABCDEF+Times", true}, {"abcdef+Times", true}, {"ABCDEQ+Times", false},
               {"ABCDef+Times", false}, {"ABCDE+Times", false}, {"PPPPPP+X", true}};
  for (const auto& k : cases)
    EXPECT_EQ(HasSubsetPrefix(k.name, static_cast<int32_t>(std::string(k.name).size())), k.prefix) << k.name;
}

class NormalizeTest : public OutputTest {};

TEST_F(NormalizeTest, PrefixUnderscoreDigitsSpacesAndDesignValues) {
  struct Case {
    const char* name;
    bool cut;
    // An empty list is passed as a null pointer with count 0. Each value is followed by the
    // separator, the last one included, so 550 and 600 give -550-600- at the end.
    std::vector<int32_t> design;
    // 0 joins the design values with a hyphen, 1 with an underscore.
    int32_t separator;
    const char* expected;
    int32_t subset;
  } cases[] = {
      {"ABCDEF+Minion", false, {}, 0, "Minion", 1},
      {"_Foo", false, {}, 0, "Foo", 0},
      {"_", false, {}, 0, "_", 0},
      {"My_Font_3", false, {}, 0, "My.Font.3", 0},
      {"My_Font", false, {}, 0, "My_Font", 0},
      {"Myriad_5_Bold", true, {}, 0, "Myriad", 0},
      {"Myriad_Bold", true, {}, 0, "Myriad_Bold", 0},
      {"Times New Roman", false, {}, 0, "TimesNewRoman", 0},
      {"MyriadMM", false, {550, 600}, 0, "MyriadMM-550-600-", 0},
      {"MyriadMM", false, {215}, 1, "MyriadMM_215_", 0},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    PSObject n;
    NameFromText(k.name, static_cast<uint32_t>(std::string(k.name).size()), &n);
    char out[128];
    // Starts at a value that no row expects, so a call that leaves subset unwritten fails in the
    // rows expecting 0 as well.
    int32_t subset = -1;
    NormalizeFontName(n, k.design.empty() ? nullptr : k.design.data(), static_cast<int32_t>(k.design.size()),
                      k.separator, &subset, k.cut ? 1 : 0, out, sizeof out);
    EXPECT_EQ(std::string(out), k.expected);
    EXPECT_EQ(subset, k.subset);
  }
  char out[32];
  int32_t subset = 0;
  NormalizeFontName(MakeNull(), nullptr, 0, 0, &subset, 0, out, sizeof out);
  EXPECT_EQ(out[0], 'N') << "a unique name for a font without one";
  EXPECT_EQ(std::string(out).size(), 9u);
}

TEST_F(NormalizeTest, TheBaseFontsAreInTheNameListAndEmbedListsMatchBaseNames) {
  auto name = [](const char* t) {
    PSObject n;
    NameFromText(t, static_cast<uint32_t>(std::string(t).size()), &n);
    return n;
  };
  // The function answers the negative question: false means the name was found. An integer object
  // is no name and so counts as not in the list.
  EXPECT_FALSE(NotInNameList(name("Times-Roman")));
  EXPECT_FALSE(NotInNameList(name("ZapfDingbats")));
  EXPECT_TRUE(NotInNameList(name("NimbusRoman-Regular")));
  EXPECT_TRUE(NotInNameList(MakeInteger(3)));
  SetWriterParam("AlwaysEmbed", "<< /Garamond true >>");
  EXPECT_TRUE(InEmbedList("Garamond", pdfname::AlwaysEmbed));
  EXPECT_TRUE(InEmbedList("_Garamond_Bold", pdfname::AlwaysEmbed)) << "the base name between the underscores";
  EXPECT_FALSE(InEmbedList("Garamond_Bold", pdfname::AlwaysEmbed)) << "no leading underscore: the name alone";
  EXPECT_FALSE(InEmbedList("Garamond", pdfname::NeverEmbed));
  // A standard font is in a list by either of its names, as an array or a dictionary lists it.
  SetWriterParam("NeverEmbed", "[ true /Times-Roman /NimbusSans-Bold ]");
  // With Times-Roman and NimbusSans-Bold listed, the rows ask for each font by its listed name and
  // by its other one: NimbusRoman-Regular is found through Times-Roman, and Helvetica-Bold through
  // NimbusSans-Bold. Helvetica and NimbusRoman-Bold stay out, so the style has to match as well.
  SetWriterParam("AlwaysEmbed", "<< /Symbol true >>");
  const struct {
    const char* name;
    int32_t list;
    bool in;
  } rows[] = {
      {"Times-Roman", pdfname::NeverEmbed, true},
      {"NimbusRoman-Regular", pdfname::NeverEmbed, true},
      {"_NimbusRoman-Regular_x", pdfname::NeverEmbed, true},
      {"NimbusSans-Bold", pdfname::NeverEmbed, true},
      {"Helvetica-Bold", pdfname::NeverEmbed, true},
      {"Helvetica", pdfname::NeverEmbed, false},
      {"NimbusRoman-Bold", pdfname::NeverEmbed, false},
      {"Symbol", pdfname::AlwaysEmbed, true},
      {"StandardSymbolsPS", pdfname::AlwaysEmbed, true},
      {"ZapfDingbats", pdfname::AlwaysEmbed, false},
      {"StandardSymbolsPS", pdfname::NeverEmbed, false},
  };
  for (const auto& r : rows) EXPECT_EQ(InEmbedList(r.name, r.list), r.in) << r.name;
}

}  // namespace

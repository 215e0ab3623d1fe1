// The stem entries through whole builds: triple stems in the direct pass and
// the limit of the edge lists.
#include "interp/fonts/type1/stemhints.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "interp/fonts/type1/enginetesting.h"

namespace {
namespace QUOR_UNITY_ID {

using t1test::D;

// A glyph with one vstem3 over three 40-unit stems given by their centres,
// each drawn as a rectangle; the hinted centres in pixels.
std::vector<double> TripleCentres(t1test::HintedEngine& e, const int (&centres)[3]) {
  std::string text = "0 1000 hsbw ";
  for (int c : centres) text += std::to_string(c - 20) + " 40 ";
  text += "vstem3 ";
  int x = 0;
  for (int c : centres) {
    text += std::to_string(c - 20 - x) + " 0 rmoveto 40 0 rlineto 0 500 rlineto -40 0 rlineto closepath 0 -500 rmoveto ";
    x = c - 20;
  }
  std::vector<FixedPoint> p = e.Outline(text + "endchar");
  std::vector<double> out;
  for (size_t i = 0; i < 3 && 4 * i + 1 < p.size(); ++i) out.push_back((D(p[4 * i].x) + D(p[4 * i + 1].x)) / 2);
  return out;
}

// At 20 units to the pixel the stems alone would come out at 10, 13 and 17
// pixels; the character span decides the equal step.
TEST(StemHints, TripleStemsInTheDirectPassGetOneStep) {
  struct Case {
    const char* name;
    int centres[3];  // character units
    double hinted[3];
  };
  const Case cases[] = {
      {"span 135 units, under the hinted 140: the smaller step", {203, 258, 338}, {10, 13, 16}},
      {"span 144 units: the larger step", {198, 262, 342}, {10, 14, 18}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    t1test::HintedEngine e;
    ASSERT_EQ(e.Create(0.05, 0), 0);
    std::vector<double> h = TripleCentres(e, c.centres);
    ASSERT_EQ(e.answer, 0);
    ASSERT_EQ(h.size(), 3u);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(h[i], c.hinted[i], 1e-3) << i;
  }
}

// Each edge list holds 62 stems; a glyph with 63 on one axis fails with -1.
TEST(StemHints, TheSixtyThirdStemOfAnAxisFailsTheBuild) {
  for (int stems : {62, 63}) {
    SCOPED_TRACE(stems);
    std::string text = "0 1000 hsbw ";
    for (int i = 0; i < stems; ++i) text += std::to_string(60 * i) + " 40 hstem ";
    text += "0 0 rmoveto 500 0 rlineto 0 3800 rlineto -500 0 rlineto closepath endchar";
    t1test::HintedEngine e;
    ASSERT_EQ(e.Create(0.05, 0), 0);
    std::vector<FixedPoint> p = e.Outline(text);
    EXPECT_EQ(e.answer, stems == 62 ? 0 : -1);
    if (stems == 62) {
      EXPECT_EQ(p.size(), 4u);
    }
  }
}

}  // namespace QUOR_UNITY_ID
}  // namespace

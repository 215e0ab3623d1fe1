// Counter hints: the counter-control values read into stem groups, the groups
// equalised, and whole glyphs built through the engine with them.
#include "interp/fonts/type1/countercontrol.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "interp/fonts/type1/enginetesting.h"
#include "interp/fonts/type1/hintmemory.h"
#include "interp/fonts/type1/instance.h"
#include "interp/fonts/type1/stemfit.h"
#include "interp/fonts/type1/transforms.h"

namespace {
namespace QUOR_UNITY_ID {

using t1test::D;
using t1test::F;

// Stems given as (low edge, width) in character units.
struct StemSpec {
  int lo, width;
};

// Counter-control values (given in reading order: each group is read
// backward from the last value pushed) as othersubr calls of at most 22
// values each, the last one 13.
std::string CounterCalls(const std::vector<int>& read) {
  std::vector<int> pushed(read.rbegin(), read.rend());
  std::string text;
  for (size_t i = 0; i < pushed.size(); i += 22) {
    size_t n = std::min<size_t>(22, pushed.size() - i);
    for (size_t k = 0; k < n; ++k) text += std::to_string(pushed[i + k]) + " ";
    text += std::to_string(n) + (i + n == pushed.size() ? " 13" : " 12") + " callothersubr ";
  }
  return text;
}

// One group per axis (none when empty), horizontal first.
std::string CounterValues(const std::vector<StemSpec>& horizontal, const std::vector<StemSpec>& vertical, int sbx,
                          int sby) {
  std::vector<int> read;
  for (const auto* axis : {&horizontal, &vertical}) {
    read.push_back(axis->empty() ? 0 : 1);
    int end = axis == &horizontal ? sby : sbx;
    for (size_t i = 0; i < axis->size(); ++i) {
      const StemSpec& s = (*axis)[i];
      bool last = i + 1 == axis->size();
      // The last stem is given from its high edge down: a negative delta ends the group.
      int a = last ? s.lo + s.width : s.lo;
      read.push_back(a - end);
      read.push_back(last ? -s.width : s.width);
      end = last ? s.lo : s.lo + s.width;
    }
  }
  return CounterCalls(read);
}

// A glyph of vertical stems: each a 500-unit high rectangle, each hinted.
std::string StemGlyph(const std::vector<StemSpec>& stems, const std::string& counters) {
  std::string text = "0 1000 hsbw " + counters;
  for (const StemSpec& s : stems) text += std::to_string(s.lo) + " " + std::to_string(s.width) + " vstem ";
  int x = 0;
  for (const StemSpec& s : stems) {
    text += std::to_string(s.lo - x) + " 0 rmoveto " + std::to_string(s.width) + " 0 rlineto 0 500 rlineto " +
            std::to_string(-s.width) + " 0 rlineto closepath 0 -500 rmoveto ";
    x = s.lo;
  }
  return text + "endchar";
}

// Hinted centres (pixels) of the stems, from the outline's first point of
// each rectangle (low edge) and its second (high edge).
std::vector<double> Centres(const std::vector<FixedPoint>& points, size_t stems) {
  std::vector<double> c;
  for (size_t i = 0; i < stems && 4 * i + 1 < points.size(); ++i)
    c.push_back((D(points[4 * i].x) + D(points[4 * i + 1].x)) / 2);
  return c;
}

// Three stems 1.9 pixels wide at 50 pixels per em (a pixel is 20 units), so
// the gap-group tolerance is its 0.6 pixel limit.
TEST(CounterHints, CountersWithinTheToleranceShareAGapGroup) {
  struct Case {
    const char* name;
    int counter;  // upper counter; the lower one is 60 units (3 pixels)
    bool oneGroup;
    double pixels[2];  // whole counters after the cut, lower first
  };
  const Case cases[] = {
      {"0.4 pixel apart: one group", 68, true, {3, 3}},
      {"0.8 pixel apart: two groups", 76, false, {3, 4}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<StemSpec> stems = {{100, 38}, {198, 38}, {236 + c.counter, 38}};
    t1test::HintedEngine e;
    ASSERT_EQ(e.Create(0.05, 1), 0);
    e.Outline(StemGlyph(stems, CounterValues({}, stems, 0, 0)));
    ASSERT_EQ(e.answer, 0);
    // The counter hints' two links, lower one first.
    ASSERT_EQ(g_hintMemory.linkCount, 2);
    const StemLink* lower = Link(0);
    const StemLink* upper = Link(1);
    EXPECT_NEAR(D(lower->gap), 3.0, 1e-3);
    EXPECT_NEAR(D(upper->gap), c.counter / 20.0, 1e-3);
    EXPECT_EQ((lower->group & 0xFF) == (upper->group & 0xFF), c.oneGroup);
    EXPECT_DOUBLE_EQ(D(lower->pixels), c.pixels[0]);
    EXPECT_DOUBLE_EQ(D(upper->pixels), c.pixels[1]);
    // Two links: the stems are left to the final fit, which keeps their order on whole pixels.
    int32_t n = 0;
    for (int32_t i = g_hintMemory.firstStem; i != kNoIndex; i = Stem(i)->next, ++n) {
      EXPECT_TRUE(Stem(i)->flags & kStemFinalFit);
      EXPECT_TRUE(Stem(i)->flags & kStemPositioned);
    }
    EXPECT_EQ(n, 3);
  }
}

// Four stems (three counters) keep the equalised positions: the centres
// below are worked out by hand from the group rules, the top stem's two
// candidates and the rounding cut.
TEST(CounterHints, LongGroupsKeepTheirEqualisedCounters) {
  struct Case {
    const char* name;
    int first;        // low edge of the bottom stem
    int counters[3];  // bottom up
    double centres[4];
    double direct[4];  // each stem fitted on its own
  };
  const Case cases[] = {
      // 3.55, 3.2 and 3.4 pixels: one group; 17.75 pixels in all leave every counter at 3.
      {"one group", 101, {71, 64, 68}, {6, 11, 16, 21}, {6, 11, 17, 22}},
      // 3.2, 3.9 and 3.1: three groups; 17.8 pixels give the 3.9 counter the extra pixel.
      {"three groups", 100, {64, 78, 62}, {6, 11, 17, 22}, {6, 11, 17, 22}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<StemSpec> stems = {{c.first, 38}};
    for (int k : c.counters) stems.push_back({stems.back().lo + 38 + k, 38});
    t1test::HintedEngine e;
    ASSERT_EQ(e.Create(0.05, 1), 0);
    std::vector<double> centres = Centres(e.Outline(StemGlyph(stems, CounterValues({}, stems, 0, 0))), 4);
    ASSERT_EQ(e.answer, 0);
    ASSERT_EQ(centres.size(), 4u);
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(centres[i], c.centres[i], 1e-3) << i;
    for (int32_t i = g_hintMemory.firstStem; i != kNoIndex; i = Stem(i)->next)
      EXPECT_FALSE(Stem(i)->flags & kStemFinalFit);
    t1test::HintedEngine direct;
    ASSERT_EQ(direct.Create(0.05, 0), 0);
    std::vector<double> alone = Centres(direct.Outline(StemGlyph(stems, "")), 4);
    ASSERT_EQ(alone.size(), 4u);
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(alone[i], c.direct[i], 1e-3) << i;
  }
}

// Values the counter hints cannot use send the glyph to the direct pass; a
// counter buffer that cannot be had turns hinting off.
TEST(CounterHints, BadValuesGiveTheDirectGlyphAndARefusedBufferNoHints) {
  const std::vector<StemSpec> stems = {{100, 38}, {202, 38}, {310, 38}, {410, 38}};
  std::vector<int> many = {0, 64};  // 64 vertical groups of one stem each
  for (int g = 0; g < 64; ++g) many.insert(many.end(), {148, -38});
  struct Case {
    const char* name;
    std::string counters;
    int32_t refuseFrom;
    bool hinted;  // the result is the direct hinted glyph (else the unhinted one)
  };
  const Case cases[] = {
      {"a zero delta", CounterCalls({0, 1, 100, 38, 100, 0}), 5, true},
      {"values that end inside a group", CounterCalls({0, 1, 100, 38}), 5, true},
      {"64 groups", CounterCalls(many), 5, true},
      {"no room for the values", CounterValues({}, stems, 0, 0), 3, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string glyph = StemGlyph(stems, c.counters);
    t1test::HintedEngine direct;
    ASSERT_EQ(direct.Create(0.05, 0), 0);
    std::vector<FixedPoint> want = direct.Outline(StemGlyph(stems, ""), c.hinted);
    t1test::HintedEngine e;
    ASSERT_EQ(e.Create(0.05, 1), 0);
    e.refuseFrom = c.refuseFrom;
    std::vector<FixedPoint> got = e.Outline(glyph);
    ASSERT_EQ(e.answer, 0);
    ASSERT_EQ(got.size(), want.size());
    for (size_t k = 0; k < got.size(); ++k) {
      EXPECT_EQ(got[k].x, want[k].x) << k;
      EXPECT_EQ(got[k].y, want[k].y) << k;
    }
  }
}

// The values name horizontal groups from the sidebearing y, then vertical
// ones from the sidebearing x; stems already recorded are found again.
TEST(CounterHints, GroupsAreReadHorizontalFirstFromTheSidebearing) {
  Type1Instance inst{};
  EdgeList lists[2];
  WorkBuffer links{nullptr, 0}, stems{nullptr, 0}, values{nullptr, 0}, array{nullptr, 0};
  FontProgramCallbacks cb{};
  cb.growBuffer = t1test::HintedEngine::Grow;
  Fixed m[6] = {F(0.05), 0, 0, F(0.05), 0, 0};
  SetCurrentTransform(m);
  inst.scaleClass = 1;
  inst.widthFactorX = inst.widthFactorY = kFixedOne;
  StartHints(&inst, lists, false);
  g_hints.mode = kHintPrepass;
  InitHintMemory(&links, &stems, &values, &cb);
  ASSERT_EQ(AddStemRecord(F(130), F(170), 0, F(40)), 1);  // the vertical group's first stem
  // Horizontal: 100..140 and 200..240 from y 10; vertical: 130..170 and 250..290 from x 30.
  std::vector<Fixed> pushed;
  {
    std::vector<int> read = {1, 90, 40, 100, -40, 1, 100, 40, 120, -40};
    for (size_t i = read.size(); i-- > 0;) pushed.push_back(F(read[i]));
  }
  ASSERT_TRUE(PushCounterValues(pushed.data(), static_cast<int32_t>(pushed.size())));
  CounterHints(F(30), F(10), &array, F(0.06));
  EXPECT_FALSE(g_hintMemory.failure);
  ASSERT_EQ(g_hintMemory.stemCount, 4);
  ASSERT_EQ(g_hintMemory.linkCount, 2);
  struct Want {
    int axis;
    double lo, hi;
  };
  const Want want[] = {{0, 130, 170}, {1, 100, 140}, {1, 200, 240}, {0, 250, 290}};
  int32_t k = 0;
  for (int32_t i = g_hintMemory.firstStem; i != kNoIndex; i = Stem(i)->next, ++k) {
    const StemRecord* r = Stem(i);
    EXPECT_EQ(r->flags & kStemHorizontal, want[k].axis ? kStemHorizontal : 0u) << k;
    EXPECT_DOUBLE_EQ(D(r->lo), want[k].lo) << k;
    EXPECT_DOUBLE_EQ(D(r->hi), want[k].hi) << k;
    EXPECT_TRUE(r->flags & kStemPositioned) << k;
    // Made whole.
    EXPECT_DOUBLE_EQ(D(r->fitLo), std::floor(D(r->fitLo))) << k;
    EXPECT_DOUBLE_EQ(D(r->fitHi), std::floor(D(r->fitHi))) << k;
    EXPECT_GE(D(r->fitHi) - D(r->fitLo), 2) << k;
  }
  // Each link joins the two stems of one axis, upper over lower.
  for (int32_t l = g_hintMemory.firstLink; l != kNoIndex; l = Link(l)->next) {
    const StemRecord* up = Stem(Link(l)->upper);
    const StemRecord* low = Stem(Link(l)->lower);
    EXPECT_EQ(up->flags & kStemHorizontal, low->flags & kStemHorizontal);
    EXPECT_GT(up->lo, low->hi);
  }
  std::free(links.data);
  std::free(stems.data);
  std::free(values.data);
  std::free(array.data);
}

}  // namespace QUOR_UNITY_ID
}  // namespace

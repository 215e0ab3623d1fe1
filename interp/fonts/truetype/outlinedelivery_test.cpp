/*
 * Runs outlines through OutlineCorner and DeliverTrueTypeOutline and compares what reaches the
 * sink with hand-worked paths. Deliver lays the contours out as flat arrays, takes the corner,
 * then lets a Recorder write the sink's calls as one string of M, L, C and Z. The Recorder adds
 * the corner back to the points, so the expected strings read in the same 26.6 coordinates, y up,
 * as the input. The last test uses a bare sink instead, to see the raw 16.16 values and the arrays
 * after reversal.
 */
#include "interp/fonts/truetype/outlinedelivery.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct Pt {
  int32_t x, y;
  bool on;
};

// Records the sink's calls with points turned back into raw 26.6 values.
struct Recorder {
  // The corner in 26.6. It has to be set before delivery starts, because P uses it while the calls
  // come in.
  int32_t cx = 0, cy = 0;
  std::string text;
  int32_t begins = 0, ends = 0;

  // Undoes the delivery's arithmetic: 1024 is the step from 26.6 to 16.16, and y is subtracted
  // because delivered points run downwards. With cx = -64, a delivered x of 65536 gives 64 - 64 =
  // 0. The remainder checks come first since the division would silently drop a fraction.
  std::string P(const FixedPoint* p) const {
    EXPECT_EQ(p->x % 1024, 0);
    EXPECT_EQ(p->y % 1024, 0);
    return std::to_string(p->x / 1024 + cx) + "," + std::to_string(cy - p->y / 1024);
  }
  static Recorder* Of(void* c) { return static_cast<Recorder*>(c); }
  // The lambdas capture nothing, so they convert to plain function pointers; the Recorder reaches
  // them through the client pointer. One static table can therefore serve any number of recorders.
  static const OutlineSink* Sink() {
    static const OutlineSink sink = {
        [](void* c) { ++Of(c)->begins; },
        [](const FixedPoint* p, void* c) { Of(c)->text += "M" + Of(c)->P(p) + " "; },
        [](const FixedPoint* p, void* c) { Of(c)->text += "L" + Of(c)->P(p) + " "; },
        [](const FixedPoint* from, const FixedPoint* c1, const FixedPoint* c2, const FixedPoint* to, void* c) {
          Recorder* r = Of(c);
          r->text += "C" + r->P(from) + ">" + r->P(c1) + " " + r->P(c2) + " " + r->P(to) + " ";
        },
        [](void* c) { Of(c)->text += "Z "; },
        [](void* c) { ++Of(c)->ends; },
    };
    return &sink;
  }
};

// Contours given in delivery order; they are stored reversed, as the
// scaler holds them, so that the delivery's reversal restores this order.
std::string Deliver(const std::vector<std::vector<Pt>>& contours, FixedPoint shift = {0, 0},
                    Recorder* out = nullptr) {
  std::vector<int32_t> x, y;
  std::vector<uint8_t> on;
  std::vector<int16_t> starts, ends;
  for (const auto& c : contours) {
    starts.push_back(static_cast<int16_t>(x.size()));
    for (auto it = c.rbegin(); it != c.rend(); ++it) {
      x.push_back(it->x);
      y.push_back(it->y);
      on.push_back(it->on ? 1 : 0);
    }
    // The end index is inclusive: a first contour of three points has start 0 and end 2.
    ends.push_back(static_cast<int16_t>(x.size() - 1));
  }
  // The outline only borrows the vectors' storage, so they must not grow from here on.
  DeliveredOutline o{x.data(), y.data(), on.data(), starts.data(), ends.data(), static_cast<int32_t>(contours.size())};
  Recorder r;
  int32_t corner[2];
  OutlineCorner(o, shift, corner);
  r.cx = corner[0];
  r.cy = corner[1];
  DeliverTrueTypeOutline(o, shift, Recorder::Sink(), &r);
  EXPECT_EQ(r.begins, 1);
  EXPECT_EQ(r.ends, 0) << "the sink's end is the caller's";
  if (out) *out = r;
  return r.text;
}

// Each case is a single contour, so its own points set the corner. In the all-off case the path
// starts at (32,0), halfway between the first two controls; the curve over control (64,0) ends at
// (64,32), and its first cubic control is (128 + 32) / 3 = 53 in x.
TEST(OutlineDelivery, ContourCases) {
  struct Case {
    const char* name;
    std::vector<Pt> points;
    const char* expected;
  } cases[] = {
      {"all on the curve", {{0, 0, true}, {0, 640, true}, {640, 640, true}},
       "M0,0 L0,640 L640,640 L0,0 Z "},
      {"first off, second on: starts at the second, the first last",
       {{-2, -1, false}, {-64, 0, true}, {-64, 64, true}},
       // c1 = (2A + C) / 3 and c2 = (2A + B) / 3, truncated towards zero.
       "M-64,0 L-64,64 C-64,64>-22,20 -22,0 -64,0 L-64,0 Z "},
      {"all off: starts at the midpoint of the first two",
       {{0, 0, false}, {64, 0, false}, {64, 64, false}, {0, 64, false}},
       "M32,0 C32,0>53,0 64,10 64,32 C64,32>64,53 53,64 32,64 C32,64>10,64 0,53 0,32 "
       "C0,32>0,10 10,0 32,0 Z "},
      {"last off onto an on-curve first: zero-length lineto",
       {{0, 0, true}, {60, 0, true}, {30, 90, false}},
       "M0,0 L60,0 C60,0>40,60 20,60 0,0 L0,0 Z "},
      {"off then on inside: the on point ends the curve",
       {{0, 0, true}, {30, 90, false}, {60, 0, true}, {90, 30, true}},
       "M0,0 C0,0>20,60 40,60 60,0 L90,30 L0,0 Z "},
  };
  for (const Case& c : cases) EXPECT_EQ(Deliver({c.points}), c.expected) << c.name;
}

// The corner counts every contour's points, as the pixel box that the origin
// shift comes from does: a lone anchor point beyond the drawn contours
// leaves them in place.
TEST(OutlineDelivery, ShortContoursSkippedAndCornerFromEveryPoint) {
  // The contours have one, three and two points, so only the middle one is drawn. P cancels the
  // corner out of the text, which is why cx and cy are checked separately.
  Recorder r;
  std::string text = Deliver({{{-500, 900, true}}, {{0, 0, true}, {64, 0, true}, {64, 64, true}},
                              {{-300, 300, true}, {700, 700, true}}},
                             {0, 0}, &r);
  EXPECT_EQ(text, "M0,0 L64,0 L64,64 L0,0 Z ");
  EXPECT_EQ(r.cx, -500);
  EXPECT_EQ(r.cy, 900);
}

TEST(OutlineDelivery, PointsRelativeToCornerLessRoundedOriginShift) {
  std::vector<int32_t> x = {100, 100, 300}, y = {-50, 200, 200};
  std::vector<uint8_t> on = {1, 1, 1};
  std::vector<int16_t> starts = {0}, ends = {2};
  DeliveredOutline o{x.data(), y.data(), on.data(), starts.data(), ends.data(), 1};
  std::vector<FixedPoint> got;
  OutlineSink sink{};
  sink.moveTo = [](const FixedPoint* p, void* c) { static_cast<std::vector<FixedPoint>*>(c)->push_back(*p); };
  // Both calls append to the same vector, so got holds the points in path order whichever call
  // brought them.
  sink.lineTo = sink.moveTo;
  // 1.5 pixels and -0.25 pixel: 96 and -16 in 26.6 (rounded from 16.16).
  DeliverTrueTypeOutline(o, {98304 + 300, -16384 - 300}, &sink, &got);
  // One moveto, two linetos and the closing lineto back to the start.
  ASSERT_EQ(got.size(), 4u);
  // Reversed: (300,200), (100,200), (100,-50). Corner (100 - 96, 200 + 16).
  EXPECT_EQ(got[0].x, (300 - 4) * 1024);
  EXPECT_EQ(got[0].y, (216 - 200) * 1024);
  // The third point was stored first, as (100,-50). It lies 266 below the corner's y of 216.
  EXPECT_EQ(got[2].x, (100 - 4) * 1024);
  EXPECT_EQ(got[2].y, (216 + 50) * 1024) << "y points down from the corner";
  EXPECT_EQ(x[0], 300) << "reversed in place";
  EXPECT_EQ(y[2], -50);
}

}  // namespace

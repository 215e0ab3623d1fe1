/*
 * Strokes short path texts into bitmaps and compares the pixels with pictures computed
 * independently: unions of rectangles for right-angled paths and distance tests for round ones.
 * The fixture's Style, Dash and Pen helpers fill the parameters, and its Stroke rebuilds the path,
 * paints it and returns the method taken. A second fixture adds a provider of round dots whose
 * callbacks reach the running test through g_dots. Further tests compare strokepath outlines with
 * golden texts and check when the straight-segment shortcut gives way to the general method.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <map>
#include <string>
#include <vector>

#include "interp/paths/regionbuild.h"
#include "interp/paths/segments.h"
#include "interp/paths/strokestate.h"
#include "tests/corecontext.h"
#include "tests/errorname.h"
#include "tests/pathtext.h"
#include "tests/regionraster.h"

namespace {

struct Pt {
  double x, y;
};

class StrokerTest : public CoreTest {
 protected:
  PathRecord path{};
  StrokeParams params{};
  float flatness = 0.5f;
  void SetUp() override {
    CoreTest::SetUp();
    params.matrix = kIdentityMatrix;
    params.miterLimit = 10.0f;
  }
  void TearDown() override { ClearPathRecord(&path); }
  // Rebuilds the fixture's single path record, so a list from an earlier call must not be used
  // after the next one.
  const SegmentList* List(const std::string& text) {
    ClearPathRecord(&path);
    path = PathRecord{};
    AppendSegmentText(&path, text.c_str());
    return PathList(&path);
  }
  // Replaces the whole flags word, so device pixels, grid mode and adjustment from an earlier call
  // are dropped. Cap values go in bits 0-1 and join values in bits 2-3.
  void Style(float width, int32_t cap, int32_t join, bool adjust = false) {
    params.lineWidth = width;
    params.flags = static_cast<uint32_t>(cap) | (static_cast<uint32_t>(join) << kStrokeJoinShift) |
                   (adjust ? kStrokeAdjust : 0u);
  }
  // Takes at most kMaxDashElements lengths, since nothing here checks the array's bounds. The
  // dashes stay in force until dashCount is set back to 0.
  void Dash(std::vector<float> d) {
    params.dashCount = static_cast<int32_t>(d.size());
    for (size_t i = 0; i < d.size(); ++i) params.dash[i] = d[i];
    params.dashOffset = 0.0f;
  }
  void Pen(const Matrix& m) {
    params.matrix = m;
    // The inverse is filled for the same class of matrix for which GetStrokeParams writes one;
    // other pens do not read it.
    if (ClassifyMatrix(&m) == 1) InvertMatrix(&m, &params.inverse);
  }
  // Strokes the text into the bitmap through a sink painting it.
  StrokeMethod Stroke(const std::string& text, Bitmap* b, DotProvider* provider = nullptr, int32_t noDots = 1,
                      const FillSinkProcs* procs = nullptr) {
    BitmapSink sink(b);
    // A replacement table must be in place before the stroke starts, since the sink is called
    // through it from then on.
    if (procs) sink.sink.procs = procs;
    StrokePathToRegion(List(text), &flatness, &params, noDots, &sink.sink, provider);
    // The sink may still hold buffered work when the stroke returns; without this flush the bitmap
    // could lack its last pieces.
    FlushSinkIfAny(&sink.sink);
    return LastStrokeMethodForTest();
  }
};

bool Empty(const Bitmap& b) {
  for (uint8_t v : b.bits)
    if (v) return false;
  return true;
}

// Path text with every coordinate moved by (dx, dy).
std::string Moved(const std::vector<std::pair<char, std::vector<Pt>>>& segs, double dx, double dy) {
  std::string out;
  char num[64];
  for (const auto& [op, pts] : segs) {
    out += std::string(out.empty() ? "" : " ") + op;
    for (const Pt& p : pts) {
      // Ten significant digits keep small fractions intact even at offsets near 16000, where the
      // method choice depends on them.
      std::snprintf(num, sizeof num, " %.10g %.10g", p.x + dx, p.y + dy);
      out += num;
    }
  }
  return out;
}

// The polyline (curves sampled finely) of one subpath's points.
std::vector<Pt> Polyline(const std::vector<std::pair<char, std::vector<Pt>>>& segs) {
  std::vector<Pt> out;
  for (const auto& [op, pts] : segs) {
    if (op == 'c') {
      // Copied by value, because the push_back calls below may move the vector's storage.
      Pt p0 = out.back();
      for (int i = 1; i <= 400; ++i) {
        double t = i / 400.0, u = 1 - t;
        out.push_back({u * u * u * p0.x + 3 * u * u * t * pts[0].x + 3 * u * t * t * pts[1].x + t * t * t * pts[2].x,
                       u * u * u * p0.y + 3 * u * u * t * pts[0].y + 3 * u * t * t * pts[1].y + t * t * t * pts[2].y});
      }
    } else if (op == 'h') {
      // Closing repeats the subpath's first point, so the closing edge takes part in the distance
      // measurements.
      out.push_back(out.front());
    } else {
      out.push_back(pts[0]);
    }
  }
  return out;
}

// Projects p on the segment and clamps to its ends, so beyond an end the distance is to that end
// point, giving the shape of a round cap. A zero-length segment uses t = 0 and measures to a: from
// (3, 4) to a point at the origin is 5.
double SegmentDistance(Pt p, Pt a, Pt b) {
  double vx = b.x - a.x, vy = b.y - a.y, l2 = vx * vx + vy * vy;
  double t = l2 > 0 ? ((p.x - a.x) * vx + (p.y - a.y) * vy) / l2 : 0;
  t = std::fmax(0.0, std::fmin(1.0, t));
  return std::hypot(p.x - a.x - t * vx, p.y - a.y - t * vy);
}

double Distance(Pt p, const std::vector<Pt>& line) {
  double d = 1e30;
  for (size_t i = 0; i + 1 < line.size(); ++i) d = std::fmin(d, SegmentDistance(p, line[i], line[i + 1]));
  // A single point has no segments, so the loop leaves 1e30 and the distance is taken from the
  // point itself.
  if (line.size() == 1) d = std::hypot(p.x - line[0].x, p.y - line[0].y);
  return d;
}

using Segs = std::vector<std::pair<char, std::vector<Pt>>>;

// Thin, transformed and the stroke's reach by the rules of the method
// choice, for the identity pen or the ellipse of [3 0 0 2].
StrokeMethod ExpectedMethod(float width, bool elliptic, bool adjust, bool dashed, int32_t cap, float miter,
                            bool single, const float box[4]) {
  // An adjusted width below 1.5 rounds to at most 1 and loses a pixel, leaving nothing. The
  // elliptic pen does not get there with these widths: width 1 spans 3 pixels in x and keeps 2.
  const bool thin = width == 0.0f || (!elliptic && adjust && width < 1.5f);
  const bool transformed = elliptic && !thin;
  float gx = 0.001f, gy = 0.001f;
  if (!thin) {
    float h = width * 0.5f;
    if (!elliptic && adjust) h = (std::floor(width + 0.5f) - 1.0f) * 0.5f;
    // The reach in pixels is the miter limit times the half width, scaled by 3 in x and 2 in y for
    // the elliptic pen, plus one pixel when adjusted. Width 10 with limit 10 gives 151 by 101.
    gx = miter * h * (elliptic ? 3.0f : 1.0f) + (adjust ? 1.0f : 0.0f);
    gy = miter * h * (elliptic ? 2.0f : 1.0f) + (adjust ? 1.0f : 0.0f);
  }
  const bool fits = box[0] - gx > -16000 && box[1] - gy > -16000 && box[2] + gx < 16000 && box[3] + gy < 16000;
  // The shortcut is tested first, since a dashed single line would otherwise count as general. An
  // undashed hairline does not qualify and goes on to the thin method.
  if (single && (dashed || !thin) && !transformed && cap == kCapButt && fits) return StrokeMethod::Shortcut;
  if (!fits || dashed || transformed) return StrokeMethod::General;
  return thin ? StrokeMethod::Thin : StrokeMethod::Fixed;
}

TEST_F(StrokerTest, StrokeTableChoosesTheMethodAndPaintsWithinReach) {
  const Segs single = {{'m', {{0, 0}}}, {'l', {{20, 0}}}};
  const Segs bent = {{'m', {{0, 0}}}, {'l', {{20, 0}}}, {'l', {{20, 15}}}, {'c', {{10, 25}, {0, 5}, {-5, 20}}}};
  // At 15800 even the largest reach of 151 stays inside 16000. At 15990 the path's own 20 units
  // pass it. At -15995 the answer depends on the reach, and the bent path, which goes 5 units
  // further left, does not fit at all.
  const double places[] = {0, 15800, 15990, -15995};
  for (const Segs* segs : {&single, &bent})
    for (double place : places)
      for (int32_t cap : {kCapButt, kCapRound, kCapSquare})
        for (int32_t join : {kJoinMiter, kJoinRound, kJoinBevel})
          for (float miter : {1.4f, 10.0f})
            for (float width : {0.0f, 1.0f, 2.6f, 10.0f})
              for (bool elliptic : {false, true})
                for (bool adjust : {false, true})
                  for (bool dashed : {false, true}) {
                    Style(width, cap, join, adjust);
                    params.miterLimit = miter;
                    Pen(elliptic ? Matrix{3, 0, 0, 2, 0, 0} : kIdentityMatrix);
                    if (dashed) {
                      Dash({3, 2});
                    } else {
                      // The parameters live in the fixture, so dashes from the previous round have
                      // to be switched off.
                      params.dashCount = 0;
                    }
                    const std::string text = Moved(*segs, place, place);
                    const SegmentList* l = List(text);
                    // The bitmap follows the path: it starts 40 pixels before the place and
                    // extends 70 beyond it.
                    Bitmap b(static_cast<int32_t>(place) - 40, static_cast<int32_t>(place) - 40, 110, 110);
                    const StrokeMethod got = Stroke(text, &b);
                    const StrokeMethod want =
                        ExpectedMethod(width, elliptic, adjust, dashed, cap, miter, segs == &single, l->box);
                    const std::string name = text + " cap " + std::to_string(cap) + " join " + std::to_string(join) +
                                             " miter " + std::to_string(miter) + " width " + std::to_string(width) +
                                             (elliptic ? " elliptic" : "") + (adjust ? " adjusted" : "") +
                                             (dashed ? " dashed" : "");
                    EXPECT_EQ(static_cast<int>(got), static_cast<int>(want)) << name;
                    EXPECT_FALSE(Empty(b)) << name;
                    EXPECT_EQ(b.outside, 0) << name;
                  }
}

// A pixel's open square meets an open rectangle.
struct Rect {
  double x0, y0, x1, y1;
};
void PaintRects(const std::vector<Rect>& rects, Bitmap* b) {
  for (int32_t y = b->y0; y < b->y0 + b->height; ++y)
    for (int32_t x = b->x0; x < b->x0 + b->width; ++x)
      for (const Rect& r : rects)
        if (x < r.x1 && x + 1 > r.x0 && y < r.y1 && y + 1 > r.y0) {
          b->Set(x, y);
          break;
        }
}

TEST_F(StrokerTest, RectilinearPolylinesAreTheUnionOfRectangles) {
  const struct {
    std::vector<Pt> points;
    bool closed;
  } paths[] = {
      {{{10, 10}, {40, 10}}, false},
      {{{10, 10}, {40, 10}, {40, 30}}, false},
      {{{10.25, 10.5}, {40.25, 10.5}, {40.25, 30.5}, {20.25, 30.5}}, false},
      {{{20, 40}, {20, 10}, {45, 10}, {45, 25}}, false},
      {{{10, 10}, {40, 10}, {40, 30}, {10, 30}}, true},
      {{{12.5, 35}, {12.5, 12.5}, {30, 12.5}, {30, 35}}, true},
  };
  for (const auto& p : paths)
    for (int32_t cap : {kCapButt, kCapSquare})
      for (float width : {1.0f, 2.6f, 5.5f, 10.0f})
        for (bool general : {false, true}) {
          Segs segs;
          for (size_t i = 0; i < p.points.size(); ++i) segs.push_back({i ? 'l' : 'm', {p.points[i]}});
          if (p.closed) segs.push_back({'h', {}});
          Style(width, cap, kJoinMiter);
          // A dash longer than the path takes the general method without a break.
          params.dashCount = 0;
          // Any dash pattern rules out the fixed method, and the longest path here is 100 units,
          // so the first dash of 1000 covers it whole. The picture must then equal the undashed
          // one.
          if (general) Dash({1000, 1});
          Bitmap got(0, 0, 60, 50), want(0, 0, 60, 50);
          const std::string text = Moved(segs, 0, 0);
          const StrokeMethod m = Stroke(text, &got);
          // The two-point path is left out because with butt caps it may be drawn by the shortcut
          // instead.
          if (p.points.size() > 2) {
            EXPECT_EQ(static_cast<int>(m), static_cast<int>(general ? StrokeMethod::General : StrokeMethod::Fixed));
          }
          const double h = width / 2.0;
          // A closed path has one segment more, from the last point back to the first; the modulo
          // below supplies its end.
          const size_t n = p.points.size() - 1 + (p.closed ? 1 : 0);
          std::vector<Rect> rects;
          for (size_t i = 0; i < n; ++i) {
            Pt a = p.points[i], b = p.points[(i + 1) % p.points.size()];
            // A right-angled miter join fills the corner square of side h, which is the same as
            // running both rectangles on by h. Open ends do so only with square caps. The line
            // from (10, 10) to (40, 10), width 5.5, square caps, covers 7.25 to 42.75 in x.
            const bool extendA = p.closed || i > 0 || cap == kCapSquare;
            const bool extendB = p.closed || i + 1 < n || cap == kCapSquare;
            double ea = extendA ? h : 0, eb = extendB ? h : 0;
            if (a.y == b.y) {
              const bool right = b.x > a.x;
              double xa = right ? a.x - ea : a.x + ea, xb = right ? b.x + eb : b.x - eb;
              rects.push_back({std::fmin(xa, xb), a.y - h, std::fmax(xa, xb), a.y + h});
            } else {
              const bool down = b.y > a.y;
              double ya = down ? a.y - ea : a.y + ea, yb = down ? b.y + eb : b.y - eb;
              rects.push_back({a.x - h, std::fmin(ya, yb), a.x + h, std::fmax(ya, yb)});
            }
          }
          PaintRects(rects, &want);
          EXPECT_EQ(BitmapText(got), BitmapText(want))
              << text << " cap " << cap << " width " << width << (general ? " general" : " fixed");
        }
}

// Painted exactly where the square comes nearer than h to the path, except
// within flatness + 1 pixel of the outline (the band).
void ExpectRoundReference(const Bitmap& got, const std::vector<std::vector<Pt>>& lines, double h, double flat,
                          const std::string& name) {
  int wrong = 0;
  for (int32_t y = got.y0; y < got.y0 + got.height; ++y)
    for (int32_t x = got.x0; x < got.x0 + got.width; ++x) {
      double d = 1e30;
      for (const auto& l : lines) d = std::fmin(d, Distance({x + 0.5, y + 0.5}, l));
      // Distances are taken at pixel centres, but a pixel is painted when any part of it is
      // touched, so half a pixel's diagonal, 0.707, is added to the band.
      if (std::fabs(d - h) <= flat + 1.0 + M_SQRT1_2) continue;
      // Counts wrong pixels but reports just the first five, so one bad shape does not flood the
      // log.
      if (got.Get(x, y) != (d < h) && wrong++ < 5) ADD_FAILURE() << name << " pixel " << x << "," << y << " d " << d;
    }
  EXPECT_EQ(got.outside, 0) << name;
}

// An open corner, a curve, a closed triangle, a zero-length line that round caps turn into a
// single dot, and a line that almost doubles back on itself.
const Segs kRoundPaths[] = {
    {{'m', {{10, 10}}}, {'l', {{40, 25}}}, {'l', {{20, 45}}}},
    {{'m', {{10, 50}}}, {'c', {{20, 0}, {45, 0}, {55, 50}}}},
    {{'m', {{15, 15}}}, {'l', {{50, 20}}}, {'l', {{25, 48}}}, {'h', {}}},
    {{'m', {{30.3, 30.7}}}, {'l', {{30.3, 30.7}}}},
    {{'m', {{10, 30}}}, {'l', {{50, 30}}}, {'l', {{12, 31}}}},  // a near reversal
};

TEST_F(StrokerTest, RoundStrokesMatchTheDistanceReferenceByBothMethods) {
  for (const Segs& segs : kRoundPaths)
    for (float width : {2.6f, 10.0f, 20.0f})
      for (float flat : {0.2f, 1.0f})
        for (bool general : {false, true}) {
          flatness = flat;
          Style(width, kCapRound, kJoinRound);
          params.dashCount = 0;
          // Running the same shapes with an unbroken dash tests the general method against the
          // same reference.
          if (general) Dash({1000, 1});
          Bitmap got(-15, -15, 90, 90);
          const std::string text = Moved(segs, 0, 0);
          Stroke(text, &got);
          ExpectRoundReference(got, {Polyline(segs)}, width / 2.0, flat,
                               text + " width " + std::to_string(width) + (general ? " general" : " fixed"));
        }
}

TEST_F(StrokerTest, RoundStrokesOfAnEllipticPenMatchTheReferenceInUserSpace) {
  // The pen [3 0 0 2]: distances are measured with x / 3 and y / 2, where a
  // device pixel is at most half a unit.
  const Matrix m{3, 0, 0, 2, 0, 0};
  for (const Segs& segs : kRoundPaths)
    for (float width : {4.0f, 8.0f})
      for (bool adjust : {false, true}) {
        flatness = 0.5f;
        Style(width, kCapRound, kJoinRound, adjust);
        params.dashCount = 0;
        Pen(m);
        Bitmap got(-25, -15, 110, 90);
        const std::string text = Moved(segs, 0, 0);
        EXPECT_EQ(static_cast<int>(Stroke(text, &got)), static_cast<int>(StrokeMethod::General)) << text;
        std::vector<Pt> user = Polyline(segs);
        // Dividing by the pen's scales turns the ellipse back into a circle, so the plain distance
        // to the path decides again.
        for (Pt& p : user) p = {p.x / 3, p.y / 2};
        // A pixel measures 1/3 by 1/2 unit here, so the pixel band is halved as an upper bound:
        // (0.5 + 1 + 0.707) * 0.5 is about 1.10 units, and about 1.60 when adjustment may move the
        // line by another pixel.
        const double band = (flatness + 1.0 + M_SQRT1_2 + (adjust ? 1.0 : 0.0)) * 0.5;
        int wrong = 0;
        for (int32_t y = got.y0; y < got.y0 + got.height; ++y)
          for (int32_t x = got.x0; x < got.x0 + got.width; ++x) {
            const double d = Distance({(x + 0.5) / 3, (y + 0.5) / 2}, user);
            if (std::fabs(d - width / 2.0) <= band) continue;
            if (got.Get(x, y) != (d < width / 2.0) && wrong++ < 5) {
              ADD_FAILURE() << text << " width " << width << (adjust ? " adjusted" : "") << " pixel " << x << ","
                            << y << " d " << d;
            }
          }
        EXPECT_EQ(got.outside, 0) << text;
      }
}

// A sink whose point items are stamped from the provider's dots.
struct SyntheticDots {
  std::map<uint32_t, Bitmap> dots;  // by handle
  std::vector<DeviceDot*> made;
  std::vector<int32_t> batches;  // items per point call
  int32_t dotSize = 100;         // bytes the size procedure answers
  int32_t allocations = 0;
  Bitmap* target = nullptr;
  DeviceDot* rendering = nullptr;
  DotProvider provider{};
};
// The callbacks are plain functions and cannot capture the fixture, so they find the running
// test's dots here. The fixture sets it in SetUp and clears it in TearDown.
SyntheticDots* g_dots = nullptr;

int32_t DotSize(int32_t, int32_t, DotProvider*) { return g_dots->dotSize; }
// Handles count up from 1 and are not reused within a test, even after the stroker's state has
// been cleared, so each one names a single bitmap. The dot is noted as the one being rendered,
// because DotRender is given a region but no dot.
int32_t DotAllocate(DeviceDot** dot, Fixed*, int32_t w, int32_t h, DotProvider*) {
  auto* d = new DeviceDot{static_cast<uint16_t>(w), static_cast<uint16_t>(h), kDeviceDotUsable,
                          static_cast<uint32_t>(g_dots->made.size() + 1)};
  g_dots->made.push_back(d);
  g_dots->dots.emplace(d->handle, Bitmap(0, 0, w, h));
  g_dots->rendering = d;
  ++g_dots->allocations;
  *dot = d;
  return 1;
}
void DotRender(const RegionList* region, DotProvider*) { DrawRegion(region, &g_dots->dots.at(g_dots->rendering->handle)); }
void DotFinish(DotProvider*) {}
// Does nothing, because the fixture owns the dots through made and deletes them in TearDown.
void DotRelease(DeviceDot*, int32_t) {}
// An item's x and y give the dot bitmap's lowest corner, and its data the handle. The batch size
// is recorded for the buffering checks.
void StampPoints(const PointItem* items, int32_t count, int32_t, int32_t, int32_t, int32_t, FillSink*) {
  g_dots->batches.push_back(count);
  for (int32_t i = 0; i < count; ++i) {
    const Bitmap& d = g_dots->dots.at(items[i].data);
    for (int32_t y = 0; y < d.height; ++y)
      for (int32_t x = 0; x < d.width; ++x)
        if (d.Get(x, y)) g_dots->target->Set(items[i].x + x, items[i].y + y);
  }
}

class StrokerDotsTest : public StrokerTest {
 protected:
  SyntheticDots dots;
  FillSinkProcs procs{};
  void SetUp() override {
    StrokerTest::SetUp();
    g_dots = &dots;
    dots.provider = DotProvider{DotSize, DotAllocate, DotRender, DotFinish, DotRelease, 7};
    // A throwaway sink serves to copy the normal procedure table; replacing points alone leaves
    // the other painting as in the plain tests.
    Bitmap probe(0, 0, 1, 1);
    BitmapSink s(&probe);
    procs = *s.sink.procs;
    procs.points = StampPoints;
  }
  void TearDown() override {
    ClearStrokerStates();  // forgets the dots below
    InitStroker();
    for (DeviceDot* d : dots.made) delete d;
    g_dots = nullptr;
    StrokerTest::TearDown();
  }
  StrokeMethod StrokeWithDots(const std::string& text, Bitmap* b) {
    dots.target = b;
    // Passing 0 for noDots and giving a provider is what lets device dots be used; the plain
    // helper defaults to neither.
    return Stroke(text, b, &dots.provider, 0, &procs);
  }
};

// A zigzag of many vertices, each a round join, at varied pixel fractions.
Segs Zigzag(int n, double x0, double y0) {
  Segs segs;
  // Steps of 1.37 and 0.11 give the vertices many different pixel fractions, so the dots need
  // different phases.
  for (int i = 0; i < n; ++i) segs.push_back({i ? 'l' : 'm', {{x0 + i * 1.37, y0 + (i % 2 ? 6.3 : 0.0) + i * 0.11}}});
  return segs;
}

TEST_F(StrokerDotsTest, DeviceDotsArriveAsPointItemsAndPaintTheCachedRegionsPicture) {
  Style(4.6f, kCapRound, kJoinRound);
  const std::string text = Moved(Zigzag(80, 5.0, 5.0), 0, 0);
  Bitmap withDots(0, 0, 130, 40), withRegions(0, 0, 130, 40);
  EXPECT_EQ(static_cast<int>(StrokeWithDots(text, &withDots)), static_cast<int>(StrokeMethod::Fixed));
  Stroke(text, &withRegions);
  EXPECT_EQ(BitmapText(withDots), BitmapText(withRegions));
  ASSERT_GE(dots.batches.size(), 2u);
  int32_t total = 0;
  for (size_t i = 0; i < dots.batches.size(); ++i) {
    total += dots.batches[i];
    // Full batches hold 32 items: the 80 dots must arrive as 32, 32 and 16.
    if (i + 1 < dots.batches.size()) {
      EXPECT_EQ(dots.batches[i], 32) << "batch " << i;
    }
    EXPECT_LE(dots.batches[i], 32);
  }
  EXPECT_EQ(total, 78 + 2) << "the joins and the two caps";
  // Each axis is drawn at a whole or a half pixel position, which makes 2 * 2 = 4 phases.
  EXPECT_EQ(dots.allocations, 4) << "one device dot per phase";
}

TEST_F(StrokerDotsTest, CachingStopsAt22400Bytes) {
  Style(4.6f, kCapRound, kJoinRound);
  const Segs segs = Zigzag(40, 5.0, 5.0);
  // Sizes around the limit: four dots of 5600 or two of 11200 make exactly 22400. A second dot of
  // 11201 would make 22402, so one is allocated, and the 11199 bytes left still hold the regions.
  // At 22401 no device dot fits, and the regions have the whole space.
  const struct {
    int32_t size, allocations, regionsFail;
  } cases[] = {{5600, 4, 0}, {11200, 2, 1}, {11201, 1, 0}, {22400, 1, 1}, {22401, 0, 0}};
  for (const auto& k : cases) {
    // Without a cleared state the dots cached for the previous size would be reused, and nothing
    // would be allocated.
    ClearStrokerStates();
    InitStroker();
    dots.dotSize = k.size;
    dots.allocations = 0;
    Bitmap withDots(0, 0, 80, 40);
    StrokeWithDots(Moved(segs, 0, 0), &withDots);
    EXPECT_EQ(dots.allocations, k.allocations) << k.size;
    EXPECT_LE(Stroker()->dotBytes, 22400) << k.size;
    // Phases left without a device dot find no room for a region either and
    // are filled exactly.
    EXPECT_EQ(Stroker()->dotCacheFailed, k.regionsFail) << k.size;
    ExpectRoundReference(withDots, {Polyline(segs)}, 2.3, flatness, "dots of " + std::to_string(k.size));
  }
}

TEST_F(StrokerDotsTest, DotPhasesAtRadius2Point3AndMovesByWholePixels) {
  Style(4.6f, kCapRound, kJoinRound);
  // A zero-length line with round caps paints one dot centred on the point. Ten decimals are
  // enough to separate fractions that differ by 1/65536.
  auto dot = [&](double x, double y) {
    char t[96];
    std::snprintf(t, sizeof t, "m %.10f %.10f l %.10f %.10f", x, y, x, y);
    Bitmap b(0, 0, 40, 40);
    Stroke(t, &b);
    return b;
  };
  auto shifted = [](const Bitmap& b, int dx, int dy) {
    Bitmap out(0, 0, 40, 40);
    for (int y = 0; y < 40; ++y)
      for (int x = 0; x < 40; ++x)
        if (b.Get(x, y)) out.Set(x + dx, y + dy);
    return out;
  };
  const Bitmap whole = dot(10, 20), half = dot(10.5, 20);
  // If the two phases looked alike, the comparisons below could not tell which one was used.
  ASSERT_NE(BitmapText(whole), BitmapText(half));
  const struct {
    int32_t fraction;  // of 65536
    bool half;
    int dx;
  } cases[] = {{0, false, 0}, {19660, false, 0}, {19661, true, 0}, {32768, true, 0}, {45875, true, 0}, {45876, false, 1}};
  // The steps lie at 0.3 and 0.7 of a pixel: 0.3 * 65536 = 19660.8 and 0.7 * 65536 = 45875.2.
  // Below the first the dot sits on the whole pixel, between them on the half, and above the
  // second on the next whole pixel, hence the shift of 1.
  for (const auto& k : cases) {
    const double f = k.fraction / 65536.0;
    EXPECT_EQ(BitmapText(dot(10 + f, 20)), BitmapText(shifted(k.half ? half : whole, k.dx, 0))) << k.fraction;
    EXPECT_EQ(BitmapText(dot(10, 20 + f)), BitmapText(shifted(k.half ? dot(10, 20.5) : whole, 0, k.dx))) << k.fraction;
  }
  // The same shape moved by whole pixels, from the cached region and from device dots.
  const Bitmap a = dot(10.2, 10.6);
  EXPECT_EQ(BitmapText(dot(13.2, 17.6)), BitmapText(shifted(a, 3, 7)));
  EXPECT_EQ(BitmapText(dot(7.2, 8.6)), BitmapText(shifted(a, -3, -2)));
  Bitmap d(0, 0, 40, 40);
  StrokeWithDots("m 13.2 17.6 l 13.2 17.6", &d);
  EXPECT_EQ(BitmapText(d), BitmapText(shifted(a, 3, 7)));
}

TEST_F(StrokerTest, FillingAStrokepathOutlineCoversTheStrokesRegion) {
  const char* names[] = {"corner", "slanted", "curve", "closed"};
  // One text per path, built up in loop order, so reordering the caps, joins or dashes changes the
  // golden files.
  std::string outlines[4];
  const Segs paths[] = {
      {{'m', {{10, 10}}}, {'l', {{40, 10}}}, {'l', {{40, 30}}}},
      {{'m', {{10, 10}}}, {'l', {{40, 25}}}, {'l', {{20, 45}}}},
      {{'m', {{10, 50}}}, {'c', {{20, 0}, {45, 0}, {55, 50}}}},
      {{'m', {{15, 15}}}, {'l', {{50, 20}}}, {'l', {{25, 48}}}, {'h', {}}},
  };
  for (const Segs& segs : paths)
    for (int32_t cap : {kCapButt, kCapRound, kCapSquare})
      for (int32_t join : {kJoinMiter, kJoinRound, kJoinBevel})
        for (bool dashed : {false, true}) {
          Style(6.0f, cap, join);
          params.dashCount = 0;
          if (dashed) Dash({7, 4});
          const std::string text = Moved(segs, 0, 0);
          Bitmap stroked(-10, -10, 80, 80), filled(-10, -10, 80, 80);
          Stroke(text, &stroked);
          SegmentCursor out{};
          StrokePathToPath(List(text), &flatness, &params, &out, nullptr);
          outlines[&segs - paths] += "cap " + std::to_string(cap) + " join " + std::to_string(join) +
                                     (dashed ? " dashed\n" : "\n") + CursorText(&out) + "\n";
          RegionList* r = BuildPathRegion(ListOf(&out), flatness, 0, nullptr, 1, 0, 0);
          DrawRegion(r, &filled);
          FreeRegionList(r);
          // The region and the outline's list both belong to the test, which frees them once the
          // bitmap has been drawn and the text taken.
          FreeSegmentList(ListOf(&out));
          // Round dots of the region sit at their cached phases, so pixels
          // may differ next to the outline only.
          // Slanted edges may pass a hair's breadth from a pixel corner.
          for (int32_t y = -10; y < 70; ++y)
            for (int32_t x = -10; x < 70; ++x) {
              if (stroked.Get(x, y) == filled.Get(x, y)) continue;
              const Bitmap& other = stroked.Get(x, y) ? filled : stroked;
              // A differing pixel is accepted only if the other picture has paint on it or on one
              // of its eight neighbours, which confines differences to one pixel beyond the
              // other's outline.
              bool near = false;
              for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx) near = near || other.Get(x + dx, y + dy);
              EXPECT_TRUE(near) << text << " cap " << cap << " join " << join << " pixel " << x << "," << y;
            }
          // The right-angled corner without round parts has neither cached dots nor slanted edges,
          // so its two pictures must agree exactly.
          if (&segs == &paths[0] && cap != kCapRound && join != kJoinRound) {
            EXPECT_EQ(BitmapText(filled), BitmapText(stroked)) << text << " cap " << cap << " join " << join;
          }
        }
  for (int i = 0; i < 4; ++i) {
    const std::string golden = std::string("interp/paths/testdata/outline-") + names[i] + ".txt";
    // With the variable set the test writes the golden files instead of comparing. A golden file
    // that cannot be read gives an empty text and fails the comparison.
    if (getenv("QUOR_WRITE_GOLDEN")) {
      std::ofstream(golden) << outlines[i];
    } else {
      std::ifstream in(golden);
      std::stringstream want;
      want << in.rdbuf();
      EXPECT_EQ(outlines[i], want.str()) << golden;
    }
  }
}

}  // namespace

TEST_F(StrokerTest, TheDashedShortcutDeclinesLengthsThatRoundToNothing) {
  const struct {
    std::vector<float> dash;
    StrokeMethod method;
    const char* error;
  } cases[] = {
      {{3, 2}, StrokeMethod::Shortcut, ""},
      {{0, 4}, StrokeMethod::General, ""},                 // a zero element: the walk draws it
      {{1e-6f, 4}, StrokeMethod::General, ""},             // rounds to 0 in 16.16
      {{1e-20f, 1e-20f}, StrokeMethod::General, "undefinedresult"},  // no progress at all
      {{40000, 1}, StrokeMethod::General, ""},             // beyond 32000
  };
  for (const auto& k : cases) {
    Style(2.0f, kCapButt, kJoinMiter);
    Dash(k.dash);
    Bitmap b(0, 0, 40, 20);
    // The last expected error comes from the walk, and the method is still reported as General
    // after it, so the choice is recorded before the walk ends.
    std::string error = ErrorNameOf([&] { Stroke("m 5 10 l 35 10", &b); });
    EXPECT_EQ(error, k.error) << k.dash[0];
    EXPECT_EQ(static_cast<int>(LastStrokeMethodForTest()), static_cast<int>(k.method)) << k.dash[0];
  }
}

/*
 * Builds derived paths by hand (rectangles, clip intersections, strokes, flattened references),
 * turns them into segment lists and reads the result back as text, flags, boxes or areas. The
 * fixture supplies the records and helpers that fill them, and each test then calls the conversion
 * or a query. Geometry is checked against independent arithmetic: shoelace areas, a small convex
 * clipper and filled bitmaps. Conversion happens in place, so checks on the derived form must come
 * before it.
 */
#include "interp/paths/derived.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

#include <string>
#include <vector>

#include "interp/graphics/gstate.h"
#include "interp/paths/regionbuild.h"
#include "interp/paths/regionops.h"
#include "interp/paths/regions.h"
#include "interp/paths/segments.h"
#include "tests/corecontext.h"
#include "tests/regionraster.h"
#include "tests/pathtext.h"
#include "tests/testsupport.h"

namespace {

// Holds eight empty records that tests pick by index. The vector is never resized, so references
// such as paths[0] stay valid for a whole test. A record declared outside it has to be cleared by
// the test itself.
class DerivedTest : public CoreTest {
 protected:
  std::vector<PathRecord> paths = std::vector<PathRecord>(8);
  void TearDown() override {
    for (PathRecord& p : paths) ClearPathRecord(&p);
  }
  // A rectangle path from xmin, ymin, xmax, ymax, corners in drawing order.
  static void MakeRectangle(PathRecord* p, float x0, float y0, float x1, float y1) {
    // The box is stored beside the corners and not derived from them, so callers must pass x0 <=
    // x1 and y0 <= y1, and a corner changed afterwards leaves the box as it was.
    PathRectangle* r = NewPathRectangle();
    r->corners[0] = {x0, y0};
    r->corners[1] = {x1, y0};
    r->corners[2] = {x1, y1};
    r->corners[3] = {x0, y1};
    p->flags = kPathKindRectangle;
    p->record = PtrToRef(r);
    p->box[0] = x0, p->box[1] = y0, p->box[2] = x1, p->box[3] = y1;
  }
  // An intersection record over the older clip with the intersected path.
  static void MakeIntersection(PathRecord* p, const PathRecord* older, const PathRecord* intersected,
                               int32_t evenOdd) {
    // Both operands go in through CopyPathRecord, and either may itself be an intersection, which
    // is how nested clips are built. The new record's own box is not set here.
    ClipIntersection* r = NewClipIntersection();
    r->evenOdd = evenOdd;
    CopyPathRecord(&r->olderClip, older);
    CopyPathRecord(&r->intersected, intersected);
    p->flags = kPathClipIntersection;
    p->record = PtrToRef(r);
  }
  static std::vector<float> Box(const float* b) { return {b[0], b[1], b[2], b[3]}; }
};

TEST_F(DerivedTest, ARectangleMaterialisesAsAClosedSubpathKeepingItsAnswer) {
  PathRecord& p = paths[0];
  MakeRectangle(&p, 1, 2, 5, 9);
  p.flags |= kPathIsRectangle | kPathRectangleKnown;
  // A second holder of the same rectangle shows that conversion replaces only the contents of p.
  // It lies outside the fixture's vector, hence the explicit clear at the end.
  PathRecord other;
  CopyPathRecord(&other, &p);
  MaterializePath(&p);
  EXPECT_EQ(PathKind(&p), kPathSegments);
  EXPECT_EQ(p.flags & (kPathIsRectangle | kPathRectangleKnown), kPathIsRectangle | kPathRectangleKnown);
  EXPECT_FALSE(StorageOf(&p)->flags & kStorageClientMark);
  EXPECT_EQ(CursorText(&StorageOf(&p)->cursor), "m 1 2 l 5 2 l 5 9 l 1 9 h");
  // The text shows five operators, m l l l h, while six codes are stored, because the moveto that
  // follows a closepath is counted but not printed.
  EXPECT_EQ(PathList(&p)->codes, 6) << "closepath and its implicit moveto";
  EXPECT_EQ(PathKind(&other), kPathKindRectangle) << "the other holder keeps the rectangle";
  ClearPathRecord(&other);
}

TEST_F(DerivedTest, TheBoxOfAFlattenedReferenceIsTheFlattenedPointsBox) {
  PathRecord& src = paths[0];
  PathRecord& ref = paths[1];
  AppendSegmentText(&src, "m 0 0 c 0 100 100 100 100 0");
  EXPECT_EQ(Box(GetPathBBox(&src)), (std::vector<float>{0, 0, 100, 100})) << "control points count";
  FlattenedPath* f = NewFlattenedPath();
  f->flatness = 0.5f;
  CopyPathRecord(&f->source, &src);
  ref.flags = kPathKindReference;
  ref.record = PtrToRef(f);
  EXPECT_FALSE(HasPathBBox(&ref));
  // The first query computes the box and stores it in the record itself, so the returned pointer
  // is ref.box and HasPathBBox changes from false to true.
  const float* b = GetPathBBox(&ref);
  EXPECT_EQ(b, ref.box);
  EXPECT_EQ(b[0], 0.0f);
  EXPECT_EQ(b[2], 100.0f);
  // At t = 0.5 the curve reaches its highest point, 3/8 * 100 + 3/8 * 100 = 75, well below the
  // control points at 100. The flattened points may fall short of it by the flatness of 0.5 but
  // must not exceed it.
  EXPECT_NEAR(b[3], 75.0f, 0.5f);
  EXPECT_LE(b[3], 75.0f);
  EXPECT_TRUE(HasPathBBox(&ref));
  float copy[4];
  CopyPathBBox(&ref, copy);
  EXPECT_EQ(Box(copy), Box(b));
  // Zero of either sign counts as no box.
  PathRecord& signs = paths[2];
  // Negative zero has its sign bit set, so a test on the raw bits would take it for a box.
  signs.box[0] = -0.0f;
  EXPECT_FALSE(HasPathBBox(&signs));
  // Materialised, the reference is the flattened list.
  MaterializePath(&ref);
  EXPECT_EQ(PathKind(&ref), kPathSegments);
  std::string text = CursorText(&StorageOf(&ref)->cursor);
  // No curve operator may remain, and the last nine characters show that flattening kept the end
  // point at exactly 100 0.
  EXPECT_EQ(text.find('c'), std::string::npos);
  EXPECT_EQ(text.substr(text.size() - 9), "l 100 0 e");
}

TEST_F(DerivedTest, RectangleQueries) {
  PathRecord& open = paths[0];
  // Four corners without a closepath: the strict test refuses such a subpath and the lenient one
  // accepts it.
  AppendSegmentText(&open, "m 0 0 l 10 0 l 10 10 l 0 10");
  float box[4];
  EXPECT_EQ(IsRectangularPath(&open), 0);
  EXPECT_EQ(PathAsRectangle(&open, box, 0), 0);
  EXPECT_EQ(PathAsRectangle(&open, box, 1), 1);
  EXPECT_EQ(Box(box), (std::vector<float>{0, 0, 10, 10}));

  PathRecord& rect = paths[1];
  MakeRectangle(&rect, 0, 0, 50, 40);
  EXPECT_EQ(IsRectangularPath(&rect), 1);
  EXPECT_EQ(PathAsRectangle(&rect, box, 0), 1);
  EXPECT_EQ(Box(box), (std::vector<float>{0, 0, 50, 40}));
  // A rotated quadrilateral is no rectangle.
  PathRecord& skew = paths[2];
  MakeRectangle(&skew, 0, 0, 5, 5);
  // Moving one corner to (5, 1) slants two sides while the stored box still reads 0 0 5 5, so the
  // answer has to come from the corners.
  RefTo<PathRectangle>(skew.record)->corners[1].y = 1;
  EXPECT_EQ(IsRectangularPath(&skew), 0);

  // Two rectangle clips and a rectangle path: the lenient answer is the common box.
  PathRecord& first = paths[3];
  // The nested clip narrows step by step: 0 0 50 40 with 0 0 10 10 leaves 0 0 10 10, and that with
  // 5 -5 30 8 leaves 5 0 10 8.
  MakeIntersection(&first, &rect, &open, 0);
  PathRecord& second = paths[4];
  PathRecord& third = paths[5];
  MakeRectangle(&third, 5, -5, 30, 8);
  MakeIntersection(&second, &first, &third, 1);
  EXPECT_EQ(PathAsRectangle(&second, box, 0), 0);
  EXPECT_EQ(PathAsRectangle(&second, box, 1), 1);
  EXPECT_EQ(Box(box), (std::vector<float>{5, 0, 10, 8}));
  // One component that is no rectangle spoils it.
  PathRecord& fourth = paths[6];
  MakeIntersection(&fourth, &skew, &third, 0);
  EXPECT_EQ(PathAsRectangle(&fourth, box, 1), 0);
  // A flattened reference answers for its source.
  PathRecord& ref = paths[7];
  FlattenedPath* f = NewFlattenedPath();
  CopyPathRecord(&f->source, &rect);
  ref.flags = kPathKindReference;
  ref.record = PtrToRef(f);
  EXPECT_EQ(PathAsRectangle(&ref, box, 0), 1);
  EXPECT_EQ(IsRectangularPath(&ref), 1);
}

TEST_F(DerivedTest, ACachedRegionAnswersTheRectangleQuestion) {
  PathRecord& p = paths[0];
  // The segments form a triangle, so an answer of 1 can only come from the region attached below.
  AppendSegmentText(&p, "m 0 0 l 5 0 l 0 5 h");
  // Rows 0 to 3 and columns 1 to 2, the end values being exclusive. The first and last columns
  // agree on each side, so both edges are vertical.
  TrapezoidItem t{0, 4, 1, 1, 0, 0, 3, 3, 0, 0};
  RegionBox rb{1, 3, 0, 4};
  RegionList* region = AppendRegionItem(nullptr, kRegionTrapezoids, &t, sizeof t, &rb);
  ASSERT_NE(region, nullptr);
  p.region = PtrToRef(NewRegionHolder(PtrToRef(region)));
  EXPECT_EQ(IsRectangularPath(&p), 1);
}

TEST_F(DerivedTest, MaterialisingIntersectionsAndStrokesReachesTheirBuilders) {
  PathRecord& a = paths[0];
  PathRecord& b = paths[1];
  AppendSegmentText(&a, "m 0 0 l 10 0 l 10 10 h");
  MakeRectangle(&b, 0, 0, 5, 5);
  PathRecord& clip = paths[2];
  MakeIntersection(&clip, &b, &a, 0);
  MaterializePath(&clip);
  EXPECT_EQ(PathKind(&clip), kPathSegments);
  // Closed four-point subpaths covering the common part, 12.5 square units.
  {
    std::istringstream in(SegmentText(&clip));
    std::string op;
    double area = 0, x[4], y[4];
    int k = 0;
    while (in >> op) {
      if (op == "h") {
        EXPECT_EQ(k, 4);
        // Shoelace terms, adding up to twice the area. The absolute value is taken of the total,
        // so subpaths turning in opposite directions would cancel and miss 12.5, the half of the 5
        // by 5 square below the diagonal.
        for (int i = 0; i < 4; ++i) area += x[i] * y[(i + 1) % 4] - x[(i + 1) % 4] * y[i];
        k = 0;
        continue;
      }
      // Guards the four-element arrays: a subpath with a fifth point ends the test before it can
      // write past them.
      ASSERT_LT(k, 4);
      in >> x[k] >> y[k];
      ++k;
    }
    EXPECT_NEAR(std::abs(area) / 2, 12.5, 0.001);
  }
  // With an empty component the intersection is empty, without the decomposer.
  PathRecord& empty = paths[3];
  NewPathStorage(&empty);
  PathRecord& none = paths[4];
  MakeIntersection(&none, &b, &empty, 0);
  MaterializePath(&none);
  EXPECT_EQ(PathKind(&none), kPathSegments);
  EXPECT_TRUE(IsPathEmpty(&none));
  // Far away lists give nothing either.
  PathRecord& far = paths[5];
  AppendSegmentText(&far, "m 20000 20000 l 20010 20000 l 20010 20010 h");
  PathRecord& farClip = paths[6];
  MakeIntersection(&farClip, &a, &far, 0);
  MaterializePath(&farClip);
  EXPECT_TRUE(IsPathEmpty(&farClip));

  PathRecord& stroked = paths[7];
  StrokedPath* s = NewStrokedPath();
  CopyPathRecord(&s->source, &a);
  // Scaling x by 2 and y by 1 makes the widening differ with direction. Only the kind and the
  // presence of segments are checked for the outline, not its shape.
  s->params.matrix = Matrix{2, 0, 0, 1, 0, 0};
  stroked.flags = kPathStroked;
  stroked.record = PtrToRef(s);
  s->params.lineWidth = 1.0f;
  s->params.miterLimit = 10.0f;
  s->flatness = 1.0f;
  MaterializePath(&stroked);
  EXPECT_EQ(PathKind(&stroked), kPathSegments) << "the outline replaces the description";
  EXPECT_TRUE(HasSegments(&stroked));
}

// The area of a convex polygon clipped by another (both counter-clockwise
// or both clockwise), by clipping against each edge in turn.
double ConvexCommonArea(std::vector<std::pair<double, double>> subject, const std::vector<std::pair<double, double>>& clip) {
  auto cross = [](std::pair<double, double> a, std::pair<double, double> b, std::pair<double, double> p) {
    return (b.first - a.first) * (p.second - a.second) - (b.second - a.second) * (p.first - a.first);
  };
  // Makes the inside of the clip polygon the non-negative side whichever way it turns. The first
  // three clip points must not lie on one line, or the sign says nothing.
  double orientation = cross(clip[0], clip[1], clip[2]) > 0 ? 1 : -1;
  for (size_t i = 0; i < clip.size() && !subject.empty(); ++i) {
    auto a = clip[i], b = clip[(i + 1) % clip.size()];
    std::vector<std::pair<double, double>> out;
    for (size_t j = 0; j < subject.size(); ++j) {
      auto p = subject[j], q = subject[(j + 1) % subject.size()];
      double cp = orientation * cross(a, b, p), cq = orientation * cross(a, b, q);
      if (cp >= 0) out.push_back(p);
      // An output point is added only where the edge changes sides, so cp - cq cannot be zero.
      // With cp = 6 and cq = -2, t is 0.75. A p exactly on the line gives t = 0 and a repeated
      // point, which adds no area.
      if ((cp >= 0) != (cq >= 0)) {
        double t = cp / (cp - cq);
        out.push_back({p.first + t * (q.first - p.first), p.second + t * (q.second - p.second)});
      }
    }
    subject = out;
  }
  double area = 0;
  for (size_t i = 0; i < subject.size(); ++i) {
    auto p = subject[i], q = subject[(i + 1) % subject.size()];
    area += p.first * q.second - q.first * p.second;
  }
  return std::abs(area) / 2;
}

TEST_F(DerivedTest, AnIntersectionOfTwoTrianglesIsItsCommonPartInTrapezoids) {
  PathRecord& t1 = paths[0];
  PathRecord& t2 = paths[1];
  // The coordinates are multiples of 1/16 and thus exact as floats, so the expected area is not
  // disturbed by rounding of the input.
  AppendSegmentText(&t1, "m 0 0 l 40.5 0 l 0 40.25 h");
  AppendSegmentText(&t2, "m 10.3125 5.0625 l 45.1875 30.5625 l 5.6875 35.3125 h");
  PathRecord& clip = paths[2];
  MakeIntersection(&clip, &t2, &t1, 0);
  MaterializePath(&clip);
  std::istringstream in(SegmentText(&clip));
  std::string op;
  double area = 0, x[4], y[4];
  int k = 0, subpaths = 0;
  while (in >> op) {
    if (op == "h") {
      EXPECT_EQ(k, 4);
      double a = 0;
      for (int i = 0; i < 4; ++i) a += x[i] * y[(i + 1) % 4] - x[(i + 1) % 4] * y[i];
      // Each piece counts as positive whichever way it turns, so pieces that overlapped would push
      // the sum above the expected area.
      area += std::abs(a) / 2;
      k = 0;
      ++subpaths;
      continue;
    }
    ASSERT_LT(k, 4);
    in >> x[k] >> y[k];
    ++k;
  }
  EXPECT_GT(subpaths, 1);
  const double want = ConvexCommonArea({{0, 0}, {40.5, 0}, {0, 40.25}}, {{10.3125, 5.0625}, {45.1875, 30.5625}, {5.6875, 35.3125}});
  EXPECT_NEAR(area, want, 0.001);
  // Its region lies within the intersection of the two regions.
  RegionList* r1 = BuildPathRegion(PathList(&t1), 1.0f, 0, nullptr, 1, 0, 0);
  RegionList* r2 = BuildPathRegion(PathList(&t2), 1.0f, 0, nullptr, 1, 0, 0);
  RegionList* common = IntersectRegions(r1, r2, nullptr, 0);
  RegionList* mine = BuildPathRegion(PathList(&clip), 1.0f, 0, nullptr, 1, 1, 0);
  Bitmap a(0, 0, 50, 50), b(0, 0, 50, 50);
  DrawRegion(common, &a);
  DrawRegion(mine, &b);
  // Checked in one direction only: two triangles can touch the same pixel in places that do not
  // overlap, so the common region may hold pixels the exact intersection lacks. The count keeps
  // the check from passing on an empty region.
  int32_t painted = 0;
  for (int yy = 0; yy < 50; ++yy)
    for (int xx = 0; xx < 50; ++xx) {
      if (!b.Get(xx, yy)) continue;
      ++painted;
      EXPECT_TRUE(a.Get(xx, yy)) << xx << "," << yy;
    }
  EXPECT_GT(painted, 0);
  for (RegionList* l : {r1, r2, common, mine}) FreeRegionList(l);
  // Triangles apart share nothing.
  PathRecord& t3 = paths[3];
  AppendSegmentText(&t3, "m 100 100 l 120 100 l 100 120 h");
  PathRecord& apart = paths[4];
  MakeIntersection(&apart, &t3, &t1, 0);
  MaterializePath(&apart);
  EXPECT_TRUE(IsPathEmpty(&apart));
}

}  // namespace

// Cluster colour refinement: area means, the colour cube and its split
// into two ends, the ends' spreads and mix weight, and the list tidying.
#include "recognizer/image/colorrefiner.h"

#include <cmath>
#include <cstring>
#include <utility>

#include "recognizer/framework/areaops.h"
#include "recognizer/image/colorgeometry.h"

namespace {

// The pixel loop of a cube stops here.
constexpr int64_t kMostCubePixels = 2147483646;
// Separations of FinishClusters.
constexpr int32_t kPairGapLimit = 2 * (60 + 50);
// The largest difference in one component at which the background still counts as white: down to
// 205 of 255.
constexpr int32_t kNearWhite = 50;
// Serves as a distance from the background, as the component range up to which a colour counts as
// nearly grey, and as the base of the reach around the reference colour.
constexpr int32_t kSecondFar = 60;

// The cube's ends pass through here on the 0-70 scale, so a level triple of 0-7 has to go through
// Times10 first.
ColorTriple Expanded(const ColorTriple& levels) {
  ColorTriple out;
  ExpandColorTriple(levels, &out);
  return out;
}

// A level triple (0-7) times 10: the 0-70 scale.
ColorTriple Times10(const ColorTriple& levels) {
  ColorTriple t = levels;
  t.Scale(10);
  return t;
}

// Rounds c x 7 / 255 to the nearest level in integers: 18 gives 507 / 510 = 0, 19 gives 521 / 510
// = 1, and 255 gives 7.
int16_t Level(int32_t c) { return static_cast<int16_t>((c * 14 + 255) / 510); }

// (a + b) / 2 component-wise, in integers.
ColorTriple Mean(const ColorTriple& a, const ColorTriple& b) {
  ColorTriple m = a;
  m.Add(b);
  m.Divide(2);
  return m;
}

// The first component takes the lowest byte, so components must be within 0-255; white gives
// 16777215.
int32_t Packed(const ColorTriple& t) { return t.c[0] + t.c[1] * 256 + t.c[2] * 65536; }

bool Empty(const kwRectSet* area) { return !area || area->Count() == 0; }

}  // namespace

// A constructor cannot return a status, so a failed allocation is kept in the member; Run and
// FillCube test the cube again before they use it.
kwColorRefiner::kwColorRefiner() {
  cube = static_cast<kwColorCube*>(PoolAlloc(sizeof(kwColorCube), 0, PoolGlobals().ksPool));
  if (cube)
    new (cube) kwColorCube();
  else
    status = RecordError(kStatusNoMemory);
  white.SetAll(255);
}

// The pointers are cleared after the release, so a second call frees nothing twice and a later Run
// reports no memory instead of touching a freed cube.
void kwColorRefiner::FreeBuffers() {
  PoolFree(cube);
  PoolFree(indexCounts);
  PoolFree(paletteWork);
  cube = nullptr;
  indexCounts = nullptr;
  paletteWork = nullptr;
}

// Calls visit(rgb, index) for the pixels of the area that lie in the bitmap, with index -1 when
// rows are read as colours. A visitor that returns false ends the whole walk, which still counts
// as success. Pixels covered by two rectangles are visited twice.
template <class F>
Status kwColorRefiner::ForEachPixel(kwRectSet* area, F visit) {
  kwBitmapInfo info;
  Status st = BGetInfo(handle, &info);
  if (st != kStatusOk) return st;
  bool byIndex = palette && depth == 8;
  // An inclusive area's bottom and right edges belong to it; adding 1 turns them into the
  // exclusive edges the loops need. Rows 2 to 5 inclusive become 2 to 6, four rows.
  int32_t more = area->IsInclusive() ? 1 : 0;
  bool going = true;
  for (const kwSkipList::Node* n = area->FirstNode(); n != area->EndNode() && going && st == kStatusOk;
       n = n->forward[0]) {
    const kwRect& r = static_cast<const kwRect&>(*n->object);
    kwRect inside(r.top, static_cast<int16_t>(r.bottom + more), r.left, static_cast<int16_t>(r.right + more));
    kwRect cut;
    if (!IntersectRects(inside, info.rect, &cut)) continue;
    st = BSetWindow(handle, &cut, true, true);
    int32_t width = cut.right - cut.left;
    for (int32_t y = cut.top; y < cut.bottom && going && st == kStatusOk; ++y) {
      // y keeps its bitmap coordinate, while x counts from the window's left edge: the first pixel
      // of the row is the one at cut.left.
      const uint8_t* row = byIndex ? BGetWindowRow(handle, y) : BGetRow(handle, y);
      if (!row) {
        st = RecordError(kStatusNoMemory);
        break;
      }
      for (int32_t x = 0; x < width && going; ++x)
        going = byIndex ? visit(palette->rgb[row[x]], row[x]) : visit(row + 3 * x, -1);
    }
  }
  // The window is a setting of the shared bitmap, so it is widened to the whole image again even
  // after an error. The error of the walk takes precedence over that of the reset.
  kwRect whole = info.rect;
  Status reset = BSetWindow(handle, &whole, false, true);
  return st != kStatusOk ? st : reset;
}

// Leaves out unchanged, and still returns success, when the area is empty or lies wholly outside
// the bitmap; the caller's colour then stands.
Status kwColorRefiner::MeanColourOfArea(kwRectSet* area, ColorTriple* out) {
  if (Empty(area)) return kStatusOk;
  int64_t sum[3] = {0, 0, 0}, n = 0;
  bool byIndex = palette && depth == 8 && indexCounts;
  // The buffer is shared by all calls of a run, so counts of the previous area have to be wiped
  // first.
  if (byIndex) std::memset(indexCounts, 0, sizeof(int32_t) * palette->count);
  Status st = ForEachPixel(area, [&](const uint8_t* rgb, int32_t index) {
    if (byIndex && index >= 0) {
      ++indexCounts[index];
    } else {
      for (int32_t c = 0; c < 3; ++c) sum[c] += rgb[c];
    }
    ++n;
    return true;
  });
  if (st != kStatusOk) return st;
  // For indexed pixels only occurrences were counted; the colours come in here, once per palette
  // entry instead of once per pixel.
  if (byIndex)
    for (int32_t i = 0; i < palette->count; ++i)
      for (int32_t c = 0; c < 3; ++c) sum[c] += int64_t{indexCounts[i]} * palette->rgb[i][c];
  if (n == 0) return kStatusOk;
  // Rounds the quotient to the nearest integer, halves upwards: sum 5 over 2 pixels gives 12 / 4 =
  // 3.
  for (int32_t c = 0; c < 3; ++c) out->c[c] = static_cast<int16_t>((2 * sum[c] + n) / (2 * n));
  return kStatusOk;
}

// Rebuilds the one cube from the area's pixels, dropping what the previous cluster left in it. An
// area that misses the bitmap succeeds with total 0, so callers must look at the total.
Status kwColorRefiner::FillCube(kwRectSet* area) {
  if (!cube) return RecordError(kStatusNoMemory);
  *cube = kwColorCube();
  cube->box.Reset();
  if (Empty(area)) return kStatusOk;
  bool byIndex = palette && depth == 8 && paletteWork;
  // Each palette entry is reduced to its cell number once, so that the pixel loop needs just a
  // lookup; levels (1, 2, 3) give cell 83.
  if (byIndex)
    for (int32_t i = 0; i < palette->count; ++i) {
      const uint8_t* e = palette->rgb[i];
      paletteWork[i] = static_cast<int16_t>(Level(e[0]) * 64 + Level(e[1]) * 8 + Level(e[2]));
    }
  return ForEachPixel(area, [&](const uint8_t* rgb, int32_t index) {
    int32_t cell = byIndex && index >= 0 ? paletteWork[index] : Level(rgb[0]) * 64 + Level(rgb[1]) * 8 + Level(rgb[2]);
    kwColorCube::Cell& c = cube->cells[cell];
    // Levels are written only for cells that receive a pixel, which is why the loops over the cube
    // skip cells with count 0.
    SplitColorCubeIndex(cell, &c.levels);
    ++c.count;
    cube->box.low.MinWith(c.levels);
    cube->box.high.MaxWith(c.levels);
    if (c.count > cube->largest) cube->largest = c.count;
    // Reaching the limit ends the walk without an error: the cluster is then judged by the pixels
    // seen so far.
    return ++cube->total < kMostCubePixels;
  });
}

// The count-weighted mean of the cells that hold at least the count
// threshold (all occupied cells when fewer than two do), and the
// principal axis of their spread about it (on the 0-70 scale).
void kwColorRefiner::PrincipalDirection(double point[3], double direction[3]) const {
  int32_t threshold = TheColorAnalysis().countThreshold;
  int32_t strong = 0;
  for (const kwColorCube::Cell& c : cube->cells) strong += c.count > 0 && c.count >= threshold;
  // With a threshold of 10 and counts 50, 4 and 3 only one cell is strong, and one cell has no
  // direction, so all three take part.
  int32_t least = strong >= 2 ? threshold : 1;
  double sum[3] = {0, 0, 0}, weight = 0;
  for (const kwColorCube::Cell& c : cube->cells) {
    // The second test matters when the threshold has been rounded down to 0, as empty cells would
    // pass the first one.
    if (c.count < least || c.count == 0) continue;
    for (int32_t k = 0; k < 3; ++k) sum[k] += 10.0 * c.levels.c[k] * c.count;
    weight += c.count;
  }
  for (int32_t k = 0; k < 3; ++k) point[k] = weight > 0 ? sum[k] / weight : 0.0;
  // The count-weighted scatter matrix about the mean. It is not divided by the weight, since that
  // would change its scale but not its axes.
  double m[3][3] = {};
  for (const kwColorCube::Cell& c : cube->cells) {
    if (c.count < least || c.count == 0) continue;
    double d[3];
    for (int32_t k = 0; k < 3; ++k) d[k] = 10.0 * c.levels.c[k] - point[k];
    for (int32_t i = 0; i < 3; ++i)
      for (int32_t j = 0; j < 3; ++j) m[i][j] += d[i] * d[j] * c.count;
  }
  // Power iteration from the box's diagonal.
  double v[3];
  // The small addend keeps the start vector from being zero in a component where the box is flat.
  for (int32_t k = 0; k < 3; ++k) v[k] = 10.0 * (cube->box.high.c[k] - cube->box.low.c[k]) + 1e-3;
  for (int32_t step = 0; step < 60; ++step) {
    double w[3];
    for (int32_t i = 0; i < 3; ++i) w[i] = m[i][0] * v[0] + m[i][1] * v[1] + m[i][2] * v[2];
    double length = std::sqrt(w[0] * w[0] + w[1] * w[1] + w[2] * w[2]);
    // A product this short cannot be normalised; the last vector is kept as the direction.
    if (length < 1e-12) break;
    for (int32_t k = 0; k < 3; ++k) v[k] = w[k] / length;
  }
  for (int32_t k = 0; k < 3; ++k) direction[k] = v[k];
}

// Fills the cube, then finds the two end colours iteratively: cells are parted by their position
// along a direction, each side's far cells pull its end outwards, and the line between the ends
// gives the next direction. The cube is left filled, and MixEnds relies on that. splitEmpty marks
// an area with no pixels or a single cell.
Status kwColorRefiner::SplitCluster(kwRectSet* area, ColorTriple* first, ColorTriple* second) {
  splitEmpty = false;
  splitPasses = 0;
  Status st = FillCube(area);
  if (st != kStatusOk) return st;
  ColorAnalysisData& analysis = TheColorAnalysis();
  // The percentage of the pixels, rounded: 1000 pixels at 2 percent give 20. It has to be set
  // between FillCube and PrincipalDirection, which reads it from the analysis.
  analysis.countThreshold = static_cast<int32_t>((cube->total * analysis.countPercent * 2 + 100) / 200);
  if (cube->total == 0) {
    first->Clear();
    second->Clear();
    splitEmpty = true;
    return kStatusOk;
  }
  // All pixels share one cell, so there is no direction to split along and both ends are that
  // colour.
  if (ColorsEqual(cube->box.low, cube->box.high)) {
    cube->end1 = cube->end2 = Times10(cube->box.low);
    *first = *second = Expanded(cube->end1);
    splitEmpty = true;
    return kStatusOk;
  }

  double point[3], direction[3];
  PrincipalDirection(point, direction);
  // Groups: 0 the cells at or below the point along the direction, 1 the others.
  double cut[2] = {0.0, 0.0};
  // Indexed by group, not by first and second end; firstGroup tells which group holds the first
  // end.
  double ends[2][3] = {};
  bool haveEnds = false;
  int32_t firstGroup = 0;
  double lastSpread[2] = {-1.0, -1.0};
  for (int32_t pass = 0; pass < kSplitPasses; ++pass) {
    double length = std::sqrt(direction[0] * direction[0] + direction[1] * direction[1] + direction[2] * direction[2]);
    if (length < 1e-9) break;
    double weighted[2][3] = {}, weight[2] = {}, pixels[2] = {}, squares[2] = {}, plain[2][3] = {};
    double all[3] = {}, allCount = 0;
    for (const kwColorCube::Cell& c : cube->cells) {
      if (c.count == 0) continue;
      double x[3] = {10.0 * c.levels.c[0], 10.0 * c.levels.c[1], 10.0 * c.levels.c[2]};
      // Summed before the cut is applied, so the mean used by the next pass covers all pixels,
      // including those too near the middle to shape an end.
      for (int32_t k = 0; k < 3; ++k) all[k] += x[k] * c.count;
      allCount += c.count;
      double d = ((x[0] - point[0]) * direction[0] + (x[1] - point[1]) * direction[1] + (x[2] - point[2]) * direction[2]) /
                 length;
      int32_t g = d <= 0.0 ? 0 : 1;
      // From the second pass on, cells near the middle are left out. The cuts start at 0, so the
      // first pass uses every occupied cell.
      if (std::fabs(d) < cut[g]) continue;
      // The fourth power lets far cells dominate: at equal counts, a cell 20 away weighs 16 times
      // as much as one 10 away.
      double w = d * d * d * d * c.count;
      for (int32_t k = 0; k < 3; ++k) {
        weighted[g][k] += w * x[k];
        plain[g][k] += x[k] * c.count;
      }
      weight[g] += w;
      pixels[g] += c.count;
      squares[g] += d * d * c.count;
    }
    // A side with hardly any weight gives no usable mean, and dividing by it could mean dividing
    // by zero. Ends of an earlier pass are kept as they are.
    if (weight[0] < 10.0 || weight[1] < 10.0) {
      if (!haveEnds) {
        // No pass gave ends: the groups' plain means, or the box's corners.
        for (int32_t g = 0; g < 2; ++g)
          for (int32_t k = 0; k < 3; ++k)
            ends[g][k] = pixels[g] > 0 ? plain[g][k] / pixels[g]
                                       : 10.0 * (g == 0 ? cube->box.low.c[k] : cube->box.high.c[k]);
        firstGroup = pixels[0] >= pixels[1] ? 0 : 1;
        haveEnds = true;
      }
      break;
    }
    for (int32_t g = 0; g < 2; ++g)
      for (int32_t k = 0; k < 3; ++k) {
        double v = weighted[g][k] / weight[g];
        ends[g][k] = v < 0.0 ? 0.0 : v > 70.0 ? 70.0 : v;
      }
    // The first end is the larger group's; after the first pass the
    // direction points from the second end to the first.
    firstGroup = pass == 0 ? (pixels[0] < pixels[1] ? 1 : 0) : 1;
    haveEnds = true;
    splitPasses = pass + 1;
    // The mean squared projections of the first and the second end's groups.
    double spreadFirst = pixels[firstGroup] > 0 ? squares[firstGroup] / pixels[firstGroup] : 0.0;
    double spreadSecond = pixels[1 - firstGroup] > 0 ? squares[1 - firstGroup] / pixels[1 - firstGroup] : 0.0;
    // Both spreads must have changed by less than 1 percent since the last pass: from 100, 100.9
    // settles and 101.5 does not. The first pass cannot settle, having nothing to compare with.
    bool settled = pass > 0 && spreadFirst >= 0.9 && spreadSecond >= 0.9 && lastSpread[0] > 0.1 &&
                   lastSpread[1] > 0.1 && std::fabs(spreadFirst - lastSpread[0]) < 0.01 * lastSpread[0] &&
                   std::fabs(spreadSecond - lastSpread[1]) < 0.01 * lastSpread[1];
    lastSpread[0] = spreadFirst;
    lastSpread[1] = spreadSecond;
    if (settled) break;
    const double* e1 = ends[firstGroup];
    const double* e2 = ends[1 - firstGroup];
    for (int32_t k = 0; k < 3; ++k) {
      direction[k] = e1[k] - e2[k];
      point[k] = allCount > 0 ? all[k] / allCount : 0.0;
    }
    double newLength = std::sqrt(direction[0] * direction[0] + direction[1] * direction[1] + direction[2] * direction[2]);
    if (newLength < 1e-9) break;
    auto projection = [&](const double* e) {
      return std::fabs(((e[0] - point[0]) * direction[0] + (e[1] - point[1]) * direction[1] +
                        (e[2] - point[2]) * direction[2]) /
                       newLength);
    };
    // The share grows from 3/4 to 4/5 to 5/6, so the passes narrow in on the extremes: an end 40
    // from the mean first gives a cut of 30, then one of 32.
    double share = static_cast<double>(pass + 3) / (pass + 4);
    // The new direction points to the first end, whose cells will therefore have positive
    // distances and form group 1.
    cut[1] = projection(e1) * share;
    cut[0] = projection(e2) * share;
  }
  // The first end is the paper's: the one whose side of the plane halfway
  // between the two ends holds more pixels. The first pass parts the cells
  // at their mean, which the ink draws towards itself; on paper of two
  // shades (a tinted box beside white, a cream lying on a level's edge) the
  // nearer shade fell in with the ink, that group came out the larger, and
  // its end, weighted towards its far cells, was the ink's: the pair was read
  // the wrong way round and the area's text was lost.
  if (haveEnds) {
    double middle[3], axis[3];
    for (int32_t k = 0; k < 3; ++k) {
      middle[k] = (ends[firstGroup][k] + ends[1 - firstGroup][k]) / 2.0;
      axis[k] = ends[firstGroup][k] - ends[1 - firstGroup][k];
    }
    int64_t toFirst = 0, toSecond = 0;
    for (const kwColorCube::Cell& c : cube->cells) {
      if (c.count == 0) continue;
      // The sign tells the side: with ends at 70 and 10 on one component the middle is 40, and a
      // cell at 50 gives 10 x 60 = 600, the first end's side. Cells on the plane count for the
      // first end, and a tie keeps the order.
      double d = 0.0;
      for (int32_t k = 0; k < 3; ++k) d += (10.0 * c.levels.c[k] - middle[k]) * axis[k];
      (d >= 0.0 ? toFirst : toSecond) += c.count;
    }
    if (toSecond > toFirst) firstGroup = 1 - firstGroup;
  }
  ColorVector v1, v2;
  for (int32_t k = 0; k < 3; ++k) {
    v1.v[k] = ends[firstGroup][k];
    v2.v[k] = ends[1 - firstGroup][k];
  }
  // The cube keeps its ends on the 0-70 scale; the caller gets them expanded.
  cube->end1.RoundFrom(v1);
  cube->end2.RoundFrom(v2);
  *first = Expanded(cube->end1);
  *second = Expanded(cube->end2);
  return kStatusOk;
}

// Refines two given ends: the cube's pixels are parted at the midpoint and each side's mean
// becomes the new end. It reads whatever the last FillCube left, so it must follow the split of
// the same cluster.
kwEndPair kwColorRefiner::TwoEnds(const ColorTriple& first, const ColorTriple& second) const {
  kwEndPair result;
  result.first = first;
  result.second = second;
  if (!cube) return result;
  ColorTriple m = Mean(first, second);
  ColorTriple toFirst = m;
  toFirst.Subtract(first);
  int64_t sum[2][3] = {}, count[2] = {};
  double spread[2] = {0.0, 0.0};
  for (const kwColorCube::Cell& c : cube->cells) {
    if (c.count == 0) continue;
    ColorTriple colour = Expanded(Times10(c.levels));
    ColorTriple toCell = m;
    toCell.Subtract(colour);
    // Both vectors start at the midpoint and point away from their colour, so a product of 0 or
    // more means the cell is on the first end's side. For greys 200 and 0 the midpoint is 100, and
    // a cell at 180 gives (-80) x (-100) per component, positive.
    int32_t side = ColorTripleDot(toCell, toFirst) >= 0 ? 0 : 1;
    for (int32_t k = 0; k < 3; ++k) sum[side][k] += int64_t{colour.c[k]} * c.count;
    count[side] += c.count;
    // The spread is the mean distance from the end passed in, not from the refined mean.
    spread[side] += ColorDistanceReal(colour, side == 0 ? first : second) * c.count;
  }
  // One side without pixels leaves the given ends in place and found unset. Equal ends come here
  // too, as every product is then 0 and falls to the first side.
  if (count[0] == 0 || count[1] == 0) return result;
  result.found = true;
  for (int32_t k = 0; k < 3; ++k) {
    result.first.c[k] = static_cast<int16_t>((2 * sum[0][k] + count[0]) / (2 * count[0]));
    result.second.c[k] = static_cast<int16_t>((2 * sum[1][k] + count[1]) / (2 * count[1]));
  }
  result.spread1 = spread[0] / static_cast<double>(count[0]);
  result.spread2 = spread[1] / static_cast<double>(count[1]);
  return result;
}

// Replaces the cluster's ends by the refined ones and derives the weight of the first end in the
// middle colour.
void kwColorRefiner::MixEnds(ColorCluster* cluster) const {
  kwEndPair ends = TwoEnds(cluster->first, cluster->second);
  double w = 0.5;
  cluster->first = ends.first;
  cluster->second = ends.second;
  double s1 = ends.spread1, s2 = ends.spread2;
  // Ends far apart for their spreads need no weighting: 200 apart with spreads of 20 each gives 50
  // > 40, so the weight stays 0.5. The last test also keeps the ratios below from dividing by
  // zero.
  if (!ends.found || ColorDistanceReal(ends.first, ends.second) / 4.0 > s1 + s2 || s1 + s2 <= 0.0) {
    s1 = s2 = 1.0;
  } else {
    double r1 = s1 / (s1 + s2), r2 = s2 / (s1 + s2);
    double smaller = r1 < r2 ? r1 : r2, larger = r1 < r2 ? r2 : r1;
    // For spreads of comparable size the first end is weighted by the second's share, so the
    // middle leans towards the tighter end: 30 and 60 give 2/3, which the averaging with 0.5 below
    // softens to 0.58.
    if (smaller >= larger / 4.0)
      w = r2;
    else
      w = r2 != 0.0 ? 0.25 : 0.75;
    w = (w + 0.5) * 0.5;
  }
  cluster->spread1 = s1;
  cluster->spread2 = s2;
  cluster->mixWeight = w;
  ColorVector middle, part;
  middle.FromTriple(cluster->first);
  middle.Scale(w);
  part.FromTriple(cluster->second);
  part.Scale(1.0 - w);
  middle.Add(part);
  cluster->middle.RoundFrom(middle);
}

// Tidies both cluster lists once all colours are known. The smallest gap between a pair's ends
// must be complete before the next loop, since its tests compare that gap over the whole list.
// Clusters without a class id are passed by in the two-colour loops.
Status kwColorRefiner::FinishClusters() {
  ColorAnalysisData& analysis = TheColorAnalysis();
  for (ColorCluster* c = analysis.twoColourClusters; c; c = c->next) {
    if (c->classId < 0) continue;
    int16_t gap = ColorDistance(c->first, c->second, false);
    if (gap < minPairGap) minPairGap = gap;
  }
  for (ColorCluster* c = analysis.twoColourClusters; c; c = c->next) {
    if (c->classId < 0) continue;
    bool seedIsDefault = ColorsEqual(c->seedA, analysis.defaultColour);
    ColorTriple seeds = c->seedA, pair = c->first;
    seeds.Subtract(c->seedB);
    pair.Subtract(c->second);
    if (ColorTripleDot(seeds, pair) < 0) {
      // The pair's order disagrees with the seeds': the plain cluster of
      // seed A gives up this cluster's area, and the seeds change places.
      if (!seedIsDefault && !Empty(c->area)) {
        for (ColorCluster* p = analysis.plainClusters; p; p = p->next) {
          if (!ColorsEqual(p->seedA, c->seedA) || Empty(p->area) || AreasDisjoint(*p->area, *c->area)) continue;
          Status st = AreaSubtract(p->area, *c->area, nullptr);
          if (st != kStatusOk) return st;
          if (Empty(p->area)) {
            // The emptied cluster is deleted inside the loop over its own list; the break below
            // leaves before its next pointer would be read.
            UnlinkColorCluster(&analysis.plainClusters, p);
            PoolDelete(p);
          }
          break;
        }
      }
      std::swap(c->seedA, c->seedB);
      // Seed A has just changed, and the test below depends on the new one.
      seedIsDefault = ColorsEqual(c->seedA, analysis.defaultColour);
    }
    if (!seedIsDefault &&
        (minPairGap <= kPairGapLimit || ColorMaxDifference(analysis.background, c->second) > kSecondFar)) {
      ColorCluster* plain = nullptr;
      // Looks for a plain cluster of the same seed that already overlaps this area; it grows by
      // the area instead of a second cluster being made.
      for (ColorCluster* p = analysis.plainClusters; p && !Empty(c->area); p = p->next)
        if (ColorsEqual(p->seedA, c->seedA) && !Empty(p->area) && AreasOverlap(*p->area, *c->area)) {
          plain = p;
          break;
        }
      if (plain) {
        Status st = AreaUnite(plain->area, *c->area, nullptr);
        if (st != kStatusOk) return st;
      } else {
        Pool* pool = PoolGlobals().ksPool;
        ColorCluster* made = new (pool) ColorCluster();
        if (!made) return RecordError(kStatusNoMemory);
        made->seedA = made->seedB = c->seedA;
        // A plain cluster has a single colour, here the pair's second end. Marking it refined
        // keeps the last loop of this method from overwriting its first colour.
        made->first = made->second = made->middle = c->second;
        made->classId = c->classId;
        made->refined = true;
        if (c->area) {
          made->area = new (pool) kwRectSet();
          // The new cluster is linked only after its area is complete, so on failure it can be
          // deleted without touching the list.
          Status st = made->area && made->area->HasHead() ? made->area->UniteSet(*c->area) : kStatusNoMemory;
          if (st != kStatusOk) {
            PoolDelete(made);
            return RecordError(kStatusNoMemory);
          }
        }
        // From here on, later pairs of the same seed can find this cluster and join their areas to
        // it.
        PushColorCluster(&analysis.plainClusters, made);
      }
    }
  }
  if (minPairGap > kPairGapLimit && ColorMaxDifference(analysis.background, white) <= kNearWhite) {
    analysis.background = white;
    // The packed form has to change together with the background colour.
    analysis.backgroundPacked = Packed(white);
    ColorTriple reference;
    reference.RoundFrom(analysis.reference);
    for (ColorCluster* c = analysis.twoColourClusters; c; c = c->next) {
      if (c->classId < 0) continue;
      if (ColorsEqual(c->seedA, analysis.defaultColour)) c->first = analysis.background;
      int32_t most = c->second.c[0], least = c->second.c[0];
      for (int16_t v : c->second.c) {
        most = v > most ? v : most;
        least = v < least ? v : least;
      }
      // A nearly grey second end is drawn to the reference from twice as far: (40, 60, 90) has a
      // range of 50 and a reach of 120, while (20, 60, 110) has a range of 90 and a reach of 60.
      int32_t reach = most - least <= kSecondFar ? 2 * kSecondFar : kSecondFar;
      if (ColorMaxDifference(c->second, reference) <= reach) c->second = reference;
    }
  }
  for (ColorCluster* p = analysis.plainClusters; p; p = p->next) {
    if (p->refined) continue;
    ColorCluster* widest = nullptr;
    // Starting at -1 lets even a pair with gap 0 be chosen.
    int16_t widestGap = -1;
    for (ColorCluster* c = analysis.twoColourClusters; c; c = c->next) {
      if (c->classId < 0 || !ColorsEqual(c->seedA, p->seedA)) continue;
      int16_t gap = ColorDistance(c->first, c->second, false);
      if (gap > widestGap) {
        widestGap = gap;
        widest = c;
      }
    }
    // Without a matching pair the expanded seed colour set by Run stands.
    if (widest) p->first = widest->first;
    p->refined = true;
  }
  return kStatusOk;
}

// Needs a valid bitmap handle. The background comes first, then the plain clusters, then the
// pairs, because FinishClusters compares all three. An error stops the run at once, leaving the
// clusters handled so far changed.
Status kwColorRefiner::Run() {
  if (!cube) return RecordError(kStatusNoMemory);
  kwBitmapInfo info;
  if (handle <= 0 || BGetInfo(handle, &info) != kStatusOk) return RecordError(kStatusWrongObject);
  depth = info.depth;
  palette = depth == 24 ? nullptr : BGetPalette(handle);
  // The largest int16_t, so the first pair lowers it. Without pairs it stays above the gap limit,
  // which lets the background still be set to white.
  minPairGap = 32767;
  if (palette && palette->count > 0) {
    // Buffers of an earlier run are sized for that run's palette and cannot be reused.
    PoolFree(indexCounts);
    PoolFree(paletteWork);
    Pool* pool = PoolGlobals().ksPool;
    indexCounts = static_cast<int32_t*>(PoolAlloc(sizeof(int32_t) * palette->count, 0, pool));
    paletteWork = static_cast<int16_t*>(PoolAlloc(sizeof(int16_t) * palette->count, 0, pool));
    if (!indexCounts || !paletteWork) return RecordError(kStatusNoMemory);
  }
  ColorAnalysisData& analysis = TheColorAnalysis();
  if (!Empty(analysis.backgroundArea)) {
    Status st = MeanColourOfArea(analysis.backgroundArea, &analysis.background);
    if (st != kStatusOk) return st;
  } else {
    analysis.background = Expanded(analysis.defaultColour);
  }
  analysis.backgroundPacked = Packed(analysis.background);

  // Every plain cluster is measured, the analysis's own mono-colour areas
  // (no class id) as much as those lent by a class.
  for (ColorCluster* c = analysis.plainClusters; c; c = c->next) {
    if (!Empty(c->area)) {
      Status st = MeanColourOfArea(c->area, &c->first);
      if (st != kStatusOk) return st;
      c->refined = true;
    } else {
      // Not marked as refined: FinishClusters may still replace this guess with the colour of a
      // pair.
      c->first = Expanded(c->seedA);
    }
  }
  for (ColorCluster* c = analysis.twoColourClusters; c; c = c->next) {
    if (c->classId < 0) continue;
    if (!Empty(c->area)) {
      Status st = SplitCluster(c->area, &c->first, &c->second);
      if (st != kStatusOk) return st;
      c->middle = Mean(c->first, c->second);
      // Must come straight after the split, while the cube still holds this cluster's pixels; it
      // also replaces the plain mean set just above.
      MixEnds(c);
      c->splitDone = c->refined = true;
    } else {
      // Without an area there are no pixels to measure, so the seeds stand in and splitDone is not
      // set.
      c->first = Expanded(c->seedA);
      c->second = Expanded(c->seedB);
      c->middle = Mean(c->first, c->second);
    }
  }
  return FinishClusters();
}

// Colour geometry: square roots, separations, the analysis cosine, angle
// cells, small histograms, the cluster list and the match score.
#include "recognizer/image/colorgeometry.h"

#include <cmath>
#include <cstdlib>
#include <utility>

#include "recognizer/framework/wrap16.h"

namespace {

constexpr double kPi = 3.1415926;
// 36 bins of width 5 span 0 up to 180. A cell number is row * 36 + column, so it runs from 0 to
// 1295.
constexpr int32_t kGrid = 36;
constexpr double kBinWidth = 5.0;

double Length(const ColorVector& v) { return std::sqrt(ColorDot(v, v)); }

ColorVector Vector(const ColorTriple& t) {
  ColorVector v;
  v.FromTriple(t);
  return v;
}

ColorVector Difference(const ColorVector& a, const ColorVector& b) {
  ColorVector d = a;
  d.Subtract(b);
  return d;
}

// |ref - v|, 0 when its square is below 0.5.
double LengthFromReference(const ColorVector& v) {
  ColorVector d = Difference(TheColorAnalysis().reference, v);
  double square = ColorDot(d, d);
  return square < 0.5 ? 0.0 : std::sqrt(square);
}

// The lengths are taken from the reference, but the dot product from the vectors as given, so the
// quotient can pass 1 in size and is clamped before a caller hands it to acos. A vector at the
// reference has length 0 and yields 0 instead of a division by zero.
double AnalysisCosine(const ColorVector& a, const ColorVector& b) {
  double n = LengthFromReference(a) * LengthFromReference(b);
  if (n < 1.0) return 0.0;
  double c = ColorDot(a, b) / n;
  if (c > 1.0) return 1.0;
  if (c < -1.0) return -1.0;
  return c;
}

int16_t RoundLimited(double value) {
  double r = std::round(value);
  if (r > 449.0) r = 449.0;
  if (r < -449.0) r = -449.0;
  return static_cast<int16_t>(r);
}

// The remainder of a negative number is negative in C++, hence the second step: -1 gives 35.
int32_t Mod36(int32_t v) { return ((v % kGrid) + kGrid) % kGrid; }

// The separation of two rows or columns on the wrapping grid.
int32_t WrappedGap(int32_t a, int32_t b) {
  // Rows 35 and 1 are 34 apart directly but 2 apart across the edge; no gap is more than 18.
  int32_t d = std::abs(a - b) % kGrid;
  return d > kGrid / 2 ? kGrid - d : d;
}

double ToBin(double angle) {
  // An angle of 7 falls in bin 1, and 180 would be bin 36, which wraps to 0.
  double bin = std::trunc(angle / kBinWidth);
  return bin >= kGrid ? 0.0 : bin;
}

// The last non-empty bin, -1 for none.
int32_t LastFilledBin(const int32_t* bins) {
  for (int32_t i = kLimitBins - 1; i >= 0; --i)
    if (bins[i] != 0) return i;
  return -1;
}

// The upper edge of the bin, capped: bin 3 at step 5 gives 20, while bin 9 gives 50 and is cut to
// a cap of 35.
int16_t Limit(int32_t bin, double step, int32_t most) {
  int32_t value = static_cast<int32_t>((bin + 1) * step);
  return static_cast<int16_t>(value > most ? most : value);
}

}  // namespace

// Gives the nearest whole root, and 0 for negative input. For 7 the first step yields 7/4 + 2/2 =
// 2 and the loop stops; since 9 is nearer to 7 than 4 is, the correction at the end makes it 3.
int32_t IntSqrt(int32_t a) {
  if (a <= 0) return 0;
  if (a == 1) return 1;
  int64_t b = 2, c = 2;
  // Newton steps close in on the root from above; the bound only guards.
  for (int32_t step = 0; step < 64; ++step) {
    c = a / (2 * b) + b / 2;
    if (std::llabs(c - b) <= 1) break;
    b = c;
  }
  int64_t square = c * c;
  if (square > a) {
    if (std::llabs(a - (c - 1) * (c - 1)) < square - a) --c;
  } else if (square < a) {
    if (std::llabs(a - (c + 1) * (c + 1)) < a - square) ++c;
  }
  return static_cast<int32_t>(c);
}

void BuildColorCubeDistances() {
  ColorAnalysisData& d = TheColorAnalysis();
  for (int32_t l0 = 0; l0 < 8; ++l0)
    for (int32_t l1 = 0; l1 < 8; ++l1)
      for (int32_t l2 = 0; l2 < 8; ++l2) {
        // The factor 100 under the root keeps one decimal in integers: levels 1, 1, 1 give the
        // root of 300 as 17, and (2 * 17 + 10) / 20 rounds that to a radius of 2.
        int32_t e = IntSqrt((l1 * l1 + l2 * l2 + l0 * l0) * 100);
        int32_t cell = l0 * 64 + l1 * 8 + l2;
        d.cubeRadius10[cell] = static_cast<int16_t>(e);
        d.cubeRadius[cell] = static_cast<int16_t>((2 * e + 10) / 20);
      }
}

int32_t ColorSquaredGap(const ColorTriple& a, const ColorTriple& b) {
  int64_t sum = 0;
  for (int32_t i = 0; i < 3; ++i) {
    int64_t d = a.c[i] - b.c[i];
    sum += d * d;
  }
  // A single 16-bit channel gap squared can already pass 32 bits, so the sum is kept in 64 and
  // stops at INT32_MAX.
  return sum > INT32_MAX ? INT32_MAX : static_cast<int32_t>(sum);
}

// Works in tenths: gaps of 3, 4 and 0 give the root of 2500, which is 50, returned as it is or
// rounded to 5. The square is limited again after the factor 100 because IntSqrt takes 32 bits.
int16_t ColorDistance(const ColorTriple& a, const ColorTriple& b, bool times10) {
  int64_t square100 = int64_t{100} * ColorSquaredGap(a, b);
  int32_t e = IntSqrt(square100 > INT32_MAX ? INT32_MAX : static_cast<int32_t>(square100));
  return Wrap16(times10 ? e : (2 * e + 10) / 20);
}

double ColorDistanceReal(const ColorTriple& a, const ColorTriple& b) {
  double square = 0.0;
  for (int32_t i = 0; i < 3; ++i) {
    double d = static_cast<double>(a.c[i]) - b.c[i];
    square += d * d;
  }
  return square < 0.001 ? 0.0 : std::sqrt(square);
}

double ColorVectorDistance(const ColorVector& a, const ColorVector& b) {
  ColorVector d = Difference(a, b);
  double square = ColorDot(d, d);
  return square < 0.5 ? 0.0 : std::sqrt(square);
}

int32_t ColorMaxDifference(const ColorTriple& a, const ColorTriple& b) {
  int32_t most = 0;
  for (int32_t i = 0; i < 3; ++i) {
    int32_t d = std::abs(a.c[i] - b.c[i]);
    if (d > most) most = d;
  }
  return most;
}

bool ColorsEqual(const ColorTriple& a, const ColorTriple& b) {
  return a.c[0] == b.c[0] && a.c[1] == b.c[1] && a.c[2] == b.c[2];
}

// One larger channel is enough, so this is no ordering: (1,0,0) and (0,1,0) exceed each other.
bool ColorTripleExceeds(const ColorTriple& a, const ColorTriple& b) {
  for (int32_t i = 0; i < 3; ++i)
    if (a.c[i] > b.c[i]) return true;
  return false;
}

// Undoes the numbering of BuildColorCubeDistances: 83 is 64 + 2 * 8 + 3 and splits into 1, 2, 3.
void SplitColorCubeIndex(int32_t index, ColorTriple* out) {
  out->Set(Wrap16(index / 64), Wrap16((index % 64) / 8), Wrap16(index % 8));
}

int32_t ColorTripleDot(const ColorTriple& a, const ColorTriple& b) {
  return a.c[0] * b.c[0] + a.c[1] * b.c[1] + a.c[2] * b.c[2];
}

double ColorDot(const ColorVector& a, const ColorVector& b) { return a.v[0] * b.v[0] + a.v[1] * b.v[1] + a.v[2] * b.v[2]; }

// Returns a cosine from -1 to 1, not an angle, so a larger value means closer directions.
double ColorHueAngle(const ColorTriple& a, const ColorTriple& b) { return AnalysisCosine(Vector(a), Vector(b)); }

double ColorVectorHueAngle(const ColorVector& a, const ColorVector& b) { return AnalysisCosine(a, b); }

void ColorAngleAndDistance(const ColorVector& v, const ColorTriple& t, int16_t* out) {
  ColorVector tv = Vector(t);
  double length = Length(Difference(tv, TheColorAnalysis().reference));
  *out = RoundLimited(length * AnalysisCosine(v, tv));
}

// The distance from a to c times the cosine between the directions a to b and a to c, so the
// result is negative when c lies behind a. ColorSegmentsOverlap relies on that sign.
void ColorProjection(const ColorTriple& a, const ColorTriple& b, const ColorTriple& c, int16_t* out) {
  ColorVector av = Vector(a), bv = Vector(b), cv = Vector(c);
  double length = Length(Difference(av, cv));
  if (length < 0.5) {
    *out = 0;
    return;
  }
  *out = RoundLimited(length * AnalysisCosine(Difference(bv, av), Difference(cv, av)));
}

double ColorLineOffset(const ColorTriple& p, const ColorTriple& start, const ColorTriple& end) {
  ColorVector line = Difference(Vector(end), Vector(start));
  double lineSquare = ColorDot(line, line);
  if (lineSquare < 1.0) return 0.0;
  ColorVector w = Difference(Vector(p), Vector(start));
  double along = ColorDot(w, line);
  // Pythagoras on the whole line, not just the segment: for the point (3,4,0) and a line from the
  // origin to (10,0,0) this is 25 - 900/100 = 16, an offset of 4. The test below also catches a
  // slightly negative result of rounding.
  double square = ColorDot(w, w) - along * along / lineSquare;
  return square < 0.5 ? 0.0 : std::sqrt(square);
}

void RejectFromAxis(const ColorVector& axis, const ColorTriple& t, ColorVector* out) {
  ColorVector tv = Vector(t);
  double axisSquare = ColorDot(axis, axis);
  if (axisSquare < 0.01) {
    *out = tv;
    return;
  }
  ColorVector along = axis;
  // Scaled to the part of t that lies along the axis, so the subtraction leaves what is
  // perpendicular to it. The division is why a very short axis returned early, with t unchanged.
  along.Scale(ColorDot(tv, axis) / axisSquare);
  tv.Subtract(along);
  *out = tv;
}

// Angles 180 apart count as the same direction, so differences above 90 are folded back. The
// second difference is weighted by how far the first angles are from 0 or 180: when both sit there
// it has no effect. Equal pairs score 50 / 0.5 = 100, and a first difference of 1 alone drops that
// to about 33.
double AngleSimilarity(double a1, double a2, double b1, double b2) {
  auto fold = [](double x) { return x <= 90.0 ? x : 180.0 - x; };
  auto m = [](double x) {
    double ax = std::fabs(x);
    return ax < 180.0 - ax ? ax : 180.0 - ax;
  };
  double t = fold(std::fabs(a1 - b1));
  double w = fold(std::fabs(a2 - b2));
  double v = m(a1) > m(b1) ? m(a1) : m(b1);
  double q = w * v / 90.0;
  return 50.0 / (0.5 + t * t + q * q);
}

void AnglesToColorVector(double theta, double phi, ColorTriple* out) {
  double z = 100.0 * std::cos(theta * kPi / 180.0);
  // The shortened pi leaves a tiny remainder at 90 degrees, which is made a true 0 here. The next
  // line likewise keeps rounding from putting a negative number under the root.
  if (std::fabs(z) < 0.01) z = 0.0;
  double r = z * z >= 10000.0 ? 0.0 : std::sqrt(10000.0 - z * z);
  ColorVector v;
  v.v[0] = r * std::cos(kPi / 2.0 - phi * kPi / 180.0);
  v.v[1] = r * std::cos(phi * kPi / 180.0);
  v.v[2] = z;
  v.Canonicalize();
  const ColorVector& reference = TheColorAnalysis().reference;
  v.Add(reference);
  v.Normalize();
  out->RoundFrom(v);
  NormalizeColorTriple(out);
}

void GridIndex36(int32_t row, int32_t column, int16_t* out) { *out = Wrap16(row * kGrid + column); }

// Row and column both go back by k and wrap separately: cell 0 shifted by 1 is row 35, column 35,
// cell 1295.
void ShiftAngleBin(int32_t cell, int32_t k, int16_t* out) {
  int32_t row = cell / kGrid, column = cell % kGrid;
  *out = static_cast<int16_t>(Mod36(row - k) * kGrid + Mod36(column - k));
}

// Steps through the square around the centre row by row and gives -1 after its last cell. The
// caller starts at the corner radius rows and columns before the centre: for centre 0 and radius 1
// the walk is 1295, 1260, 1261, then 35, 0, 1, and so on to 37.
void NextCellAround(int32_t centre, int32_t radius, int16_t* cell) {
  int32_t centreRow = centre / kGrid, centreColumn = centre % kGrid;
  int32_t row = *cell / kGrid, column = *cell % kGrid;
  // A square as wide as the grid ends where it began, so that a walk ends.
  int32_t firstColumn = Mod36(centreColumn - radius), firstRow = Mod36(centreRow - radius);
  int32_t nextColumn = Mod36(column + 1);
  if (WrappedGap(nextColumn, centreColumn) <= radius && nextColumn != firstColumn) {
    *cell = static_cast<int16_t>(row * kGrid + nextColumn);
    return;
  }
  int32_t nextRow = Mod36(row + 1);
  if (WrappedGap(nextRow, centreRow) <= radius && nextRow != firstRow) {
    *cell = static_cast<int16_t>(nextRow * kGrid + firstColumn);
    return;
  }
  *cell = -1;
}

void AnglesToBins(double a1, double a2, double* bin1, double* bin2) {
  *bin1 = ToBin(a1);
  *bin2 = ToBin(a2);
}

void ColorToAngleBins(const ColorTriple& t, double* bin1, double* bin2) {
  double theta = 0.0, phi = 0.0;
  t.ToAngles(&theta, &phi);
  AnglesToBins(theta, phi, bin1, bin2);
}

void ClearColorCells() {
  for (ColorCell& cell : TheColorAnalysis().cells) cell = ColorCell();
}

void HistogramAddRatio(int32_t* bins, int32_t count, double a, double b) {
  if (a == 0.0) return;
  double index = std::ceil(b / a);
  // Written as a negation so that NaN is refused too. Ratios outside the histogram are dropped,
  // not gathered in the last bin; 7 over 2 counts in bin 4.
  if (!(index >= 0.0) || index >= count || index > INT16_MAX) return;
  ++bins[static_cast<int16_t>(index)];
}

void CumulativePercent(const int32_t* bins, int32_t count, int32_t total, int32_t threshold, int32_t* out,
                       int16_t* first) {
  int64_t sum = 0;
  for (int32_t i = 0; i < count; ++i) {
    sum += bins[i];
    out[i] = static_cast<int32_t>(sum);
  }
  // Percentages are rounded to the nearest: 3 of 8 gives (8 + 600) / 16 = 38. The test keeps a
  // total of 0 from dividing, and for totals of 0 or 1 the plain sums stay.
  if (total > 1)
    for (int32_t i = 0; i < count; ++i)
      out[i] = static_cast<int32_t>((total + int64_t{200} * out[i]) / (int64_t{2} * total));
  *first = static_cast<int16_t>(count - 1);
  for (int32_t i = 0; i < count; ++i)
    if (out[i] >= threshold) {
      *first = static_cast<int16_t>(i);
      break;
    }
}

void ColorHistogramLimits(ColorHistogramRecord* record, int32_t total) {
  int16_t first1 = 0, first2 = 0;
  CumulativePercent(record->h1, kLimitBins, total, 90, record->cumulative1, &first1);
  CumulativePercent(record->h2, kLimitBins, total, 90, record->cumulative2, &first2);
  int32_t last1 = LastFilledBin(record->h1), last2 = LastFilledBin(record->h2);
  record->limit[0] = last1 < 0 ? int16_t{0} : Limit(last1, 5.0, 35);
  // The empty case is tested through last1, because for an empty histogram CumulativePercent still
  // reports its last bin.
  record->limit[1] = last1 < 0 ? int16_t{0} : Limit(first1, 5.0, 35);
  record->limit[2] = last2 < 0 ? int16_t{0} : Limit(last2, 5.0, 20);
  record->limit[3] = last2 < 0 ? int16_t{0} : Limit(first2, 2.0, 20);
}

// Returns the former head, null for an empty list, and not the cluster just added.
ColorCluster* PushColorCluster(ColorCluster** head, ColorCluster* cluster) {
  ColorCluster* old = *head;
  cluster->next = old;
  cluster->previous = nullptr;
  if (old) old->previous = cluster;
  *head = cluster;
  return old;
}

// Only detaches: the cluster is not freed and stays with the caller, its links cleared so that it
// can be pushed again.
void UnlinkColorCluster(ColorCluster** head, ColorCluster* cluster) {
  if (cluster->previous)
    cluster->previous->next = cluster->next;
  else if (*head == cluster)
    *head = cluster->next;
  if (cluster->next) cluster->next->previous = cluster->previous;
  cluster->next = cluster->previous = nullptr;
}

void FreeColorClusterList(ColorCluster** head) {
  ColorCluster* c = *head;
  while (c) {
    // Read before the cluster is deleted, as its links are gone afterwards.
    ColorCluster* next = c->next;
    PoolDelete(c);
    c = next;
  }
  *head = nullptr;
}

Status ScaleClusterAreas(const kwPageRaster& raster, ColorCluster* list) {
  for (ColorCluster* c = list; c; c = c->next) {
    if (!c->area) continue;
    Status st = raster.ScaleRectSet(*c->area);
    // Areas before the failing one remain scaled, so repeating the call on the same list would
    // scale them twice.
    if (st != kStatusOk) return st;
  }
  return kStatusOk;
}

void GetRasterPixelColor(const kwPageRaster* raster, int32_t x, int32_t y, ColorTriple* out) {
  if (!raster) {
    out->Clear();
    return;
  }
  // Counting over a rectangle of one pixel yields that pixel's value in each colour.
  out->Set(Wrap16(raster->CountInRectColour1(x, y, x, y)), Wrap16(raster->CountInRectColour2(x, y, x, y)),
           Wrap16(raster->CountInRectColour3(x, y, x, y)));
}

// Adds up penalties: a cell that fits exactly leaves just (200 - weight) * 10, and a cluster
// without a range adds a flat 5 * 100 * 10 = 5000. With the hue test on, s and h stay 0 and only
// the range and the weight count.
double ScoreColorMatch(const ColorCluster& cluster, const ColorCell& cell) {
  const ColorAnalysisData& analysis = TheColorAnalysis();
  double s = 0.0, h = 0.0;
  if (!analysis.hueTest) {
    double spread = 0.0;
    for (const ColorTriple* k : {&cell.c1, &cell.c2}) {
      ColorVector x;
      RejectFromAxis(cluster.axis, *k, &x);
      double d = ColorVectorDistance(x, cluster.centre);
      if (d > spread) spread = d;
    }
    s = spread * 100.0 * 0.025;
    double cosine = AnalysisCosine(cluster.axis, Vector(cell.c3));
    // The sign of the cosine is dropped because the axis may point either way. The angle counts
    // more the farther apart c1 and c2 are.
    h = std::acos(std::fabs(cosine)) / kPi * 180.0 * 100.0 / 30.0;
    h = h * ColorDistanceReal(cell.c1, cell.c2) / 64.0;
  }
  double g = 100.0;
  if (cluster.rangeLow < cluster.rangeHigh) {
    int16_t lo = 0, hi = 0;
    ColorAngleAndDistance(cluster.axis, cell.c1, &lo);
    ColorAngleAndDistance(cluster.axis, cell.c2, &hi);
    if (lo > hi) std::swap(lo, hi);
    // The swap above puts the ends in the order of the range. Ends off by 2 and 4 give 6 * 6.25 =
    // 37.5, and an s of 20 reduces that to 30.
    g = (std::abs(lo - cluster.rangeLow) + std::abs(hi - cluster.rangeHigh)) * 100.0 * 0.0625 * (100.0 - s) * 0.01;
  }
  return ((200 - cell.weight) + 10.0 * s + 5.0 * g + h) * 10.0;
}

bool ColorSegmentsOverlap(const ColorTriple& a0, const ColorTriple& a1, const ColorTriple& b0, const ColorTriple& b1,
                          bool opposedRefused, double threshold, int32_t tolerance) {
  ColorTriple dA = a1, dB = b1;
  dA.Subtract(a0);
  dB.Subtract(b0);
  int32_t dot = ColorTripleDot(dA, dB);
  if (dot < 0 && opposedRefused) return false;
  // Compares directions by cosine, so a threshold of 1 or more turns the test off, as does the hue
  // test.
  if (!TheColorAnalysis().hueTest && threshold < 1.0 && std::fabs(ColorHueAngle(dA, dB)) < threshold) return false;
  if (tolerance > 0) {
    int64_t square100 = int64_t{100} * ColorSquaredGap(a1, a0);
    int32_t length = (2 * IntSqrt(square100 > INT32_MAX ? INT32_MAX : static_cast<int32_t>(square100)) + 10) / 20;
    int16_t p0 = 0, p1 = 0;
    ColorProjection(a0, a1, b0, &p0);
    ColorProjection(a0, a1, b1, &p1);
    // For segments running in opposite directions the ends of b change places, so that p belongs
    // to the start of a and q to its end.
    int32_t p = dot > 0 ? p0 : p1;
    int32_t q = dot > 0 ? p1 : p0;
    int32_t e = q - length;
    // Refused only when both ends are shifted the same way beyond the tolerance. With a of length
    // 50 and tolerance 10, b from 20 to 80 gives p 20 and e 30 and is refused, while b from -20 to
    // 80 covers a and passes.
    if (p > tolerance && e > tolerance) return false;
    if (-p > tolerance && -e > tolerance) return false;
  }
  return true;
}

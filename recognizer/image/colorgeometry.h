// The numeric toolkit of the page colour analysis: integer square roots,
// separations in the quantised colour space, the analysis cosine and angles
// seen from its reference colour, the 36 x 36 angle cells, small
// histograms, the cluster list, and the score that matches an angle cell
// against a cluster. The data belong to the analysis (TheColorAnalysis).
#pragma once
#include <cstdint>

#include "recognizer/image/pageraster.h"
#include "recognizer/layout/pageprep/colour/coloranalysis.h"

// The integer nearest to the square root of a (0 for a <= 0; ties keep the Newton result).
int32_t IntSqrt(int32_t a);
// Fills the analysis's cubeRadius10 and cubeRadius tables.
void BuildColorCubeDistances();

// Ten times the separation rounded (times10), else (2e + 10) / 20 of it.
int16_t ColorDistance(const ColorTriple& a, const ColorTriple& b, bool times10);
// The Euclidean separation; 0 when its square is below 0.001.
double ColorDistanceReal(const ColorTriple& a, const ColorTriple& b);
// The Euclidean separation; 0 when its square is below 0.5.
double ColorVectorDistance(const ColorVector& a, const ColorVector& b);
int32_t ColorSquaredGap(const ColorTriple& a, const ColorTriple& b);
int32_t ColorMaxDifference(const ColorTriple& a, const ColorTriple& b);
bool ColorsEqual(const ColorTriple& a, const ColorTriple& b);
// Some component of a greater than the same component of b.
bool ColorTripleExceeds(const ColorTriple& a, const ColorTriple& b);
void SplitColorCubeIndex(int32_t index, ColorTriple* out);
int32_t ColorTripleDot(const ColorTriple& a, const ColorTriple& b);
double ColorDot(const ColorVector& a, const ColorVector& b);

// The analysis cosine: the dot product of a and b over |ref - a| x |ref - b|
// (a length 0 when its square is below 0.5), 0 when that product is below
// 1, limited to -1..1.
double ColorHueAngle(const ColorTriple& a, const ColorTriple& b);
double ColorVectorHueAngle(const ColorVector& a, const ColorVector& b);
// round(|t - ref| x cosine(v, t)), limited to -449..449.
void ColorAngleAndDistance(const ColorVector& v, const ColorTriple& t, int16_t* out);
// round(|a - c| x cosine(b - a, c - a)), limited to -449..449; 0 when |a - c| < 0.5.
void ColorProjection(const ColorTriple& a, const ColorTriple& b, const ColorTriple& c, int16_t* out);
// The separation of p from the line through start and end.
double ColorLineOffset(const ColorTriple& p, const ColorTriple& start, const ColorTriple& end);
// t less its component along the axis (t itself for an axis shorter than 0.1).
void RejectFromAxis(const ColorVector& axis, const ColorTriple& t, ColorVector* out);

// 50 / (0.5 + t^2 + (w x v / 90)^2): 100 for equal angle pairs.
double AngleSimilarity(double a1, double a2, double b1, double b2);
// The colour at the angles (degrees) on the sphere of radius 70 about the reference.
void AnglesToColorVector(double theta, double phi, ColorTriple* out);
void GridIndex36(int32_t row, int32_t column, int16_t* out);
// The cell k rows and k columns back, wrapping at 36.
void ShiftAngleBin(int32_t cell, int32_t k, int16_t* out);
// The next cell of the (2 radius + 1) square around centre after cell, or -1.
void NextCellAround(int32_t centre, int32_t radius, int16_t* cell);
// Each angle / 5.0 truncated; 36 or more gives 0.
void AnglesToBins(double a1, double a2, double* bin1, double* bin2);
void ColorToAngleBins(const ColorTriple& t, double* bin1, double* bin2);
void ClearColorCells();

// Adds 1 to bin ceil(b / a) when that is a bin (0 to count - 1).
void HistogramAddRatio(int32_t* bins, int32_t count, double a, double b);
// Cumulative sums; as percentages of total (rounded) when total > 1; first =
// the first bin reaching threshold, else count - 1.
void CumulativePercent(const int32_t* bins, int32_t count, int32_t total, int32_t threshold, int32_t* out,
                       int16_t* first);

constexpr int32_t kLimitBins = 20;
struct ColorHistogramRecord {
  int32_t h1[kLimitBins] = {};
  int32_t h2[kLimitBins] = {};
  int32_t cumulative1[kLimitBins] = {};
  int32_t cumulative2[kLimitBins] = {};
  int16_t limit[4] = {};
};
// The four limits from the record's two histograms.
void ColorHistogramLimits(ColorHistogramRecord* record, int32_t total);

// Links the cluster at the head; the old head.
ColorCluster* PushColorCluster(ColorCluster** head, ColorCluster* cluster);
void UnlinkColorCluster(ColorCluster** head, ColorCluster* cluster);
// Deletes every cluster of the list; head none.
void FreeColorClusterList(ColorCluster** head);

// Every cluster's area from raster cells to pixels; the first failing status.
Status ScaleClusterAreas(const kwPageRaster& raster, ColorCluster* list);
// The three colour values of the raster cell at (x, y); a zero triple without a raster.
void GetRasterPixelColor(const kwPageRaster* raster, int32_t x, int32_t y, ColorTriple* out);

// How far an angle cell lies from a cluster: lower is closer.
double ScoreColorMatch(const ColorCluster& cluster, const ColorCell& cell);
// Whether segment b (b0 to b1) runs along segment a (a0 to a1) and overlaps it.
bool ColorSegmentsOverlap(const ColorTriple& a0, const ColorTriple& a1, const ColorTriple& b0, const ColorTriple& b1,
                          bool opposedRefused, double threshold, int32_t tolerance);

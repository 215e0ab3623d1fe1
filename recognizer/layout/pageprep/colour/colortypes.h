// The colour value types of page preparation's colour analysis, its
// colour measuring and binarization and the region engine: the colour
// triple (three int16 components on the level 0-7, tenths 0-70 or byte
// 0-255 scale), the real colour vector, the colour range box, the colour
// cluster that the analysis hands out in linked lists, the hue-angle cell
// and the per-class histograms. Directions are taken from the analysis's
// origin (black, TheColorAnalysis().reference).
#pragma once
#include <cstdint>

#include "recognizer/framework/pools.h"

class kwRectSet;
struct ColorVector;

// The first component is the low byte of a packed colour value, the third the high byte.
struct ColorTriple {
  int16_t c[3] = {0, 0, 0};

  ColorTriple& Clear() { return SetAll(0); }
  ColorTriple& Set(int16_t first, int16_t second, int16_t third) {
    c[0] = first;
    c[1] = second;
    c[2] = third;
    return *this;
  }
  ColorTriple& SetAll(int16_t value) { return Set(value, value, value); }
  ColorTriple& Assign(const ColorTriple& other) { return *this = other; }
  // Component-wise, wrapping in 16 bits.
  ColorTriple& Add(const ColorTriple& other);
  ColorTriple& Subtract(const ColorTriple& other);
  ColorTriple& Scale(int32_t factor);
  // 16-bit integer division, truncating toward zero; a zero divisor leaves the triple as it is.
  ColorTriple& Divide(int32_t divisor);
  ColorTriple& MinWith(const ColorTriple& other);
  ColorTriple& MaxWith(const ColorTriple& other);
  int16_t MaxComponent() const;
  int16_t MinComponent() const;
  // The colour-cube cell of a level triple: first x 64 + second x 8 + third.
  int32_t CubeIndex() const { return c[0] * 64 + c[1] * 8 + c[2]; }
  // first | second << 8 | third << 16.
  int32_t ToColorValue() const;
  // Negated when its first non-zero component is negative; the zero triple stays.
  ColorTriple& Canonicalize();
  // Each component the vector's plus 0.5, truncated toward zero.
  ColorTriple& RoundFrom(const ColorVector& v);
  // The hue angles of the triple taken as a vector (ColorVector::ToAngles).
  void ToAngles(double* angle1, double* angle2) const;
};

struct ColorVector {
  double v[3] = {0.0, 0.0, 0.0};

  ColorVector& Clear() { return SetAll(0.0); }
  ColorVector& Set(double first, double second, double third) {
    v[0] = first;
    v[1] = second;
    v[2] = third;
    return *this;
  }
  ColorVector& SetAll(double value) { return Set(value, value, value); }
  ColorVector& FromTriple(const ColorTriple& t);
  ColorVector& AddTriple(const ColorTriple& t);
  ColorVector& SubtractTriple(const ColorTriple& t);
  ColorVector& Add(const ColorVector& other);
  ColorVector& Subtract(const ColorVector& other);
  ColorVector& Scale(double factor);
  // A zero divisor leaves the vector as it is.
  ColorVector& Divide(double divisor);
  ColorVector& ClampMax(double limit);
  ColorVector& ClampMin(double limit);
  // Negated when its first non-zero component is negative.
  ColorVector& Canonicalize();
  // Scaled about the origin to length 70 when it lies farther than 1 from it.
  ColorVector& Normalize();
  // The two hue angles in degrees that place the direction on a half sphere:
  // angle 1 from the third-channel axis, angle 2 of the first-second
  // projection from the second-channel axis; worked out on a canonical copy.
  void ToAngles(double* angle1, double* angle2) const;
};

// Each non-zero component c of the 0-70 scale becomes min((c x 510 + 70) / 140, 255); zeros stay.
void ExpandColorTriple(const ColorTriple& in, ColorTriple* out);
// Farther than 1 from the origin: each component moved to trunc(c / length x 70 + 0.5) from it.
void NormalizeColorTriple(ColorTriple* triple);

// A colour range: the low and high bound of each component.
struct ColorBox {
  ColorTriple low;
  ColorTriple high;

  void Clear() {
    low.Clear();
    high.Clear();
  }
  void Set(const ColorTriple& t) { low = high = t; }
  // Empty: every low bound above every high bound, so that the first triple sets both.
  void Reset() {
    low.SetAll(INT16_MAX);
    high.SetAll(INT16_MIN);
  }
};

// Kinds of cluster, by the list the analysis puts it in.
constexpr int16_t kMonoColourCluster = 0;
constexpr int16_t kTextColourCluster = 2;
constexpr int16_t kPictureCluster = 3;

// One colour class of a page. Its two rectangle sets are its own.
struct ColorCluster {
  int16_t kind = kPictureCluster;
  // The colours measured on the image (byte scale): A, B and between them.
  ColorTriple first{{255, 255, 255}};
  ColorTriple second;
  ColorTriple middle{{-1, -1, -1}};
  // The class's colour and, for a two-colour class, the second of its pair (0-70 scale).
  ColorTriple seedA{{7, 7, 7}};
  ColorTriple seedB;
  // The colour class it came from or the id of a plain area; -1 none
  // (negative: the measuring step skips the cluster).
  int16_t classId = -1;
  bool refined = false;
  bool splitDone = false;
  // What it covers: raster cells during the analysis, page pixels after binarization.
  kwRectSet* area = nullptr;
  ColorCluster* next = nullptr;
  ColorCluster* previous = nullptr;
  // The hue group's summed direction (0-70) and its colour-line offset (byte scale).
  ColorVector axis;
  ColorVector centre;
  // Cosines of the hue axis with the three channel axes.
  double cosines[3] = {0.0, 0.0, 0.0};
  // The sample area of its colour in page pixels, for the measuring step, which frees it.
  kwRectSet* sampleZone = nullptr;
  // The measuring step's fit: the two spreads and the mix weight.
  double spread1 = 1.0;
  double spread2 = 1.0;
  double mixWeight = 0.5;
  // The value range along the axis that the match score compares (low < high: set).
  int16_t rangeLow = 0;
  int16_t rangeHigh = 0;

  ColorCluster() = default;
  ~ColorCluster() { FreeArea(); }
  ColorCluster(const ColorCluster&) = delete;
  ColorCluster& operator=(const ColorCluster&) = delete;
  // Clears both links and frees the area and the sample zone.
  void FreeArea();

  static void* operator new(size_t size, Pool* pool) noexcept { return PoolAlloc(size, 0, pool); }
  static void operator delete(void* block) noexcept { PoolFree(block); }
  static void operator delete(void* block, Pool*) noexcept { PoolFree(block); }
};

// One cell of the 36 x 36 hue-angle grid.
struct AngleCell {
  int16_t index = 0;
  double angle1 = 0.0;
  double angle2 = 0.0;
  double score = 0.0;

  AngleCell() = default;
  // Cell row x 36 + column, at angles row x 5 and column x 5 degrees.
  AngleCell(int32_t row, int32_t column);
  void ClearScore() { score = 0.0; }
};

constexpr int32_t kClassHistogramBins = 20;

// Spread and angle histograms of a hue group or colour class and the limits taken from them.
struct ClassHistograms {
  // Bins of 5 percent of spread against separation, and of 2 degrees off the axis.
  int16_t spread[kClassHistogramBins] = {};
  int16_t spreadWork[kClassHistogramBins] = {};
  int16_t angle[kClassHistogramBins] = {};
  int16_t angleWork[kClassHistogramBins] = {};
  int16_t spreadLimit = 100;
  int16_t typicalSpread = -1;
  int16_t angleLimit = 0;
  int16_t typicalAngle = 0;

  void Reset();
};

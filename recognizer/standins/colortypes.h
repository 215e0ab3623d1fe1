// Interim colour types of the colour analysis: level and colour triples
// (three int16 components, red, green, blue), real colour vectors, the
// colour range box, and the colour cluster the analysis finds. The colour
// analysis replaces them.
#pragma once
#include <cstdint>

#include "recognizer/framework/pools.h"

class kwRectSet;
struct ColorVector;

struct ColorTriple {
  int16_t c[3] = {0, 0, 0};

  void Assign(const ColorTriple& other) { *this = other; }
  // Component-wise, wrapping in 16 bits.
  void Subtract(const ColorTriple& other);
  void Add(const ColorTriple& other);
  void Scale(int32_t factor);
  // A zero divisor leaves the triple as it is.
  void Divide(int32_t divisor);
  // Each component the nearest integer to the vector's (halves away from zero).
  void RoundFrom(const ColorVector& v);
  void MaxWith(const ColorTriple& other);
  void MinWith(const ColorTriple& other);
  void SetAll(int16_t value) { c[0] = c[1] = c[2] = value; }
  void Set(int16_t red, int16_t green, int16_t blue) {
    c[0] = red;
    c[1] = green;
    c[2] = blue;
  }
  void Clear() { SetAll(0); }
  // The colour-cube cell of a level triple: first x 64 + second x 8 + third.
  int32_t CubeIndex() const { return c[0] * 64 + c[1] * 8 + c[2]; }
  // The two angles in degrees of the triple seen from the analysis's
  // reference colour (coloranalysis.cpp).
  void ToAngles(double* theta, double* phi) const;
};

struct ColorVector {
  double v[3] = {0.0, 0.0, 0.0};

  void FromTriple(const ColorTriple& t);
  void Subtract(const ColorVector& other);
  void Add(const ColorVector& other);
  void AddTriple(const ColorTriple& t);
  void SubtractTriple(const ColorTriple& t);
  void Scale(double factor);
  // A zero divisor leaves the vector as it is.
  void Divide(double divisor);
  void ClampMax(double limit);
  void ClampMin(double limit);
  // Negated when its first non-zero component is negative.
  void Canonicalize();
  // Moved along its line through the reference to length 70 from it, when farther than 1.
  void Normalize(const ColorVector& reference);
};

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

// Each non-zero component c of the 0-70 level scale becomes (c x 510 + 70) / 140 (0-255).
void ExpandColorTriple(const ColorTriple& in, ColorTriple* out);

// A colour cluster of the page's colour analysis. Kinds: plain (one colour)
// on the plain list, two-coloured (text on a coloured ground) on the
// two-colour list, and a third list whose areas are all ink.
struct ColorCluster {
  ColorCluster* next = nullptr;
  ColorCluster* previous = nullptr;
  // Owned; none when the cluster has no area.
  kwRectSet* area = nullptr;
  // Negative: the refinement skips the cluster.
  int16_t order = 0;
  ColorTriple seedA;
  ColorTriple seedB;
  ColorTriple first;
  ColorTriple second;
  ColorTriple middle;
  double spread1 = 0.0;
  double spread2 = 0.0;
  double mixWeight = 0.5;
  ColorVector axis;
  ColorVector centre;
  int16_t rangeLow = 0;
  int16_t rangeHigh = 0;
  bool refined = false;
  bool splitDone = false;

  ColorCluster() = default;
  ~ColorCluster() { FreeArea(); }
  ColorCluster(const ColorCluster&) = delete;
  ColorCluster& operator=(const ColorCluster&) = delete;
  // Deletes the area (the list links stay: the cluster may still be on a list).
  void FreeArea();

  static void* operator new(size_t size, Pool* pool) noexcept { return PoolAlloc(size, 0, pool); }
  static void operator delete(void* block) noexcept { PoolFree(block); }
  static void operator delete(void* block, Pool*) noexcept { PoolFree(block); }
};

// Rectangles and points of the recognizer in page pixels (16-bit edges), the
// painting base of windows, overlap and adjoining tests.
#pragma once
#include <cstdint>
#include <ostream>

#include "recognizer/framework/datastream.h"
#include "recognizer/framework/object.h"

class kwPoint {
 public:
  kwPoint() = default;
  kwPoint(int16_t y0, int16_t x0) : y(y0), x(x0) {}
  virtual ~kwPoint() = default;
  // Stored form: x then y.
  virtual Status ReadFrom(kwDataStream& stream);
  virtual Status WriteTo(kwDataStream& stream) const;
  int16_t y = 0;
  int16_t x = 0;
};
// "kwPoint:{x=X;y=Y}\n"
void PrintPoint(std::ostream& out, const kwPoint& point);

class kwRect : public kwSortable {
 public:
  kwRect() = default;
  kwRect(int16_t t, int16_t b, int16_t l, int16_t r) : top(t), bottom(b), left(l), right(r) {}
  kwRect(const kwRect& other) : kwSortable(), top(other.top), bottom(other.bottom), left(other.left), right(other.right) {}
  kwRect& operator=(const kwRect& other) {
    top = other.top;
    bottom = other.bottom;
    left = other.left;
    right = other.right;
    return *this;
  }
  uint32_t GetClassId() const override { return kClassRect; }
  const char* GetClassName() const override { return "kwRect Class"; }
  uint32_t GetHash() const override { return 1; }
  bool IsEqual(const kwObject& other) const override;
  void PrintOn(std::ostream& out) const override;
  // Top, then left, then bottom, then right; equal rectangles are not less.
  bool IsLessThan(const kwObject& other) const override;
  // Stored form: top, left, bottom, right.
  virtual Status ReadFrom(kwDataStream& stream);
  virtual Status WriteTo(kwDataStream& stream) const;

  void Set(int16_t t, int16_t b, int16_t l, int16_t r) {
    top = t;
    bottom = b;
    left = l;
    right = r;
  }
  bool SameEdges(const kwRect& o) const { return top == o.top && bottom == o.bottom && left == o.left && right == o.right; }
  kwPoint TopLeft() const { return kwPoint(top, left); }
  kwPoint TopRight() const { return kwPoint(top, right); }
  kwPoint Center() const;
  // The other inside this one, edges allowed to coincide.
  bool Contains(const kwRect& other) const;
  // Grows to cover the other.
  void Include(const kwRect& other);
  // Edges times numerator / denominator in 32 bits, truncated, kept in 16; a
  // zero denominator leaves that direction as it is.
  void Scale(int16_t xNum, int16_t xDen, int16_t yNum, int16_t yDen);

  int16_t top = 0;
  int16_t bottom = 0;
  int16_t left = 0;
  int16_t right = 0;
};

// Overlap with right and bottom exclusive; out gets the common part only when true.
bool IntersectRects(const kwRect& a, const kwRect& b, kwRect* out);
// True when a and b touch along a side (sideBySide set when left-right); a
// corner only, apart or overlapping give false (overlap set when overlapping).
bool RectsAdjoin(const kwRect& a, const kwRect& b, bool aInclusive, bool bInclusive, bool* sideBySide, bool* overlap);

// The base of windows that paint rectangles (right and bottom exclusive).
class kwFillRect {
 public:
  virtual ~kwFillRect() = default;
  virtual Status FillWithBrush(const kwRect& rect, int32_t stockBrush) = 0;
  virtual Status FillWithColor(const kwRect& rect, uint32_t colour) = 0;
};

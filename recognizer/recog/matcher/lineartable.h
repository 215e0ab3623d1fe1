// Piecewise-linear tables: points (x, value) in rising x; a value at x is
// the first point's below it, the last one's above it, and interpolated
// between neighbours.
#pragma once
#include <cstdint>

template <class V>
class kwLinearTableOf {
 public:
  struct Point {
    int32_t x;
    V value;
  };
  kwLinearTableOf() = default;
  // Replaces the points (at most 8).
  void Set(const Point* points, int16_t n) {
    count = n > kCapacity ? kCapacity : n;
    for (int16_t i = 0; i < count; ++i) this->points[i] = points[i];
  }
  V At(int32_t x) const {
    if (count <= 0) return V{};
    if (x <= points[0].x) return points[0].value;
    for (int16_t i = 1; i < count; ++i) {
      if (x > points[i].x) continue;
      const Point& a = points[i - 1];
      const Point& b = points[i];
      if (b.x == a.x) return b.value;
      const double t = static_cast<double>(x - a.x) / static_cast<double>(b.x - a.x);
      return static_cast<V>(static_cast<double>(a.value) + t * (static_cast<double>(b.value) - static_cast<double>(a.value)));
    }
    return points[count - 1].value;
  }
  int32_t FirstX() const { return count > 0 ? points[0].x : 0; }
  int32_t LastX() const { return count > 0 ? points[count - 1].x : 0; }

  static constexpr int16_t kCapacity = 8;
  int16_t count = 0;
  Point points[kCapacity] = {};
};

using kwLinearTable = kwLinearTableOf<int32_t>;
using kwLinearTableF = kwLinearTableOf<float>;

// Test helper: TrueType contours as the engine delivers them, made from glyf points: repeated points dropped, reversed, quadratics raised to cubics.
#pragma once
#include <cmath>
#include <cstddef>
#include <vector>

namespace ttref {

struct Point {
  double x, y;
  bool on;
};
using Contour = std::vector<Point>;

// One piece of a path: a line or a cubic to an end point.
struct Piece {
  bool curve;
  Point c1, c2, end;
};

// The reference: repeated points dropped, the contour reversed, implied
// on-curve midpoints between off-curve points, each quadratic raised to a
// cubic. Character space in font units, y down from the origin.
inline std::vector<Piece> ReferencePieces(Contour c, double originX) {
  Contour kept;
  for (size_t i = 0; i < c.size(); ++i) {
    const Point& p = c[i];
    const Point& before = c[(i + c.size() - 1) % c.size()];
    if (c.size() > 1 && p.x == before.x && p.y == before.y) {
      if (!kept.empty()) kept.back().on = true;
      continue;
    }
    kept.push_back(p);
  }
  std::vector<Point> r(kept.rbegin(), kept.rend());
  for (Point& p : r) {
    p.x -= originX;
    p.y = -p.y;
  }
  size_t n = r.size();
  // A start on the curve: an on-curve point, else the first implied midpoint.
  std::vector<Point> nodes;  // on-curve points and controls, with implied points made explicit
  for (size_t i = 0; i < n; ++i) {
    const Point& p = r[i];
    const Point& q = r[(i + 1) % n];
    nodes.push_back(p);
    if (!p.on && !q.on) nodes.push_back({(p.x + q.x) / 2, (p.y + q.y) / 2, true});
  }
  size_t s = 0;
  while (s < nodes.size() && !nodes[s].on) ++s;
  std::vector<Piece> pieces;
  Point cur = nodes[s];
  for (size_t k = 1; k <= nodes.size(); ++k) {
    const Point& p = nodes[(s + k) % nodes.size()];
    if (p.on) {
      pieces.push_back({false, {}, {}, p});
      cur = p;
    } else {
      const Point& e = nodes[(s + k + 1) % nodes.size()];
      Piece c{true,
              {cur.x + 2.0 / 3 * (p.x - cur.x), cur.y + 2.0 / 3 * (p.y - cur.y), true},
              {e.x + 2.0 / 3 * (p.x - e.x), e.y + 2.0 / 3 * (p.y - e.y), true},
              e};
      pieces.push_back(c);
      cur = e;
      ++k;
    }
  }
  return pieces;
}

inline bool Near(const Point& a, const Point& b) { return std::fabs(a.x - b.x) <= 1.0 && std::fabs(a.y - b.y) <= 1.0; }

// Equal up to where the contour starts.
inline bool SameCycle(const std::vector<Piece>& got, const std::vector<Piece>& want) {
  if (got.size() != want.size()) return false;
  size_t n = got.size();
  for (size_t shift = 0; shift < n; ++shift) {
    bool all = true;
    for (size_t i = 0; i < n && all; ++i) {
      const Piece& g = got[i];
      const Piece& w = want[(i + shift) % n];
      all = g.curve == w.curve && Near(g.end, w.end) && (!g.curve || (Near(g.c1, w.c1) && Near(g.c2, w.c2)));
    }
    if (all) return true;
  }
  return false;
}

}  // namespace ttref

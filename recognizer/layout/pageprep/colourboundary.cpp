// Colour edges between tiles: tiles of tiny classes joining the one class
// around them, the boundary flags of tiles that carry a colour edge, the
// sides a boundary tile's classes lie on, and boundary tiles filled from
// their neighbours' one class.
#include "recognizer/layout/pageprep/coloranalyzer.h"

namespace {

int32_t BoundaryDist(const ColorTriple& a, const ColorTriple& b) { return ColorDistance(a, b, false); }
// NeighbourSummary stores class 3 on a plain neighbour as kMarkPlainBase - 3, and subtracting from
// the base again gives 3. Other marks pass through unchanged, so a negative result means that the
// neighbour offers no class.
int16_t BoundaryConverted(int16_t mark) { return mark <= kMarkPlainBase ? static_cast<int16_t>(kMarkPlainBase - mark) : mark; }
bool TwoColourKind(int32_t kind) { return kind == kTileTwoColour || kind == kTileClassMember; }

}  // namespace

bool kwColorAnalyzer::JoinEnclosingClasses() {
  bool any = false;
  // The |= makes the call for each tile even after one has joined; a short-circuiting || would
  // stop the joining at the first success.
  for (int32_t t = 0; t < tileCount(); ++t) any |= JoinEnclosingClass(t);
  return any;
}

// Moves one tile into the single class found on its four sides. The neighbours must include a
// two-colour and a plain tile, hold no unclassified mixed tile and agree in first colour. The
// joining class needs at least three tiles, and a tile that is not mixed may only leave a class of
// at most three.
bool kwColorAnalyzer::JoinEnclosingClass(int32_t tile) {
  ColorTile& t = tiles[tile];
  if (t.kind == kTilePlain) return false;
  Summary s = NeighbourSummary(tile, false);
  if (s.twoColour < 1 || s.plain < 1 || s.unclassifiedMixed > 0 || !s.uniform) return false;
  int16_t a = -1;
  for (int32_t d = 0; d < 8; d += 2) {
    int16_t m = BoundaryConverted(neighbourClasses[d]);
    if (m < 0) continue;
    if (a >= 0 && m != a) return false;
    a = m;
  }
  if (a < 0 || a == t.classId) return false;
  ColorClass* ca = FindClass(a);
  if (!ca || ca->tileCount < 3) return false;
  ColorClass* cb = t.classId >= 0 ? FindClass(t.classId) : nullptr;
  if (t.kind != kTileMixed) {
    if (!cb || cb->tileCount > 3 || 4 * ca->tileCount < cb->tileCount) return false;
  }
  if (t.classId >= 0 && !ColorsEqual(t.colour1, ca->colour1)) return false;
  // The value behaves as a cosine (ClassStatistics passes it to acos), so the two class directions
  // must point the same way, not merely lie on one line.
  if (cb && !(ColorHueAngle(cb->direction, ca->direction) > 0.001)) return false;
  t.kind = kTileTwoColour;
  AddTileToClassById(a, tile);
  // AddTileToClassById overwrites the tile's class without lowering the old class's count, so both
  // classes are recounted here. SortClasses has to come last: it moves the array entries that ca
  // and cb point to, and it drops the old class from the live ones if it is now empty.
  if (cb) ClassStatistics(cb);
  ClassStatistics(ca);
  SortClasses();
  return true;
}

// Decides whether two neighbouring tiles have a colour edge between them and which of the two
// carries it. A plain tile never carries the edge against a two-colour one, while a mixed tile
// does. Between two two-colour tiles the larger separation wins, and a tie goes to b.
bool kwColorAnalyzer::PairBoundary(int32_t a, int32_t b, bool* aCarries, bool* bCarries) {
  *aCarries = *bCarries = false;
  const ColorTile& ta = tiles[a];
  const ColorTile& tb = tiles[b];
  int32_t limit = kHalfColourLimit;
  int16_t g = -1;
  if (SameHueGroup(a, b, &g) && g >= 0 && g < groupCount && groups[g].colourLimit > limit)
    limit = groups[g].colourLimit;
  if (ta.exact && tb.exact) return false;
  auto plainAgainst = [&](const ColorTile& plain, const ColorTile& other, bool* carrier) {
    // Both colours of the plain tile must be at least limit away from the other tile's first
    // colour; one close colour is enough to deny the edge.
    if (BoundaryDist(plain.colour1, other.colour1) < limit || BoundaryDist(plain.colour2, other.colour1) < limit) return false;
    if (plain.classId >= 0 && plain.classId == other.classId) return false;
    *carrier = true;
    return true;
  };
  if (ta.kind == kTilePlain && TwoColourKind(tb.kind)) return plainAgainst(ta, tb, bCarries);
  if (tb.kind == kTilePlain && TwoColourKind(ta.kind)) return plainAgainst(tb, ta, aCarries);
  if (ta.kind == kTileMixed && TwoColourKind(tb.kind)) return *aCarries = true;
  if (tb.kind == kTileMixed && TwoColourKind(ta.kind)) return *bCarries = true;
  if (TwoColourKind(ta.kind) && TwoColourKind(tb.kind)) {
    int32_t sa = ta.Separation(), sb = tb.Separation();
    if (sa == 0 && sb == 0) return false;
    if (sa > sb)
      *aCarries = true;
    else
      *bCarries = true;
    return true;
  }
  return false;
}

// Flags tiles in index order, and flags set earlier count at once: a flagged neighbour is no
// longer paired with, so the scan order affects the result. Only aCarries is used, since the
// neighbour gets its own turn as t.
bool kwColorAnalyzer::MarkBoundaryTiles() {
  bool any = false;
  for (int32_t t = 0; t < tileCount(); ++t) {
    ColorTile& tile = tiles[t];
    if (tile.boundary) continue;
    Summary s = NeighbourSummary(t, false);
    if (tile.kind == kTileMixed && s.distinct == 0) continue;
    // A classified tile with a single class around it, its own or another, has no meeting of
    // classes to describe.
    if (tile.classId >= 0 && s.distinct == 1) continue;
    for (int32_t d = 0; d < 8; d += 2) {
      int32_t n = NeighbourTile(t, d);
      if (n < 0 || tiles[n].boundary) continue;
      if (tile.classId >= 0 && tiles[n].classId == tile.classId) continue;
      bool aCarries = false, bCarries = false;
      if (PairBoundary(t, n, &aCarries, &bCarries) && aCarries && BoundaryConfiguration(t) >= 0) {
        tile.boundary = true;
        any = true;
        break;
      }
    }
  }
  if (any) SortClasses();
  return any;
}

// Returns a code for the sides on which the classes lie, or -1 if no pattern fits. For a
// classified tile, 0 to 3 mean another side below, above, right or left, and 4 to 7 a corner. For
// an unclassified tile, 8 to 11 mean a class only below, above, right or left, and 12 to 15 one
// class on two adjoining sides. The call refills neighbourClasses with all eight directions.
int32_t kwColorAnalyzer::BoundaryConfiguration(int32_t tile) {
  const ColorTriple& bg = ColorAnalyzerGlobals().background;
  int16_t a = tiles[tile].classId;
  Summary s = NeighbourSummary(tile, true);
  int16_t m[8];
  for (int32_t d = 0; d < 8; ++d) m[d] = neighbourClasses[d];
  bool ownBackground = false, foreignBackground = false;
  int16_t foreign = -1;
  bool plainOpen = false;
  for (int16_t x : m) plainOpen |= x == kMarkUnclassifiedPlain;
  if (plainOpen) {
    // The distinct classes in ascending order of ids.
    int16_t ids[8];
    int32_t count = 0;
    for (int16_t x : m) {
      int16_t k = BoundaryConverted(x);
      if (k < 0) continue;
      bool known = false;
      for (int32_t i = 0; i < count; ++i) known |= ids[i] == k;
      if (!known) ids[count++] = k;
    }
    // With the ids sorted, foreign ends as the highest foreign id, whichever direction it was met
    // in.
    for (int32_t i = 1; i < count; ++i)
      for (int32_t j = i; j > 0 && ids[j - 1] > ids[j]; --j) {
        int16_t y = ids[j];
        ids[j] = ids[j - 1];
        ids[j - 1] = y;
      }
    for (int32_t i = 0; i < count; ++i) {
      int16_t k = ids[i];
      if (k != a) foreign = k;
      const ColorClass* c = FindClass(k);
      if (!c) return -1;
      if (ColorsEqual(c->colour1, bg)) (k == a ? ownBackground : foreignBackground) = true;
    }
    if (!ownBackground && !foreignBackground) return -1;
  }
  // After this loop a plain neighbour shows its class id. An unclassified plain one is counted to
  // the side whose first colour is the background; if both sides have it, the mark becomes -1.
  for (int16_t& x : m) {
    if (x <= kMarkPlainBase)
      x = BoundaryConverted(x);
    else if (x == kMarkUnclassifiedPlain)
      x = ownBackground && !foreignBackground ? a : (foreignBackground && !ownBackground ? foreign : int16_t{-1});
  }
  enum { kUp = 0, kUpRight, kRight, kDownRight, kDown, kDownLeft, kLeft, kUpLeft };
  if (a >= 0) {
    for (int32_t d = 0; d < 8; d += 2)
      if (m[d] == kMarkUnclassifiedMixed) return -1;
    // A mark of -1 passes own and notOwn alike, so page edges do not spoil the straight patterns.
    // Only foreignOf, used for the corners, demands a real class.
    auto own = [&](int32_t d) { return m[d] == a || m[d] == -1; };
    auto notOwn = [&](int32_t d) { return m[d] != a; };
    auto foreignOf = [&](int32_t d) { return m[d] >= 0 && m[d] != a; };
    if (own(kLeft) && own(kUp) && own(kRight) && notOwn(kDownRight) && notOwn(kDown) && notOwn(kDownLeft)) return 0;
    if (own(kRight) && own(kDown) && own(kLeft) && notOwn(kUpLeft) && notOwn(kUp) && notOwn(kUpRight)) return 1;
    if (own(kDown) && own(kLeft) && own(kUp) && notOwn(kUpRight) && notOwn(kRight) && notOwn(kDownRight)) return 2;
    if (own(kUp) && own(kRight) && own(kDown) && notOwn(kDownLeft) && notOwn(kLeft) && notOwn(kUpLeft)) return 3;
    if (own(kUp) && own(kLeft) && foreignOf(kRight) && foreignOf(kDown)) return 4;
    if (own(kUp) && own(kRight) && foreignOf(kDown) && foreignOf(kLeft)) return 5;
    if (own(kRight) && own(kDown) && foreignOf(kLeft) && foreignOf(kUp)) return 6;
    if (own(kDown) && own(kLeft) && foreignOf(kUp) && foreignOf(kRight)) return 7;
    return -1;
  }
  if (s.distinct != 1) return -1;
  auto open = [&](int32_t d) { return m[d] == -1 || m[d] == kMarkUnclassifiedMixed; };
  auto noneOr = [&](int32_t d, int32_t e) { return m[d] == -1 || m[d] == m[e]; };
  if (open(kLeft) && open(kRight) && m[kDown] >= 0 && noneOr(kDownRight, kDown) && noneOr(kDownLeft, kDown)) return 8;
  if (open(kLeft) && open(kRight) && m[kUp] >= 0 && noneOr(kUpLeft, kUp) && noneOr(kUpRight, kUp)) return 9;
  if (open(kUp) && open(kDown) && m[kRight] >= 0 && noneOr(kUpRight, kRight) && noneOr(kDownRight, kRight))
    return 10;
  if (open(kUp) && open(kDown) && m[kLeft] >= 0 && noneOr(kDownLeft, kLeft) && noneOr(kUpLeft, kLeft)) return 11;
  if (m[kRight] >= 0 && m[kDown] == m[kRight]) return 12;
  if (m[kDown] >= 0 && m[kLeft] == m[kDown]) return 13;
  if (m[kLeft] >= 0 && m[kUp] >= 0 && m[kLeft] == m[kUp]) return 14;
  if (m[kUp] >= 0 && m[kRight] == m[kUp]) return 15;
  return -1;
}

// Gives a flagged tile the class shared by its existing side neighbours. One neighbour without a
// class prevents it. A tile filled here already counts as a classified neighbour for tiles later
// in the scan.
bool kwColorAnalyzer::FillBoundaryTiles() {
  bool any = false;
  for (int32_t t = 0; t < tileCount(); ++t) {
    ColorTile& tile = tiles[t];
    if (!tile.boundary) continue;
    int16_t k = -1;
    bool one = true, seen = false;
    for (int32_t d = 0; d < 8 && one; d += 2) {
      int32_t n = NeighbourTile(t, d);
      if (n < 0) continue;
      int16_t c = tiles[n].classId;
      if (c < 0 || (seen && c != k)) one = false;
      k = c;
      seen = true;
    }
    if (!one || !seen || tile.classId == k) continue;
    tile.classId = k;
    tile.kind = kTileTwoColour;
    any = true;
  }
  if (any) SortClasses();
  return any;
}

// Tile colour statistics: each tile's colour cube split into two principal
// colours, the tile's kind, colours and direction, its vote in the angle
// histogram, the tile geometry and neighbours, and the background colour.
#include <cmath>
#include <cstdlib>

#include "recognizer/framework/userstop.h"
#include "recognizer/framework/wrap16.h"
#include "recognizer/layout/pageprep/coloranalyzer.h"

namespace {

// Cube levels are tenths of the 0 to 70 colour scale, which is why callers multiply the result by
// ten before comparing it with colours.
ColorTriple LevelOf(int32_t index) {
  ColorTriple t;
  SplitColorCubeIndex(index, &t);
  return t;
}

bool InBox(const ColorTriple& t, const ColorTriple& low, const ColorTriple& high) {
  for (int32_t k = 0; k < 3; ++k)
    if (t.c[k] < low.c[k] || t.c[k] > high.c[k]) return false;
  return true;
}

// Adding 0.5 before the truncating cast rounds to nearest for positive values; small negatives
// that truncate oddly end at 0 anyway.
int16_t Clamp70(double v) {
  int32_t c = static_cast<int32_t>(v + 0.5);
  if (c < 0) c = 0;
  if (c > 70) c = 70;
  return static_cast<int16_t>(c);
}

// Rounds a 0 to 70 component to the nearest level: 34 gives 78 / 20 = 3, while 35 gives 80 / 20 =
// 4.
int16_t ToLevel(int16_t c) {
  if (c < 0) c = 0;
  if (c > 70) c = 70;
  return static_cast<int16_t>((c * 2 + 10) / 20);
}

}  // namespace

void ColorCube::Reset() {
  for (int32_t& c : counts) c = 0;
  pixels = fullest = threshold = 0;
  axis.Clear();
  colour1.Clear();
  colour2.Clear();
  spread = 170;
  balance = 0;
  twoColour = false;
  // The boxes start inverted, low above the top level of 7 and high at 0, so the first pixel sets
  // both ends and an empty cube stays recognisable by high being below low.
  low.SetAll(80);
  high.SetAll(0);
  sigLow.SetAll(80);
  sigHigh.SetAll(0);
}

void ColorCube::FindSignificant() {
  // Five percent of the fullest cell, rounded: a fullest count of 250 gives 2600 / 200 = 13. The
  // floor of 1 matters for small tiles, where 0 would let empty cells count as significant.
  threshold = (fullest * 5 * 2 + 100) / 200;
  if (threshold < 1) threshold = 1;
  for (int32_t i = 0; i < kCubeCellCount; ++i) {
    if (counts[i] < threshold) continue;
    ColorTriple t = LevelOf(i);
    if (!InBox(t, low, high)) continue;
    sigLow.MinWith(t);
    sigHigh.MaxWith(t);
  }
}

ColorVector ColorCube::MeanColor() const {
  ColorVector m;
  if (pixels == 0) return m;
  for (int32_t i = 0; i < kCubeCellCount; ++i) {
    if (counts[i] < 1) continue;
    ColorTriple t = LevelOf(i);
    for (int32_t k = 0; k < 3; ++k) m.v[k] += static_cast<double>(t.c[k]) * 10.0 * counts[i];
  }
  m.Divide(pixels);
  return m;
}

// Compares the largest single cell contribution per channel, deviation times count, not the sum
// over cells. The result is 1-based and ties go to the lower channel.
int32_t ColorCube::WidestChannel(const ColorVector& mean) const {
  double most[3] = {0.0, 0.0, 0.0};
  for (int32_t i = 0; i < kCubeCellCount; ++i) {
    if (counts[i] < 1) continue;
    ColorTriple t = LevelOf(i);
    for (int32_t k = 0; k < 3; ++k) {
      double v = std::fabs(t.c[k] * 10.0 - mean.v[k]) * counts[i];
      if (v > most[k]) most[k] = v;
    }
  }
  if (most[0] >= most[1] && most[0] >= most[2]) return 1;
  if (most[1] >= most[2]) return 2;
  return 3;
}

// Takes the covariance of the widest channel with each channel, which amounts to one power
// iteration step from that channel's unit vector. It approximates the principal axis without
// solving for eigenvectors.
ColorVector ColorCube::PrincipalAxis(const ColorVector& mean, int32_t widest) const {
  ColorVector v;
  int32_t w = widest - 1;
  for (int32_t i = 0; i < kCubeCellCount; ++i) {
    if (counts[i] < 1) continue;
    ColorTriple t = LevelOf(i);
    double r = t.c[w] * 10.0 - mean.v[w];
    for (int32_t k = 0; k < 3; ++k) v.v[k] += counts[i] * r * (t.c[k] * 10.0 - mean.v[k]);
  }
  // The widest channel's own sum is a variance, so it is zero only when that channel does not
  // vary; the fallback keeps the axis from being a null vector.
  if (!(v.v[w] > 0.0)) v.v[w] = 80.0;
  double length = std::sqrt(ColorDot(v, v));
  // Fixes the axis length at 70 so that rounding it into integer components keeps its direction
  // reasonably well.
  if (length > 1.0) v.Scale(70.0 / length);
  return v;
}

// Cuts the cells at the mean, by the sign of their projection on the axis, and derives one colour
// from each side. If a side has no weight away from the mean, both colours keep their values from
// Reset, and Analyse then sees them as equal.
void ColorCube::SplitColors(const ColorVector& v, const ColorVector& m) {
  double n[2] = {0.0, 0.0}, second[2] = {0.0, 0.0}, third[2] = {0.0, 0.0};
  for (int32_t i = 0; i < kCubeCellCount; ++i) {
    if (counts[i] <= 0) continue;
    ColorTriple t = LevelOf(i);
    ColorVector o;
    for (int32_t k = 0; k < 3; ++k) o.v[k] = t.c[k] * 10.0 - m.v[k];
    double f = ColorDot(o, v);
    int32_t side = f <= 0.0 ? 0 : 1;
    n[side] += counts[i];
    second[side] += counts[i] * f * f;
    third[side] += counts[i] * f * f * f;
  }
  double vv = ColorDot(v, v);
  if (second[0] >= 0.5 && second[1] >= 0.5 && vv >= 0.5) {
    ColorTriple side[2];
    for (int32_t s = 0; s < 2; ++s) {
      // The ratio of third to second moment is the mean projection weighted by its square, so
      // blended pixels near the mean pull the colour little. With mean 35, axis (70,0,0) and cells
      // at 70, it is 2450 / 4900 = 0.5, giving 35 + 70 * 0.5 = 70.
      double f = third[s] / (second[s] * vv);
      for (int32_t k = 0; k < 3; ++k) side[s].c[k] = Clamp70(m.v[k] + v.v[k] * f);
    }
    // colour1 belongs to the side with more pixels, side 0 on a tie; FillTile's direction depends
    // on this order.
    bool aLarger = n[0] >= n[1];
    colour1 = aLarger ? side[0] : side[1];
    colour2 = aLarger ? side[1] : side[0];
  }
  balance = 0;
  // Balance compares the root mean square reach of both sides along the axis: 100 means equal
  // reach, and 0 remains when a side is empty or too close to the mean.
  if (n[0] >= 0.9 && n[1] >= 0.9 && second[0] >= 0.9 && second[1] >= 0.9) {
    double ra = std::sqrt(second[0] / n[0]), rb = std::sqrt(second[1] / n[1]);
    if (ra > 0.1 && rb > 0.1) {
      double small = ra < rb ? ra : rb, large = ra < rb ? rb : ra;
      balance = static_cast<int16_t>(small / large * 100.0 + 0.5);
    }
  }
}

// Finds the smallest distance from the line through colour1 along the axis within which at least
// coverage pixels lie. It needs colour1 from SplitColors, and a null axis leaves spread as it was.
void ColorCube::MeasureSpread(const ColorVector& v, int32_t coverage) {
  double vv = ColorDot(v, v);
  if (vv < 0.5) return;
  int32_t bins[160] = {};
  for (int32_t i = 0; i < kCubeCellCount; ++i) {
    if (counts[i] <= 0) continue;
    ColorTriple t = LevelOf(i);
    ColorVector o;
    for (int32_t k = 0; k < 3; ++k) o.v[k] = t.c[k] * 10.0 - colour1.c[k];
    double l = ColorDot(o, o);
    int32_t bin = 0;
    if (l > 1.5) {
      double along = ColorDot(o, v);
      // Pythagoras gives the squared distance from the line. The lower bound below also keeps a
      // slightly negative rounding result out of the square root.
      double p = l - along * along / vv;
      bin = p >= 0.225 ? static_cast<int32_t>(std::lround(std::sqrt(p))) : 0;
    } else {
      bin = static_cast<int32_t>(std::trunc(l));
    }
    if (bin >= 0 && bin < 160) bins[bin] += counts[i];
  }
  int32_t sum = 0;
  spread = 160;
  for (int32_t b = 0; b < 160; ++b) {
    sum += bins[b];
    if (sum >= coverage) {
      spread = static_cast<int16_t>(b);
      break;
    }
  }
}

// Expects the counts, pixels, low and high of one tile, gathered since the last Reset.
void ColorCube::Analyse(int32_t coverage) {
  if (ColorsEqual(low, high)) {
    colour1 = low;
    colour1.Scale(10);
    colour2 = colour1;
    twoColour = true;
    axis.Clear();
    spread = 0;
    return;
  }
  // Counted pixels give low no greater than high, so this branch takes the inverted box of a cube
  // without pixels.
  if (high.c[0] < low.c[0] || high.c[1] < low.c[1] || high.c[2] < low.c[2]) {
    colour1 = low;
    colour1.Scale(10);
    colour2 = high;
    colour2.Scale(10);
    spread = 160;
    twoColour = false;
    axis.SetAll(70);
    return;
  }
  ColorVector mean = MeanColor();
  ColorVector v = PrincipalAxis(mean, WidestChannel(mean));
  axis.RoundFrom(v);
  SplitColors(v, mean);
  if (ColorsEqual(colour1, colour2)) {
    twoColour = true;
    axis.Clear();
    spread = 0;
    return;
  }
  MeasureSpread(v, coverage);
  int32_t d = ColorDistance(colour1, colour2, false);
  // Two colours hold when the scatter around their line is under 35 percent of their distance:
  // spread 10 over distance 30 gives 33 and passes, spread 11 gives 36 and fails.
  twoColour = d > 0 && spread * 100 / d < 35;
}

// Returns spread as a rounded percentage of the colour distance, so lower means a sharper split:
// spread 10 and separation 40 give 2040 / 80 = 25. Tiles without separation report 100.
int32_t ColorTile::Separation() const {
  if (separation < 1) return 100;
  return (separation + 200 * spread) / (2 * separation);
}

// The bottom and right edges are exclusive. Tiles in the last row and column are cut at the raster
// edge, so they can be smaller than tileSide squared.
void kwColorAnalyzer::TileRect(int32_t index, kwRect* out) const {
  int32_t row = index / tileColumns, column = index % tileColumns;
  int32_t bottom = (row + 1) * tileSide, right = (column + 1) * tileSide;
  if (bottom > raster->cellRows) bottom = raster->cellRows;
  if (right > raster->cellColumns) right = raster->cellColumns;
  out->top = Wrap16(row * tileSide);
  out->bottom = Wrap16(bottom);
  out->left = Wrap16(column * tileSide);
  out->right = Wrap16(right);
}

void kwColorAnalyzer::TileRowColumn(int32_t index, int32_t* row, int32_t* column) const {
  *row = index / tileColumns;
  *column = index % tileColumns;
}

// Directions run clockwise from 0 for up, so even numbers are straight and odd ones diagonal. The
// column tests stop an index at the grid's edge from running into the adjacent row.
int32_t kwColorAnalyzer::NeighbourTile(int32_t t, int32_t direction) const {
  if (t < 0 || t >= tileCount()) return -1;
  int32_t row = t / tileColumns, column = t % tileColumns;
  bool up = row >= 1, down = row < tileRows - 1, left = column >= 1, right = column < tileColumns - 1;
  switch (direction) {
    case 0: return up ? t - tileColumns : -1;
    case 1: return up && right ? t - tileColumns + 1 : -1;
    case 2: return right ? t + 1 : -1;
    case 3: return down && right ? t + tileColumns + 1 : -1;
    case 4: return down ? t + tileColumns : -1;
    case 5: return down && left ? t + tileColumns - 1 : -1;
    case 6: return left ? t - 1 : -1;
    case 7: return up && left ? t - tileColumns - 1 : -1;
    default: return -1;
  }
}

bool kwColorAnalyzer::FindClassNeighbour(int32_t index, int16_t k, bool allEight, int32_t* out) const {
  // A step of 2 visits just the four straight neighbours; the first match clockwise from up wins.
  for (int32_t d = 0; d < 8; d += allEight ? 1 : 2) {
    int32_t n = NeighbourTile(index, d);
    if (n >= 0 && tiles[n].classId == k) {
      *out = n;
      return true;
    }
  }
  *out = -1;
  return false;
}

// Takes a colour on the 0 to 70 scale and compares its nearest cube cell, not a distance.
// FindBackground must have set backgroundCube first.
bool kwColorAnalyzer::IsBackgroundCell(const ColorTriple& colour) const {
  ColorTriple l;
  l.Set(ToLevel(colour.c[0]), ToLevel(colour.c[1]), ToLevel(colour.c[2]));
  return l.CubeIndex() == backgroundCube;
}

void kwColorAnalyzer::FillTile(ColorTile* tile) {
  tile->direction.Clear();
  tile->spread = tile->separation = tile->balance = 0;
  if (cube->sigHigh.c[0] < cube->sigLow.c[0] || cube->sigHigh.c[1] < cube->sigLow.c[1] ||
      cube->sigHigh.c[2] < cube->sigLow.c[2]) {
    tile->kind = kTileMixed;
    tile->colour1 = cube->low;
    tile->colour1.Scale(10);
    tile->colour2 = tile->colour1;
    return;
  }
  // A single significant level makes the tile plain even with stray pixels elsewhere; exact
  // records that there were none.
  if (ColorsEqual(cube->sigLow, cube->sigHigh)) {
    tile->kind = kTilePlain;
    tile->exact = ColorsEqual(cube->low, cube->high);
    tile->colour1 = cube->sigLow;
    tile->colour1.Scale(10);
    tile->colour2 = tile->colour1;
    return;
  }
  tile->spread = cube->spread;
  tile->balance = cube->balance;
  tile->separation = ColorDistance(cube->colour1, cube->colour2, false);
  tile->colour1 = cube->colour1;
  tile->colour2 = cube->colour2;
  int32_t d = ColorDistance(tile->colour1, tile->colour2, false);
  // Colours no further apart than kColourLimit count as plain, yet such a tile keeps its two
  // colours and still votes in the histogram below.
  tile->kind = d > kColourLimit ? (cube->twoColour ? kTileTwoColour : kTileMixed) : kTilePlain;

  ColorTriple dir = cube->axis;
  NormalizeColorTriple(&dir);
  dir.Canonicalize();
  dir.ToAngles(&tile->angle1, &tile->angle2);
  double b1 = 0.0, b2 = 0.0;
  AnglesToBins(tile->angle1, tile->angle2, &b1, &b2);
  int16_t cell = 0;
  GridIndex36(static_cast<int32_t>(b1), static_cast<int32_t>(b2), &cell);
  // Bins are two degrees wide and centred by the added half: 45 degrees gives 22.5 + 0.5 = 23.
  tile->angleCell = cell;
  // An angle within a degree of 180 would fall in bin 90, one past the histogram: it counts in the last bin.
  int32_t r = static_cast<int32_t>(std::trunc(tile->angle1 / 2.0 + 0.5));
  int32_t c = static_cast<int32_t>(std::trunc(tile->angle2 / 2.0 + 0.5));
  if (r > kAngleHistogramSide - 1) r = kAngleHistogramSide - 1;
  if (c > kAngleHistogramSide - 1) c = kAngleHistogramSide - 1;
  if (r < 0) r = 0;
  if (c < 0) c = 0;
  // The histogram is shared global state that gathers votes across tiles, with angle1 choosing the
  // row and angle2 the column.
  int16_t* bin = &ColorAnalyzerGlobals().angleHistogram[r * kAngleHistogramSide + c];
  *bin = Wrap16(*bin + 1);

  // Unlike the angles, which come from the cube's axis, this points from the less frequent colour
  // to the more frequent one.
  tile->direction = tile->colour1;
  tile->direction.Subtract(tile->colour2);
  NormalizeColorTriple(&tile->direction);
}

// Fills the tiles and the page-wide cube that FindBackground reads. A bad rectangle or a user stop
// returns early, leaving later tiles unfilled and the page counts partial.
Status kwColorAnalyzer::AnalyseTiles() {
  for (int32_t i = 0; i < kCubeCellCount; ++i) pageCubeCounts[i] = 0;
  for (int32_t i = 0; i < tileCount(); ++i) {
    kwRect r;
    TileRect(i, &r);
    if (r.bottom <= r.top || r.right <= r.left) return RecordError(kStatusWrongObject);
    cube->Reset();
    for (int32_t y = r.top; y < r.bottom; ++y)
      for (int32_t x = r.left; x < r.right; ++x) {
        ColorTriple t;
        GetRasterPixelColor(raster, x, y, &t);
        // Clamping to 0 to 7 keeps the cube index inside the counts array.
        for (int16_t& c : t.c) c = c < 0 ? int16_t{0} : c > 7 ? int16_t{7} : c;
        int32_t index = t.CubeIndex();
        int32_t count = ++cube->counts[index];
        if (count > cube->fullest) cube->fullest = count;
        ++cube->pixels;
        cube->low.MinWith(t);
        cube->high.MaxWith(t);
      }
    for (int32_t k = 0; k < kCubeCellCount; ++k) pageCubeCounts[k] += cube->counts[k];
    // This must follow the pixel loop, since it reads fullest, low and high; FillTile then needs
    // both the significant box and the results of Analyse.
    cube->FindSignificant();
    // Coverage is 97 percent of the tile's pixels, rounded: a 16 by 16 tile gives 49764 / 200 =
    // 248.
    int32_t coverage = ((r.bottom - r.top) * (r.right - r.left) * 97 * 2 + 100) / 200;
    ColorAnalyzerGlobals().coverageLimit = coverage;
    cube->Analyse(coverage);
    FillTile(&tiles[i]);
    if (CheckUserStop(true)) return kStatusUserStop;
  }
  return kStatusOk;
}

// Chooses between the page's most frequent cube cell and the best border colour. It relies on the
// tiles and page counts left by a completed AnalyseTiles.
void kwColorAnalyzer::FindBackground() {
  ColorAnalyzerState& s = ColorAnalyzerGlobals();
  int32_t first = 0;
  for (int32_t i = 1; i < kCubeCellCount; ++i)
    if (pageCubeCounts[i] > pageCubeCounts[first]) first = i;
  ColorTriple firstColour = LevelOf(first);
  firstColour.Scale(10);

  // The border: the plain tiles of the grid's outer ring, then the raster's own border when few were counted.
  int32_t counts[kCubeCellCount] = {};
  int32_t counted = 0;
  auto countTile = [&](int32_t t) {
    if (t < 0 || tiles[t].kind != kTilePlain) return;
    kwRect r;
    TileRect(t, &r);
    // Each of the tile's two colours gets half its area, so equal colours add up to the whole
    // tile, less one pixel when the area is odd.
    int32_t half = (r.bottom - r.top) * (r.right - r.left) / 2;
    ColorTriple a, b;
    a.Set(ToLevel(tiles[t].colour1.c[0]), ToLevel(tiles[t].colour1.c[1]), ToLevel(tiles[t].colour1.c[2]));
    b.Set(ToLevel(tiles[t].colour2.c[0]), ToLevel(tiles[t].colour2.c[1]), ToLevel(tiles[t].colour2.c[2]));
    counts[a.CubeIndex()] += half;
    counts[b.CubeIndex()] += half;
    ++counted;
  };
  // The side columns skip the first and last rows, which the next loop covers in full, so corner
  // tiles count once.
  for (int32_t row = 1; row < tileRows - 1; ++row) {
    countTile(row * tileColumns);
    if (tileColumns > 1) countTile(row * tileColumns + tileColumns - 1);
  }
  for (int32_t column = 0; column < tileColumns; ++column) {
    countTile(column);
    if (tileRows > 1) countTile((tileRows - 1) * tileColumns + column);
  }
  // Border pixels are added to whatever the few plain tiles gave; both are pixel counts, so they
  // can share the array.
  if (counted <= 2) {
    auto countCell = [&](int32_t x, int32_t y) {
      ColorTriple t;
      GetRasterPixelColor(raster, x, y, &t);
      for (int16_t& c : t.c) c = c < 0 ? int16_t{0} : c > 7 ? int16_t{7} : c;
      ++counts[t.CubeIndex()];
    };
    int32_t w = raster->cellColumns, h = raster->cellRows;
    for (int32_t y = 1; y < h - 1; ++y) {
      countCell(0, y);
      if (w > 1) countCell(w - 1, y);
    }
    for (int32_t x = 0; x < w; ++x) {
      countCell(x, 0);
      if (h > 1) countCell(x, h - 1);
    }
  }
  ColorTriple black, white;
  white.SetAll(70);
  int32_t halfBlackWhite = ColorDistance(black, white, false) / 2;
  int32_t border = -1;
  double best = 0.0;
  for (int32_t i = kCubeCellCount - 1; i >= 0; --i) {
    if (counts[i] <= 0) continue;
    ColorTriple c = LevelOf(i);
    c.Scale(10);
    int32_t fromBlack = ColorDistance(c, black, false);
    int32_t d = fromBlack >= halfBlackWhite ? ColorDistance(c, white, false) : fromBlack;
    // The lowest value wins, favouring frequent colours near black or white: pure white with 100
    // pixels scores 0.01 and beats a colour 29 away with 1000 pixels at 0.03. The added 1 keeps
    // the count decisive at distance zero.
    double value = (d + 1.0) / counts[i];
    if (border < 0 || value < best) {
      border = i;
      best = value;
    }
  }
  int32_t winner = first;
  if (border >= 0) {
    ColorTriple c = LevelOf(border);
    c.Scale(10);
    // The border overrides the page only with a clearly different colour and more than two full
    // tiles of pixels: with tileSide 16, over 512.
    if (ColorDistance(c, firstColour, false) > kColourLimit && counts[border] > 2 * tileSide * tileSide)
      winner = border;
  }
  // The result is kept twice, as a cell index for IsBackgroundCell and as a 0 to 70 colour in the
  // shared state.
  backgroundCube = static_cast<int16_t>(winner);
  s.background = LevelOf(winner);
  s.background.Scale(10);
}

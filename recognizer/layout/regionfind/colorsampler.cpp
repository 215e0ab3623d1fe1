// Where the colour recognizer reads its colours, and how runs of pixels are averaged.
#include "recognizer/layout/regionfind/colorsampler.h"

#include <cstdlib>

#include "recognizer/framework/bbolist.h"
#include "recognizer/image/bitmapcache.h"
#include "recognizer/image/imagemaker.h"

namespace {

// Measures background and ink colours at chosen points of the loaded image. A measurement empties
// the shared count and sums with Clear(), feeds them through AddRun() or AddSample(), and takes
// Average(), so two measurements cannot be interleaved on one sampler. Backgrounds are sought in
// gaps between objects, falling from region to line to a single word when there is no wider gap;
// ink is read in the middle of strokes found in the character images. Colours are packed with red
// in the lowest byte, and -1 means that nothing was read.
int32_t ColourChannel(int32_t colour, int32_t k) { return (colour >> (8 * k)) & 0xFF; }
// Does not mask its arguments: they must be 0 to 255, or a channel would spill into the next one.
int32_t Pack(int32_t r, int32_t g, int32_t b) { return r | (g << 8) | (b << 16); }

// The children of the object in order, at most max of them (of the type, or any with type 0).
int32_t Children(const kwBBO& bbo, int32_t type, const kwBBO** out, int32_t max) {
  // Stops when out is full, so a result equal to max does not tell whether more children exist.
  // Callers that need exactly one child also check CountChildren().
  int32_t n = 0;
  for (kwBBOListIterator it(bbo.GetChildren()); it.HasMore() && n < max;) {
    const kwBBO& child = it.NextBBO();
    if (type == 0 || child.GetType() == type) out[n++] = &child;
  }
  return n;
}

// Counts children of all types. A region with one line and one other child therefore takes the
// path for several children, finds no pair of lines and yields -1.
int32_t CountChildren(const kwBBO& bbo) { return bbo.GetChildren().Count(); }

}  // namespace

kwColorSampler::kwColorSampler(BitmapHandle image, int16_t fast, int16_t sampleRange, int16_t clusterTolerance)
    : fastMode(fast), range(sampleRange), tolerance(clusterTolerance), image_(image) {
  kwBitmapInfo info;
  if (BGetInfo(image, &info) == kStatusOk) bounds_ = info.rect;
}

// The largest single difference, not a sum: 0x78E6FF against white gives 0, 25 and 135, hence 135.
// An argument of -1 would read as white, so callers have to test for it themselves.
int32_t kwColorSampler::MaxChannelDiff(int32_t a, int32_t b) {
  int32_t most = 0;
  for (int32_t k = 0; k < 3; ++k) {
    int32_t d = std::abs(ColourChannel(a, k) - ColourChannel(b, k));
    if (d > most) most = d;
  }
  return most;
}

// Halves channel by channel, rounding down, so that no carry runs from one colour into another:
// 173 and 176 give 174.
int32_t kwColorSampler::MeanColor(int32_t a, int32_t b) {
  return Pack((ColourChannel(a, 0) + ColourChannel(b, 0)) / 2, (ColourChannel(a, 1) + ColourChannel(b, 1)) / 2,
              (ColourChannel(a, 2) + ColourChannel(b, 2)) / 2);
}

int32_t kwColorSampler::GreyOrDark(int32_t colour) {
  int32_t r = ColourChannel(colour, 0), g = ColourChannel(colour, 1), b = ColourChannel(colour, 2);
  // For a neutral colour v the three left sides shrink to 9v, 29v and 96v. Even at 255 they are
  // 2295, 7395 and 24480, below their limits, so pure greys from black to white always pass; a
  // channel well above the other two fails.
  bool grey = 49 * g - 20 * (r + b) <= 2680 && 129 * r - 50 * (g + b) <= 8400 && 296 * b - 100 * (r + g) < 27304;
  if (grey) {
    int32_t v = (r + g + b) / 3;
    return Pack(v, v, v);
  }
  return Pack(r - r / 4, g - g / 4, b - b / 4);
}

void kwColorSampler::Clear() {
  count = 0;
  sums[0] = sums[1] = sums[2] = 0;
}

int32_t kwColorSampler::Pixel(int32_t x, int32_t y) const {
  if (x < bounds_.left || x >= bounds_.right || y < bounds_.top || y >= bounds_.bottom) return -1;
  uint32_t c = BGetPixelRGB(image_, x - bounds_.left, y);
  // A set top bit counts as no pixel and is turned into the common -1.
  return c & 0x80000000u ? -1 : static_cast<int32_t>(c);
}

void kwColorSampler::AddSample(int32_t x, int32_t y) {
  int32_t c = Pixel(x, y);
  // Unreadable pixels are left out before counting, so they do not darken the mean. The cap also
  // bounds the sums: 32767 x 255 is about 8.4 million, well within 32 bits.
  if (c < 0 || count == INT16_MAX) return;
  ++count;
  for (int32_t k = 0; k < 3; ++k) sums[k] += ColourChannel(c, k);
}

void kwColorSampler::AddRun(int32_t x, int32_t y, int32_t length, bool down) {
  // Only the part of the run inside the image is read, whatever the range asks.
  for (int32_t i = 0; i < length; ++i) {
    int32_t px = down ? x : x + i, py = down ? y + i : y;
    // Stopping here is enough because coordinates only grow along a run. A run of 10 from x = 395
    // in an image 400 wide gives five samples. Points before the left or top edge are refused by
    // Pixel() and the run goes on.
    if (px >= bounds_.right || py >= bounds_.bottom) break;
    AddSample(px, py);
  }
}

int32_t kwColorSampler::Average() const {
  // -1 keeps an empty measurement apart from black, which is 0, and avoids dividing by zero.
  if (count == 0) return -1;
  return Pack(sums[0] / count, sums[1] / count, sums[2] / count);
}

int32_t kwColorSampler::PageBackground(const kwBBO& page) {
  const kwRect& p = page.Position();
  int32_t width = p.right - p.left, height = p.bottom - p.top, n = range;
  // The page must be wider than two runs, or no background is given at all.
  if (2 * n >= width || n <= 0) return -1;
  int32_t kept = -1, keptDiff = 1 << 30;
  // Keeps the candidate nearest to white, the later one on a tie, and returns true only for pure
  // white, which cannot be bettered. After 0xF0F0F0 (15 from white), 0xFAFAFA (5) replaces it and
  // the search goes on.
  auto offer = [&](int32_t c) {
    if (c < 0) return false;
    int32_t d = MaxChannelDiff(c, 0xFFFFFF);
    if (d <= keptDiff) {
      kept = c;
      keptDiff = d;
    }
    return kept == 0xFFFFFF;
  };
  int32_t middle = p.left + width / 2;
  Clear();
  AddRun(middle, p.top, n);
  if (offer(Average())) return kept;
  Clear();
  AddRun(middle, p.bottom - 1, n);
  if (offer(Average())) return kept;
  Clear();
  AddRun(p.left, p.top + height / 2, n);
  if (offer(Average())) return kept;
  const kwBBO* children[4];
  int32_t m = Children(page, 0, children, 4);
  Clear();
  if (CountChildren(page) > 1) {
    // At most four children are looked at, hence up to three gaps, averaged into one candidate.
    for (int32_t i = 1; i < m; ++i) {
      const kwRect& c = children[i]->Position();
      const kwRect& q = children[i - 1]->Position();
      int32_t y = (c.top + q.bottom) / 2;
      // For a child wholly to the left, the middle of the space between the two; otherwise halfway
      // from the previous right edge to this left edge. Two stacked boxes from 10 to 300 give (300
      // + 10) / 2 = 155, between them vertically as well.
      int32_t x = c.right < q.left ? (c.right + q.left) / 2 : (q.right + c.left) / 2;
      AddRun(x, y, n);
    }
  } else if (m == 1) {
    const kwRect& c = children[0]->Position();
    if (c.top > p.top) AddRun(middle, (p.top + c.top) / 2, n);
    if (c.bottom < p.bottom) AddRun(middle, (c.bottom + p.bottom) / 2, n);
  }
  offer(Average());
  return kept;
}

int32_t kwColorSampler::RegionBackground(const kwBBO& region) {
  const kwRect& g = region.Position();
  int32_t n = range;
  if (n <= 0) return -1;
  Clear();
  if (CountChildren(region) > 1) {
    const kwBBO* previous = nullptr;
    int32_t seen = 0;
    for (kwBBOListIterator it(region.GetChildren()); it.HasMore();) {
      const kwBBO& line = it.NextBBO();
      if (line.GetType() != BBO_TEXT_LINE) continue;
      // Three lines are enough by default. Fast mode 10 takes them all, and a mode of 3 or more
      // takes one line beyond its number: with 3, the fourth line is still used.
      if (seen >= 3 && !(fastMode == 10 || fastMode >= seen)) break;
      ++seen;
      if (previous) {
        const kwRect& a = previous->Position();
        const kwRect& b = line.Position();
        // Lines whose boxes overlap have no clear paper between them, so such a pair adds no
        // samples.
        bool apart = b.left >= a.right || a.left >= b.right || b.top > a.bottom;
        if (apart) {
          // Three quarters of the way down the gap, nearer the lower line: a bottom of 80 and a
          // top of 100 give 95.
          int32_t y = (3 * b.top + a.bottom) / 4;
          bool sideBySide = b.left >= a.right && b.left - a.right < 2 * n;
          if (sideBySide)
            AddRun(a.right, y, b.left - a.right);
          else
            AddRun(((a.left + a.right) / 2 + (b.left + b.right) / 2) / 2, y, n);
        }
      }
      previous = &line;
    }
    return Average();
  }
  const kwBBO* only[1];
  if (Children(region, 0, only, 1) != 1 || only[0]->GetType() != BBO_TEXT_LINE) return -1;
  const kwRect& l = only[0]->Position();
  int32_t width = g.right - g.left;
  // A region narrower than two runs is read over its whole width; a wider one from its middle.
  int32_t x = width < 2 * n ? g.left : g.left + width / 2;
  int32_t length = width < 2 * n ? width : n;
  // Prefers the strip above the line, then the one below it. A line that fills the region from top
  // to bottom leaves neither, so the gaps between its words are used.
  if (l.top > g.top) {
    AddRun(x, (g.top + l.top) / 2, length);
  } else if (l.bottom >= g.bottom) {
    return LineBackground(*only[0]);
  } else {
    AddRun(x, (l.bottom + g.bottom) / 2, length);
  }
  return Average();
}

int32_t kwColorSampler::LineBackground(const kwBBO& line) {
  int32_t n = range;
  if (n <= 0) return -1;
  if (CountChildren(line) > 1) {
    const kwBBO* words[4];
    int32_t m = Children(line, BBO_WORD, words, 4);
    Clear();
    for (int32_t i = 1; i < m; ++i) {
      const kwRect& w = words[i]->Position();
      const kwRect& q = words[i - 1]->Position();
      // For words side by side this is about mid-height: top 60 and bottom 80 give 70.
      int32_t y = (w.top + q.bottom) / 2;
      int32_t gap = w.left - q.right;
      if (gap <= 0) continue;
      // A narrow gap is read whole; a wide one only in its centre, away from the letters. With n =
      // 10, a gap of 52 after x = 68 starts at 68 + 21 = 89.
      if (gap < 2 * n)
        AddRun(q.right, y, gap);
      else
        AddRun(q.right + (gap - n) / 2, y, n);
    }
    return Average();
  }
  const kwBBO* only[1];
  if (Children(line, 0, only, 1) != 1 || only[0]->GetType() != BBO_WORD) return -1;
  return SingleWordBackground(*only[0]);
}

int32_t kwColorSampler::SingleWordBackground(const kwBBO& word) {
  const kwBBO* chars[1];
  // Only the first character of the word is examined; without one there is no background.
  if (Children(word, BBO_CHAR, chars, 1) != 1) return -1;
  const kwRect& box = chars[0]->Position();
  kwMakerImage* image = TheImageMaker().MakeBBOImage(*chars[0], false);
  if (!image) return -1;
  const int16_t* const* rows = nullptr;
  const int16_t* counts = nullptr;
  int16_t rowCount = 0;
  image->GetRows(&rows, &counts, &rowCount);
  int32_t n = range;
  Clear();
  if (rowCount > 0 && rows && counts) {
    int32_t first = image->GetFirstRow();
    // Beside the character, on an empty row of its image.
    if (counts[0] == 0) {
      AddRun(box.left, first, n);
    } else if (counts[rowCount - 1] == 0) {
      AddRun(box.left, first + rowCount - 1, n);
    } else {
      int32_t m = rowCount / 2, y = first + m;
      const int16_t* e = rows[m];
      int32_t runs = counts[m] / 2;
      // The row holds pairs of run edges in page coordinates, start and exclusive end. First
      // choice is paper left of the first stroke, then the gap between the first two strokes, last
      // the space right of a lone stroke. A gap of 5 up to 2n leaves out two pixels at each side,
      // where ink and paper blend; a smaller one gives a single pixel.
      if (runs >= 1 && e[0] - box.left > n) {
        AddRun(box.left, y, n);
      } else if (runs >= 2) {
        int32_t gap = e[2] - e[1];
        if (gap > 2 * n)
          AddRun(e[1] + (gap - n) / 2, y, n);
        else if (gap > 4)
          AddRun(e[1] + 2, y, gap - 4);
        else
          AddSample(e[1] + gap / 2, y);
      } else if (runs == 1) {
        AddRun(e[1], y, box.right - e[1]);
      }
    }
  }
  // Released only after the last use of the rows obtained from it.
  TheImageMaker().ReleaseImage(image);
  return Average();
}

bool kwColorSampler::InkSamplePoint(const kwCharImage& image, int32_t* x, int32_t* y, int32_t* row) const {
  const int16_t* const* rows = nullptr;
  const int16_t* counts = nullptr;
  int16_t rowCount = 0;
  image.GetRows(&rows, &counts, &rowCount);
  if (!rows || !counts) return false;
  // Finds the first unbroken band of rows with ink and takes its middle row. With a dot in rows 0
  // to 3 above an empty row, the result is row 1, inside the dot. The end edge is exclusive, so a
  // stroke from 20 to 32 is hit at x = 25.
  int32_t a = 0;
  while (a < rowCount && counts[a] < 2) ++a;
  if (a == rowCount) return false;
  int32_t b = a;
  while (b < rowCount && counts[b] >= 2) ++b;
  int32_t m = (a + b - 1) / 2;
  *row = m;
  *x = (rows[m][0] + rows[m][1] - 1) / 2;
  *y = image.GetFirstRow() + m;
  return true;
}

void kwColorSampler::AddInkSamples(const kwCharImage& image, int32_t x, int32_t y, int32_t row) {
  AddSample(x, y);
  const int16_t* const* rows = nullptr;
  const int16_t* counts = nullptr;
  int16_t rowCount = 0;
  image.GetRows(&rows, &counts, &rowCount);
  // Four edges mean a second stroke in the same row; its middle is then sampled as well.
  if (!rows || !counts || row >= rowCount || counts[row] < 4) return;
  const int16_t* e = rows[row];
  AddSample((e[2] + e[3] - 1) / 2, y);
}

int32_t kwColorSampler::WordColor(const kwBBO& word, int32_t previous) {
  Clear();
  bool first = true;
  for (kwBBOListIterator it(word.GetChildren()); it.HasMore();) {
    const kwBBO& ch = it.NextBBO();
    if (ch.GetType() != BBO_CHAR) continue;
    kwMakerImage* image = TheImageMaker().MakeBBOImage(ch, false);
    // One character without an image gives up the whole word, even if others were already sampled.
    if (!image) return -1;
    int32_t x = 0, y = 0, row = 0;
    if (InkSamplePoint(*image, &x, &y, &row)) {
      int32_t c = Pixel(x, y);
      if (first && c >= 0) {
        int32_t g = GreyOrDark(c);
        // The previous colour has already been through GreyOrDark(), so the pixel is converted
        // before the two are compared. An equal or close first character settles the word without
        // reading the rest. The image has to be released on these early returns too.
        int32_t d = MaxChannelDiff(g, previous);
        if (previous >= 0 && d == 0) {
          TheImageMaker().ReleaseImage(image);
          return previous;
        }
        if (previous >= 0 && d <= tolerance) {
          TheImageMaker().ReleaseImage(image);
          return MeanColor(previous, g);
        }
      }
      // Raw pixels are summed here; the conversion is applied once, to their mean.
      AddInkSamples(*image, x, y, row);
    }
    first = false;
    TheImageMaker().ReleaseImage(image);
  }
  int32_t a = Average();
  return a < 0 ? -1 : GreyOrDark(a);
}

int32_t kwColorSampler::GraphicLineColor(const kwBBO& line) {
  const kwRect& r = line.Position();
  // Along the line and across it: x and y for a line wider than high, y and x for a taller one.
  bool wide = r.right - r.left >= r.bottom - r.top;
  int32_t alongEnd = wide ? r.right : r.bottom;
  int32_t acrossFirst = wide ? r.top : r.left, acrossEnd = wide ? r.bottom : r.right;
  int32_t low = wide ? bounds_.top : bounds_.left, high = (wide ? bounds_.bottom : bounds_.right) - 1;
  auto clamp = [&](int32_t v) { return v < low ? low : v > high ? high : v; };
  auto pixel = [&](int32_t along, int32_t across) { return wide ? Pixel(along, across) : Pixel(across, along); };
  int32_t middle = wide ? (r.left + r.right) / 2 : (r.top + r.bottom) / 2;
  // The end is exclusive, so both points leave one pixel free beside the line, where its edge may
  // blend: rows 100 to 103 give 98 and 105. Clamping keeps them inside the image for lines at its
  // border.
  int32_t before = clamp(acrossFirst - 2), after = clamp(acrossEnd + 1);
  Clear();
  for (int32_t across : {before, after}) wide ? AddSample(middle, across) : AddSample(across, middle);
  int32_t background = Average();
  // Here 0, not -1, stands for no colour, the same value as black.
  if (background < 0) return 0;
  // The core: the row (or column) across the line that differs most from the background.
  int32_t core = -1, most = -1;
  for (int32_t across = before; across <= after; ++across) {
    int32_t c = pixel(middle, across);
    if (c < 0) continue;
    int32_t d = MaxChannelDiff(c, background);
    // The strict comparison keeps the first of several equally distant rows.
    if (d > most) {
      most = d;
      core = across;
    }
  }
  if (core < 0) return 0;
  Clear();
  // The run starts at the middle and must not pass the end of the line, so short lines give fewer
  // samples than the range.
  int32_t length = alongEnd - middle < range ? alongEnd - middle : range;
  if (wide)
    AddRun(middle, core, length);
  else
    AddRun(core, middle, length, true);
  int32_t ink = Average();
  // A core this close to its surroundings is taken as paper, not ink.
  if (ink < 0 || MaxChannelDiff(ink, background) <= tolerance) return 0;
  return GreyOrDark(ink);
}

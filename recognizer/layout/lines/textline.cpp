/*
 * Works out where a text line's baseline runs and how it slants from the bottoms of its children,
 * and uses both to order lines down a page. EstimateSlant sums run and rise over neighbouring
 * children, marks the stored baseline invalid and, with enough evidence, hands over to
 * RefineSlant, which recomputes the baseline for every rise it tries. GetBaseLine and GetSortValue
 * compute on first use and keep the result, so the slant should be settled before either is asked.
 * The remaining code scores a line from its children's confidences, prints it and accounts for its
 * memory.
 */
#include "recognizer/layout/lines/textline.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <iomanip>

#include "recognizer/framework/bbolist.h"
#include "recognizer/framework/ks.h"
#include "recognizer/framework/ksentry.h"
#include "recognizer/framework/rectset.h"
#include "recognizer/framework/wrap16.h"

namespace {

// Bins of the baseline histogram; bin 10 is the current baseline.
constexpr int32_t kBaseBins = 20;
// The baseline walk moves at most this often (a bound far above any page's need).
constexpr int32_t kMaxBaseRounds = 65536;

int32_t Width(const kwRect& r) { return r.right - r.left; }
int32_t Height(const kwRect& r) { return r.bottom - r.top; }

// The walk along a slant: x steps of step pixels, y one pixel of direction each.
struct SlantWalk {
  int32_t step;
  int32_t direction;
};

// The step is the run per pixel of rise: 1600 over 40 gives 40, and 400 over -3 gives 133 with
// direction -1. A level line keeps direction 0, so its y never changes.
SlantWalk WalkOf(int32_t run, int32_t rise) {
  SlantWalk w{run, 0};
  if (rise > 0) {
    w = {run / rise, 1};
  } else if (rise < 0) {
    w = {-(run / rise), -1};
  }
  // A slant steeper than 1 in 8 is walked as 1 in 8. The bound also keeps the step positive for a
  // run of 0; without it the loops that advance x would not end.
  if (w.step < 8) w.step = 8;
  return w;
}

// The sample a child gives the baseline: a blob, or a word's first character.
const kwBBO* BaseSample(const kwBBO& child) {
  if (child.GetType() == BBO_BLOB) return &child;
  if (child.GetType() == BBO_WORD && child.HasChildList()) {
    // A word whose first child is not a character gives no sample, even if a later child is one.
    const kwBBOList::Node* first = child.GetChildren().FirstNode();
    if (first != kwBBOList::EndNode() && first->object->GetType() == BBO_CHAR) return first->object;
  }
  return nullptr;
}

int32_t Mid(const kwRect& r) { return (r.top + r.bottom) / 2; }

// The rounded quotient 256 dy / dx of a nearly level pair (dx at least 64).
int32_t RiseShare(int32_t dy, int32_t dx) {
  // The floor keeps children that stand almost above one another from giving a huge rise. With dy
  // 1 and dx 80 the result is (256 + 40) / 80 = 3; half of dx is added away from zero, so both
  // signs round alike.
  dx = std::max(dx, 64);
  return dy < 0 ? (dy * 256 - dx / 2) / dx : (dy * 256 + dx / 2) / dx;
}

bool NearlyLevel(int32_t dy, int32_t dx) {
  // dx is twice the distance between centres. A step of 3 pixels needs dx above 32 and one of 4
  // needs dx above 96, while 1 or 2 pixels pass even at dx 0. A dy of 0 gives false, so callers
  // test for it first.
  return (dy < 0 && dx > -64 * dy - 160) || (dy > 0 && dx > 64 * dy - 160);
}

void PrintLabel(std::ostream& out, const char* label) {
  out << std::left << std::setw(15) << label << std::right;
}

}  // namespace

kwBBOClassMemStats& TextLineMemStats() { return BBOClassMemStats(kClassTextLine, "kwTextLine"); }

kwStatCounter& TextLineLocationCounter() {
  static kwStatCounter* counter = MakeSectionCounter(TextLineMemStats());
  return *counter;
}

kwTextLine::kwTextLine(int32_t type, const kwRect& position) : kwBBO(type, position) {}

kwTextLine::~kwTextLine() {
  // The location is the one pointer freed here; auxList belongs to the layout analysis.
  if (location) PoolDelete(location);
}

void kwTextLine::PrintOn(std::ostream& out) const {
  out << "Line : { h=" << projHeight << "; l=" << projLength << "}\n";
  out << "Children ";
  PrintBBOList(out, GetChildren());
}

void kwTextLine::PrintDetails(std::ostream& out) const {
  kwBBO::PrintDetails(out);
  PrintLabel(out, "proj. height:");
  out << projHeight << "\n";
  PrintLabel(out, "proj. length:");
  out << projLength << "\n";
  PrintLabel(out, "slant:");
  out << "(" << slant.run << " / " << slant.rise << ")\n";
  PrintLabel(out, "Word Spacing Criteria: ");
  out << wordSpacingCriteria << "\n";
  const struct {
    const char* label;
    int16_t value;
  } rows[] = {{"capHeight:", capHeight}, {"descender:", descender}, {"xHeight:", xHeight}, {"eWidth:", eWidth},
              {"baseLine:", baseLine},   {"sortValue:", sortValue}, {"Italicness", italicness}};
  for (const auto& r : rows) {
    PrintLabel(out, r.label);
    out << r.value << "\n";
  }
  out << (monoSpacing ? "is Mono-Spacing\n" : "is Proportional Spacing\n");
  out << "Pitch is " << pitch << "\n";
  char colour[32];
  std::snprintf(colour, sizeof colour, "0x%lX", static_cast<unsigned long>(foregroundColor));
  out << "\nForeground Color =" << colour << "\n";
  std::snprintf(colour, sizeof colour, "0x%lX", static_cast<unsigned long>(backgroundColor));
  out << "Background Color =" << colour << "\n\n";
  out << std::string(64, '-') << "\n";
}

kwBBOMemStats* kwTextLine::GetMemStats() const { return &TextLineMemStats(); }

void kwTextLine::AccountMemoryOf(bool recurse) const {
  AccountMemory(recurse);
  // The location is an allocation of its own that GetOwnSize does not cover, hence the separate
  // counter.
  if (location) {
    int32_t size = 0, heap = 0;
    location->SizeInfo(&size, &heap);
    TextLineLocationCounter().Add(size, heap);
  }
}

void kwTextLine::GetOwnSize(int32_t* size, int32_t* heapSize) const {
  *size = static_cast<int32_t>(sizeof(kwTextLine));
  *heapSize = static_cast<int32_t>(PoolBlockSize(this));
}

void kwTextLine::ResetMemStats() {
  TextLineMemStats().Reset();
  TextLineLocationCounter().Reset();
}

void kwTextLine::ReportMemoryUse(std::ostream& out) {
  TextLineMemStats().PrintOn(out);
  TextLineLocationCounter().Dump(out, "lineLocationData", 1);
}

int16_t kwTextLine::GetBaseLine() {
  if (baseLine <= 0) ComputeBaseLine();
  return baseLine;
}

// Guesses a baseline, measures how far the median bottom is from it and shifts the guess until the
// median falls inside the histogram. With level bottoms at 80 in a box ending at 100, the base
// goes 100, 91, 82 and then 80.
void kwTextLine::ComputeBaseLine() {
  const kwRect& box = Position();
  int32_t base = box.bottom;
  int32_t run = slant.run, rise = slant.rise;
  if (run < 0) run = -run, rise = -rise;
  SlantWalk walk = WalkOf(run, rise);
  // base is the height at the left edge. A line that descends to the right reaches the box's
  // bottom at its right end, so it starts higher by the rise.
  if (rise > 0) base = box.bottom - rise;
  for (int32_t round = 0; round < kMaxBaseRounds; ++round) {
    int32_t bins[kBaseBins] = {};
    int32_t x = box.left + walk.step / 2;
    // The offset of 10 puts a bottom that lies exactly on the baseline into bin 10; lower bottoms
    // fall into smaller bins, higher ones into larger bins.
    int32_t y = base + 10;
    int32_t count = 0;
    // x never moves back, so a sample left of an earlier one is still measured at the height
    // already reached.
    for (const kwBBOList::Node* n = GetChildren().FirstNode(); n != kwBBOList::EndNode(); n = n->forward[0]) {
      const kwBBO* sample = BaseSample(*n->object);
      if (!sample) continue;
      while (x < sample->Position().left) x += walk.step, y += walk.direction;
      ++bins[std::clamp(y - sample->Position().bottom, 0, kBaseBins - 1)];
      ++count;
    }
    // The sum starts at bin 0, the lowest bottoms on the page, so of three samples the lowest
    // decides. With fewer than two samples the bin stays 0 and the base moves down until it is
    // clamped to the box's bottom.
    int32_t half = count / 2;
    int32_t bin = 0;
    if (half > 0)
      for (int32_t sum = 0; bin < kBaseBins; ++bin)
        if ((sum += bins[bin]) >= half) break;
    base = base - bin + 10;
    if (base > box.bottom) {
      base = box.bottom;
      break;
    }
    // Bins 0 and 19 also collect everything beyond the histogram, so a median there gives only a
    // direction and another round is needed.
    if (bin >= 1 && bin <= 18) {
      // Fewer than 14 samples are not enough to believe a baseline in the upper half of the box.
      if (half < 7 && base < Mid(box)) base = box.bottom;
      break;
    }
  }
  baseLine = Wrap16(base);
}

// Blobs and characters are compared with two earlier children: p, the last one that fitted, and q,
// a second candidate. An outlier can thus be parked in q without breaking the chain that runs
// through p.
void kwTextLine::EstimateSlant() {
  int32_t runSum = 0, riseSum = 0;
  kwTextLine* last = nullptr;
  const kwBBO* p = nullptr;
  const kwBBO* q = nullptr;
  for (const kwBBOList::Node* n = GetChildren().FirstNode(); n != kwBBOList::EndNode(); n = n->forward[0]) {
    kwBBO* c = n->object;
    if (c->GetType() == BBO_TEXT_LINE) {
      auto* line = dynamic_cast<kwTextLine*>(c);
      if (!line) continue;
      // A slant of 1 / 0 is the mark of a line not yet estimated, so nested lines are worked out
      // first.
      if (line->slant.run == 1 && line->slant.rise == 0) line->EstimateSlant();
      runSum += line->slant.run;
      riseSum += line->slant.rise;
      if (last) {
        runSum += line->Position().left - last->Position().left;
        riseSum += line->GetBaseLine() - last->GetBaseLine();
      }
      last = line;
      continue;
    }
    if (c->GetType() != BBO_BLOB && c->GetType() != BBO_CHAR) continue;
    const kwRect& cr = c->Position();
    bool taken = false;
    if (p) {
      int32_t dy = cr.bottom - p->Position().bottom;
      // Left plus right is twice the centre, which saves a halving; RiseShare's factor of 256
      // therefore gives the rise over a run of 128.
      int32_t dx = (cr.left + cr.right) - (p->Position().left + p->Position().right);
      if (dy == 0) {
        runSum += dx >= 64 ? 128 : dx > 0 ? 64 : 0;
        taken = true;
      } else if (NearlyLevel(dy, dx)) {
        runSum += 128;
        riseSum += RiseShare(dy, dx);
        taken = true;
      }
      if (taken) p = c;
    }
    if (!taken && q) {
      int32_t dy = cr.bottom - q->Position().bottom;
      int32_t dx = (cr.left + cr.right) - (q->Position().left + q->Position().right);
      if (dy == 0) {
        runSum += dx >= 64 ? 128 : dx > 0 ? 64 : 0;
        taken = true;
      } else if (NearlyLevel(dy, dx)) {
        runSum += 64;
        // A match with q counts half the run of one with p, and its rise is used only if the child
        // reaches below the middle of p.
        if (p && Mid(p->Position()) < cr.bottom) riseSum += RiseShare(dy, dx);
        taken = true;
      }
      // The child becomes the new reference and the former p stays available as the second
      // candidate.
      if (taken) q = p, p = c;
    }
    if (!taken) {
      // A child that fits neither replaces q only if its bottom is below the middle of p or of q;
      // a small mark high above both is ignored.
      if (!p)
        p = c;
      else if (!q || cr.bottom > Mid(p->Position()) || cr.bottom > Mid(q->Position()))
        q = c;
    }
  }
  // Without evidence the slant, its reliability and the baseline stay as they were.
  if (runSum == 0) return;
  const int32_t width = Position().right - Position().left;
  slant.run = Wrap16(width);
  // Scales the mean rise to the line's width, rounding by half the divisor. Sums of 4992 and 117
  // over a width of 1600 give a rise of 38. The 64-bit product cannot overflow.
  slant.rise = Wrap16(static_cast<int32_t>((runSum / 2 + int64_t{width} * riseSum) / runSum));
  slantReliability = static_cast<int16_t>(std::min(runSum / 32, 100));
  baseLine = -1;
  // More than 80 needs a run sum of at least 2592, which is 21 neighbouring pairs at 128 each.
  if (slantReliability > 80) RefineSlant();
}

// Turns the rise a pixel at a time while the blobs at the ends say so.
void kwTextLine::RefineSlant() {
  const kwRect& box = Position();
  const int32_t t1 = (box.right + 2 * box.left) / 3;
  const int32_t t2 = (box.left + 2 * box.right) / 3;
  int32_t lastDir = 0, lastScore = 0;
  for (;;) {
    // The height at the left edge depends on the rise, so it has to be found again before the
    // errors are measured.
    ComputeBaseLine();
    SlantWalk walk = WalkOf(slant.run, slant.rise);
    int32_t x = box.left + walk.step / 2, y = baseLine;
    int32_t on = 0, a = 0, b = 0, c = 0, d = 0;
    for (const kwBBOList::Node* n = GetChildren().FirstNode(); n != kwBBOList::EndNode(); n = n->forward[0]) {
      const kwBBO* blob = n->object;
      if (blob->GetType() != BBO_BLOB) continue;
      while (x < blob->Position().left) x += walk.step, y += walk.direction;
      // A positive e means the blob's bottom is above the walked line. Above it in the right third
      // or below it in the left third asks for a smaller rise (up); the opposite asks for a larger
      // one (down). The middle third has no say.
      const int32_t e = y - blob->Position().bottom;
      const int32_t bl = blob->Position().left;
      const bool up = (e > 0 && bl > t2) || (e < 0 && bl < t1);
      const bool down = (e > 0 && bl < t1) || (e < 0 && bl > t2);
      if (std::abs(e) <= 2) {
        if (e == 0)
          ++on;
        else if (up)
          ++a;
        else if (down)
          ++b;
        else
          ++on;
      } else if (up) {
        ++c;
      } else if (down) {
        ++d;
      }
    }
    // on, a and b count errors of at most 2 pixels, c and d the larger ones. lastDir forbids
    // turning back once a direction is chosen, so the rise cannot swing between two values.
    if (b < d && c + 4 * a + on < d + b && on + 2 * a > lastScore && lastDir >= 0) {
      slant.rise = Wrap16(slant.rise + 1), lastDir = 1, lastScore = a + on;
    } else if (a < c && d + 4 * b + on < c + a && on + 2 * b > lastScore && lastDir <= 0) {
      slant.rise = Wrap16(slant.rise - 1), lastDir = -1, lastScore = b + on;
    } else if (on + 6 * a < 3 * b && on + 2 * a > lastScore && lastDir >= 0) {
      slant.rise = Wrap16(slant.rise + 1), lastDir = 1, lastScore = on + 2 * a;
    } else if (on + 6 * b < 3 * a && on + 2 * b > lastScore && lastDir <= 0) {
      slant.rise = Wrap16(slant.rise - 1), lastDir = -1, lastScore = on + 2 * b;
    } else {
      break;
    }
  }
}

int16_t kwTextLine::GetSortValue() {
  if (sortValue != 0) return sortValue;
  int32_t base = GetBaseLine();
  // A slant without run has no direction: the baseline itself.
  int32_t value = slant.run != 0 ? base - Position().left * slant.rise / slant.run : base;
  sortValue = Wrap16(value);
  if (sortValue == 0) sortValue = 1;
  return sortValue;
}

bool kwTextLine::IsLessThan(const kwObject& other) const {
  const auto* o = dynamic_cast<const kwTextLine*>(&other);
  if (!o) return kwBBO::IsLessThan(other);
  // Comparing may compute and store the sort value, hence the cast. Changing stored sort values
  // while lines sit in an ordered list would break its order.
  int16_t a = const_cast<kwTextLine*>(this)->GetSortValue();
  int16_t b = const_cast<kwTextLine*>(o)->GetSortValue();
  if (a != b) return a < b;
  if (Position().left != o->Position().left) return Position().left < o->Position().left;
  return GetSerial() < o->GetSerial();
}

int32_t kwTextLine::MeanChildConfidence() const {
  int64_t weight = 0, sum = 0;
  for (const kwBBOList::Node* n = GetChildren().FirstNode(); n != kwBBOList::EndNode(); n = n->forward[0]) {
    kwBBO* c = n->object;
    const int32_t w = Width(c->Position());
    const int32_t v = c->GetFirstEntryValue();
    if (v != 0) {
      weight += w;
      sum += int64_t{w} * v;
    } else if (c->GetType() == BBO_BLOB) {
      // An unrecognized blob adds a quarter of its area as weight but nothing to the sum, so it
      // pulls the mean down.
      weight += w * Height(c->Position()) / 4;
    } else if (c->GetType() == BBO_GRAPHIC_LINE) {
      weight += w / 4;
      // Weight w / 4 with a sum of 17 w makes a graphic line count as confidence 68.
      sum += int64_t{w} * 17;
    }
  }
  return weight == 0 ? 0 : static_cast<int32_t>(sum / weight);
}

bool kwTextLine::IsSolved() const { return KSGlobals().thresholds[BBO_TEXT_LINE] <= MeanChildConfidence(); }

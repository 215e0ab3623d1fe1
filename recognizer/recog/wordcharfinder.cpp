/*
 * Turns the blobs of a text line into characters and groups the characters into words, measuring
 * the line's spacing in between. RunOnTextLine resets the members for each line, then runs
 * BuildCharacters, MeasureSpacing and GroupWords in that order, since each works on what the one
 * before left behind. The shared state is the box members (the character in progress, later the
 * previous character), the running baseline with the largest heights above and below it, and the
 * spacing limits. Characters pass from step to step through a fixed array and an overflow list,
 * which CharWalk reads as one sequence.
 */
#include "recognizer/recog/wordcharfinder.h"

#include "recognizer/framework/bbolist.h"
#include "recognizer/framework/blackboard.h"
#include "recognizer/framework/pools.h"
#include "recognizer/framework/word.h"
#include "recognizer/layout/lines/textline.h"
#include "recognizer/recog/core/character.h"

namespace {

// Gaps and pitches of 299 and more share the last cell.
constexpr int32_t kCells = 300;

int32_t Max(int32_t a, int32_t b) { return a > b ? a : b; }
int32_t Min(int32_t a, int32_t b) { return a < b ? a : b; }
// Saturates instead of wrapping: 40000 becomes 32767.
int16_t ToInt16(int32_t v) { return static_cast<int16_t>(v > 32767 ? 32767 : (v < -32768 ? -32768 : v)); }

// The characters of a run in line order: the fixed array, then the overflow list.
class CharWalk {
 public:
  // Count and first node are taken here, so the walk must start after the last character was
  // recorded, and the list must outlive it.
  CharWalk(KW_CHAR* const* chars, int32_t count, const kwBBOList& overflow)
      : chars_(chars), count_(count), node_(overflow.FirstNode()) {}
  // The next character, null at the end; fromOverflow tells where it came from.
  KW_CHAR* Next(bool* fromOverflow) {
    if (index_ < count_) {
      *fromOverflow = false;
      return chars_[index_++];
    }
    if (node_ == kwBBOList::EndNode()) return nullptr;
    *fromOverflow = true;
    KW_CHAR* c = static_cast<KW_CHAR*>(node_->object);
    node_ = node_->forward[0];
    return c;
  }

 private:
  KW_CHAR* const* chars_;
  int32_t count_;
  int32_t index_ = 0;
  const kwBBOList::Node* node_;
};

}  // namespace

Status kwWordCharFinderKS::RunOnBBO(kwBBO* object) {
  // Null and objects other than text lines count as success, so RunOnList passes over them in a
  // mixed list.
  if (!object || object->GetType() != BBO_TEXT_LINE) return kStatusOk;
  auto* line = dynamic_cast<kwTextLine*>(object);
  if (!line) return kStatusOk;
  return RunOnTextLine(*line);
}

Status kwWordCharFinderKS::RunOnList(kwBBOList* list) {
  if (!list) return kStatusOk;
  for (const kwBBOList::Node* n = list->FirstNode(); n != kwBBOList::EndNode(); n = n->forward[0])
    if (Status s = RunOnBBO(n->object); s != kStatusOk) return s;
  return kStatusOk;
}

Status kwWordCharFinderKS::RunOnTextLine(kwTextLine& line) {
  charCount_ = 0;
  capMax_ = 0;
  descMax_ = 0;
  monoSpaced_ = 0;
  nearlyMono_ = 0;
  monoCount_ = 0;
  current_ = nullptr;
  lineHeight_ = line.GetProjHeight();
  sevenH_ = 7 * lineHeight_;
  // 7 line heights hold unless MeasureSpacing finds a regular pitch; GroupWords compares 32 times
  // the gap with this value.
  smallGapCeiling_ = ToInt16(sevenH_);
  // A line height of 60 gives 3; heights below 48 get the minimum of 2.
  joinGap_ = static_cast<int16_t>(Max(2, lineHeight_ / 16));
  // The baseline and slant are read before the characters are built: recording a
  // character places the running baseline, which starts at the line's baseline.
  base0_ = line.BaseLine();
  line.GetSlant().Get(&run_, &rise_);
  lineLeft_ = line.Position().left;
  runningBaseline_ = base0_;
  nextStep_ = 0;

  kwBBOList overflow(0);
  overflow.SetDeleteMode(kDeleteModeKeep);
  kwBBOList others(0);
  others.SetDeleteMode(kDeleteModeKeep);
  if (Status s = BuildCharacters(line, overflow, others); s != kStatusOk) return s;
  // Without characters the line keeps its children and its spacing values as they were.
  if (charCount_ == 0) return kStatusOk;

  // The children can be detached only now, because BuildCharacters walks that list. The characters
  // stay reachable through the array and the overflow list until GroupWords puts them into words.
  line.DetachAllChildren();
  for (const kwBBOList::Node* n = others.FirstNode(); n != kwBBOList::EndNode(); n = n->forward[0])
    TheBlackboard().AddChild(n->object, &line);

  MeasureSpacing(overflow, line);
  Status s = GroupWords(line, overflow);
  // Both lists are emptied before the status is looked at, so this happens when GroupWords fails
  // too.
  overflow.Flush(kDeleteTypeKeep);
  others.Flush(kDeleteTypeKeep);
  if (s != kStatusOk) return s;

  line.SetMonoSpacing(monoSpaced_);
  line.SetPitch(pitch_);
  line.SetCapHeight(capMax_);
  if (descMax_ > 5) line.SetDescender(descMax_);
  line.SetWordSpacingCriteria(static_cast<int16_t>(Max(wordGap_, smallGapCeiling_ / 16)));
  return kStatusOk;
}

// ---- baseline stepping and recording ------------------------------------------

void kwWordCharFinderKS::PlaceBaseline(int32_t x) {
  // Level lines keep the line's baseline, and the return also keeps zero out of the divisions
  // below. The baseline only steps onward: an x left of an earlier one does not move it back.
  if (rise_ == 0 || run_ <= 0) return;
  const int32_t step = rise_ > 0 ? 1 : -1;
  const int32_t r = rise_ > 0 ? rise_ : -rise_;
  for (;;) {
    // With run 100, rise 2 and the line starting at 0, the first threshold is 100 / 4 = 25 and the
    // second 50, so x = 30 moves the baseline by one.
    const int32_t threshold =
        nextStep_ == 0 ? lineLeft_ + run_ / (2 * r) : lineLeft_ + (nextStep_ * static_cast<int32_t>(run_)) / r;
    if (x <= threshold) return;
    runningBaseline_ = ToInt16(runningBaseline_ + step);
    ++nextStep_;
  }
}

void kwWordCharFinderKS::RecordCharacter(KW_CHAR& c, int32_t centreX, kwBBOList& overflow) {
  // The baseline must be placed first, as both heights are measured from it. They also feed back
  // into BlobJoinsCharacter, which reads the running baseline and capMax_ for later blobs.
  PlaceBaseline(centreX);
  c.SetBaseLine(runningBaseline_);
  capMax_ = ToInt16(Max(capMax_, runningBaseline_ - c.Position().top));
  descMax_ = ToInt16(Max(descMax_, c.Position().bottom - runningBaseline_));
  // Once the array is full, later characters all go to the list, so array followed by list is the
  // order of recording.
  if (charCount_ < kFinderChars)
    chars_[charCount_++] = &c;
  else
    overflow.Add(c);
}

// ---- building characters ---------------------------------------------------

void kwWordCharFinderKS::SetBox(const kwRect& r) {
  boxLeft_ = r.left;
  boxRight_ = r.right;
  boxTop_ = r.top;
  boxBottom_ = r.bottom;
  boxCentreX_ = static_cast<int16_t>((boxLeft_ + boxRight_) / 2);
  boxCentreY_ = static_cast<int16_t>((boxTop_ + boxBottom_) / 2);
}

Status kwWordCharFinderKS::StartCharacter(kwBBO& blob) {
  // The caller must have closed the character in progress, because current_ is overwritten.
  auto* c = new (PoolGlobals().bbPool) KW_CHAR(blob.Position(), 0);
  if (!c) return kStatusNoMemory;
  // The constructor cannot return a status, so it is fetched right after construction.
  if (Status s = TakeConstructionStatus(); s != kStatusOk) {
    delete c;
    return s;
  }
  SetBox(blob.Position());
  TheBlackboard().AddChild(&blob, c);
  current_ = c;
  return kStatusOk;
}

void kwWordCharFinderKS::ExtendCharacter(kwBBO& blob) {
  const kwRect& r = blob.Position();
  // Only the box members grow here; the character's own rectangle is brought up to date in
  // CloseCharacter.
  SetBox(kwRect(Min(boxTop_, r.top), Max(boxBottom_, r.bottom), Min(boxLeft_, r.left), Max(boxRight_, r.right)));
  TheBlackboard().AddChild(&blob, current_);
}

void kwWordCharFinderKS::CloseCharacter(kwBBOList& overflow) {
  // Lets the final call in BuildCharacters run on a line that had no blob.
  if (!current_) return;
  kwRect& p = current_->Position();
  // The rectangle has to be written before RecordCharacter, which measures the heights from it.
  p.top = boxTop_;
  p.bottom = boxBottom_;
  p.left = boxLeft_;
  p.right = boxRight_;
  KW_CHAR* c = current_;
  current_ = nullptr;
  RecordCharacter(*c, boxCentreX_, overflow);
}

Status kwWordCharFinderKS::BuildCharacters(kwTextLine& line, kwBBOList& overflow, kwBBOList& others) {
  const kwBBOList::Node* n = line.GetChildren().FirstNode();
  const kwBBOList::Node* end = kwBBOList::EndNode();
  // Characters are recorded and other objects set aside; true for a blob.
  auto takeNonBlob = [&](kwBBO* x) {
    if (x->GetType() == BBO_BLOB) return true;
    if (x->GetType() == BBO_CHAR) {
      // An existing character is recorded at once, while one built from blobs is recorded only
      // when it is closed.
      auto* c = static_cast<KW_CHAR*>(x);
      RecordCharacter(*c, (c->Position().left + c->Position().right) / 2, overflow);
    } else {
      others.Add(*x);
    }
    return false;
  };
  // Up to the first blob there is no box to compare with, so this loop only looks for the blob
  // that starts one.
  for (; n != end; n = n->forward[0]) {
    kwBBO* x = n->object;
    if (!takeNonBlob(x)) continue;
    Status s = StartCharacter(*x);
    n = n->forward[0];
    if (s != kStatusOk) return s;
    break;
  }
  while (n != end) {
    kwBBO* x = n->object;
    n = n->forward[0];
    if (!takeNonBlob(x)) continue;
    const kwRect& xr = x->Position();
    if (!BlobJoinsCharacter(*x)) {
      CloseCharacter(overflow);
      if (Status s = StartCharacter(*x); s != kStatusOk) return s;
      continue;
    }
    // A blob that overlaps sideways, or reaches down to the middle of the common height, is added
    // directly. With the box from 100 to 150 and the blob's top at 90 the middle is 120: a bottom
    // of 120 is added, one of 119 counts as raised.
    if (xr.left <= boxRight_ || xr.bottom >= (Min(boxTop_, xr.top) + boxBottom_) / 2) {
      ExtendCharacter(*x);
      continue;
    }
    // A raised blob right of the character: the next blob decides where it goes.
    kwBBO* y = nullptr;
    while (n != end) {
      kwBBO* next = n->object;
      n = n->forward[0];
      if (takeNonBlob(next)) {
        y = next;
        break;
      }
    }
    if (!y) {
      // Nothing follows on the line: the mark stays with the character in progress.
      ExtendCharacter(*x);
      break;
    }
    const kwRect& yr = y->Position();
    // The raised blob opens a new character only if the next blob does not join the old one, ends
    // lower, and reaches little further right. With x from top 100 and y down to 150 the allowance
    // is 50 / 8 = 6: a right edge 6 further still opens a new character, 7 does not.
    if (BlobJoinsCharacter(*y) || xr.bottom >= yr.bottom || (yr.right - xr.right) > (yr.bottom - xr.top) / 8) {
      ExtendCharacter(*x);
    } else {
      CloseCharacter(overflow);
      if (Status s = StartCharacter(*x); s != kStatusOk) return s;
    }
    // Tested anew, because placing the raised blob has changed the box.
    if (BlobJoinsCharacter(*y)) {
      ExtendCharacter(*y);
    } else {
      CloseCharacter(overflow);
      if (Status s = StartCharacter(*y); s != kStatusOk) return s;
    }
  }
  CloseCharacter(overflow);
  return kStatusOk;
}

// Judges by geometry against the current box, without changing anything. Close blobs go through
// stage 2, the others and those it turns down through stage 3, and whatever passes must still
// satisfy the final test. Ratios are cross-multiplied to stay in integers.
bool kwWordCharFinderKS::BlobJoinsCharacter(const kwBBO& blob) const {
  const int32_t l = blob.Position().left, r = blob.Position().right;
  const int32_t t = blob.Position().top, b = blob.Position().bottom;
  const int32_t bx = (l + r) / 2, by = (t + b) / 2;
  const int32_t gl = boxLeft_, gr = boxRight_, gt = boxTop_, gb = boxBottom_;
  const int32_t gx = boxCentreX_, gy = boxCentreY_;
  const int32_t h = lineHeight_;
  // Negative when the blob overlaps the box sideways.
  const int32_t d = l - gr;
  enum { kStage2, kStage3, kFinal } next = kStage3;
  if (d <= joinGap_) {
    if (gr > bx || (gr == bx && gy >= t)) {
      next = kStage2;
    } else {
      const int32_t dy = gy - by, dx = bx - gx;
      // The blob's centre has to lie steeply above the box's: for dx = 10 the first comparison
      // needs dy of at least 17.
      if ((8 * dy > 13 * dx && (5 * dy > 23 * dx || 13 * (gt - b) < sevenH_)) || b - gy >= 16 * (l - gx))
        next = kStage2;
    }
  }
  if (next == kStage2) {
    const int32_t ex = bx - gx;
    // For a line height of 60 and a blob reaching past the box, the centres may be 26 apart, or up
    // to 30 if it sticks out by no more than 5.
    if ((h >= 2 * ex || gr >= r) && (7 * h >= 16 * ex || h >= 12 * (r - gr)))
      next = kFinal;
    else if (gl >= l)
      next = kFinal;
    else if (b == gb && 2 * (t - gt) >= h && 7 * h >= 13 * (t - gt))
      next = kFinal;
    else
      next = kStage3;
  }
  if (next == kStage3) {
    // Leaves only a small mark in the upper part of the box and at most 2 to its right. Beside a
    // box 54 high it may be 22 high and 21 wide.
    if (d > 2 || gt - t > 1 || gy <= by || 27 * (b - t) > 11 * (gb - gt) || 5 * (r - l) > 2 * (gb - gt) ||
        4 * (r - l) > 7 * (b - t))
      return false;
  }
  // The first comparison fails only for a blob well above the box. For a box from 100 to 150, a
  // blob from 60 to 70 passes with 270 > 240, one from 50 to 60 fails with 300 > 320 and needs one
  // of the other two.
  return 3 * (gb - t) > 8 * (gt - b) || 2 * (bx - gx) < gr - gl || runningBaseline_ - capMax_ <= t + (t - b) / 2;
}

// ---- spacing ----------------------------------------------------------------

void kwWordCharFinderKS::MeasureSpacing(kwBBOList& overflow, kwTextLine& line) {
  // One cell more than the histograms, so that every window sum the steps read exists.
  int32_t gapHist[kCells + 1] = {};
  int32_t pitchHist[kCells] = {};
  int32_t winSum[kCells + 1] = {};
  const int32_t h = lineHeight_;
  const int32_t forced = line.monoSpacing == 1 ? 1 : (KSGlobals().monospace & 0xFF);

  // Width units: a character wider than capMax counts as several; with
  // capMax 0 every character counts one.
  auto extraUnitsOf = [&](int32_t w) { return (capMax_ > 0 && w > capMax_) ? (w - 1) / capMax_ : 0; };
  CharWalk walk(chars_, charCount_, overflow);
  bool fromOverflow = false;
  KW_CHAR* prev = walk.Next(&fromOverflow);
  int32_t totalWidth = prev->Position().right - prev->Position().left;
  // With capMax_ 40, a character 100 wide adds 99 / 40 = 2 units.
  int32_t extraUnits = extraUnitsOf(totalWidth);
  int32_t maxGap = 0, nGaps = 0;
  while (KW_CHAR* c = walk.Next(&fromOverflow)) {
    const kwRect& cp = c->Position();
    const kwRect& pp = prev->Position();
    // A character ending no further right than the previous one is left out of all the sums, and
    // the next gap is still measured from the previous one.
    if (cp.right <= pp.right) continue;
    int32_t g = cp.left - pp.right;
    if (g > maxGap) {
      // Other gaps are no larger than maxGap, so this clamp keeps every index inside the
      // histogram.
      g = Min(g, kCells - 1);
      maxGap = g;
    } else if (g < 0) {
      g = 0;
    }
    ++gapHist[g];
    // This is twice the distance of the centres: characters at 100 to 116 and 120 to 136 give 40
    // for centres 20 apart. The pitch k and its comparisons with 2 * meanW are on this doubled
    // scale.
    const int32_t p = Min(Max((cp.left + cp.right) - (pp.left + pp.right), 0), kCells - 1);
    ++pitchHist[p];
    ++nGaps;
    totalWidth += cp.right - cp.left;
    extraUnits += extraUnitsOf(cp.right - cp.left);
    prev = c;
  }
  const int32_t meanW = totalWidth / (extraUnits + nGaps + 1);
  const int32_t win = Max(2, Min(meanW + 18, h) / 8);
  const int32_t halfN = nGaps / 2, quarterN = nGaps / 4, eighthN = nGaps / 8;

  // winSum[j] is the number of gaps in the win cells ending at j, kept up by adding one cell and
  // dropping one.
  winSum[0] = gapHist[0];
  for (int32_t j = 1; j <= kCells; ++j)
    winSum[j] = j < win ? winSum[j - 1] + gapHist[j] : winSum[j - 1] - gapHist[j - win] + gapHist[j];

  // Pitch value k.
  int32_t k = kCells;
  // Takes the lower quartile: with 8 gaps, the cell where the total reaches 3. A line without gaps
  // keeps 300, which the clamp below brings into range.
  for (int32_t j = 0, total = 0; j < kCells; ++j) {
    total += pitchHist[j];
    if (total > quarterN) {
      k = j;
      break;
    }
  }
  // Keeps the window of win cells on both sides of k inside the histogram before k is shifted
  // towards the fuller side.
  k = Max(k, win);
  if (k >= kCells - win) k = kCells - 1 - win;
  while (k - win >= 0 && k + win + 1 <= kCells - 1 && pitchHist[k + win + 1] > pitchHist[k - win]) ++k;
  while (k - win >= 1 && k + win <= kCells - 1 && pitchHist[k - win - 1] > pitchHist[k + win]) --k;

  // Mono-spacing.
  int32_t count = 0;
  if (k > 18 && 3 * k > 4 * h) {
    const int32_t hw = k / 16 + 1;
    // Counts pitches near whole and half multiples of k. For k = 96 the half width is 7, so cells
    // 89 to 103 and 137 to 151 are among those counted.
    auto countRange = [&](int32_t centre) {
      for (int32_t i = centre - hw; i <= centre + hw; ++i)
        if (i >= 0 && i < kCells) count += pitchHist[i];
    };
    for (int32_t m = 1; m <= 3 && m * k - hw < kCells; ++m) {
      countRange(m * k);
      countRange((2 * m + 1) * k / 2);
    }
    // Of 20 gaps, 18 must fit for mono-spacing and 17 for nearly mono. Forcing it has effect only
    // when k passed the size test above.
    if (forced != 0 || 5 * count > 4 * nGaps + 8) {
      monoSpaced_ = 1;
      nearlyMono_ = 1;
      smallGapCeiling_ = ToInt16(k);
    } else if (4 * count > 3 * nGaps + 6) {
      monoSpaced_ = 0;
      nearlyMono_ = 1;
      smallGapCeiling_ = ToInt16(10 * h);
    }
  }
  monoCount_ = count;
  pitch_ = ToInt16(k);

  // Mode of the gaps between characters.
  const int32_t lim = Min(k / 4, maxGap);
  int32_t j = lim + 1;
  for (int32_t i = 0, total = 0; i <= lim; ++i) {
    total += winSum[i];
    // Each gap appears in up to win window sums, hence half the gaps times win.
    if (total > halfN * win) {
      j = i;
      break;
    }
  }
  int32_t peak = j;
  while (peak + 1 <= lim && winSum[peak + 1] >= winSum[peak]) ++peak;
  for (int32_t i = peak - 1; i >= 0 && winSum[i] >= winSum[peak]; --i)
    if (winSum[i] > winSum[peak]) peak = i;
  const int32_t half = winSum[peak] / 2;

  int32_t lo = peak;
  while (lo > 0 && winSum[lo - 1] >= half) --lo;
  while (lo > 0 && winSum[lo - 1] <= winSum[lo]) --lo;
  while (lo + 1 <= lim &&
         (gapHist[lo + 1] <= gapHist[lo] || (lo + win <= peak && winSum[lo + win] <= winSum[lo] + eighthN)))
    ++lo;
  // From here on lo only limits how far q may be drawn back.
  lo += win / 2;

  int32_t q = peak + 2 + Max(Min(maxGap / 8, peak), meanW / 12);
  while (q <= maxGap && winSum[q] >= half) ++q;
  int32_t valley = q;
  while (valley + 1 <= maxGap && winSum[valley + 1] <= winSum[valley]) ++valley;
  if (q <= maxGap) {
    int32_t s = 0;
    while (s + 1 < win / 2 && lo + s + 1 < q && gapHist[q - s - 1] <= 3 * gapHist[q] + 1) ++s;
    q -= s;
  }

  if (nGaps > 4) {
    // The boundary of the largest eighth of the gaps.
    int32_t i = maxGap;
    // Walks down from the largest gap until more than an eighth is covered: with 16 gaps it stops
    // at the cell of the third largest.
    for (int32_t sum = gapHist[i]; sum <= eighthN && i > 0;) sum += gapHist[--i];
    const int32_t top = i - 1;
    if (valley > top) valley = q > top ? q : top + 1;
    if (valley <= maxGap) {
      const int32_t steps = (valley - q) / 4;
      for (int32_t t = 0; t < steps && winSum[q + 1] <= winSum[q]; ++t) ++q;
      while (q < valley) {
        if (winSum[valley - 1] <= winSum[valley])
          --valley;
        else if (q < valley - win && winSum[valley - win] <= eighthN)
          --valley;
        else
          break;
      }
    }
  }

  const int32_t cap = capMax_;
  // With few gaps the mode is weak, so the capital height weighs more: cap 40, peak 3 and 4 gaps
  // give (3 + 15) / 2 = 9 instead of 8.
  const int32_t b0 = (nGaps < 6 && cap / 8 > peak) ? (peak + 3 * cap / 8) / 2 : peak + cap / 8;
  int32_t e = 0;
  if (monoSpaced_) {
    e = cap / 2;
  } else if (nearlyMono_) {
    e = cap / 3;
  } else {
    int32_t s = 0;
    if (k - 2 * meanW < b0)
      s = -3;
    else if (3 * b0 / 2 < k - 2 * meanW)
      s = 1;
    if (nGaps <= 4 || 4 * (peak - 1) <= meanW) {
      s -= 2;
    } else {
      if (5 * (peak - 1) >= 2 * meanW && 7 * (peak - 1) > 2 * meanW) s += 2;
      if (5 * (peak - 1) < 2 * meanW && 2 * meanW < 7 * (peak - 1)) s += 1;
    }
    if (5 * cap / 4 >= k)
      s -= 2;
    else if (4 * cap / 3 < k)
      s += 1;
    // count is 0 when the pitch failed the size test, so such lines lose 2 or 4 here.
    if (nGaps + 4 < 2 * count) {
      if (2 * nGaps + 6 < 3 * count)
        s += 3;
      else if (3 * nGaps + 4 < 5 * count)
        s += 1;
    } else {
      s -= nGaps > 8 ? 4 : 2;
    }
    // A score of 2 with cap 40 and k - meanW = 50 adds 40 * 2 / 8 = 10; scores above 4 add no more
    // than 4 does.
    if (s > 0) e = Min(k - meanW, cap) * Min(s, 4) / 8;
  }
  // GroupWords compares this with twice the gap, so adding the usual gap and the valley sets the
  // limit about halfway between them.
  int32_t gap = b0 + e + valley;
  // For k = 50, b0 = 8, valley = 20 and e = 15 the sum 43 exceeds 40; without e it is 28, so 40 is
  // taken.
  if (e > 0 && 5 * gap > 4 * k) {
    gap = b0 + valley;
    if (5 * gap < 4 * k) gap = 4 * k / 5;
  }
  wordGap_ = ToInt16(gap);
}

// ---- words ------------------------------------------------------------------

void kwWordCharFinderKS::CloseWord(KW_WORD& word, kwTextLine& line) {
  const int32_t dx = word.Position().left - lineLeft_;
  // Computed from the line's slant at the word's left edge, not from the stepped baseline: 300 to
  // the right with rise 2 over run 100 adds 6.
  word.SetBaseline(ToInt16(base0_ + (run_ != 0 ? dx * rise_ / run_ : 0)));
  TheBlackboard().AddChild(&word, &line);
}

Status kwWordCharFinderKS::GroupWords(kwTextLine& line, kwBBOList& overflow) {
  auto makeWord = [](const kwRect& box, KW_WORD** out) -> Status {
    auto* w = new (PoolGlobals().bbPool) KW_WORD(BBO_WORD, box);
    if (!w) return kStatusNoMemory;
    if (Status s = TakeConstructionStatus(); s != kStatusOk) {
      delete w;
      return s;
    }
    *out = w;
    return kStatusOk;
  };
  auto finish = [&](KW_WORD& w, int32_t capH, int32_t desc) {
    w.SetCapHeight(ToInt16(capH));
    if (desc > 5) w.SetDescender(ToInt16(desc));
    CloseWord(w, line);
  };
  CharWalk walk(chars_, charCount_, overflow);
  bool fromOverflow = false;
  // There is at least one character, as RunOnTextLine returns earlier when none was recorded.
  KW_CHAR* c = walk.Next(&fromOverflow);
  KW_WORD* word = nullptr;
  if (Status s = makeWord(c->Position(), &word); s != kStatusOk) return s;
  TheBlackboard().AddChild(c, word);
  int32_t capH = Max(0, c->GetBaseLine() - c->Position().top);
  int32_t desc = Max(0, c->Position().bottom - c->GetBaseLine());
  // From here the box holds the previous character, not the word.
  SetBox(c->Position());
  int16_t prevBaseline = c->GetBaseLine();
  const int32_t h = lineHeight_, t1 = smallGapCeiling_, t2 = wordGap_;
  while ((c = walk.Next(&fromOverflow)) != nullptr) {
    const kwRect& cp = c->Position();
    const int32_t g = cp.left - boxRight_;
    const int32_t w = boxRight_ - word->Position().left;
    bool brk = false;
    bool decided = false;
    // With a ceiling of 420 and line height 60, gaps up to 13 join; once the word is wider than
    // 640 this rule joins only up to 8.
    if (32 * g < t1 && (3 * w <= 32 * h || 4 * h > 27 * g))
      decided = true;
    else if (2 * g <= t2 && (2 * h >= t2 || h > 2 * g || w < 24 * h))
      decided = true;
    else if (g <= 10 && boxBottom_ - boxTop_ <= 5 && cp.bottom - cp.top <= 5 && cp.right - cp.left >= 9)
      decided = true;
    if (!decided) {
      if (fromOverflow ? 5 * g > 2 * t2 : 5 * g >= 2 * t2) {
        brk = true;
      } else {
        const int32_t base = fromOverflow ? c->GetBaseLine() : prevBaseline;
        // A smaller gap breaks too, unless the previous character ends at least half a line height
        // above the baseline, as a quotation mark does.
        if (base - boxBottom_ < h / 2) brk = true;
      }
    }
    // Overrides a decision to join: in a very long mono-spaced word with pitch 88, a gap of 40 is
    // enough to break.
    if (!brk && monoSpaced_ && w > 21 * h && 11 * g >= 5 * pitch_) brk = true;
    if (brk) {
      // The old word must be finished before makeWord replaces the pointer.
      finish(*word, capH, desc);
      if (Status s = makeWord(cp, &word); s != kStatusOk) return s;
      capH = Max(0, c->GetBaseLine() - cp.top);
      desc = Max(0, cp.bottom - c->GetBaseLine());
    } else {
      capH = Max(capH, c->GetBaseLine() - cp.top);
      desc = Max(desc, cp.bottom - c->GetBaseLine());
      kwRect& wp = word->Position();
      wp.left = ToInt16(Min(wp.left, cp.left));
      wp.right = ToInt16(Max(wp.right, cp.right));
      wp.top = ToInt16(Min(wp.top, cp.top));
      wp.bottom = ToInt16(Max(wp.bottom, cp.bottom));
    }
    SetBox(cp);
    prevBaseline = c->GetBaseLine();
    TheBlackboard().AddChild(c, word);
  }
  // The loop closes a word only when another begins, so the last one is still open.
  finish(*word, capH, desc);
  return kStatusOk;
}

namespace {
kwKS* MakeWordCharFinder(int32_t id, Pool* pool) { return new (pool) kwWordCharFinderKS(id); }
}  // namespace

void RegisterWordCharFinderKS() { RegisterKSMaker(kWordCharFinderId, MakeWordCharFinder); }

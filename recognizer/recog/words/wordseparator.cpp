/*
 * Revises the words of a text line from the gaps between its characters. RunOnTextLine drives the
 * steps in a fixed order: MeasureGaps fills the histogram, ComputeCriterion turns it into a
 * threshold, SplitWords and MergeWords apply that threshold, and SplitLeaderDots follows on lines
 * rich in dots. The steps pass their results through member fields, so one object works on one
 * line at a time, and the corrections left by SpacingCorrection must be read before its next call.
 * Child lists are ordered by box, so a change of box goes with a removal or a rebuilt list.
 */
#include "recognizer/recog/words/wordseparator.h"

#include "recognizer/framework/bbolist.h"
#include "recognizer/framework/blackboard.h"
#include "recognizer/framework/charclass.h"
#include "recognizer/framework/hostservices/hostservices.h"
#include "recognizer/framework/pools.h"
#include "recognizer/framework/word.h"
#include "recognizer/layout/lines/textline.h"
#include "recognizer/recog/core/character.h"
#include "recognizer/recog/words/childarray.h"

namespace {

// The last histogram cell, 511 half pixels; wider gaps are counted there too.
constexpr int32_t kMaxGap = kGapHistogramCells - 1;
// Half the histogram's cells, since two half-pixel cells are joined into one whole-pixel cell.
constexpr int32_t kSmoothCells = 256;
// A line leaning further than this never merges overlapping characters: its glyphs overlap by nature.
constexpr int32_t kUprightLine = 50;

int32_t Clamp(int32_t v, int32_t lo, int32_t hi) { return v < lo ? lo : (v > hi ? hi : v); }

void Unite(kwRect& r, const kwRect& by) {
  if (by.top < r.top) r.top = by.top;
  if (by.left < r.left) r.left = by.left;
  if (by.bottom > r.bottom) r.bottom = by.bottom;
  if (by.right > r.right) r.right = by.right;
}

// Returns null with the reason in *status. The constructor reports its own failure through
// TakeConstructionStatus, so that is asked straight after construction and a half-built word is
// deleted.
KW_WORD* NewWord(const kwRect& box, Status* status) {
  auto* w = new (PoolGlobals().bboPool) KW_WORD(BBO_WORD, box);
  if (!w) {
    *status = RecordError(kStatusNoMemory);
    return nullptr;
  }
  if (Status s = TakeConstructionStatus(); s != kStatusOk) {
    delete w;
    *status = s;
    return nullptr;
  }
  return w;
}

// The box is left out: callers fit it to the characters instead.
void CopyMetrics(KW_WORD& from, KW_WORD& to) {
  to.scannedFontID = from.scannedFontID;
  to.caseFlag = from.caseFlag;
  to.SetBaseline(from.GetBaseline());
  to.SetCapHeight(from.GetCapHeight());
  to.SetXHeight(from.GetXHeight());
  to.SetEWidth(from.GetEWidth());
  to.SetDescender(from.GetDescender());
}

// A negative font number agrees with anything, and so does a font for which TestFontFlag returns
// 1; otherwise the two numbers must be equal.
bool FontsAgree(int32_t fw, int32_t fa) {
  return fw < 0 || fa < 0 || fw == fa || TestFontFlag(false, fw) == 1 || TestFontFlag(false, fa) == 1;
}

}  // namespace

Status kwWordSeparatorKS::RunOnBBO(kwBBO* bbo) {
  // A null pointer stays null through the cast, so it is answered like any object that is not a
  // text line.
  auto* line = dynamic_cast<kwTextLine*>(bbo);
  if (!line || line->GetType() != BBO_TEXT_LINE) return kStatusOk;
  return RunOnTextLine(*line);
}

Status kwWordSeparatorKS::RunOnList(kwBBOList* list) {
  if (!list) return kStatusOk;
  // The members are copied first, so the walk does not hang on list nodes while lines are being
  // revised.
  kwChildArray members(list->Count());
  if (members.Failed()) return RecordError(kStatusNoMemory);
  for (const kwBBOList::Node* x = list->FirstNode(); x != kwBBOList::EndNode(); x = x->forward[0])
    members.Push(x->object);
  for (int32_t i = 0; i < members.Count(); ++i) {
    if (members[i]->GetType() != BBO_TEXT_LINE) continue;
    // The first failure ends the run, and later lines stay as they were.
    if (Status s = RunOnBBO(members[i]); s != kStatusOk) return s;
  }
  return kStatusOk;
}

Status kwWordSeparatorKS::RunOnTextLine(kwTextLine& line) {
  const kwRect& box = line.Position();
  // Without an x-height the cap height serves, and without that the height of the box. An x-height
  // of 30 gives 30 / 6 + 4 = 9, as does a cap height of 40 with 40 / 8 + 4.
  if (line.GetXHeight() > 0)
    markHeight = static_cast<int16_t>(line.GetXHeight() / 6 + 4);
  else
    markHeight = static_cast<int16_t>((line.GetCapHeight() > 0 ? line.GetCapHeight() : box.bottom - box.top) / 8 + 4);
  monoSpaced = line.monoSpacing;
  pitch = line.pitch;
  italicness = line.italicness;
  criterion = line.wordSpacingCriteria;
  dotCount = 0;
  // A merge of two characters changes what is measured: measure again. Each
  // merge leaves one character fewer, so this ends.
  Status s;
  while ((s = MeasureGaps(line)) == kStatusNotFound) {
  }
  if (s != kStatusOk) return s;
  // Leader dots are assumed when there are more than six dots and fewer than four character gaps
  // to each: 10 dots with 39 gaps qualify, with 40 they do not.
  if (dotCount > 6 && intraCount < 4 * dotCount) {
    dotCount = -1;
    while ((s = MeasureGaps(line)) == kStatusNotFound) {
    }
    if (s != kStatusOk) return s;
    // A negative count is the mark tested below: it asks for splitting and merging even where the
    // gap extremes alone would not.
    dotCount = -2;
  }
  if (Status c = ComputeCriterion(line); c != kStatusOk) return c;
  // The line is written to only when its criterion really changes.
  if (newCriterion != criterion) {
    criterion = newCriterion;
    line.SetWordSpacingCriteria(criterion);
  }
  if (maxIntraGap > criterion || dotCount < 0)
    if (Status t = SplitWords(line); t != kStatusOk) return t;
  if (minInterGap < criterion || dotCount < 0)
    if (Status t = MergeWords(line); t != kStatusOk) return t;
  if (dotCount < 0) return SplitLeaderDots(line);
  return kStatusOk;
}

// Works from scratch on each call, since it is repeated after a merge. A gap inside a word runs
// from the previous character, a gap between words from the previous word's box.
Status kwWordSeparatorKS::MeasureGaps(kwTextLine& line) {
  // Starts at the largest value, so a line without measured word gaps does not ask for a merge.
  minInterGap = 32767;
  maxIntraGap = maxInterGap = intraCount = interCount = 0;
  for (int16_t& cell : gapHistogram) cell = 0;
  KW_WORD* prevWord = nullptr;
  int32_t Rp = 0;
  const kwBBOList& words = line.GetChildren();
  for (const kwBBOList::Node* x = words.FirstNode(); x != kwBBOList::EndNode(); x = x->forward[0]) {
    if (x->object->GetType() != BBO_WORD) continue;
    auto* W = static_cast<KW_WORD*>(x->object);
    // Null marks the start of a word. Rp is kept, because the first gap still needs the right
    // correction of the preceding word's last character.
    prevChar = nullptr;
    const kwBBOList& chars = W->GetChildren();
    for (const kwBBOList::Node* y = chars.FirstNode(); y != kwBBOList::EndNode(); y = y->forward[0]) {
      if (y->object->GetType() != BBO_CHAR) continue;
      auto* S = static_cast<KW_CHAR*>(y->object);
      const bool measurable = SpacingCorrection(*S);
      if (measurable) {
        const int32_t d = PairCorrection(Rp, leftCorrection);
        const kwRect& r = S->Position();
        if (prevChar) {
          // Doubled to give half pixels: a right edge at 50, a left edge at 52 and a correction of
          // 1 make 5.
          int32_t g = 2 * (r.left - prevChar->Position().right) + d;
          if (g > maxIntraGap) {
            g = g > kMaxGap ? kMaxGap : g;
            maxIntraGap = static_cast<int16_t>(g);
          } else if (g < 0) {
            // Overlapping by more than two thirds of its width (in half
            // pixels, as the gap): two pieces of one glyph.
            const int32_t overlapLimit = -(2 * (2 * (r.right - r.left)) / 3) - (d > 0 ? d : 0);
            // For a width of 12 and no correction the limit is -16, so the overlap must exceed 8
            // pixels. The merge changes the list being walked, hence the immediate return.
            if (italicness <= kUprightLine && g < overlapLimit && MayMergeOverlap(*S))
              return MergeIntoPrevious(*W, *S);
            // A smaller overlap counts as touching.
            g = 0;
          }
          ++gapHistogram[Clamp(g, 0, kMaxGap)];
          ++intraCount;
        } else if (prevWord) {
          int32_t g = 2 * (r.left - prevWord->Position().right) + d;
          if (g > maxInterGap) {
            g = g > kMaxGap ? kMaxGap : g;
            maxInterGap = static_cast<int16_t>(g);
          }
          if (g < minInterGap) {
            g = g < 0 ? 0 : g;
            minInterGap = static_cast<int16_t>(g);
          }
          // A word overlapping the one before counts in the first cell.
          ++gapHistogram[Clamp(g, 0, kMaxGap)];
          ++interCount;
        }
      }
      // A character left out of the measurement still becomes the left neighbour of the next one;
      // only the gap before it goes uncounted.
      prevChar = S;
      Rp = rightCorrection;
    }
    prevWord = W;
  }
  return kStatusOk;
}

bool kwWordSeparatorKS::MayMergeOverlap(KW_CHAR& S) {
  // Refuses a character reaching below its baseline by more than half of markHeight. With
  // markHeight 9 and a baseline at 100, a bottom of 104 passes and 105 does not.
  if (S.GetBaseLine() + markHeight / 2 < S.Position().bottom) return false;
  auto* best = dynamic_cast<kwCharResult*>(S.FirstKSEntry());
  if (best && !best->HasSameCandidates(EmptyCharResult()) && best->GetCount() > 0 && best->GetShapes()) {
    // Only the last shape of the first result is looked at; a character without a usable result
    // may be merged.
    const int32_t last = best->GetShapes()[best->GetCount() - 1];
    if (last >= 0 && ClassIndexToChar(last) == 'f') return false;
  }
  return true;
}

// Moves S's children and box into P, deletes S and has P read again. On success it returns
// kStatusNotFound, which RunOnTextLine takes as the request to measure again.
Status kwWordSeparatorKS::MergeIntoPrevious(KW_WORD& W, KW_CHAR& S) {
  KW_CHAR& P = *prevChar;
  // Copied before the detach below, which empties the list they would be read from.
  kwChildArray pieces(S);
  if (pieces.Failed()) return RecordError(kStatusNoMemory);
  if (pieces.Count() > 0 && !P.HasChildList()) P.CreateChildList(0);
  S.DetachAllChildren();
  for (int32_t i = 0; i < pieces.Count(); ++i)
    if (!TheBlackboard().AddChild(pieces[i], &P)) return RecordError(kStatusNoMemory);
  // The list is ordered by the boxes: P leaves it while its box grows. S's
  // box is taken before S is deleted.
  const kwRect merged = S.Position();
  TheBlackboard().RemoveChild(&P, &W);
  TheBlackboard().DeleteChild(&S, &W);
  Unite(P.Position(), merged);
  if (!TheBlackboard().AddChild(&P, &W)) return RecordError(kStatusNoMemory);
  // The stored results belong to the old, smaller box and must go before the new reading.
  P.FlushKSTable(kDeleteTypeByMode);
  prevChar = nullptr;
  if (kwKS* recognizer = GetKS(kSuperCharRecognizerKSId))
    if (Status s = recognizer->RunOnBBO(&P); s != kStatusOk) return s;
  return kStatusNotFound;
}

// Looks for the main peak P of the narrow gaps, then for the valley to its right, whose two ends
// are v and c. Positions here are whole pixels; the result is in half pixels.
Status kwWordSeparatorKS::ComputeCriterion(kwTextLine&) {
  const int32_t p = pitch, m = markHeight;
  const int32_t M = (maxIntraGap > maxInterGap ? maxIntraGap : maxInterGap) / 2;
  // The smoothing width grows with the pitch: 40 gives 3, 160 gives 10.
  const int32_t win = Clamp((p + 8) / 16, 3, 32);
  // Leaves room for the smoothed tail of the widest gap, within the array.
  const int32_t top = M + win < kSmoothCells - 1 ? M + win : kSmoothCells - 1;
  int32_t G[kSmoothCells] = {};
  for (int32_t i = 0; i <= M && i < kSmoothCells; ++i) G[i] = gapHistogram[2 * i] + gapHistogram[2 * i + 1];
  int32_t smooth[kSmoothCells] = {};
  for (int32_t i = 0; i <= top; ++i)
    for (int32_t k = 0; k < win && i - k >= 0; ++k) smooth[i] += (win - k) * G[i - k];
  // Cells outside 0 ... top count 0, so that no walk below reads outside.
  auto sm = [&](int32_t i) { return i < 0 || i > top ? 0 : smooth[i]; };
  // The total weight one gap receives from smoothing: for a width of 3 it is 3 + 2 + 1 = 6. Sums
  // of smoothed cells are compared with multiples of it.
  const int32_t K = win * (win + 1) / 2;

  int32_t i0 = 0, sum = 0;
  // Three quarters of the weight of the gaps inside words: 8 gaps at K = 6 give 36 of 48. The
  // search for the peak starts where the running sum gets there.
  const int32_t quarterMark = 3 * intraCount * K / 4;
  for (i0 = 0; i0 < top; ++i0) {
    sum += sm(i0);
    if (sum >= quarterMark) break;
  }
  int32_t x = i0;
  while (x + 1 <= maxIntraGap && x + 1 <= top && sm(x + 1) >= sm(x)) ++x;
  int32_t P = x;
  // Walks left over equal or higher cells; P moves only to a strictly higher one.
  while (x - 1 >= 0 && sm(x - 1) >= sm(P)) {
    --x;
    if (sm(x) > sm(P)) P = x;
  }
  const int32_t smP = sm(P);
  // The peak's right flank ends at about a third of its height: a peak of 60 ends at the first
  // cell not above 22.
  int32_t j1 = P + 1;
  while (j1 <= top && sm(j1) > smP / 3 + 2) ++j1;
  // The valley starts no earlier than the flank's end or a floor set by mark height and pitch,
  // then moves on to a still lower level, 12 for a peak of 60.
  int32_t v = m / 2 + p / 12 - 2 > j1 ? m / 2 + p / 12 - 2 : j1;
  while (v <= top && sm(v) > (smP / 3 + 2) / 2 + 1) ++v;
  v += win / 2;
  while (v > 0 && sm(v - 1) < sm(v)) --v;
  // From v the other end runs right for as long as the curve does not rise.
  int32_t c = v;
  while (c + 1 <= top && sm(c + 1) <= sm(c)) ++c;
  // An eighth of all gaps, by weight. Counted down from the top, it leaves e just below the widest
  // eighth: 23 gaps at K = 6 give 18, the weight of three gaps.
  const int32_t q = (interCount + intraCount + 1) * K / 8;
  int32_t e = top;
  if (q > 0) {
    int32_t widest = 0;
    while (e >= 0 && widest < q) widest += sm(e--);
  }
  if (c + win <= e) {
    // With wide gaps well clear of the valley, c goes a quarter of the way to them: c = 10, win =
    // 3 and e = 21 move it to 12.
    c += (e - c - win) / 4;
    while (c + 1 <= top && sm(c + 1) <= sm(c)) ++c;
  } else {
    // Without such a clear group, c is held to a quarter of the pitch beyond the peak.
    if (P + p / 4 < c) c = P + p / 4;
    while (e <= v && v - j1 > P / 2) --v;
  }
  if (c > p / 2 && p / 2 > v) c = p / 2;
  while (v > j1 + P / 2 && 8 * (c - v) < p && sm(v - 1) <= sm(v)) --v;
  // The number of steps v may go right: the whole span when the peak lies close to c and its flank
  // ends early, otherwise a quarter. From v = 4 and c = 12 that is 8 or 2.
  int32_t n = (P + j1 > c && 8 * (j1 - win) < p) ? c - v : (c - v) / 4;
  while (n > 0 && v + 1 < top && sm(v + 1) <= sm(v)) {
    ++v;
    --n;
  }
  // Draws c back towards v, stopping win cells short of it, or earlier where the curve rises to
  // the left and is still high win cells away.
  if (c < top && v + win < c) {
    do {
      if (sm(c - 1) > sm(c) && sm(c - win) > q / 2) break;
      --c;
    } while (c > v + win);
  }
  // The sum of two pixel positions is their midpoint in half pixels: 10 and 4 give 14, that is 7
  // pixels.
  int32_t criterionValue = c + v;
  // Fixed pitch pulls the criterion halfway up to the pitch: 20 with a pitch of 40 becomes 30.
  if (monoSpaced && p > criterionValue) criterionValue += (p - criterionValue) / 2;
  newCriterion = static_cast<int16_t>(Clamp(criterionValue, -32768, 32767));
  return kStatusOk;
}

void kwWordSeparatorKS::FitBoxToChildren(kwBBO& bbo) {
  const kwBBOList& children = bbo.GetChildren();
  const kwBBOList::Node* x = children.FirstNode();
  if (x == kwBBOList::EndNode()) return;
  // Starts from the first child, not the old box, so the box can shrink as well as grow.
  kwRect box = x->object->Position();
  for (x = x->forward[0]; x != kwBBOList::EndNode(); x = x->forward[0]) Unite(box, x->object->Position());
  bbo.Position() = box;
}

// Each cut moves the characters before it into a new word, and the original keeps the last part.
// Six characters with wide gaps before the third and the fifth give two new words of two, and W
// keeps two.
Status kwWordSeparatorKS::SplitWords(kwTextLine& line) {
  kwChildArray words(line, BBO_WORD);
  if (words.Failed()) return RecordError(kStatusNoMemory);
  // Every cut makes one word; a word of n characters is cut at most n - 1 times.
  int32_t capacity = 0;
  for (int32_t i = 0; i < words.Count(); ++i) capacity += words[i]->GetChildren().Count();
  kwChildArray made(capacity);
  if (made.Failed()) return RecordError(kStatusNoMemory);
  Status status = kStatusOk;
  for (int32_t i = 0; i < words.Count(); ++i) {
    auto* W = static_cast<KW_WORD*>(words[i]);
    kwChildArray chars(*W, BBO_CHAR);
    if (chars.Failed()) return RecordError(kStatusNoMemory);
    prevChar = nullptr;
    int32_t Rp = 0, cut = 0;
    for (int32_t k = 0; k < chars.Count(); ++k) {
      auto* S = static_cast<KW_CHAR*>(chars[k]);
      SpacingCorrection(*S);
      if (prevChar &&
          2 * (S->Position().left - prevChar->Position().right) + PairCorrection(Rp, leftCorrection) > criterion) {
        KW_WORD* N = NewWord(W->Position(), &status);
        if (!N) return status;
        for (int32_t j = cut; j < k; ++j) TheBlackboard().AddChild(chars[j], N);
        FitBoxToChildren(*N);
        CopyMetrics(*W, *N);
        // Set after the copy, so the new word has the old baseline and the remainder takes that of
        // its own first character.
        W->SetBaseline(S->GetBaseLine());
        made.Push(N);
        cut = k;
      }
      prevChar = S;
      Rp = rightCorrection;
    }
    if (cut == 0) continue;
    // Taken without a type filter, so children other than characters stay with W.
    kwChildArray all(*W);
    if (all.Failed()) return RecordError(kStatusNoMemory);
    W->DetachAllChildren();
    for (int32_t j = 0; j < all.Count(); ++j) {
      bool gone = false;
      for (int32_t c = 0; c < cut; ++c) gone = gone || all[j] == chars[c];
      if (!gone) TheBlackboard().AddChild(all[j], W);
    }
    FitBoxToChildren(*W);
  }
  prevChar = nullptr;
  if (made.Count() == 0) return kStatusOk;
  kwChildArray children(line);
  if (children.Failed()) return RecordError(kStatusNoMemory);
  // Boxes have shrunk while the words were listed, so adding everything afresh restores the order.
  line.DetachAllChildren();
  for (int32_t i = 0; i < children.Count(); ++i) TheBlackboard().AddChild(children[i], &line);
  for (int32_t i = 0; i < made.Count(); ++i) TheBlackboard().AddChild(made[i], &line);
  return kStatusOk;
}

// Joins each word to the last kept one when the gap is below the criterion. SplitWords cuts only
// above it, so a gap equal to the criterion is left alone by both.
Status kwWordSeparatorKS::MergeWords(kwTextLine& line) {
  kwChildArray children(line);
  if (children.Failed()) return RecordError(kStatusNoMemory);
  kwChildArray kept(children.Count());
  kwChildArray doomed(children.Count());
  if (kept.Failed() || doomed.Failed()) return RecordError(kStatusNoMemory);
  KW_CHAR* lastChar = nullptr;
  KW_WORD* absorbing = nullptr;
  for (int32_t i = 0; i < children.Count(); ++i) {
    kwBBO* child = children[i];
    kwChildArray chars(*child, BBO_CHAR);
    if (chars.Failed()) return RecordError(kStatusNoMemory);
    if (child->GetType() != BBO_WORD || chars.Count() == 0) {
      kept.Push(child);
      continue;
    }
    auto* W = static_cast<KW_WORD*>(child);
    auto* F = static_cast<KW_CHAR*>(chars[0]);
    // The largest value is never below the criterion, so the first word cannot be absorbed.
    int32_t a = 32767;
    if (lastChar) {
      SpacingCorrection(*lastChar);
      // Saved before the next call replaces it with F's correction.
      const int32_t Rp = rightCorrection;
      SpacingCorrection(*F);
      a = 2 * (F->Position().left - lastChar->Position().right) + PairCorrection(Rp, leftCorrection);
    }
    // Updated for absorbed words too, so several words in a row can join one.
    lastChar = static_cast<KW_CHAR*>(chars[chars.Count() - 1]);
    if (absorbing && a < criterion && FontsAgree(W->scannedFontID, absorbing->scannedFontID)) {
      const int32_t fw = W->scannedFontID, fa = absorbing->scannedFontID;
      // The joined word takes over the other font when its own is negative or flagged: -1 and 7
      // give 7.
      if (fw != fa && (fa < 0 || TestFontFlag(false, fa) == 1)) absorbing->scannedFontID = static_cast<int16_t>(fw);
      kwChildArray moving(*W);
      if (moving.Failed()) return RecordError(kStatusNoMemory);
      W->DetachAllChildren();
      for (int32_t j = 0; j < moving.Count(); ++j) TheBlackboard().AddChild(moving[j], absorbing);
      Unite(absorbing->Position(), W->Position());
      doomed.Push(W);
      continue;
    }
    kept.Push(W);
    absorbing = W;
  }
  line.DetachAllChildren();
  for (int32_t i = 0; i < kept.Count(); ++i) TheBlackboard().AddChild(kept[i], &line);
  // Deleted only now, when their children have moved and the line no longer lists them.
  for (int32_t i = 0; i < doomed.Count(); ++i) delete doomed[i];
  return kStatusOk;
}

// W must be out of the line's list before the call, because its box is refitted here.
Status kwWordSeparatorKS::SplitOffChars(int32_t n, KW_WORD& W, KW_WORD** newWords, int32_t* newCount, int32_t max) {
  if (n <= 0) return kStatusOk;
  if (*newCount >= max) return RecordError(kStatusNoMemory);
  Status status = kStatusOk;
  KW_WORD* N = NewWord(W.Position(), &status);
  if (!N) return status;
  kwChildArray chars(W, BBO_CHAR);
  if (chars.Failed()) {
    delete N;
    return RecordError(kStatusNoMemory);
  }
  for (int32_t i = 0; i < n && i < chars.Count(); ++i) {
    TheBlackboard().RemoveChild(chars[i], &W);
    TheBlackboard().AddChild(chars[i], N);
  }
  FitBoxToChildren(*N);
  CopyMetrics(W, *N);
  FitBoxToChildren(W);
  newWords[(*newCount)++] = N;
  return kStatusOk;
}

// Cuts runs of more than three dots out of words. In "ab....c", "ab" and then the dots are split
// off and W keeps "c"; in "ab....", W keeps the dots.
Status kwWordSeparatorKS::SplitLeaderDots(kwTextLine& line) {
  kwChildArray words(line, BBO_WORD);
  if (words.Failed()) return RecordError(kStatusNoMemory);
  int32_t capacity = 0;
  for (int32_t i = 0; i < words.Count(); ++i) capacity += words[i]->GetChildren().Count();
  kwChildArray listed(words.Count());
  auto** made = static_cast<KW_WORD**>(PoolNew(sizeof(KW_WORD*) * static_cast<size_t>(capacity > 0 ? capacity : 1)));
  if (listed.Failed() || !made) {
    if (made) PoolFree(made);
    return RecordError(kStatusNoMemory);
  }
  int32_t madeCount = 0;
  Status status = kStatusOk;
  for (int32_t i = 0; i < words.Count() && status == kStatusOk; ++i) {
    auto* W = static_cast<KW_WORD*>(words[i]);
    // Lets list() act once, however many runs are cut from the word.
    bool isListed = false;
    // A word leaves the line before its box changes: the line's list is ordered by the boxes.
    auto list = [&]() {
      if (isListed) return;
      isListed = true;
      TheBlackboard().RemoveChild(W, &line);
      listed.Push(W);
    };
    dotCount = 0;
    int32_t run = 0;
    bool restart = true;
    while (restart && status == kStatusOk) {
      restart = false;
      dotCount = 0;
      run = 0;
      kwChildArray chars(*W, BBO_CHAR);
      if (chars.Failed()) {
        status = RecordError(kStatusNoMemory);
        break;
      }
      for (int32_t k = 0; k < chars.Count(); ++k) {
        const int16_t before = dotCount;
        SpacingCorrection(*static_cast<KW_CHAR*>(chars[k]));
        // A changed count means this character was a dot, so the run goes on.
        if (dotCount != before) continue;
        if (dotCount > 3) {
          list();
          if (run > 0) status = SplitOffChars(run, *W, made, &madeCount, capacity);
          if (status == kStatusOk) status = SplitOffChars(dotCount, *W, made, &madeCount, capacity);
          dotCount = 0;
          // The characters have moved, so the array is stale and the rest of W is read anew. At
          // least four characters leave each time, so this ends.
          restart = status == kStatusOk;
          break;
        }
        // A run of three dots or fewer is ordinary text: it joins the characters before it,
        // together with the current one.
        run = run + dotCount + 1;
        dotCount = 0;
      }
    }
    // The word ended in dots: only the text before them is split off. With run at 0 the word is
    // all dots already.
    if (status == kStatusOk && dotCount > 3 && run > 0) {
      list();
      status = SplitOffChars(run, *W, made, &madeCount, capacity);
    }
  }
  // The words made before a failure hold characters: they join the line all the same.
  for (int32_t i = 0; i < listed.Count(); ++i) TheBlackboard().AddChild(listed[i], &line);
  for (int32_t i = 0; i < madeCount; ++i) TheBlackboard().AddChild(made[i], &line);
  // Frees the array of pointers only; the words now belong to the line.
  PoolFree(made);
  return status;
}

/*
 * Rescores a character's readings by how well their candidates fit the word's baseline, x-height,
 * capital height and descender. RescoreEntries loads the word's measures into one shared
 * ScoringMetrics object, then ScoreResult sorts each candidate into a position type, adjusts for
 * it, checks top and bottom, and adds up the costs. The shape tests and checks read that shared
 * object, so the metrics must be set for the right word before they run. Vertical positions grow
 * downwards: a smaller top is higher on the page.
 */
#include "recognizer/recog/core/rescore.h"

#include <cmath>

#include "recognizer/framework/bbolist.h"
#include "recognizer/framework/charclass.h"
#include "recognizer/framework/pools.h"
#include "recognizer/framework/recstate.h"
#include "recognizer/framework/word.h"
#include "recognizer/recog/core/character.h"
#include "recognizer/recog/core/confidence.h"

namespace {

// Declared ahead because Metrics registers this function, which itself calls Metrics.
void ResetScoringMetrics();

ScoringMetrics& Metrics() {
  static ScoringMetrics metrics;
  // A static initialiser runs once, so the reset is registered at the first use and not again.
  static bool registered = (RegisterStateReset(ResetScoringMetrics), true);
  (void)registered;
  return metrics;
}

void ResetScoringMetrics() { Metrics() = ScoringMetrics(); }

// Saturates instead of wrapping, so an extreme position stays on its own side of the limit.
int16_t S16(int32_t v) { return static_cast<int16_t>(v > 32767 ? 32767 : (v < -32768 ? -32768 : v)); }

// The descriptor of a shape class; classes without a row have no flags and no types.
kwCharClass ClassOf(int32_t code) {
  kwCharClass c;
  c.Init();
  if (code >= 0 && code < kClassRowCount) c.SetClass(code);
  return c;
}

int16_t PG(int32_t v, int32_t limit, int32_t tol, int16_t c) { return PenalizeGreater(S16(v), S16(limit), S16(tol), c); }
int16_t PL(int32_t v, int32_t limit, int32_t tol, int16_t c) { return PenalizeLess(S16(v), S16(limit), S16(tol), c); }
int16_t PO(int32_t v, int32_t centre, int32_t tol, int16_t c) { return PenalizeOutside(S16(v), S16(centre), S16(tol), c); }

// A check may take a confidence down to 2c - 160 at most.
int16_t Floor(int16_t r, int16_t c) { return r < 2 * c - 160 ? S16(2 * c - 160) : r; }

}  // namespace

ScoringMetrics& TheScoringMetrics() { return Metrics(); }

void SetScoringMetrics(int16_t baseLine, int16_t capHeight, int16_t xHeight, int16_t descender,
                       int16_t fallbackHeight) {
  // The tolerance is an eighth of the x-height, or else a twelfth of the capital height, rounded,
  // plus 2. An x-height of 24 gives a unit of 3, so tol is 5 and tol2 is 10. With neither height
  // known, the fallback height is the unit as it stands.
  ScoringMetrics& m = Metrics();
  m.baseLine = baseLine;
  m.capHeight = capHeight;
  m.xHeight = xHeight;
  m.descender = descender;
  int32_t unit;
  if (xHeight > 0)
    unit = (xHeight * 2 + 8) / 16;
  else if (capHeight > 0)
    unit = (capHeight * 2 + 12) / 24;
  else
    unit = fallbackHeight;
  m.tol = S16(unit + 2);
  m.tol2 = S16(2 * m.tol);
  // A line whose height is unknown is set to -1; users test the height, or the line for being
  // above 0, before relying on it.
  m.capLine = capHeight > 0 ? S16(baseLine - capHeight) : -1;
  m.xLine = xHeight > 0 ? S16(baseLine - xHeight) : -1;
  m.descLine = descender > 0 ? S16(baseLine + descender) : -1;
}

Status SetScoringMetricsFromChar(KW_CHAR& character) {
  auto* word = dynamic_cast<KW_WORD*>(character.GetParent());
  // Without a word as parent the shared metrics keep their previous values, so the caller must
  // check the status before scoring.
  if (!word) return kStatusWrongObject;
  int16_t cap = word->GetCapHeight();
  int16_t x = word->GetXHeight();
  // The limit is an eighth of x, rounded: for x = 20 it is 3, so a capital height of 22 counts as
  // too close.
  if (x > 0 && cap > 0 && std::abs(x - cap) < static_cast<int32_t>(std::floor(x * 0.125 + 0.5))) {
    // Too close to tell apart: the line's values in their place.
    word->SetCapHeight(-1);
    word->SetXHeight(-1);
    cap = word->GetCapHeight();
    x = word->GetXHeight();
  }
  const int16_t base = character.GetBaseLine();
  const int16_t desc = word->GetDescender();
  int16_t xUsed = x;
  // An x-height of at least seven eighths of the capital height is replaced by five eighths of it,
  // provided the capital height fits between the word's top and the baseline. With cap 32 and x 28
  // the value used is 20. The word's own x-height is not changed.
  if (x > 0 && cap > 0 && x * 8 >= cap * 7 && cap <= base - word->Position().top) xUsed = S16((cap * 5 + 7) / 8);
  SetScoringMetrics(base, cap, xUsed, desc, S16(word->Position().bottom - word->Position().top));
  return kStatusOk;
}

bool IsSuperscriptShape(int32_t code, const kwRect& box) {
  const kwCharClass c = ClassOf(code);
  if (!c.IsNotPunct() || !c.IsUnambiguous()) return false;
  const ScoringMetrics& m = Metrics();
  const int32_t cap = m.capHeight, x = m.xHeight;
  // With the baseline at 100 and a capital height of 40, the capital line is 60: the bottom may
  // reach 85 and the top 72.
  if (cap > 0) return box.bottom <= m.capLine + (cap * 5) / 8 && (box.top - m.capLine) * 10 <= cap * 3;
  // True when the bottom is within a quarter of the x-height below the x line, or within half of
  // it if the box is also at least five eighths of the x-height tall.
  if (x > 0)
    return !(box.bottom > m.xLine + x / 4 && (box.bottom > m.xLine + x / 2 || (box.bottom - box.top) * 8 < x * 5));
  return box.bottom < m.baseLine - 3 * m.tol;
}

bool IsSubscriptShape(int32_t code, const kwRect& box) {
  const kwCharClass c = ClassOf(code);
  if (!c.IsNotPunct()) return false;
  const ScoringMetrics& m = Metrics();
  if (m.xHeight > 0) return box.top >= m.baseLine - (m.xHeight * 5 + 7) / 8;
  // Without an x-height the top alone is not enough: the box must also reach below the baseline by
  // more than the tolerance.
  if (m.capHeight > 0) return box.top >= m.baseLine - (m.capHeight * 9) / 16 && box.bottom > m.baseLine + m.tol;
  return box.top >= m.baseLine - m.tol2;
}

bool IsSmallCapShape(int32_t code, const kwRect& box) {
  const kwCharClass c = ClassOf(code);
  if (!IsUpperClass(c)) return false;
  const ScoringMetrics& m = Metrics();
  if (m.capHeight > 0) {
    if (!(box.top < m.capLine + m.capHeight / 2 + 2)) return false;
    // The top must be lower than midway between the capital and x lines, or, with no x line, lower
    // than an eighth of the capital height. Together with the test above this makes a window: for
    // lines at 60 and 76 and a capital height of 40, tops from 69 to 81 pass.
    return m.xLine > 0 ? box.top > (m.xLine + m.capLine) / 2 : box.top > m.capLine + m.capHeight / 8;
  }
  return m.xLine > 0 && box.top >= m.xLine;
}

int16_t AdjustForPosition(int32_t code, const kwRect& box, int16_t conf, int32_t posType) {
  const kwCharClass cls = ClassOf(code);
  // A class without a row gives -1, which matches none of the characters below.
  const int32_t ch = cls.index >= 0 ? cls.character : -1;
  int32_t c = conf;
  // The types are those ScoreResult assigns: 1 for a superscript shape, 2 for a subscript shape, 3
  // for a small capital.
  switch (posType) {
    case 1:
      if (ch == '1') return ClampConfidence(c - 16);
      if (ch == '2') return ClampConfidence(c + 1);
      if (ch == '6') return c > 79 ? 80 : ClampConfidence(c + 1);
      if (ch == '9') return ClampConfidence(c - 6);
      if (ch == '>') return ClampConfidence(c - 19);
      // The cap also works downwards: 20 becomes 62, but 90 becomes 75.
      if (ch == 'o' && cls.variant == 0) return ClampConfidence(c + 42 > 75 ? 75 : c + 42);
      if (ch == 't') return ClampConfidence(c - 18);
      return conf;
    case 2:
      // The general gain of 9 is applied and capped before the corrections for single characters,
      // so a '9' at 80 goes to 89 and ends at 76.
      c = c + 9 > 99 ? 99 : c + 9;
      if (ch == '1' || ch == '2') c += 1;
      else if (ch == '7') c -= 6;
      else if (ch == '9') c -= 13;
      else if (ch == 't' && c > 90) c = 90;
      return ClampConfidence(c);
    case 3:
      // An L more than twice as tall as wide loses a third: 90 becomes 60.
      if (ch == 'L' && (box.right - box.left) * 2 < box.bottom - box.top) return ClampConfidence(c - c / 3);
      return conf;
    default:
      return conf;
  }
}

int16_t CheckTop(int32_t code, const kwRect& box, int16_t c, int32_t posType, int32_t caseFlag) {
  // Raised, lowered and small-capital shapes are not expected to meet the normal top lines, so
  // they pass unchanged.
  if (posType != 0 || code == kCandidateEnd) return c;
  const ScoringMetrics& m = Metrics();
  const kwCharClass cls = ClassOf(code);
  const int32_t top = box.top, tol = m.tol, tol2 = m.tol2;
  const bool xKnown = m.xHeight > 0, capKnown = m.capHeight > 0;
  const bool both = xKnown && capKnown;
  const int32_t xl = m.xLine, cl = m.capLine, bl = m.baseLine;
  int16_t r = c;
  // The class's sizeA selects the expected top. PL penalises a top that is too high, PG one that
  // is too low, and PO one away from a line in either direction. Where a height is unknown, a case
  // uses the other one or leaves r at c.
  switch (cls.index >= 0 ? cls.sizeA : -1) {
    case 2: r = PL(top, bl - tol, tol, c); break;
    case 7: if (xKnown) r = PL(top, (xl + bl) / 2, tol, c); break;
    case 8:
      // Quartered whatever the position, though the final Floor can lift it again: 96 gives 24 and
      // then 32.
      if (caseFlag == 10 || caseFlag == 17) r = static_cast<int16_t>(c / 4);
      else if (xKnown) r = PO(top, xl, tol, c);
      else if (capKnown) r = PL(top, cl + tol, tol, c);
      break;
    case 9:
      if (xKnown) r = PO(top, xl, tol2, c);
      else if (capKnown) r = PL(top, cl + tol2, tol, c);
      break;
    case 10: if (xKnown) r = PO(top, xl, tol2, c); break;
    case 11: if (xKnown) r = PL(top, xl, tol, c); break;
    case 12: {
      r = c;
      const int32_t ch = cls.character;
      if (caseFlag == 13 && both) {
        // PO returns its input unchanged inside the band, so equality serves as the test for
        // sitting on a line. Here either the x line or the capital line will do; otherwise the
        // confidence is halved.
        if (PO(top, xl, tol, r) == r || PO(top, cl, tol, r) == r) return Floor(r, c);
        r = static_cast<int16_t>(r / 2);
      } else if (caseFlag == 15 && xKnown) {
        r = PO(top, xl, tol, r);
      } else if (ch == '1') {
        if (capKnown) r = PO(top, cl, tol, r);
        else if (xKnown) r = PG(top, xl - tol, tol, r);
      } else if (capKnown) {
        r = PO(top, cl, tol, r);
      }
      // A '7' whose top is at the x line must also end at the descender line, or it drops to 0,
      // subject to Floor. This is skipped when the descender is too small to tell from the
      // baseline.
      if (ch == '7' && xKnown && m.descender > tol && PO(top, xl, tol, r) == r &&
          PO(box.bottom, m.descLine, tol, r) != r)
        r = 0;
      break;
    }
    case 13:
      if (xKnown) {
        const int16_t c1 = PG(top, xl, tol, c);
        // The top should be clearly above the x line: one lower is penalised, and one that still
        // sits in the band around it is cut to a third, such as 90 to 30.
        r = PO(top, xl, tol, c1) == c1 ? static_cast<int16_t>(c1 / 3) : c1;
      }
      break;
    case 14:
      if (xKnown) r = PG(top, xl, tol, c);
      else if (capKnown) r = PG(top, cl + tol2, tol, c);
      break;
    // The capital line is a useful test here only if the two heights differ by more than the
    // tolerance.
    case 15: if (both && m.capHeight - m.xHeight > tol) r = PO(top, cl, tol2, c); break;
    case 16: if (both && m.capHeight - m.xHeight > tol) r = PL(top, cl, tol, c); break;
    case 17: if (capKnown) r = PG(top, cl + tol, tol, c); break;
    case 18:
      if (capKnown) r = PO(top, cl, tol, c);
      else if (xKnown) r = PG(top, xl - tol, tol, c);
      break;
    case 19:
      if (capKnown) {
        // A third of the way from the capital line down to the x line: 70 for lines at 60 and 90.
        // With no x line the value is meaningless, but the test of xKnown keeps it from being
        // used.
        const int32_t mid = (xl + 2 * cl) / 3;
        r = (xKnown && xl - mid > 2 * tol) ? PG(top, mid, tol, c) : PO(top, cl, tol, c);
      } else if (xKnown) {
        r = PG(top, xl - tol, tol, c);
      }
      break;
    case 20:
      if (capKnown) r = PG(top, cl + tol, tol, c);
      else if (xKnown) r = PG(top, xl - tol, tol, c);
      break;
    default: break;
  }
  return Floor(r, c);
}

int16_t CheckBottom(int32_t code, const kwRect& box, int16_t c, int32_t posType, int32_t caseFlag) {
  // Small capitals are checked here although CheckTop skips them, since they still stand on the
  // baseline.
  if ((posType != 0 && posType != 3) || code == kCandidateEnd) return c;
  const ScoringMetrics& m = Metrics();
  const kwCharClass cls = ClassOf(code);
  const int32_t b = box.bottom, tol = m.tol, tol2 = m.tol2, bl = m.baseLine;
  const bool baseKnown = m.baseLine > 0, xKnown = m.xHeight > 0, capKnown = m.capHeight > 0;
  int16_t r = c;
  switch (cls.index >= 0 ? cls.sizeB : -1) {
    case 1:
      // With a usable descender the bottom must be near its line; otherwise it must at least pass
      // the baseline by the tolerance.
      r = m.descender > tol ? PO(b, m.descLine, tol, c) : PL(b, bl + tol, tol, c);
      break;
    case 2: if (baseKnown) r = PL(b, bl, tol, c); break;
    case 3:
      if (baseKnown) {
        // Half the descender, but always more than the tolerance: a descender of 8 with tol 5
        // gives 6 instead of 4.
        int32_t h = m.descender / 2;
        if (h < tol + 1) h = tol + 1;
        r = PL(b, bl + h, tol, c);
      }
      break;
    case 4: if (baseKnown) r = PL(b, bl + tol / 2, tol, c); break;
    case 5: if (baseKnown) r = PO(b, bl, tol, c); break;
    case 6: if (baseKnown) r = PO(b, bl, tol2, c); break;
    case 7:
      // A box at least four times as wide as tall that ends exactly on the baseline is exempt from
      // the penalty for reaching too low.
      if (baseKnown && !(b == bl && box.right - box.left >= 4 * (box.bottom - box.top))) r = PG(b, bl - tol, tol, c);
      break;
    case 9: if (xKnown && baseKnown) r = PG(b, m.xLine + tol, tol, c); break;
    case 10: if (xKnown) r = PG(b, (bl + m.xLine) / 2, tol, c); break;
    case 11: if (baseKnown) r = PG(b, bl - tol, tol, c); break;
    case 12:
      // Flag 13 accepts a bottom on either the baseline or the descender line. With flag 13 or 15
      // and a descender within the tolerance, nothing is checked.
      if (caseFlag == 13 && m.descender > tol && baseKnown) {
        if (PO(b, bl, tol, c) != c && PO(b, m.descLine, tol, c) != c) r = static_cast<int16_t>(c / 2);
      } else if (caseFlag == 15 && m.descender > tol) {
        r = PO(b, m.descLine, tol, c);
      } else if (caseFlag != 13 && caseFlag != 15 && baseKnown) {
        r = PO(b, bl, tol, c);
      }
      break;
    case 13: if (baseKnown) r = PL(b, bl, tol, c); break;
    case 14: if (baseKnown && capKnown) r = PG(b, bl - tol, tol, c); break;
    default: break;
  }
  return Floor(r, c);
}

Status ScoreResult(kwCharResult& result, const kwRect& box, int32_t caseFlag, int16_t n) {
  const int16_t count = result.GetCount();
  // A negative or too large n means all candidates.
  if (n < 0 || n > count) n = count;
  const int32_t* codes = result.GetShapes();
  const kwRect* boxes = result.GetBox();
  const int32_t* given = result.GetPositionTypes();
  const int16_t c0 = result.GetConfidence();
  int32_t* types = nullptr;
  // Starts at the original confidence and takes minimums, so a position adjustment that raises the
  // value has no effect on the score.
  int16_t adjLow = c0;
  int32_t topAcc = 0, bottomAcc = 0, ownBoxes = 0;
  for (int16_t i = 0; i < n; ++i) {
    const int32_t code = codes[i];
    kwRect cbox = box;
    bool own = false;
    if (boxes) {
      // A box with top and bottom both 0 counts as not set and is replaced by the first box.
      cbox = (boxes[i].top == 0 && boxes[i].bottom == 0) ? boxes[0] : boxes[i];
      own = boxes[i].top != 0 || boxes[i].bottom != 0;
    }
    int32_t type;
    // Position types already stored in the result take precedence over the shape tests.
    if (given) {
      type = given[i];
    } else if (code == kCandidateEnd) {
      // An end mark needs boxes to be placed. RescoreEntries relies on this status to retry with a
      // joint box, so it must stay distinct from other failures.
      if (!boxes) {
        PoolFree(types);
        return kStatusBadArgument;
      }
      type = 0;
    } else if (IsSuperscriptShape(code, cbox)) {
      type = 1;
    } else if (IsSubscriptShape(code, cbox)) {
      type = 2;
    } else if (caseFlag != 11 && IsSmallCapShape(code, cbox)) {
      type = 3;
    } else {
      type = 0;
    }
    if (type != 0 && !types) {
      // Allocated at the first non-zero type, so a plain reading passes a null pointer on. It is
      // sized by count rather than n and zeroed, which gives candidates past n type 0.
      types = static_cast<int32_t*>(PoolNew(sizeof(int32_t) * static_cast<size_t>(count)));
      if (!types) return kStatusNoMemory;
      for (int16_t k = 0; k < count; ++k) types[k] = 0;
    }
    if (types) types[i] = type;
    const int16_t adj = AdjustForPosition(code, cbox, c0, type);
    if (adj < adjLow) adjLow = adj;
    const int16_t top = CheckTop(code, cbox, c0, type, caseFlag);
    const int16_t bottom = CheckBottom(code, cbox, c0, type, caseFlag);
    // Candidates with their own boxes are summed for a mean, while those sharing a box compete for
    // the best fit, so one well-placed candidate can carry the reading.
    if (own) {
      topAcc += top;
      bottomAcc += bottom;
      ++ownBoxes;
    } else {
      if (top > topAcc) topAcc = top;
      if (bottom > bottomAcc) bottomAcc = bottom;
    }
  }
  if (ownBoxes > 1 && n > 0) {
    topAcc /= n;
    bottomAcc /= n;
  }
  // Each of the three costs already contains that of c0, so two copies are taken off. With c0 = 80
  // (cost 16), top 53 (cost 46) and the others at 80, the result is 46 + 16 + 16 - 32 = 46, read
  // back as 53.
  const int32_t cost = ConfidenceToCost(S16(topAcc)) + ConfidenceToCost(S16(bottomAcc)) + ConfidenceToCost(adjLow) -
                       2 * ConfidenceToCost(c0);
  // Even with no penalty the range table can shift the value: 80 costs 16, which reads back as 81.
  result.SetCurrentConfidence(CostToConfidence(S16(cost)));
  const Status s = result.SetPositionTypes(types);
  PoolFree(types);
  return s;
}

// ---- the character's table --------------------------------------------------

Status KW_CHAR::RescoreEntries() {
  SortedArray* table = GetKSTable();
  if (!table || SetScoringMetricsFromChar(*this) != kStatusOk) return kStatusOk;
  // The cast holds because SetScoringMetricsFromChar succeeds only for a parent that is a KW_WORD.
  auto* word = static_cast<KW_WORD*>(GetParent());
  const int32_t caseFlag = word->caseFlag;
  // Read straight from the table: reading through GetKSEntry would re-score again.
  for (int32_t i = table->LowerBound(); i <= table->LastIndex(); ++i) {
    kwObject& o = table->At(i);
    if (IsNullObject(o)) continue;
    auto* entry = dynamic_cast<kwCharResult*>(&o);
    if (!entry || !entry->IsFresh()) continue;
    // Cleared before scoring, and also for entries skipped below, so that another pass does not
    // penalise the same reading twice.
    entry->SetFresh(false);
    const int16_t before = entry->GetConfidence();
    // A reading without candidates has nothing to check (scored, it would rise from 0).
    if (entry->GetCount() == 0) continue;
    // A reading at 0 or below that still has a positive weighted confidence is left as it is.
    if (before <= 0 && entry->WeightedConfidence() > 0) continue;
    Status s = ScoreResult(*entry, Position(), caseFlag);
    if (s == kStatusBadArgument) {
      // A reading that covers further characters: scored over their joint box.
      const int32_t* codes = entry->GetShapes();
      int16_t k = 0;
      for (int16_t j = 0; j < entry->GetCount(); ++j)
        if (codes[j] == kCandidateEnd) {
          // Everything from the first end mark on is counted, one further character for each: four
          // candidates with the first mark at index 2 give k = 2.
          k = static_cast<int16_t>(entry->GetCount() - j);
          break;
        }
      s = kStatusOk;
      if (k > 0) {
        kwRect joint = Position();
        int16_t taken = 0;
        bool after = false;
        const kwBBOList& siblings = word->GetChildren();
        // Takes the next k characters after this one in list order, passing over objects of other
        // types. If the word ends early, the box covers those found.
        for (const kwBBOList::Node* n = siblings.FirstNode(); n != kwBBOList::EndNode() && taken < k;
             n = n->forward[0]) {
          if (n->object == this) {
            after = true;
            continue;
          }
          if (!after || n->object->GetType() != BBO_CHAR) continue;
          joint.Include(n->object->Position());
          ++taken;
        }
        // Leaving out the last k candidates keeps the end marks out of the scoring, so the
        // missing-box status cannot come back from them.
        s = ScoreResult(*entry, joint, caseFlag, static_cast<int16_t>(entry->GetCount() - k));
      }
    }
    // Entries not yet reached keep their fresh mark and can be scored by a later call.
    if (s != kStatusOk) return s;
    // A changed confidence may alter the order of the readings, so the character is flagged for
    // sorting.
    if (entry->GetConfidence() != before) SetFlags(static_cast<uint8_t>(Flags() | kBBOResort));
  }
  return kStatusOk;
}

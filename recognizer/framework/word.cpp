/*
 * Supplies a word's metrics, font and italic value, and adds further readings to its characters. A
 * metric field of -1 counts as unknown: its getter then asks the text line above the word and
 * keeps the answer. Font data goes through a single cache entry shared by the words.
 * AddShapeAlternatives visits the child characters in list order, derives new results from their
 * candidate codes and boxes, and copies these into a character once its rules have run. The first
 * failing status ends that walk.
 */
#include "recognizer/framework/word.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "recognizer/framework/array.h"
#include "recognizer/framework/charclass.h"
#include "recognizer/framework/page.h"
#include "recognizer/framework/recstate.h"
#include "recognizer/framework/strategyrun.h"
#include "recognizer/framework/textlineinfo.h"
#include "recognizer/framework/wrap16.h"
#include "recognizer/recog/core/character.h"
#include "recognizer/framework/dumproutines.h"
#include "recognizer/standins/fonttable.h"

namespace {

// The one-entry font lookup of every word: the last scanned font id and its record.
struct FontCache {
  // Starts at -2 so that a first lookup of -1 still reaches the font table.
  int16_t lastId = -2;
  const kwFontRecord* font = nullptr;
};
FontCache& Cache() {
  static FontCache cache;
  return cache;
}
void ForgetFont() { Cache() = FontCache(); }

// The first call registers the cache for the state reset. A null answer is kept like a record, so
// an unknown id is not searched again while it stays the last one.
const kwFontRecord* LookupFont(int16_t id) {
  static bool registered = (RegisterStateReset(ForgetFont), true);
  (void)registered;
  FontCache& c = Cache();
  if (c.lastId != id) {
    c.font = DocumentFontTable().GetFont(id);
    c.lastId = id;
  }
  return c.font;
}

// Null when the word has no text line above it or that object has no text-line side. lineBBO, if
// given, receives the ancestor found, whose position GetBaseline needs.
kwTextLineInfo* LineOf(const kwBBO* word, kwBBO** lineBBO = nullptr) {
  kwBBO* line = FindAncestorOfType(word, BBO_TEXT_LINE);
  if (lineBBO) *lineBBO = line;
  return line ? AsTextLine(line) : nullptr;
}

// Class indices of the shape rules.
constexpr int32_t kClassZero = 15;       // "0"
constexpr int32_t kClassUpperO = 98;     // "O"
constexpr int32_t kClassLowerO = 239;    // "o"
constexpr int32_t kClassR = 250;         // "r"
constexpr int32_t kClassN = 234;         // "n"
constexpr int32_t kClassPeriod = 13;     // "."
constexpr int32_t kClassColon = 27;      // ":"
constexpr int32_t kClassSemicolon = 28;  // ";"
constexpr int32_t kClassI = 208;         // "i"
constexpr int32_t kClassApostrophe = 6;  // "'"
constexpr int32_t kPairCodes[3] = {kClassZero, kClassUpperO, kClassLowerO};

// The character results a character's table holds, in order, up to its size.
constexpr int32_t kMaxResults = 49;
// The caller's array must hold kMaxResults pointers. They are borrowed from the table, and entries
// that are no character result are skipped without using a place.
int32_t CharResults(KW_CHAR& c, kwCharResult** out) {
  if (!c.GetKSTable()) return 0;
  c.GetKSEntry(0);  // re-sorts the table first when it must be
  SortedArray* t = c.GetKSTable();
  int32_t n = 0;
  for (int32_t i = t->LowerBound(); i <= t->LastIndex() && n < kMaxResults; ++i) {
    kwObject& o = t->At(i);
    if (IsNullObject(o)) continue;
    if (auto* r = dynamic_cast<kwCharResult*>(&o)) out[n++] = r;
  }
  return n;
}

// The new results of one character, kept in order until they are copied in.
class NewResults {
 public:
  NewResults() : results_(4, 0, 2) {}
  // A result of the running KS with the codes: -100, 9011.
  Status Make(int32_t confidence, const int32_t* codes, int32_t count) {
    kwCharResult* r = new (PoolGlobals().ksPool) kwCharResult(StrategyRunGlobals().runningKS, confidence);
    if (!r) return kStatusNoMemory;
    Status s = r->SetCandidates(codes, nullptr, static_cast<int16_t>(count));
    if (s != kStatusOk) {
      delete r;
      return s;
    }
    // Whether Add succeeded is seen from the count alone. If it did not grow, the result still
    // belongs to this method and is deleted here.
    int32_t before = results_.GetCount();
    results_.Add(*r);
    if (results_.GetCount() == before) {
      delete r;
      return kStatusNoMemory;
    }
    return kStatusOk;
  }
  // Stops at the first failure; copies already made stay in the character.
  Status CopyInto(KW_CHAR& c) {
    for (int32_t i = results_.LowerBound(); i <= results_.LastIndex(); ++i) {
      kwObject& o = results_.At(i);
      if (IsNullObject(o)) continue;
      Status s = c.AddResultCopy(static_cast<kwCharResult&>(o));
      if (s != kStatusOk) return s;
    }
    return kStatusOk;
  }

 private:
  SortedArray results_;
};

// Codes of a result being built: a copy of up to 2 x the largest count.
struct CodeBuffer {
  // At least one element is requested, even for size 0. The pointer may be null, so callers test
  // codes before writing.
  explicit CodeBuffer(int32_t size) : codes(static_cast<int32_t*>(PoolNew(sizeof(int32_t) * std::max(size, 1)))) {}
  ~CodeBuffer() { PoolFree(codes); }
  int32_t* codes;
};

bool IsChar(int32_t code, char c) { return ClassIndexToChar(code) == static_cast<uint8_t>(c); }

// The next child after this node that is a character, or null.
KW_CHAR* NextChar(const kwBBOList::Node* x) {
  for (x = x->forward[0]; x != kwBBOList::EndNode(); x = x->forward[0])
    if (x->object->GetType() == BBO_CHAR) return dynamic_cast<KW_CHAR*>(x->object);
  return nullptr;
}

}  // namespace

// The font cache is shared, so the end of any word empties it and the next lookup asks the table
// again.
KW_WORD::~KW_WORD() { ForgetFont(); }

kwBBOClassMemStats& WordMemStats() { return BBOClassMemStats(kClassWord, "kwWordBBO"); }

kwBBOMemStats* KW_WORD::GetMemStats() const { return &WordMemStats(); }

void KW_WORD::GetOwnSize(int32_t* size, int32_t* heapSize) const {
  *size = static_cast<int32_t>(sizeof(KW_WORD));
  *heapSize = static_cast<int32_t>(PoolBlockSize(this));
}

// Orders words by left edge; the serial number decides between equal edges. An object that is no
// word is never ranked after this one.
bool KW_WORD::IsLessThan(const kwObject& other) const {
  const KW_WORD* o = dynamic_cast<const KW_WORD*>(&other);
  if (!o) return false;
  if (Position().left != o->Position().left) return Position().left < o->Position().left;
  return GetSerial() < o->GetSerial();
}

bool KW_WORD::HasSureResult() const {
  // The first entry may need the table's re-sort first.
  kwKSTableEntry* e = const_cast<KW_WORD*>(this)->GetKSEntry(0);
  return e && e->GetConfidence() > 98;
}

bool IsEntryConfident(const kwKSTableEntry* entry) { return entry && entry->GetConfidence() >= kHighConfidence; }

// Follows the slant to the word's left edge. With a line baseline of 1000, rise -10, run 500 and a
// word 250 pixels right of the line's start, b is 1000 + 10 = 1010, then 1010 - 5 = 1005.
// Multiplying before dividing keeps the fraction from being lost early. Without a line the field
// stays -1 and the next call tries again.
int16_t KW_WORD::GetBaseline() {
  if (baseline_ != -1) return baseline_;
  kwBBO* lineBBO = nullptr;
  kwTextLineInfo* line = LineOf(this, &lineBBO);
  if (!line) return baseline_;
  int32_t b = line->BaseLine();
  kwSlope slant = line->GetSlant();
  if (slant.rise < 0) b -= slant.rise;
  if (slant.rise != 0 && slant.run != 0)
    b += (Position().left - lineBBO->Position().left) * slant.rise / slant.run;
  baseline_ = Wrap16(b);
  return baseline_;
}

// This and the next three getters work alike: the line is asked only while the field is -1, so a
// later change of the line's metric does not reach a word that already holds a value.
int16_t KW_WORD::GetCapHeight() {
  if (capHeight_ == -1)
    if (kwTextLineInfo* line = LineOf(this)) capHeight_ = line->GetCapHeight();
  return capHeight_;
}

int16_t KW_WORD::GetDescender() {
  if (descender_ == -1)
    if (kwTextLineInfo* line = LineOf(this)) descender_ = line->GetDescender();
  return descender_;
}

int16_t KW_WORD::GetXHeight() {
  if (xHeight_ == -1)
    if (kwTextLineInfo* line = LineOf(this)) xHeight_ = line->GetXHeight();
  return xHeight_;
}

int16_t KW_WORD::GetEWidth() {
  if (eWidth_ == -1)
    if (kwTextLineInfo* line = LineOf(this)) eWidth_ = line->GetEWidth();
  return eWidth_;
}

// Falls back to the scanned id when the table has no record for it.
int32_t KW_WORD::GetFontId() const {
  const kwFontRecord* f = LookupFont(scannedFontID);
  return f ? f->index : scannedFontID;
}

int32_t KW_WORD::GetFontSize() const {
  const kwFontRecord* f = LookupFont(scannedFontID);
  return f ? f->pointSize : 0;
}

int32_t KW_WORD::GetItalicness() const {
  kwTextLineInfo* line = LineOf(this);
  if (!line) return ownItalic;
  int32_t lineValue = line->GetItalicValue();
  if (lineValue == 0 && ownItalic == 0) return 0;
  return std::clamp(lineValue + ownItalic / 2 - 25, 0, 100);
}

void KW_WORD::PrintDetails(std::ostream& out) const {
  out << "WordResults:\n";
  if (SortedArray* table = GetKSTable())
    for (int32_t i = table->LowerBound(); i <= table->LastIndex(); ++i)
      if (!IsNullObject(table->At(i))) table->At(i).PrintOn(out);
  // The metrics are printed from the fields, not through the getters, so -1 shows one that was not
  // fetched yet.
  DumpInt(out, baseline_, "baseline:", 0);
  DumpInt(out, capHeight_, "capHeight:", 0);
  DumpInt(out, descender_, "descender:", 0);
  DumpInt(out, xHeight_, "xHeight:", 0);
  DumpInt(out, eWidth_, "eWidth:", 0);
  DumpInt(out, scannedFontID, "scannedFontID:", 0);
  int32_t mapped = GetFontId();
  if (mapped != scannedFontID) out << "          -> mapped to " << mapped << "!\n";
  const kwFontRecord* font = LookupFont(scannedFontID);
  DumpLabel(out, "fontName:", 0, 15);
  out << "     \"" << (font ? font->faceName : "Unknown") << "\"\n";
  DumpInt(out, GetFontSize(), "fontSize:", 0);
  DumpInt(out, font ? font->flags : 0, "fontFlags:", 0);
  DumpInt(out, GetItalicness(), "Italicness", 0);
  char colour[16];
  std::snprintf(colour, sizeof colour, "0x%X", static_cast<uint32_t>(foregroundColour_));
  out << "\nForeground Color =" << colour << "\n";
  PrintDetailsRule(out);
}

// Each character's results are tried against rules for brackets, "m", points and "l", and then the
// character as a whole against the apostrophe rule. On a failure the readings gathered for the
// current character are dropped, while earlier characters keep theirs.
Status KW_WORD::AddShapeAlternatives() {
  if (!HasChildList()) return kStatusOk;
  bool firstWithResults = true;
  kwCharResult* results[kMaxResults];
  for (const kwBBOList::Node* x = ChildList()->FirstNode(); x != kwBBOList::EndNode(); x = x->forward[0]) {
    if (x->object->GetType() != BBO_CHAR) continue;
    KW_CHAR* c = dynamic_cast<KW_CHAR*>(x->object);
    if (!c) continue;
    const kwRect& cr = c->Position();
    NewResults made;
    int32_t count = CharResults(*c, results);
    for (int32_t ri = 0; ri < count; ++ri) {
      kwCharResult* r = results[ri];
      const int32_t* codes = r->GetShapes();
      const int32_t n = r->GetCount();
      if (!codes) continue;
      const int32_t w = r->WeightedConfidence();
      // Rules start only from codes before the first separator or end mark.
      for (int32_t j = 0; j < n && codes[j] != kCandidateEnd && codes[j] != kCandidateSeparator; ++j) {
        const int32_t code = codes[j];
        if (IsChar(code, '(')) {
          // Becomes true when a real code follows the "(", a ")" included. The next character is
          // consulted only if the bracket is the last real code here.
          bool realAfter = false;
          for (int32_t p = j + 1; p < n && codes[p] != kCandidateEnd; ++p) {
            if (codes[p] >= 0) realAfter = true;
            if (!IsChar(codes[p], ')')) continue;
            // "(" ... ")" read as one character: the codes between go.
            const int32_t k = p - j;
            // The k + 1 codes from "(" to ")" shrink to one, leaving n - k. With n = 5, "(" at 1
            // and ")" at 3, k is 2 and the new list has 3 codes: the first, the replacement and
            // the last.
            CodeBuffer buf(n - k);
            if (!buf.codes) return kStatusNoMemory;
            // One result for each of "0", "O" and "o"; the choice between them is left open.
            for (int32_t pair : kPairCodes) {
              int32_t m = 0;
              for (int32_t q = 0; q < j; ++q) buf.codes[m++] = codes[q];
              buf.codes[m++] = pair;
              for (int32_t q = p + 1; q < n; ++q) buf.codes[m++] = codes[q];
              Status s = made.Make(w, buf.codes, n - k);
              if (s != kStatusOk) return s;
            }
          }
          KW_CHAR* next = realAfter ? nullptr : NextChar(x);
          if (next) {
            // "(" here, ")" first in the next character.
            kwCharResult* nextResults[kMaxResults];
            int32_t nextCount = CharResults(*next, nextResults);
            for (int32_t ni = 0; ni < nextCount; ++ni) {
              kwCharResult* r2 = nextResults[ni];
              const int32_t* codes2 = r2->GetShapes();
              const int32_t n2 = r2->GetCount();
              if (!codes2 || n2 < 1 || !IsChar(codes2[0], ')')) continue;
              // Room for both lists, though only j + n2 codes are written; the rest is filled with
              // end marks. A lone "(" before a lone ")" gives the replacement and one end mark.
              // The reading goes to this character alone, with the mean of both weighted
              // confidences.
              const int32_t total = n + n2;
              CodeBuffer buf(total);
              if (!buf.codes) return kStatusNoMemory;
              for (int32_t pair : kPairCodes) {
                int32_t m = 0;
                for (int32_t q = 0; q < j; ++q) buf.codes[m++] = codes[q];
                buf.codes[m++] = pair;
                for (int32_t q = 1; q < n2; ++q) buf.codes[m++] = codes2[q];
                while (m < total) buf.codes[m++] = kCandidateEnd;
                Status s = made.Make((w + r2->WeightedConfidence()) / 2, buf.codes, total);
                if (s != kStatusOk) return s;
              }
            }
          }
        } else if (IsChar(code, 'm')) {
          // The lower bound of 20 keeps the reduced confidence w - 10 above 10. Only the "m" at j
          // is replaced, so the list grows by one code.
          if (!r->GetBox() && w > 20) {
            // "m" read as "rn".
            CodeBuffer buf(n + 1);
            if (!buf.codes) return kStatusNoMemory;
            int32_t m = 0;
            for (int32_t q = 0; q < n; ++q) {
              if (q == j) {
                buf.codes[m++] = kClassR;
                buf.codes[m++] = kClassN;
              } else {
                buf.codes[m++] = codes[q];
              }
            }
            Status s = made.Make(w - 10, buf.codes, n + 1);
            if (s != kStatusOk) return s;
          }
        } else if (IsChar(code, '.') || IsChar(code, ',')) {
          // A point with another point clearly above it: ":" or ";".
          if (n != 1 || r->GetConfidence() < kAcceptConfidence || w < kAcceptConfidence) continue;
          const kwBBOList::Node* yn = x->forward[0];
          KW_CHAR* y = yn != kwBBOList::EndNode() && yn->object->GetType() == BBO_CHAR
                           ? dynamic_cast<KW_CHAR*>(yn->object) : nullptr;
          if (!y) continue;
          const kwRect& yr = y->Position();
          // The gap between the points must exceed a sixth of their joint height. Lower point 40
          // to 44, upper 20 to 24: 6 * 16 = 96 against 24 passes.
          if (!(6 * (cr.top - yr.bottom) > cr.bottom - yr.top)) continue;
          const int32_t b = GetItalicness();
          // Limits how far the upper point may lie to the left, more loosely for italics. With a
          // joint height of 24 the bound is 30: upright text has factor 5 and allows 5 pixels,
          // italicness 100 has factor 1 and allows 29.
          if (!((cr.right - yr.right) * (5 - b / 24) < cr.bottom - yr.top + 6)) continue;
          kwCharResult* yResults[kMaxResults];
          int32_t yCount = CharResults(*y, yResults);
          bool point = false;
          for (int32_t yi = 0; yi < yCount && !point; ++yi)
            point = yResults[yi]->GetCount() == 1 && yResults[yi]->GetShapes()[0] == kClassPeriod;
          if (!point) continue;
          // The lower mark decides: a point gives ":", a comma ";".
          const int32_t pair[2] = {IsChar(code, '.') ? kClassColon : kClassSemicolon, kCandidateEnd};
          Status s = made.Make(r->GetConfidence(), pair, 2);
          if (s != kStatusOk) return s;
        } else if (IsChar(code, 'l')) {
          // An "l" as short as the x-height: an "i".
          if (r->GetBox() || n != 1 || w < kHighConfidence) continue;
          // The top must lie within an eighth of the x-height from the x-height line. Baseline
          // 1000 and x-height 40: a top of 958 is off by 2, below 5, and passes; 955 is off by 5
          // and fails.
          if (!(std::abs(baseline_ - cr.top - xHeight_) < xHeight_ / 8)) continue;
          const int32_t i = kClassI;
          Status s = made.Make(w > 10 ? w - 10 : 0, &i, 1);
          if (s != kStatusOk) return s;
        }
      }
    }
    if (count > 0) {
      // The apostrophe: a character high above the baseline.
      kwCharResult* r0 = results[0];
      const int32_t bl = c->GetBaseLine();
      const int32_t cap = GetCapHeight();
      const int32_t xh = GetXHeight();
      // Both edges must be high enough by either metric, and a metric that is not positive is left
      // out. For baseline 1000 and cap height 40, the bottom must be above 980 and the top above
      // 965.
      const bool high = (cap > 0 && cr.bottom < bl - cap / 2 && cr.top < bl - cap * 7 / 8) ||
                        (xh > 0 && cr.bottom < bl - xh * 3 / 4 && cr.top < bl - xh * 5 / 4);
      const bool notWide = cr.right - cr.left <= cr.bottom - cr.top;
      if (high) {
        bool apostrophe = false;
        // A weak first result needs only a box no wider than tall. A confident one without
        // position types is left alone.
        if (r0->GetConfidence() < kAcceptConfidence || !r0->GetPositionTypes()) {
          apostrophe = r0->GetConfidence() < kAcceptConfidence && notWide;
        } else {
          // The score weighs the other results against the first: agreement lowers it, rivals with
          // position types raise it. A single such rival of weighted confidence 50 gives 25 + 50 +
          // 20 = 95, so a first result below 95 yields to the apostrophe.
          int32_t score = 25;
          for (int32_t m = 1; m < count; ++m) {
            kwCharResult* rm = results[m];
            if (rm->HasSameCandidates(*r0))
              score -= rm->WeightedConfidence();
            else if (rm->GetPositionTypes())
              score += rm->WeightedConfidence() + 20;
            else if (rm->GetConfidence() > 0)
              score += rm->WeightedConfidence() - rm->GetConfidence();
          }
          // The first character with results is judged by the word's top edge, later ones by its
          // bottom edge, which is high only if the whole word is.
          const int32_t ref = firstWithResults ? Position().top : Position().bottom;
          const bool refAbove = (cap > 0 && ref < bl - cap / 2) || (xh > 0 && ref < bl - xh * 3 / 4);
          apostrophe = notWide && (r0->GetConfidence() < score || (score > 0 && refAbove));
        }
        if (apostrophe) {
          const int32_t a = kClassApostrophe;
          Status s = made.Make(kAcceptConfidence, &a, 1);
          if (s != kStatusOk) return s;
        }
      }
      // Characters without results do not use up the first place.
      firstWithResults = false;
    }
    // Copied only now, after the last use of the pointers into this character's table.
    Status s = made.CopyInto(*c);
    if (s != kStatusOk) return s;
  }
  return kStatusOk;
}

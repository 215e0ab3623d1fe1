/*
 * Measures x-height, capital height, descender depth and letter width from recognised characters,
 * and gives each word a case flag. For each text line of a region, a first pass sorts the words by
 * the shapes of their reliable characters and adds up the line's heights; a second pass judges the
 * words left undecided against those heights. Word sums flow into the line and region sums through
 * FinishWord, and the means are stored on the words, the lines and the region. The counters are
 * shared by the whole process, so two regions must not be analysed at the same time.
 */
#include "recognizer/layout/structure/lpanalysis.h"

#include <cmath>

#include "recognizer/framework/bbolist.h"
#include "recognizer/framework/charclass.h"
#include "recognizer/framework/recstate.h"
#include "recognizer/framework/textlineinfo.h"
#include "recognizer/framework/word.h"
#include "recognizer/layout/structure/objects/region.h"
#include "recognizer/recog/core/character.h"

namespace {

// Bits of the letter-shape table.
constexpr int32_t kAtXHeight = 1;
constexpr int32_t kOnBaseline = 2;
constexpr int32_t kAscender = 4;
constexpr int32_t kCaseless = 8;
constexpr int32_t kDescender = 64;
constexpr int32_t kCapital = 128;
constexpr int32_t kWidthReference = 256;
constexpr int32_t kDescendingDigit = 512;
constexpr int32_t kFullDigit = 1024;
constexpr int32_t kDigitLike = 2048;
constexpr int32_t kDigit = 4096;

// The working counters, one set for the process: the analysis runs on one region at a time.
struct LPState {
  int32_t shapes[256] = {};
  int32_t engines = 0;
  bool built = false;
  MetricSums lineSums;
  int16_t lineChars = 0, lineWords = 0, lineTall = 0, lineSmallCaps = 0;
  int16_t lowerShapes = 0, capitals = 0, digits = 0;
  int16_t fullDigits = 0, fullDigitHeight = 0;
  int16_t descDigits = 0, descDigitDepth = 0;
  int16_t baseDigits = 0, baseDigitOffset = 0;
  int16_t ascDigits = 0, ascDigitHeight = 0;
  int16_t smallCaps = 0, noReference = 0;
};

void ResetLPState();

LPState& LP() {
  static LPState state;
  // The static initialiser registers the reset once, on the first call, however often LP() is used
  // later.
  static bool registered = (RegisterStateReset(ResetLPState), true);
  (void)registered;
  return state;
}

// This also clears built and the engine count, so the table is rebuilt at the next lookup and
// engines still alive are no longer counted.
void ResetLPState() { LP() = LPState(); }

// Each row gives its characters one set of bits: 0x103 for a, e and r is kWidthReference,
// kOnBaseline and kAtXHeight. Letters such as o and s, whose capital has the same form, carry
// kCaseless. I, 0 and 1 have kDigitLike and kFullDigit but not kDigit, so they help to measure
// figures without showing that a word contains one. Characters not listed stay 0 and measure
// nothing.
void BuildShapeTable(int32_t* t) {
  struct Row {
    const char* chars;
    int32_t value;
  };
  static const Row rows[] = {
      {"aer", 0x103},          {"bdhk", 0x106},  {"closuvwxz", 0x0A}, {"g", 0x50},     {"imn", 0x03},
      {"j", 0x41},             {"p", 0x158},     {"q", 0x150},        {"t", 0x22},     {"y", 0x08},
      {"ABDEFGHKMNRT", 0x82},  {"JQ", 0x80},     {"CLOPSUVWXZ", 0x0A}, {"Y", 0x08},    {"I01", 0xC02},
      {"2", 0x1402},           {"34579", 0x1600}, {"68", 0x1006},
  };
  for (int32_t i = 0; i < 256; ++i) t[i] = 0;
  for (const Row& r : rows)
    for (const char* c = r.chars; *c; ++c) t[static_cast<uint8_t>(*c)] = r.value;
}

// The line counters and noReference are left alone, since they have to last beyond one word or are
// cleared by the second pass.
void ResetWordCounters() {
  LPState& g = LP();
  g.lowerShapes = g.capitals = g.digits = 0;
  g.fullDigits = g.fullDigitHeight = 0;
  g.descDigits = g.descDigitDepth = 0;
  g.baseDigits = g.baseDigitOffset = 0;
  g.ascDigits = g.ascDigitHeight = 0;
  g.smallCaps = 0;
}

int16_t Add16(int16_t a, int32_t b) { return static_cast<int16_t>(a + b); }

// The mean is cut to a whole number; without samples the caller's value for "not measured" is
// returned.
int16_t MeanOr(const MetricPair& p, int16_t none) {
  return p.count > 0 ? static_cast<int16_t>(p.sum / p.count) : none;
}

bool IsLowerShape(int32_t shape) {
  // FirstShape gives -1 for a character without a reading, which ends here instead of reaching the
  // class lookup.
  if (shape < 0 || shape >= kClassRowCount) return false;
  kwCharClass c;
  c.Init();
  c.SetClass(shape);
  return IsLowerClass(c);
}

// One reliable character counted by its table bits.
void AccumulateCharMetrics(const kwRect& r, int32_t code, int32_t shape, MetricSums& sums, int16_t baseline) {
  LPState& g = LP();
  const int32_t v = LetterShapeValue(code);
  // Rows count downwards, so the height is the baseline minus the top: baseline 100 and top 70
  // give 30.
  const int32_t h = baseline - r.top;
  ++g.lineChars;
  // A letter that looks the same in both cases is no proof of lower case, so it does not count
  // here even when it was read as a small letter.
  if (IsLowerShape(shape) && !(v & kCaseless)) ++g.lowerShapes;
  if (v & kAtXHeight) sums.xHeight.Add(h);
  // The figures 6 and 8 carry kAscender, so they add to the capital height and to lineTall like b
  // or T.
  if (v & (kCapital | kAscender)) {
    sums.capHeight.Add(h);
    ++g.lineTall;
    if (v & kCapital) ++g.capitals;
  }
  // Up to 3 rows below the baseline are not taken as a descender.
  if ((v & kDescender) && r.bottom - baseline > 3) sums.descender.Add(r.bottom - baseline);
  if (v & kWidthReference) sums.width.Add(r.right - r.left);
  if (v & kDigit) ++g.digits;
  if (v & kFullDigit) {
    ++g.fullDigits;
    g.fullDigitHeight = Add16(g.fullDigitHeight, h);
  }
  if (v & kDescendingDigit) {
    ++g.descDigits;
    // The depth is counted downwards from the baseline, while the offset of the figures standing
    // on it, below, is counted upwards.
    g.descDigitDepth = Add16(g.descDigitDepth, r.bottom - baseline);
  } else if ((v & (kDigitLike | kDigit)) && (v & kOnBaseline)) {
    ++g.baseDigits;
    g.baseDigitOffset = Add16(g.baseDigitOffset, baseline - r.bottom);
  }
  if ((v & kDigit) && (v & kAscender)) {
    ++g.ascDigits;
    g.ascDigitHeight = Add16(g.ascDigitHeight, h);
  }
}

// Second-pass counting of a character against the line's reference heights.
void ClassifyAgainstLine(const kwRect& r, int32_t code, MetricSums& sums, int16_t baseline, int32_t capRef,
                         int32_t xRef) {
  LPState& g = LP();
  const int32_t v = LetterShapeValue(code);
  const int32_t h = baseline - r.top;
  // This counts again characters the first pass already counted. The single-character test in
  // ResolveUndecidedWords is not upset by it, as it runs before a word's characters are classified
  // and asks for a line of one word.
  ++g.lineChars;
  const int32_t dCap = std::abs(h - capRef), dX = std::abs(h - xRef);
  const bool refs = capRef > 0 && xRef > 0;
  // Letters whose height the table already settles say nothing about capitals against small
  // capitals, so they add no sample here.
  if (v & (kAtXHeight | kAscender)) return;
  if (v & kCapital) {
    // With no line heights to compare, the letter is taken at capital height and counted, so that
    // the caller can see how many were judged blind.
    if (!refs) {
      sums.capHeight.Add(h);
      ++g.noReference;
    } else if (dX > dCap) {
      sums.capHeight.Add(h);
      ++g.capitals;
    } else {
      sums.xHeight.Add(h);
      ++g.smallCaps;
    }
  } else if (v & kCaseless) {
    // A caseless letter is used only when it is clearly nearer to capital height; otherwise it
    // adds neither a sample nor a count.
    if (refs && dX > dCap) {
      sums.capHeight.Add(h);
      ++g.capitals;
    }
  }
}

// A character's first reading as its recognizers left it. The analysis
// reads the table without re-scoring it: a re-score now would measure the
// readings against the finder's heights alone (a word of x-height letters
// has its own top for a cap line and no x-height), which sinks its lower
// case and keeps the capitals of the same shapes; read later, the readings
// are scored against the heights measured here.
kwCharResult* FirstReading(kwBBO& child) { return dynamic_cast<kwCharResult*>(child.kwBBO::GetKSEntry(0)); }

// The first candidate's shape class of a character's first reading.
int32_t FirstShape(kwBBO& child) {
  kwCharResult* r = FirstReading(child);
  return r && r->GetCount() > 0 ? r->GetShapes()[0] : -1;
}

}  // namespace

// The table is built on first use, so this works without an engine and after a reset. Codes
// outside 0 to 255 give 0, which has no bits set.
int32_t LetterShapeValue(int32_t code) {
  LPState& g = LP();
  if (!g.built) {
    BuildShapeTable(g.shapes);
    g.built = true;
  }
  return code >= 0 && code < 256 ? g.shapes[code] : 0;
}

// When the two means lie closer than about an eighth of the x-height they are taken as one height,
// and the side with fewer samples is dropped. With x-height 24 the limit is 3, so a capital height
// of 26 is too close; five x samples against two capital ones then clear the capital height. With
// either side empty nothing changes.
void SettleXOrCapHeight(MetricSums& sums) {
  if (sums.xHeight.count <= 0 || sums.capHeight.count <= 0) return;
  const double x = static_cast<double>(sums.xHeight.sum / sums.xHeight.count);
  const double cap = static_cast<double>(sums.capHeight.sum / sums.capHeight.count);
  const int32_t d = static_cast<int32_t>(x - cap);
  const int32_t s = static_cast<int32_t>(x * 0.125 + 0.5);
  if (std::abs(d) >= s) return;
  // The counts are copied first because clearing one pair would change the second comparison. With
  // equal counts both tests hold and both heights are dropped.
  const int32_t nx = sums.xHeight.count, nc = sums.capHeight.count;
  if (nx >= nc) sums.capHeight = MetricPair();
  if (nx <= nc) sums.xHeight = MetricPair();
}

// ---- engine -----------------------------------------------------------------

kwLPEngine::kwLPEngine() {
  LPState& g = LP();
  if (g.engines++ == 0) {
    BuildShapeTable(g.shapes);
    g.built = true;
  }
}

kwLPEngine::~kwLPEngine() {
  LPState& g = LP();
  // The count may already be 0 when a state reset came while the engine was alive, so it is
  // checked before it is lowered.
  if (g.engines > 0 && --g.engines == 0) g.built = false;
}

Status kwLPEngine::Run(bool analyze) {
  // The region sums are cleared even when no analysis is asked for, so nothing carries over from
  // the region before.
  regionXHeight_ = regionCapHeight_ = regionDescender_ = regionWidth_ = UPair();
  if (analyze) AnalyzeRegion();
  return kStatusOk;
}

void kwLPEngine::AnalyzeRegion() {
  if (!region_) return;
  LPState& g = LP();
  MetricSums word;
  const kwBBOList& children = region_->GetChildren();
  for (const kwBBOList::Node* n = children.FirstNode(); n != kwBBOList::EndNode(); n = n->forward[0]) {
    g.lineSums.Clear();
    kwBBO* child = n->object;
    kwTextLineInfo* line = child->GetType() == BBO_TEXT_LINE ? AsTextLine(child) : nullptr;
    if (!line) continue;
    // -1 stands for "not measured" and remains for each value the line gives no samples for.
    line->SetDescender(-1);
    line->SetCapHeight(-1);
    line->SetXHeight(-1);
    line->SetEWidth(-1);
    // The order matters: the first pass fills the line sums, the second reads them as references
    // and adds to them, and only then are the two heights of the line weighed against each other.
    ClassifyLineWords(*child, word);
    ResolveUndecidedWords(*child, word);
    SettleXOrCapHeight(g.lineSums);
    if (g.lineSums.descender.count > 0) line->SetDescender(MeanOr(g.lineSums.descender, -1));
    if (g.lineSums.capHeight.count > 0) line->SetCapHeight(MeanOr(g.lineSums.capHeight, -1));
    if (g.lineSums.xHeight.count > 0) line->SetXHeight(MeanOr(g.lineSums.xHeight, -1));
    if (g.lineSums.width.count > 0) line->SetEWidth(MeanOr(g.lineSums.width, -1));
  }
  auto* region = dynamic_cast<kwRegion*>(region_);
  if (!region) return;
  auto mean = [](const UPair& p) { return static_cast<int16_t>(p.sum / p.count); };
  // A value without samples keeps what the region had before. The region sums were filled word by
  // word, so they still hold samples that SettleXOrCapHeight dropped for a whole line.
  if (regionDescender_.count != 0) region->descender = mean(regionDescender_);
  if (regionCapHeight_.count != 0) region->capHeight = mean(regionCapHeight_);
  if (regionXHeight_.count != 0) region->xHeight = mean(regionXHeight_);
  if (regionWidth_.count != 0) region->eWidth = mean(regionWidth_);
}

// The outputs may be written even when the answer is false, so a caller may use them only after
// true.
bool kwLPEngine::IsReliableChar(kwBBO& child, int16_t* baseline, kwRect* rect, int32_t* code) {
  if (child.GetType() != BBO_CHAR) return false;
  auto* c = dynamic_cast<KW_CHAR*>(&child);
  if (!c) return false;
  kwCharResult* entry = FirstReading(*c);
  if (!entry || entry->IsEmpty()) return false;
  *baseline = c->GetBaseLine();
  *rect = c->Position();
  // One candidate only, at a weighted confidence of 90 or more: a character with a second reading
  // could be measured under the wrong letter.
  if (entry->WeightedConfidence() < 90 || entry->GetCount() != 1) return false;
  // The row 10 above the baseline has to pass through the box. With baseline 100, row 90 must lie
  // strictly between top and bottom, which leaves out low marks such as a full stop and marks that
  // hang high.
  if (!(rect->top < *baseline - 10 && *baseline - 10 < rect->bottom)) return false;
  *code = ClassIndexToChar(entry->GetShapes()[0]);
  if (*code < 0) return false;
  if (*code == 'i' || *code == 'j') {
    // Measured on the stem: the lower of the two children.
    const kwBBOList& parts = c->GetChildren();
    // Without exactly two parts the stem cannot be told from the dot, so the letter is not
    // measured.
    if (parts.Count() != 2) return false;
    const kwBBOList::Node* a = parts.FirstNode();
    const kwBBOList::Node* b = a->forward[0];
    *rect = b->object->Position().top > a->object->Position().top ? b->object->Position() : a->object->Position();
  }
  return true;
}

// Adds to the sums without clearing them, and also raises the shared word and line counters; the
// callers clear what they need first.
void kwLPEngine::AccumulateWord(KW_WORD& word, MetricSums& sums) {
  const kwBBOList& kids = word.GetChildren();
  for (const kwBBOList::Node* n = kids.FirstNode(); n != kwBBOList::EndNode(); n = n->forward[0]) {
    int16_t base = 0;
    kwRect r;
    int32_t code = 0;
    if (IsReliableChar(*n->object, &base, &r, &code)) AccumulateCharMetrics(r, code, FirstShape(*n->object), sums, base);
  }
}

void kwLPEngine::ClassifyLineWords(kwBBO& line, MetricSums& sums) {
  LPState& g = LP();
  g.lineChars = g.lineWords = g.lineTall = g.lineSmallCaps = 0;
  kwTextLineInfo* info = AsTextLine(&line);
  // The tolerance for comparing figure heights grows with the line: a projection height of 40
  // gives 40 / 8 + 2 = 7 rows.
  const int32_t t = ((info ? info->GetProjHeight() : 0) >> 3) + 2;
  const kwBBOList& kids = line.GetChildren();
  for (const kwBBOList::Node* n = kids.FirstNode(); n != kwBBOList::EndNode(); n = n->forward[0]) {
    sums.Clear();
    auto* word = n->object->GetType() == BBO_WORD ? dynamic_cast<KW_WORD*>(n->object) : nullptr;
    if (!word) continue;
    ResetWordCounters();
    ++g.lineWords;
    AccumulateWord(*word, sums);
    // The tests run from the strongest sign to the weakest, and the first that holds decides. One
    // reliable lower-case shape is enough, whatever capitals or figures the word also has.
    if (g.lowerShapes >= 1) {
      word->caseFlag = kCaseLower;
    } else if (g.capitals >= 2 && g.digits >= 1) {
      word->caseFlag = kCaseCapitalsDigits;
    } else if (sums.capHeight.count >= 2 && TestSmallCapitals(*word, sums)) {
      g.lineSmallCaps = Add16(g.lineSmallCaps, g.smallCaps);
      word->caseFlag = kCaseSmallCapitals;
    } else if (g.digits >= 1) {
      // Two comparisons vote. Figures such as 3 or 9 whose depth differs from the baseline offset
      // by t or more speak for old style, and so do 6 and 8 when their height differs by t or more
      // from that of the other figures. With t = 7 and heights 40 and 28 the second vote is +1.
      // Votes that cancel out, or no comparison at all, leave the word as plain digits.
      int32_t vote = 0;
      const int32_t baseMean = g.baseDigits ? g.baseDigitOffset / g.baseDigits : 0;
      if (g.descDigits != 0 && g.baseDigits > 0)
        vote = std::abs(g.descDigitDepth / g.descDigits - baseMean) >= t ? 1 : -1;
      if (g.ascDigits != 0 && g.fullDigits != 0 && g.baseDigits > 0) {
        if (std::abs(g.ascDigitHeight / g.ascDigits - g.fullDigitHeight / g.fullDigits) < t)
          --vote;
        else
          ++vote;
      }
      if (vote > 0) {
        word->caseFlag = kCaseOldStyleFigures;
        // In old-style figures the full digits stand at x-height and 6 and 8 at capital height, so
        // the sums are replaced to match. Lining figures, below, all count as capital height.
        sums.xHeight = {g.fullDigitHeight, g.fullDigits};
        sums.capHeight = {g.ascDigitHeight, g.ascDigits};
        sums.descender = {g.descDigitDepth, g.descDigits};
      } else if (vote < 0) {
        word->caseFlag = kCaseLiningFigures;
        sums.capHeight = {g.fullDigitHeight + g.ascDigitHeight, g.fullDigits + g.ascDigits};
      } else {
        word->caseFlag = kCaseDigits;
      }
    } else {
      // An undecided word skips FinishWord, so its samples do not disturb the line heights it will
      // be judged by in the second pass.
      word->caseFlag = kCaseUndecided;
      word->SetDescender(-1);
      word->SetCapHeight(-1);
      word->SetXHeight(-1);
      word->SetEWidth(-1);
      continue;
    }
    FinishWord(sums, g.lineSums, *word);
  }
}

// Tells small capitals by height within the word. The sums are emptied first and stay empty when
// the answer is false; when it is true they hold the full capitals as capital height and the small
// ones as x-height.
bool kwLPEngine::TestSmallCapitals(KW_WORD& word, MetricSums& sums) {
  LPState& g = LP();
  sums.Clear();
  g.smallCaps = 0;
  const kwBBOList& kids = word.GetChildren();
  const kwBBOList::Node* n = kids.FirstNode();
  int32_t ref = 0;
  for (; n != kwBBOList::EndNode(); n = n->forward[0]) {
    auto* c = dynamic_cast<KW_CHAR*>(n->object);
    if (!c) continue;
    const int32_t base = c->GetBaseLine();
    // The first character whose bottom lies at most 3 rows above the baseline sets the scale: a
    // height of 40 gives ref 35. If there is none, the scan ends at the list's end, the next loop
    // has nothing to do and the answer is false.
    if (base - c->Position().bottom <= 3) {
      const int32_t h = base - c->Position().top;
      ref = h - (h >> 3);
      break;
    }
  }
  for (; n != kwBBOList::EndNode(); n = n->forward[0]) {
    int16_t base = 0;
    kwRect r;
    int32_t code = 0;
    if (!IsReliableChar(*n->object, &base, &r, &code)) continue;
    // Only letters with a distinct capital form can prove small capitals here, because a low o or
    // s might simply be lower case. Once that is proved, the loop below measures caseless letters
    // too.
    if ((LetterShapeValue(code) & kCapital) && base - r.bottom <= 3 && base - r.top <= ref) ++g.smallCaps;
  }
  if (g.smallCaps == 0) return false;
  for (n = kids.FirstNode(); n != kwBBOList::EndNode(); n = n->forward[0]) {
    int16_t base = 0;
    kwRect r;
    int32_t code = 0;
    if (!IsReliableChar(*n->object, &base, &r, &code)) continue;
    if (!(LetterShapeValue(code) & (kCapital | kCaseless))) continue;
    const int32_t h = base - r.top;
    if (h > ref) {
      sums.capHeight.Add(h);
    } else {
      sums.xHeight.Add(h);
      ++g.smallCaps;
    }
  }
  return true;
}

void kwLPEngine::ResolveUndecidedWords(kwBBO& line, MetricSums& sums) {
  LPState& g = LP();
  const kwBBOList& kids = line.GetChildren();
  for (const kwBBOList::Node* n = kids.FirstNode(); n != kwBBOList::EndNode(); n = n->forward[0]) {
    auto* word = n->object->GetType() == BBO_WORD ? dynamic_cast<KW_WORD*>(n->object) : nullptr;
    if (!word || word->caseFlag != kCaseUndecided) continue;
    // A lone character on a line has nothing to be compared with, so it gets its own flag and no
    // measures.
    if (g.lineChars == 1 && g.lineWords == 1) {
      word->caseFlag = kCaseSingleChar;
      continue;
    }
    sums.Clear();
    g.capitals = g.smallCaps = g.noReference = 0;
    const MetricSums& ls = g.lineSums;
    // FinishWord adds each word to the line sums, so a later undecided word is judged by
    // references that include the earlier ones. A missing reference is 0, which
    // ClassifyAgainstLine treats as none.
    const int32_t capRef = ls.capHeight.count ? ls.capHeight.sum / ls.capHeight.count : 0;
    const int32_t xRef = ls.xHeight.count ? ls.xHeight.sum / ls.xHeight.count : 0;
    const kwBBOList& chars = word->GetChildren();
    for (const kwBBOList::Node* m = chars.FirstNode(); m != kwBBOList::EndNode(); m = m->forward[0]) {
      int16_t base = 0;
      kwRect r;
      int32_t code = 0;
      if (IsReliableChar(*m->object, &base, &r, &code)) ClassifyAgainstLine(r, code, sums, base, capRef, xRef);
    }
    // Two letters without a reference are called capitals only when the line has at least five
    // tall characters.
    if (g.noReference >= 2 && g.lineTall >= 5) {
      word->caseFlag = kCaseCapitalsNoReference;
    } else if (g.smallCaps >= 2 || (g.smallCaps >= 1 && g.lineSmallCaps >= 2)) {
      word->caseFlag = kCaseSmallCapitals;
    } else if (g.capitals <= 0) {
      sums.Clear();
      AccumulateWord(*word, sums);
    }
    FinishWord(sums, g.lineSums, *word);
  }
}

void kwLPEngine::FinishWord(MetricSums& sums, MetricSums& line, KW_WORD& word) {
  // Settled before the sums are passed on, so a height dropped here reaches neither the line nor
  // the region.
  SettleXOrCapHeight(sums);
  auto add = [](MetricPair& to, const MetricPair& from) {
    to.sum += from.sum;
    to.count += from.count;
  };
  auto addU = [](UPair& to, const MetricPair& from) {
    to.sum += static_cast<uint32_t>(from.sum);
    to.count += static_cast<uint32_t>(from.count);
  };
  add(line.xHeight, sums.xHeight);
  add(line.capHeight, sums.capHeight);
  add(line.descender, sums.descender);
  add(line.width, sums.width);
  addU(regionXHeight_, sums.xHeight);
  addU(regionCapHeight_, sums.capHeight);
  addU(regionDescender_, sums.descender);
  addU(regionWidth_, sums.width);
  word.SetDescender(MeanOr(sums.descender, -1));
  word.SetCapHeight(MeanOr(sums.capHeight, -1));
  word.SetXHeight(MeanOr(sums.xHeight, -1));
  word.SetEWidth(MeanOr(sums.width, -1));
}

// ---- knowledge source -------------------------------------------------------

Status KW_LPAnalysis::RunOnBBO(kwBBO* object) {
  // A null object or one of another type is skipped with an ok status, so mixed lists can be
  // passed in.
  if (!object || (object->GetType() != BBO_TEXT_REGION && object->GetType() != BBO_GRAPHIC_REGION)) return kStatusOk;
  engine_.SetRegion(object);
  return engine_.Run(true);
}

Status KW_LPAnalysis::RunOnList(kwBBOList* list) {
  if (!list) return kStatusOk;
  // The first status other than ok ends the run, and the objects after it are not analysed.
  for (const kwBBOList::Node* n = list->FirstNode(); n != kwBBOList::EndNode(); n = n->forward[0])
    if (Status s = RunOnBBO(n->object); s != kStatusOk) return s;
  return kStatusOk;
}

namespace {
kwKS* MakeLPAnalysis(int32_t id, Pool* pool) { return new (pool) KW_LPAnalysis(id); }
}  // namespace

// Has to run before the analysis can be made by its id.
void RegisterLPAnalysisKS() { RegisterKSMaker(kLPAnalysisId, MakeLPAnalysis); }

/*
 * Matches fonts gathered from a page with the faces of the font database. A run takes the
 * resolution from the page, loads the database, sorts the fonts by sample count and recognizes
 * them in that order, then frees the database. The order matters because a face already given to
 * an earlier font of similar size is favoured for a later one. sortedFonts, currentFont and yRes
 * carry this state between the methods, so a direct call of RecognizeFont needs yRes set first.
 */
#include "recognizer/recog/fonts/fontrecognizer.h"

#include <cmath>
#include <cstring>

#include "recognizer/app/fontdb.h"
#include "recognizer/app/fonttable.h"
#include "recognizer/framework/bbolist.h"
#include "recognizer/framework/blackboard.h"
#include "recognizer/framework/charclass.h"
#include "recognizer/framework/mergesort.h"
#include "recognizer/framework/page.h"
#include "recognizer/framework/pools.h"
#include "recognizer/recog/fonts/fontsegregator.h"

namespace {

// Marks a face that was ruled out; real differences are absolute values, so they are never below
// 0.
constexpr float kNoCandidateRatio = -1.0f;
// Starting point of the two maxima that scores are divided by, so a perfect fit of all candidates
// does not divide by zero.
constexpr float kSmallestLargest = 8.43e-37f;

// One per database face, in the order of the database's list, so the index alone links the two.
struct Candidate {
  int16_t id = 0;
  int16_t em = 0;
  float ratioDifference = kNoCandidateRatio;
  float shape = -1.0f;  // below 0: no shape score
};

// The font's statistics under the names the recognizer gives them.
kwSizeStatistic& CapHeightStat(kwFontRecord& f) { return f.s[1]; }
kwSizeStatistic& XHeightStat(kwFontRecord& f) { return f.s[2]; }
kwSizeStatistic& AscenderStat(kwFontRecord& f) { return f.s[3]; }
kwSizeStatistic& ItalicStat(kwFontRecord& f) { return f.s[5]; }

constexpr uint32_t kFaceStyleBit14 = 0x4000;

bool IsSerifFace(const FontDBEntry& e) { return (e.head.flags & kFaceSerif) != 0; }
bool IsItalicFace(const FontDBEntry& e) { return (e.head.flags & kFaceItalic) != 0; }
bool IsSymbolFace(const FontDBEntry& e) { return (e.head.flags & kFaceSymbol) != 0; }

// The face's height and width of a code, thousandths of the em; 0 outside the database's codes.
int16_t FaceHeight(const FontDBEntry& e, int32_t code) {
  const int32_t i = code - kFontDBFirstCode;
  return e.chars && i >= 0 && i < kFontDBCodes ? e.chars[i].height : 0;
}
int16_t FaceWidth(const FontDBEntry& e, int32_t code) {
  const int32_t i = code - kFontDBFirstCode;
  return e.chars && i >= 0 && i < kFontDBCodes ? e.chars[i].width : 0;
}

int16_t PointsOf(int32_t em, int32_t yRes) {
  // At 300 dpi an em of 42 pixels is 10.08 points and becomes 10; 58 pixels are 13.92 and become
  // 14.
  return static_cast<int16_t>(72.0f / static_cast<float>(yRes) * static_cast<float>(em) + 0.5f);
}

void SetFaceName(kwFontRecord& font, const char* name) {
  std::strncpy(font.faceName, name ? name : "", kFontFaceChars - 1);
  // strncpy writes no terminator when the name fills the space, so the last character is set by
  // hand.
  font.faceName[kFontFaceChars - 1] = 0;
}

const FontDBEntry* FirstSymbolFace() {
  for (const FontDBEntry* e = FontDatabaseGlobals().first; e; e = e->next)
    if (IsSymbolFace(*e)) return e;
  return nullptr;
}

}  // namespace

// Frees the array of pointers only; the fonts themselves were taken from the document's table.
kwFontRecognizerKS::~kwFontRecognizerKS() { PoolFree(sortedFonts); }

Status kwFontRecognizerKS::SetParameter(int32_t parameterId, int32_t value) {
  if (parameterId == kCourierOnlyParam) {
    // The parameter counts faces from 1: 1 gives index 0, and 0 gives -1, which lifts the
    // restriction.
    forcedFace = static_cast<int16_t>(value - 1);
    return kStatusOk;
  }
  return kwKS::SetParameter(parameterId, value);
}

// Each object in the list starts one full pass over the document's fonts, and an empty list starts
// none.
Status kwFontRecognizerKS::RunOnList(kwBBOList* list) {
  if (!list) return kStatusOk;
  for (const kwBBOList::Node* n = list->FirstNode(); n != kwBBOList::EndNode(); n = n->forward[0])
    RunOnBBO(n->object);
  return kStatusOk;
}

Status kwFontRecognizerKS::RunOnBBO(kwBBO*) {
  kwBBOList* roots = TheBlackboard().GetRootList();
  const kwBBOList::Node* first = roots ? roots->FirstNode() : kwBBOList::EndNode();
  auto* page = first != kwBBOList::EndNode() ? dynamic_cast<kwPageBBO*>(first->object) : nullptr;
  // Without a page the resolution already held stays in use.
  if (page) {
    xRes = page->XResolution();
    yRes = page->YResolution();
  }
  // Without a resolution no size can be had: nothing is recognized.
  if (yRes <= 0) return kStatusBadArgument;
  if (Status s = LoadFontDatabase(); s != kStatusOk) return s;
  if (Status s = SortFontsBySamples(); s != kStatusOk) return s;
  Status result = kStatusOk;
  for (currentFont = 0; currentFont < fontCount; ++currentFont) {
    const Status s = RecognizeFont(*sortedFonts[currentFont]);
    // A font without a height statistic does not stop the others; a real failure such as lack of
    // memory does.
    if (s != kStatusOk && s != kStatusBadArgument) {
      result = s;
      break;
    }
  }
  // Reached after an early break as well. The fonts keep copies of the face names, so they do not
  // depend on the database afterwards.
  FreeFontDatabase();
  return result;
}

// Counts the current fonts, then fills an array of that size and sorts it, most samples first.
// Without fonts the array stays null and fontCount 0. The old array is freed first, so the method
// can be called again.
Status kwFontRecognizerKS::SortFontsBySamples() {
  PoolFree(sortedFonts);
  sortedFonts = nullptr;
  fontCount = 0;
  kwFontTable& table = DocumentFontTable();
  int32_t n = 0;
  for (kwFontRecord* f = table.FirstCurrentFont(); f; f = f->NextCurrentFont()) ++n;
  if (n == 0) return kStatusOk;
  Pool* pool = PoolGlobals().utilPool ? PoolGlobals().utilPool : GetDefaultPool();
  sortedFonts = static_cast<kwFontRecord**>(PoolAlloc(static_cast<size_t>(n) * sizeof(kwFontRecord*), 0, pool));
  if (!sortedFonts) return kStatusNoMemory;
  for (kwFontRecord* f = table.FirstCurrentFont(); f; f = f->NextCurrentFont()) sortedFonts[fontCount++] = f;
  StableMergeSort(sortedFonts, fontCount,
                  [](const kwFontRecord* a, const kwFontRecord* b) { return a->sampleCount > b->sampleCount; });
  return kStatusOk;
}

// Divides the mean height of a character by its height in the face and averages this over the
// characters: 'x' at 19 pixels and 460 thousandths gives about 41.3. Without usable characters it
// falls back on x-height, cap height or ascender, in that order, and returns 0 if none serves.
int32_t kwFontRecognizerKS::EstimateEmSize(kwFontRecord& font, const FontDBEntry& face) const {
  float sum = 0;
  int32_t n = 0, samples = 0;
  auto over = [&](const char* codes, const char* leaveOut) {
    for (const char* p = codes; *p; ++p) {
      if (leaveOut && std::strchr(leaveOut, *p)) continue;
      kwFontChar* c = font.GetCharEntry(*p);
      const int16_t h = FaceHeight(face, *p);
      if (!c || c->c1.NumberOfValues() == 0 || h <= 0) continue;
      // Each character counts once here, however many samples it has; samples only decides whether
      // the second set is needed.
      sum += c->c1.Mean() / (static_cast<float>(h) * 0.001f);
      ++n;
      samples += c->c1.NumberOfValues();
    }
  };
  kwSizeStatistic& x = XHeightStat(font);
  kwSizeStatistic& cap = CapHeightStat(font);
  // The small letters are used only if x-height is well represented and differs from the cap
  // height by more than 3 pixels.
  if (x.count > 0 && cap.count < 2 * x.count && std::abs(static_cast<int32_t>(x.mean - cap.mean)) > 3)
    over("acemnorsuvwxz", nullptr);
  // With fewer than 3 samples so far, capitals, tall letters and digits are added to the sum, not
  // put in its place.
  if (samples < 3) over("ABCDEFGHIJKLMNOPQRSTUVWXYZbdhkl012345679", "JQ");
  float value = 0;
  if (samples > 0 && n > 0) {
    value = sum / static_cast<float>(n);
  } else if (x.count > 0 && face.head.secondMeasure > 0) {
    value = x.mean / static_cast<float>(face.head.secondMeasure) * 1000.0f;
  } else if (cap.count > 0 && face.head.firstMeasure > 0) {
    value = cap.mean / static_cast<float>(face.head.firstMeasure) * 1000.0f;
  } else if (AscenderStat(font).count > 0 && face.head.value4 > 0) {
    value = AscenderStat(font).mean / static_cast<float>(face.head.value4) * 1000.0f;
  }
  // The fraction is cut off: 41.7 gives 41.
  return static_cast<int32_t>(static_cast<float>(value - 0.5f) + 0.5f);
}

// Narrows the database to faces that agree in serif and slant, scores them by stem ratio and
// letter widths, and takes the lowest score. Scoring needs a second loop because both parts are
// divided by the largest value found among the candidates.
Status kwFontRecognizerKS::RecognizeFont(kwFontRecord& font) {
  FontDatabaseState& db = FontDatabaseGlobals();
  if (font.flags & 1) {
    // A font of the page's symbol characters: sized by the heights of its glyphs.
    if (kwFontChar* a = font.GetCharEntry('a'); a && a->c1.NumberOfValues() > 0) {
      const float m = a->c1.Mean();
      // With a mean height of 50 at 300 dpi this gives 17.
      font.pointSize = static_cast<int16_t>((m * 1.4492754f - 0.5f) * 72.0f / static_cast<float>(yRes) + 0.5f);
    }
    if (const FontDBEntry* symbol = FirstSymbolFace()) SetFaceName(font, symbol->GetName());
    font.flagB = 0;
    return kStatusOk;
  }
  // Defaults are set before anything can fail, so a font that leaves early still has a size and a
  // name.
  font.pointSize = db.defaultPointSize;
  SetFaceName(font, GetDefaultFontFace());

  // Stems in pixels (the histograms hold eighths); one side stands for a missing other.
  const bool hasLower = font.h2.NumberOfValues() > 0, hasUpper = font.h1.NumberOfValues() > 0;
  float lower = hasLower ? font.h2.Mean() / 8.0f : 6.0f, upper = hasUpper ? font.h1.Mean() / 8.0f : 6.0f;
  if (!hasLower && hasUpper) lower = upper;
  if (!hasUpper && hasLower) upper = lower;
  float r = 0;
  // The stem must belong to the height it is divided by: small-letter stems for x-height and
  // ascender, capital stems for cap height.
  if (XHeightStat(font).count > 0 && XHeightStat(font).mean > 0)
    r = lower / XHeightStat(font).mean;
  else if (CapHeightStat(font).count > 0 && CapHeightStat(font).mean > 0)
    r = upper / CapHeightStat(font).mean;
  else if (AscenderStat(font).count > 0 && AscenderStat(font).mean > 0)
    r = lower / AscenderStat(font).mean;
  else
    return kStatusBadArgument;

  const int32_t serifClass = font.ClassOfFirstStatistic();
  const int32_t entries = db.count;
  if (entries <= 0) return kStatusOk;
  Pool* pool = PoolGlobals().ksPool ? PoolGlobals().ksPool : GetDefaultPool();
  auto* work = static_cast<Candidate*>(PoolAlloc(static_cast<size_t>(entries) * sizeof(Candidate), 0, pool));
  if (!work) return kStatusNoMemory;
  // The pool hands out raw memory, so the ruled-out marks must be written before the loop below
  // skips faces.
  for (int32_t k = 0; k < entries; ++k) work[k] = Candidate();

  float largestRatio = kSmallestLargest, largestShape = kSmallestLargest;
  bool anyShape = false;
  const bool hasX = XHeightStat(font).count > 0;
  int32_t k = 0;
  for (const FontDBEntry* e = db.first; e && k < entries; e = e->next, ++k) {
    Candidate& c = work[k];
    c.id = e->id;
    bool candidate = false;
    if (forcedFace >= 0) {
      candidate = forcedFace == k;
    } else {
      // Class 2 accepts faces of both kinds, 1 asks for serifs, and other values ask for none.
      const bool serifOk = serifClass == 2 || IsSerifFace(*e) == (serifClass == 1);
      // A mean slant below -8 admits only italic faces; without slant samples only upright ones
      // pass.
      const bool italicOk = ItalicStat(font).count > 0 ? (ItalicStat(font).mean < -8.0f) == IsItalicFace(*e)
                                                       : !IsItalicFace(*e);
      const bool symbolOut = font.IsLargeFont() && font.HasFewSamples() && IsSymbolFace(*e);
      candidate = serifOk && italicOk && !symbolOut;
    }
    if (!candidate) continue;
    c.em = static_cast<int16_t>(EstimateEmSize(font, *e));
    const float ratio = hasX ? e->secondRatio : e->firstRatio;
    c.ratioDifference = std::fabs(r - ratio);
    if (currentFont == 0 && !(e->head.flags & (kFaceItalic | kFaceStyleBit14)) && font.sampleCount > 100) {
      if (const FontDBEntry* v = e->NextBoldVariant()) {
        const float vr = hasX ? v->secondRatio : v->firstRatio;
        // For the most sampled font, a ratio between a face and its bold variant counts as exact:
        // 0.18 between 0.15 and 0.22 gives a difference of 0.
        if (ratio <= r && r <= vr) c.ratioDifference = 0;
      }
    }
    float sum = 0;
    int32_t total = 0;
    for (int32_t code = 33; code <= 126; ++code) {
      if (!IsLetterChar(code)) continue;
      kwFontChar* ch = font.GetCharEntry(code);
      if (!ch || ch->c0.NumberOfValues() == 0) continue;
      const float expected = static_cast<float>(FaceWidth(*e, code)) * 0.001f * static_cast<float>(c.em);
      // Weighted by samples: a face width of 500 at an em of 42 predicts 21 pixels, so a mean of
      // 23 over 4 samples adds 8.
      sum += std::fabs(ch->c0.Mean() - expected) * static_cast<float>(ch->c0.NumberOfValues());
      total += ch->c0.NumberOfValues();
    }
    if (total != 0) {
      c.shape = sum / static_cast<float>(total);
      anyShape = true;
      largestShape = std::fmax(largestShape, c.shape);
    }
    largestRatio = std::fmax(largestRatio, c.ratioDifference);
  }

  // 20 points in pixels, 83 at 300 dpi.
  const int32_t threshold = static_cast<int32_t>(static_cast<float>(yRes) / 72.0f * 20.0f + 0.5f);
  // No candidate had a letter to compare, so the default face is used; flagB = 1 then keeps this
  // font from favouring its face for later fonts.
  if (!anyShape) {
    const FontDBEntry* e = FindFontDatabaseEntry(db.defaultId);
    if (e) {
      const int32_t em = EstimateEmSize(font, *e);
      font.pointSize = PointsOf(em, yRes);
      font.further = 0;
      font.flags = 0;
      font.style = em < threshold ? e->head.style : 1;
      SetFaceName(font, e->GetName());
    }
    font.flagB = 1;
    PoolFree(work);
    return kStatusOk;
  }

  int32_t winner = -1;
  float winnerScore = 0;
  k = 0;
  for (const FontDBEntry* e = db.first; e && k < entries; e = e->next, ++k) {
    const Candidate& c = work[k];
    if (c.ratioDifference < 0) continue;
    const bool large = c.em >= threshold;
    // From 20 points up the stem ratio weighs most, below that the letter widths.
    const float wr = large ? 0.7f : 0.15f, ws = large ? 0.3f : 0.85f;
    // A face without a shape score of its own ranks as a perfect fit of the widths.
    const float shape = c.shape < 0 ? 0.0f : c.shape;
    // Both parts are fractions of the worst candidate, and lower is better. In a large font, half
    // the largest ratio difference and a quarter of the largest shape give 0.35 + 0.075 = 0.425.
    float score = wr / largestRatio * c.ratioDifference + ws / largestShape * shape;
    const int16_t points = PointsOf(c.em, yRes);
    for (int32_t i = 0; i < currentFont; ++i) {
      const kwFontRecord* earlier = sortedFonts[i];
      if (earlier->flagB == 0 && std::strcmp(earlier->faceName, e->GetName()) == 0 &&
          std::abs(earlier->pointSize - points) <= 4) {
        // Halved at most once, however many earlier fonts match; 0.425 becomes 0.2125.
        score /= 2;
        break;
      }
    }
    // The strict comparison lets the earlier face in the database win a tie.
    if (winner < 0 || score < winnerScore) winner = k, winnerScore = score;
  }
  k = 0;
  const FontDBEntry* e = db.first;
  // A shape score exists only for a candidate, so winner is a valid index here.
  for (; e && k < winner; e = e->next) ++k;
  if (e) {
    font.pointSize = PointsOf(work[winner].em, yRes);
    font.further = 0;
    // Cleared before SetFlagBit2 below records whether the face has serifs.
    font.flags = 0;
    font.style = e->head.style;
    SetFaceName(font, e->GetName());
    font.flagB = 0;
    font.spare = IsSymbolFace(*e) ? 1 : 0;
    font.SetFlagBit2(IsSerifFace(*e));
  }
  PoolFree(work);
  return kStatusOk;
}

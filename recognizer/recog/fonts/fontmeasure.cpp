// What the font segregator measures on one character: which characters
// are measured and where, stem width, slant, serif, left serif offset and
// the vertical metrics, and the outlier filter on a word's stem widths.
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

#include "recognizer/framework/bbolist.h"
#include "recognizer/framework/charclass.h"
#include "recognizer/framework/pools.h"
#include "recognizer/framework/word.h"
#include "recognizer/image/imagemaker.h"
#include "recognizer/recog/core/character.h"
#include "recognizer/recog/core/charresult.h"
#include "recognizer/recog/core/fontsegdata.h"
#include "recognizer/recog/fonts/fontsegregator.h"

namespace {

// Feature bits of a character code.
constexpr int32_t kStemFirstRun = 0x1;
// First and last name the run of a row that is read: the leftmost or the rightmost stretch of ink,
// as RowRun picks it.
constexpr int32_t kStemLastRun = 0x2;
constexpr int32_t kSerifTopFirst = 0x4;
constexpr int32_t kSerifBottomLast = 0x8;
constexpr int32_t kSerifBottomFirst = 0x10;
constexpr int32_t kSerifBottomFirstUpright = 0x20;
constexpr int32_t kSlantLeft = 0x40;
constexpr int32_t kSlantRight = 0x80;
constexpr int32_t kSlantBoth = 0x100;
constexpr int32_t kRoundBand = 0x200;
constexpr int32_t kBandNotRightQuarter = 0x800;
constexpr int32_t kSerifDoubled = 0x2000;
constexpr int32_t kBandRightHalf = 0x4000;
constexpr int32_t kSerifLeftOffset = 0x8000;
constexpr int32_t kCapHeightWholeBox = 0x10000;
constexpr int32_t kHeightByCase = 0x20000;
constexpr int32_t kSerifLimited = 0x40000;

struct FeatureRow {
  char code;
  int32_t flags;
};
// A value is the sum of the bits above: 'b' with 0x2045 is 0x2000 + 0x40 + 0x4 + 0x1, so its stem
// comes from the first run, its slant from the left edge, and its serif from the top, doubled.
constexpr FeatureRow kFeatures[] = {
    {'a', 0x4082},  {'b', 0x2045},  {'c', 0x200},   {'d', 0x2086},   {'f', 0x61},    {'h', 0x49},    {'i', 0x4008A},
    {'j', 0x2},     {'k', 0x2045},  {'l', 0x41049}, {'m', 0x49},     {'n', 0x49},    {'o', 0x200},   {'p', 0x61},
    {'q', 0xA2},    {'r', 0x62},    {'t', 0x41},    {'u', 0x2086},   {'A', 0x410A},  {'B', 0x8841},  {'C', 0x200},
    {'D', 0x8841},  {'E', 0x8841},  {'F', 0x849},   {'H', 0x49},     {'I', 0x40049}, {'J', 0x86},    {'K', 0x45},
    {'L', 0x45},    {'M', 0x410A},  {'N', 0x8040},  {'O', 0x200},    {'P', 0x49},    {'Q', 0x200},   {'R', 0x851},
    {'T', 0x51},    {'U', 0x45},    {'V', 0x105},   {'W', 0x905},    {'Z', 0x1},     {'0', 0x20000}, {'1', 0x60000},
    {'2', 0x20000}, {'3', 0x10000}, {'4', 0x10000}, {'5', 0x10000},  {'6', 0x10000}, {'7', 0x10000}, {'8', 0x10000},
    {'9', 0x10000}};

// Widths in pixels; both bounds are themselves allowed in the stem histogram.
constexpr int32_t kStemLow = 0;
constexpr int32_t kStemHigh = 400;
// Sizes the point arrays of MeasureSlant and also caps the inked rows it reads, so the arrays
// cannot overflow.
constexpr int32_t kMaxSlantPoints = 50;

// The test for code > 0 matters because strchr finds the terminating zero of the string too, so
// code 0 would pass as a letter.
bool IsXHeightLetter(int32_t code) { return code > 0 && code < 128 && std::strchr("acemnorsuvwxyzij", code); }

// The run of a row on the side (first or last); false for a row without ink.
bool RowRun(const kwSegCharRows& v, int32_t row, bool first, int32_t* start, int32_t* end) {
  // A row is a list of edges, start and end by turns, so one run takes two entries and the number
  // of runs is half the count.
  if (row < 0 || row >= v.rowCount || v.counts[row] < 2) return false;
  const int16_t* e = v.rows[row];
  // The mask drops an edge without a partner: with 6 or 7 edges the last run starts at index 4.
  const int32_t k = first ? 0 : (v.counts[row] & ~1) - 2;
  *start = e[k];
  *end = e[k + 1];
  return true;
}

// Bands are clipped to the rows at hand, so the measuring loops never index outside the row
// arrays.
int32_t BandTop(const kwRect& band) { return band.top < 0 ? 0 : band.top; }
int32_t BandBottom(const kwRect& band, const kwSegCharRows& v) {
  return band.bottom > v.rowCount ? v.rowCount : band.bottom;
}

}  // namespace

namespace {

// The predicate of the code's first shape class; false for a code without one.
bool FirstClassIs(int32_t code, bool (*is)(const kwCharClass&)) {
  const int32_t index = CharToClassIndex(code);
  if (index < 0) return false;
  kwCharClass c;
  c.Init();
  c.SetClass(index);
  return is(c);
}

}  // namespace

bool IsUpperCaseChar(int32_t code) { return FirstClassIs(code, IsUpperClass); }
bool IsLetterChar(int32_t code) { return FirstClassIs(code, IsUpperClass) || FirstClassIs(code, IsLowerClass); }

// Fills a table indexed by the character's byte. Codes without a row stay 0, which asks for no
// stem, slant or serif.
Status kwFontSegregatorKS::BuildCharFeatureTable() {
  Pool* pool = PoolGlobals().ksPool ? PoolGlobals().ksPool : GetDefaultPool();
  charFeatures_ = static_cast<int32_t*>(PoolAlloc(256 * sizeof(int32_t), 0, pool));
  if (!charFeatures_) return kStatusNoMemory;
  std::memset(charFeatures_, 0, 256 * sizeof(int32_t));
  for (const FeatureRow& r : kFeatures) charFeatures_[static_cast<uint8_t>(r.code)] = r.flags;
  return kStatusOk;
}

// True when the second result ties with the best in confidence and names the same letter, or when
// their first candidates cannot be told apart. MeasureCharOfWord then leaves the character
// unmeasured.
bool kwFontSegregatorKS::TopResultsAgree(const kwCharResult& best, const KW_CHAR& character) {
  auto* second = dynamic_cast<kwCharResult*>(const_cast<KW_CHAR&>(character).GetKSEntry(1));
  if (!second || second->GetConfidence() != best.GetConfidence()) return false;
  const int32_t b = best.GetCount() > 0 ? best.GetShapes()[0] : kNoCandidate;
  const int32_t s = second->GetCount() > 0 ? second->GetShapes()[0] : kNoCandidate;
  // A negative best candidate or a second candidate of class 0 counts as agreement without
  // comparing characters.
  if (b < 0 || s == 0) return true;
  int32_t sc = ClassIndexToChar(s), bc = ClassIndexToChar(b);
  // Only the second result is lowered: a second 'C' agrees with a best 'c', but a second 'c' does
  // not agree with a best 'C'.
  if (sc >= 'A' && sc <= 'Z') sc = sc - 'A' + 'a';
  return sc >= 0 && sc == bc;
}

// Measures the word's characters once: a nonzero cachedChar, which MeasureChar sets, marks those
// already done.
Status kwFontSegregatorKS::MeasureWordChars(KW_WORD& word) {
  if (!word.HasChildList()) return kStatusOk;
  for (const kwBBOList::Node* n = word.ChildList()->FirstNode(); n != kwBBOList::EndNode(); n = n->forward[0]) {
    auto* c = dynamic_cast<KW_CHAR*>(n->object);
    if (!c || c->GetType() != BBO_CHAR) continue;
    if (c->GetFontSegData() && c->GetFontSegData()->cachedChar != 0) continue;
    const Status s = MeasureCharOfWord(*c);
    // kStatusBadArgument only says that this character is unfit for measuring, so the loop goes
    // on; other failures, such as lack of memory, end it.
    if (s != kStatusOk && s != kStatusBadArgument) return s;
  }
  return kStatusOk;
}

// Measures a character only if its best result is a single real candidate without a box and the
// second result does not tie with it. It then makes an image of the character, takes its rows of
// runs and passes them to MeasureChar.
Status kwFontSegregatorKS::MeasureCharOfWord(KW_CHAR& character) {
  if (!character.GetKSTable()) return kStatusOk;
  auto* best = dynamic_cast<kwCharResult*>(character.GetKSEntry(0));
  if (!best) return kStatusOk;
  if (best->GetCount() == 0 || best->HasSameCandidates(EmptyCharResult()) || best->GetCount() != 1 ||
      best->GetBox() != nullptr || TopResultsAgree(*best, character))
    return kStatusBadArgument;
  const int32_t candidate = best->GetShapes()[0];
  if (candidate < 0) return kStatusBadArgument;
  const int32_t code = ClassIndexToChar(candidate);
  if (code <= 0) return kStatusBadArgument;
  const int32_t* types = best->GetPositionTypes();
  // A result without position types counts as regular. Other positions than regular and small
  // capital are refused below.
  const int32_t type = types ? types[0] : kPosRegular;
  if (type != kPosRegular && type != kPosSmallCapital) return kStatusBadArgument;

  kwImageMaker& maker = TheImageMaker();
  kwMakerImage* image = maker.MakeBBOImage(character, true);
  if (!image) return kStatusNoMemory;
  const int16_t* const* rows = nullptr;
  const int16_t* counts = nullptr;
  int16_t rowCount = 0;
  Status s = image->GetRows(&rows, &counts, &rowCount);
  if (s == kStatusOk) {
    const kwRect& box = character.Position();
    kwSegCharRows view;
    view.code = static_cast<int16_t>(code);
    view.rowCount = rowCount;
    view.width = static_cast<int16_t>(box.right - box.left);
    // Runs are compared with the box's own left and right, so they share its horizontal
    // coordinates, while rows count from 0 at the top of the box.
    view.left = box.left;
    view.counts = counts;
    view.rows = rows;
    s = MeasureChar(static_cast<int16_t>(code), character, view, type == kPosSmallCapital);
  }
  // The view only points at these rows, so they may be released only after MeasureChar is done. A
  // failed measurement passes through here too.
  image->ReleaseRows(rows, counts);
  maker.ReleaseImage(image);
  return s;
}

// Fills the character's font data in a fixed order: the stem first, then the slant, which compares
// runs with the stem, then the serif, which needs both. A stem or slant that cannot be measured
// leaves its field as it was.
Status kwFontSegregatorKS::MeasureChar(int16_t code, KW_CHAR& character, const kwSegCharRows& rows, bool smallCap) {
  kwFontSegData* d = character.GetFontSegData();
  if (!d) {
    Pool* pool = PoolGlobals().utilPool ? PoolGlobals().utilPool : GetDefaultPool();
    d = new (pool) kwFontSegData();
    if (!d) return kStatusNoMemory;
    character.SetFontSegData(d);
  }
  int32_t f = FeaturesOf(code);
  const kwRect box = character.Position();
  const int32_t h = box.bottom - box.top, w = box.right - box.left;
  d->cachedChar = static_cast<char>(code);
  // Bit 0 records a small capital; the other flag bits are kept.
  d->flags = static_cast<uint8_t>(smallCap ? (d->flags | 1) : (d->flags & ~1));
  d->height = static_cast<int16_t>(h);
  d->width = static_cast<int16_t>(w);

  kwRect band(0, static_cast<int16_t>(h), box.left, box.right);
  if (f & kRoundBand) {
    const int32_t t = (h + 1) / 2 - 3;
    band.top = static_cast<int16_t>(t);
    band.bottom = static_cast<int16_t>((t + 1 + h) / 2 + 3);
  } else if (f & kBandNotRightQuarter) {
    // With left 100 and width 40 the band ends at 130, so a bar that runs on to the right edge is
    // not taken for a stem.
    band.right = static_cast<int16_t>(box.right - w / 4);
  } else if (f & kBandRightHalf) {
    // With left 100 and width 40 the band starts at 120, so only runs wholly in the right half
    // count.
    band.left = static_cast<int16_t>(box.left + w / 2);
  }
  int16_t stem = 0;
  if (f & (kStemFirstRun | kStemLastRun)) {
    float width = 0;
    if (MeasureStemWidth(rows, &width, f & kStemFirstRun, band) == kStatusOk) {
      // Stored in eighths of a pixel, while the slant and serif steps use whole pixels: a width of
      // 5.25 is stored as 42 and passed on as 5.
      d->stemWidth = static_cast<int16_t>(8.0f * width);
      stem = static_cast<int16_t>(width + 0.5f);
    }
  }
  // kSlantLeft follows the left edge of the first run; otherwise the right edge of the last run is
  // followed.
  if ((f & (kSlantLeft | kSlantRight)) && d->stemWidth > 0) {
    int16_t angle = 0;
    if (MeasureSlant(rows, stem, (f & kSlantLeft) ? 1 : 0, &angle) == kStatusOk)
      d->italicAngle = static_cast<int8_t>(angle);
  }
  if (f & kSlantBoth) {
    const kwRect whole(0, static_cast<int16_t>(h), box.left, box.right);
    float left = 0, right = 0;
    if (MeasureStemWidth(rows, &left, 1, whole) == kStatusOk && MeasureStemWidth(rows, &right, 0, whole) == kStatusOk) {
      const auto sL = static_cast<int16_t>(left + 0.5f), sR = static_cast<int16_t>(right + 0.5f);
      int16_t aL = 0, aR = 0;
      // Letters with two sloping strokes are measured on both outer edges, and only if the strokes
      // together fill less than half the width. The mean cancels opposite leans: -20 and 20 give
      // 0. For 'A' a right edge below -8 is used alone.
      if (2 * (sL + sR) < w && MeasureSlant(rows, sL, 1, &aL) == kStatusOk &&
          MeasureSlant(rows, sR, 0, &aR) == kStatusOk)
        d->italicAngle = static_cast<int8_t>(code == 'A' && aR < -8 ? aR : (aL + aR) / 2);
    }
  }
  if (f & kSerifLeftOffset) {
    int16_t offset = -1;
    // The offset is stored even when it stays -1, the value that means no measurement.
    MeasureLeftSerifOffset(rows, &offset);
    d->cfSerifDiff = static_cast<int8_t>(offset);
  }
  // Must follow the slant step: the bottom serif of these letters is measured only if the angle is
  // known and above -8.
  if ((f & kSerifBottomFirstUpright) && d->italicAngle != kAngleUnknown && d->italicAngle > -8) f |= kSerifBottomFirst;
  if ((f & (kSerifTopFirst | kSerifBottomLast | kSerifBottomFirst)) && d->stemWidth > 0) {
    // The band's depth depends on the letter: for a height of 40 it is 10 rows for the listed
    // small letters, 4 for capitals and 8 for the rest.
    const int32_t e = std::strchr("acejimnorsuvwxyz", code) ? h / 4 : IsUpperCaseChar(code) ? h / 9 : h / 5;
    kwRect serifBand(0, static_cast<int16_t>(e), box.left, box.right);
    // The band lies at the top only with kSerifTopFirst; the two bottom bits share the band at the
    // foot.
    if (!(f & kSerifTopFirst)) serifBand = kwRect(static_cast<int16_t>(h - e), static_cast<int16_t>(h), box.left, box.right);
    const int32_t side = (f & (kSerifTopFirst | kSerifBottomFirst)) ? 1 : 0;
    int16_t serif = 0;
    if (MeasureSerif(rows, side, serifBand, &serif, stem) == kStatusOk) d->cfSerifDiff = static_cast<int8_t>(serif);
    // An overhang of 3 becomes 6 for the letters with this bit, but -1 must stay -1 to keep its
    // meaning.
    if (d->cfSerifDiff != -1 && (f & kSerifDoubled)) d->cfSerifDiff = static_cast<int8_t>(d->cfSerifDiff * 2);
  }

  const int16_t baseline = character.GetBaseLine();
  if (IsXHeightLetter(code)) {
    if (code == 'i' || code == 'j') {
      // From the top of the stem (the lower of the two parts), not the dot.
      if (character.HasChildList() && character.ChildList()->Count() == 2) {
        const kwBBOList::Node* a = character.ChildList()->FirstNode();
        const kwBBOList::Node* b = a->forward[0];
        const int16_t top = a->object->Position().top > b->object->Position().top ? a->object->Position().top
                                                                                   : b->object->Position().top;
        // Vertical coordinates grow downward, so a height above the baseline is baseline minus
        // top.
        d->charXHeight = static_cast<int16_t>(baseline - top);
      }
    } else {
      d->charXHeight = static_cast<int16_t>(baseline - box.top);
    }
  }
  if (f & kCapHeightWholeBox) d->charCapHeight = static_cast<int16_t>(h);
  if (f & kHeightByCase) {
    // Digits with this bit can stand at either height, so the case flag decides which field
    // receives it.
    if (FontSegGlobals().caseFlag == 15)
      d->charXHeight = static_cast<int16_t>(baseline - box.top);
    else
      d->charCapHeight = static_cast<int16_t>(baseline - box.top);
  }
  if (IsUpperCaseChar(code)) {
    d->charCapHeight = static_cast<int16_t>(baseline - box.top);
  } else if (code > 0 && code < 128 && std::strchr("bdfhkl", code)) {
    // Ascenders are the height of the whole box, whereas x-height and descender are taken from the
    // baseline.
    d->charAscender = static_cast<int16_t>(h);
  } else if (code > 0 && code < 128 && std::strchr("gpqy", code)) {
    d->charDescender = static_cast<int16_t>(box.bottom - baseline);
  }
  if (kwKSTableEntry* e = character.GetKSEntry(0)) d->confidence = static_cast<int8_t>(e->GetConfidence());
  return kStatusOk;
}

// Takes the run on the chosen side of the band's rows into a histogram and averages the widths
// within one pixel of the commonest. Widths 5, 5, 5, 6 and 12 have mode 5; the 12 is cleared and
// the mean is 5.25. Without a usable row it returns kStatusBadArgument and a width of 0.
Status kwFontSegregatorKS::MeasureStemWidth(const kwSegCharRows& rows, float* width, int32_t side, const kwRect& band) {
  *width = 0;
  if (Status s = EnsureStemHistogram(); s != kStatusOk) return s;
  // The histogram is a member shared by successive calls, so the values of the previous
  // measurement must go first.
  stemHistogram_->Reset(false);
  for (int32_t r = BandTop(band); r < BandBottom(band, rows); ++r) {
    int32_t start = 0, end = 0;
    if (!RowRun(rows, r, (side & 1) != 0, &start, &end)) continue;
    // A run must lie wholly inside the band; one that only reaches into it is skipped, not cut.
    if (band.left > start || end > band.right) continue;
    const int32_t w = end - start;
    if (w < kStemLow || w > kStemHigh) continue;
    if (Status s = stemHistogram_->Add(w); s != kStatusOk) return s;
  }
  if (stemHistogram_->NumberOfValues() == 0) return kStatusBadArgument;
  const auto m = static_cast<int32_t>(stemHistogram_->Mode() + 0.5f);
  const int32_t lo = stemHistogram_->GetMin(), hi = stemHistogram_->GetMax();
  // These tests keep the cleared range from turning over: with mode 5 and minimum 5 nothing lies
  // below, and 5 to 3 would be no range.
  if (m - 2 >= lo) stemHistogram_->ClearRange(lo, m - 2);
  if (m + 2 <= hi) stemHistogram_->ClearRange(m + 2, hi);
  *width = stemHistogram_->Mean();
  return kStatusOk;
}

// Fits a straight line to one edge of a stroke by trying the slopes of tanTable_ from index -50 to
// 50. It fails if the stroke is too short, the points too few or the edge not straight, and then
// leaves the angle unwritten.
Status kwFontSegregatorKS::MeasureSlant(const kwSegCharRows& rows, int16_t stem, int32_t side, int16_t* angle) const {
  const int32_t n = rows.rowCount;
  // The top and bottom fifths are left out, where serifs and joins would disturb the edge: 40 rows
  // leave 8 to 31.
  int32_t start = n / 5;
  const int32_t end = n - n / 5;
  if (rows.code == 'T' || rows.code == 'i') {
    // Up from the bottom of the band: the stem of T below its bar, the stem of i below its dot.
    start = end;
    while (start > n / 5) {
      const int32_t c = rows.counts[start - 1];
      // For 'T' the climb stops at the first row without exactly one run; for 'i' at the first row
      // without ink, the gap under the dot.
      if (rows.code == 'T' ? c != 2 : c < 2) break;
      --start;
    }
  }
  if (end - start < 8) return kStatusBadArgument;
  float xs[kMaxSlantPoints], ys[kMaxSlantPoints];
  int32_t points = 0, inked = 0;
  float sumX = 0, sumY = 0;
  int32_t minX = INT32_MAX, maxX = INT32_MIN;
  // Rows are counted when they have ink, even if the width test then rejects them, so at most 50
  // inked rows are looked at.
  for (int32_t r = start; r < end && inked < kMaxSlantPoints; ++r) {
    int32_t s = 0, e = 0;
    if (!RowRun(rows, r, side == 1, &s, &e)) continue;
    ++inked;
    // Only runs within one pixel of the stem width are on the bare stem; wider or narrower ones
    // would pull the edge sideways.
    if (std::abs((e - s) - stem) >= 2) continue;
    const int32_t x = (side == 1 ? s : e) - rows.left;
    xs[points] = static_cast<float>(x);
    ys[points] = static_cast<float>(r);
    sumX += xs[points];
    sumY += ys[points];
    if (x < minX) minX = x;
    if (x > maxX) maxX = x;
    ++points;
  }
  // Three points that span at least 8 rows are the least from which a slope is taken.
  if (points < 3 || ys[points - 1] - ys[0] < 8) return kStatusBadArgument;
  if (minX == maxX) {
    *angle = 0;
    return kStatusOk;
  }
  const float mx = sumX / static_cast<float>(points), my = sumY / static_cast<float>(points);
  // With both means removed the line passes through the origin, so only its slope is left to
  // search.
  for (int32_t i = 0; i < points; ++i) xs[i] -= mx, ys[i] -= my;
  float previous = 2147483648.0f;
  int32_t found = 100;
  for (int32_t k = -50; k <= 50; ++k) {
    float sum = 0;
    for (int32_t i = 0; i < points; ++i) sum += std::fabs(xs[i] - tanTable_[k + 50] * ys[i]);
    // The sum of distances falls until the best slope and then rises, so the first rise means the
    // step before was the minimum. The huge starting value keeps the first step from counting as a
    // rise.
    if (sum > previous) {
      found = k - 1;
      break;
    }
    previous = sum;
  }
  // The sum never rose, so no minimum lies inside the range; 100 cannot be a real index.
  if (found == 100) return kStatusBadArgument;
  float worst = 0;
  for (int32_t i = 0; i < points; ++i) worst = std::fmax(worst, std::fabs(xs[i] - tanTable_[found + 50] * ys[i]));
  // One point more than 2 pixels off the line means the edge is curved or broken, and its slope is
  // not used.
  if (worst > 2.0f) return kStatusBadArgument;
  // Rounded as trunc(k + 0.5): a negative index comes out one greater.
  *angle = static_cast<int16_t>(static_cast<float>(found) + 0.5f);
  return kStatusOk;
}

// Measures how far the widest run of the band sticks out beyond the stem, never less than 0.
// Without ink in the band it fails, and the caller's value stays as it was.
Status kwFontSegregatorKS::MeasureSerif(const kwSegCharRows& rows, int32_t side, const kwRect& band, int16_t* serif,
                                        int16_t stem) const {
  int32_t widest = -32768, runsThere = 0, narrowest = 32767, narrowestThen = 32767;
  bool any = false;
  for (int32_t r = BandTop(band); r < BandBottom(band, rows); ++r) {
    int32_t s = 0, e = 0;
    if (!RowRun(rows, r, side == 1, &s, &e)) continue;
    any = true;
    const int32_t w = e - s;
    if (w < narrowest) narrowest = w;
    if (w > widest) {
      widest = w;
      runsThere = rows.counts[r] / 2;
      // The narrowest run seen up to this row is kept with the widest one; rows further down do
      // not change it.
      narrowestThen = narrowest;
    }
  }
  if (!any) return kStatusBadArgument;
  int32_t s = stem;
  // In a bottom band of more than 10 rows the narrowest run can replace a thinner stem: with stem
  // 5 and narrowest 6, the overhang is counted from 6.
  if (band.bottom - band.top > 10 && band.top != 0 && s < narrowestThen) s = narrowestThen;
  // Serifs of neighbouring stems can touch and make one run. For 'n' with stem 5, a single run of
  // 22 is more than 10, so it counts as 11 and the overhang is 6.
  if (rows.code == 'n' && widest > 2 * s && runsThere == 1) {
    widest /= 2;
  } else if (rows.code == 'm') {
    // The same for the three stems of 'm': a single run of 33 with stem 5 is more than 15 and
    // counts as 11. Otherwise, with one or two runs, a width above twice the stem is halved.
    if (widest > 3 * s && runsThere == 1)
      widest /= 3;
    else if (widest > 2 * s && runsThere <= 2)
      widest /= 2;
  }
  const int32_t result = widest - s < 0 ? 0 : widest - s;
  if (result > 2 && (FeaturesOf(rows.code) & kSerifLimited)) {
    const int32_t cf = FontSegGlobals().caseFlag;
    // For these characters an overhang above two and a half stems is refused: with stem 4, 10
    // passes and 11 does not. Under the three case flags an overhang above 2 is refused whatever
    // the stem.
    if (2 * result > 5 * s || cf == 13 || cf == 14 || cf == 15) return kStatusBadArgument;
  }
  *serif = static_cast<int16_t>(result);
  return kStatusOk;
}

// Compares the left edge at mid-height with the leftmost ink near the top and the bottom; serifs
// at the ends push the middle inward. With 40 rows the ends are rows 0 to 5 and 35 to 39.
Status kwFontSegregatorKS::MeasureLeftSerifOffset(const kwSegCharRows& rows, int16_t* offset) const {
  *offset = -1;
  const int32_t n = rows.rowCount, e = n / 8;
  int32_t a = 32767, b = 32767;
  for (int32_t r = 0; r <= e && r < n; ++r)
    if (rows.counts[r] >= 2 && rows.rows[r][0] < a) a = rows.rows[r][0];
  for (int32_t r = n - e; r < n; ++r)
    if (r >= 0 && rows.counts[r] >= 2 && rows.rows[r][0] < b) b = rows.rows[r][0];
  if (a == 32767 || b == 32767) return kStatusOk;  // no ink at an end: nothing to measure against
  // Averaging both ends cancels a slant: with the top at 110 and the bottom at 100 the expected
  // middle is 105, so an edge at 108 gives 3.
  const int32_t c = (a + b) / 2, mid = n / 2;
  if (mid < n && rows.counts[mid] >= 2) {
    const int32_t v = rows.rows[mid][0] - c;
    *offset = static_cast<int16_t>(v < 0 ? 0 : v);
  }
  return kStatusOk;
}

// Marks outlying stem widths of a word by turning them negative, which keeps the value but fails
// the stemWidth > 0 tests.
Status kwFontSegregatorKS::FilterStemWidths(KW_WORD& word) {
  if (!word.HasChildList()) return kStatusOk;
  int32_t k = 0, sum = 0, lo = INT32_MAX, hi = INT32_MIN;
  auto each = [&](auto visit) {
    for (const kwBBOList::Node* n = word.ChildList()->FirstNode(); n != kwBBOList::EndNode(); n = n->forward[0]) {
      auto* c = dynamic_cast<KW_CHAR*>(n->object);
      kwFontSegData* d = c ? c->GetFontSegData() : nullptr;
      // Widths already turned negative are passed over, so a second call works only on those still
      // in use.
      if (d && d->cachedChar != 0 && d->stemWidth > 0) visit(*d);
    }
  };
  each([&](kwFontSegData& d) {
    ++k;
    sum += d.stemWidth;
    if (d.stemWidth < lo) lo = d.stemWidth;
    if (d.stemWidth > hi) hi = d.stemWidth;
  });
  // Two widths cannot show which is the outlier, and a spread of up to twice the smallest is
  // accepted.
  if (k <= 2 || 2 * lo >= hi) return kStatusOk;
  const int32_t mean = sum / k;
  int32_t keepLo = mean, keepHi = hi;
  // The end nearer the mean is kept. For 40, 42, 44 and 100 the mean is 56, which is 16 from the
  // low end and 44 from the high, so 40 to 56 stays and 100 becomes -100. A tie keeps the upper
  // side.
  if (mean - lo < hi - mean) keepLo = lo, keepHi = mean;
  each([&](kwFontSegData& d) {
    if (d.stemWidth < keepLo || d.stemWidth > keepHi) d.stemWidth = static_cast<int16_t>(-d.stemWidth);
  });
  return kStatusOk;
}

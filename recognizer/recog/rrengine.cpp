// The RR engine wrapper.
#include "recognizer/recog/rrengine.h"

#include "recognizer/framework/bbo.h"
#include "recognizer/framework/blackboard.h"
#include "recognizer/framework/charclass.h"
#include "recognizer/framework/recstate.h"
#include "recognizer/framework/textlineinfo.h"
#include "recognizer/framework/word.h"
#include "recognizer/image/imagemaker.h"
#include "recognizer/layout/lines/chartracer.h"
#include "recognizer/layout/lines/contour.h"
#include "recognizer/layout/lines/textline.h"
#include "recognizer/recog/classtable.h"
#include "recognizer/recog/core/character.h"
#include "recognizer/recog/core/charimage.h"

namespace {

// Sixteen edges are eight runs of ink; FillInput refuses a busier row, which also keeps its local
// edge buffer from overflowing.
constexpr int16_t kMaxEdges = 16;
constexpr int32_t kShapeHalfConfidence = 18;
constexpr int32_t kShapeSingleQuote = 85;
constexpr int32_t kShapeExtraForQuote = 260;
// Tracing mode whose contours redraw the image.
constexpr int16_t kRedrawMode = 100;

struct RRCallState {
  RRProcessCall call = nullptr;
};

void ResetRRCallState();

// The reset is registered once, on first use, and puts the call back to null, which ActiveCall
// reads as the real one.
RRCallState& RRCallGlobals() {
  static RRCallState state;
  static bool registered = (RegisterStateReset(ResetRRCallState), true);
  (void)registered;
  return state;
}

void ResetRRCallState() { RRCallGlobals() = RRCallState(); }

RRProcessCall ActiveCall() {
  RRProcessCall call = RRCallGlobals().call;
  return call ? call : rrProcessChar;
}

}  // namespace

void SetRRProcessCall(RRProcessCall call) { RRCallGlobals().call = call; }

int16_t RRItalicClass(int32_t italicness) {
  if (italicness <= 9) return -2;
  if (italicness < 30) return -1;
  if (italicness < 70) return 0;
  if (italicness < 90) return 1;
  return 2;
}

kwRREngine::kwRREngine() {
  rrGetInputDataPtrs(areas_);
  Status s = EnsureBuiltinTableResource();
  if (s == kStatusOk) {
    classTable_ = dynamic_cast<const kwCharClassTable*>(TheBlackboard().GetResource(0));
    if (!classTable_) s = kStatusWrongObject;
  }
  // A failure already waiting is kept. FillInput takes the waiting status and returns it before it
  // touches the input areas.
  if (s != kStatusOk && ConstructionStatus() == kStatusOk) ConstructionStatus() = s;
}

int16_t kwRREngine::LanguageCode() const {
  switch (language_) {
    case 2: return 4;
    case 3: return 7;
    case 4: return 8;
    case 5: return 9;
    case 6: return 11;
    case 7: return 12;
    default: return 1;
  }
}

// Measures the ink, picks a reduction factor, then writes the sampled rows bottom-up as edges from
// the left (first) and from the right (last), with the run count of each row. The areas are
// cleared at the start, so a second try after a refused image finds nothing of the first.
Status kwRREngine::FillInput(const kwCharImage& image) {
  if (Status pending = TakeConstructionStatus(); pending != kStatusOk) return pending;
  int16_t* first = areas_[0];
  int16_t* last = areas_[1];
  int16_t* runs = areas_[2];
  for (int32_t i = 0; i < kRRPlanes * kRRRows; ++i) first[i] = last[i] = 0;
  for (int32_t i = 0; i < kRRRows; ++i) runs[i] = 0;
  *areas_[3] = *areas_[4] = *areas_[5] = 0;

  const kwRunRows& rows = image.runs;
  const int32_t rowCount = rows.RowCount();
  int32_t minX = 32767, maxX = -32768;
  for (int32_t r = 0; r < rowCount; ++r) {
    const int16_t n = rows.EdgeCount(r);
    if (n <= 0) continue;
    const int16_t* e = rows.Row(r);
    if (e[0] < minX) minX = e[0];
    if (e[n - 1] > maxX) maxX = e[n - 1];
  }
  if (rowCount <= 0 || maxX < minX) return kStatusLimit;
  // The margin of 4 switches to reduction early: a side of 59 gives b = 63 and f = 1, a side of 60
  // gives b = 64 and f = 2. A row count not divisible by f is rounded up to match the sampling
  // loop, so 61 rows at f = 2 become 31.
  const int32_t b = (maxX - minX > rowCount ? maxX - minX : rowCount) + 4;
  const int32_t f = b / 64 + 1;
  const int32_t outRows = f > 1 ? (rowCount + f - 1) / f : rowCount;
  if (outRows > kRRRows) return kStatusLimit;
  *areas_[3] = 0;
  *areas_[4] = static_cast<int16_t>(outRows);

  int32_t smallestFirst = 32767, largestLast = 0, edgeTotal = 0;
  for (int32_t k = 0; k * f < rowCount; ++k) {
    const int32_t r = k * f;
    const int32_t out = outRows - 1 - k;
    const int16_t n = rows.EdgeCount(r);
    if (n > kMaxEdges) return kStatusLimit;
    int16_t edges[kMaxEdges];
    int16_t m = 0;
    const int16_t* e = rows.Row(r);
    for (int16_t i = 0; i < n; ++i) {
      if (f > 1) {
        // Dropping edges in pairs keeps starts and ends alternating. At f = 2 the edges 0, 2, 3, 6
        // become 0, 1, 1, 3 and then 0, 3, which closes the narrow gap; a run from 4 to 5 vanishes
        // altogether.
        const auto v = static_cast<int16_t>((e[i] - minX) / f);
        // Two neighbouring edges that meet in the reduced row both go.
        if (m > 0 && edges[m - 1] == v) {
          --m;
          continue;
        }
        edges[m++] = v;
      } else {
        edges[m++] = static_cast<int16_t>(e[i] - minX);
      }
    }
    if (m < 2) {
      runs[out] = 0;
      continue;
    }
    runs[out] = static_cast<int16_t>(m / 2);
    // Plane i holds the i-th edge of a row from its end of the row: edges 0 to 11 give 0, 1, 2 and
    // so on in the first planes and 11, 10, 9 and so on in the last ones.
    for (int16_t i = 0; i < m && i < kRRPlanes; ++i) first[i * kRRRows + out] = edges[i];
    for (int16_t i = 0; i < m && i < kRRPlanes; ++i) last[i * kRRRows + out] = edges[m - 1 - i];
    if (edges[0] < smallestFirst) smallestFirst = edges[0];
    if (edges[m - 1] > largestLast) largestLast = edges[m - 1];
    edgeTotal += m;
  }
  if (edgeTotal == 0) return kStatusLimit;
  // Sampling can skip the row that held the leftmost ink, so the edges are moved left until the
  // smallest is 0. Only entries in use are shifted; the unused ones stay 0.
  if (smallestFirst != 0) {
    for (int32_t out = 0; out < outRows; ++out) {
      const int16_t m = static_cast<int16_t>(2 * runs[out]);
      for (int16_t i = 0; i < m && i < kRRPlanes; ++i) {
        first[i * kRRRows + out] = static_cast<int16_t>(first[i * kRRRows + out] - smallestFirst);
        last[i * kRRRows + out] = static_cast<int16_t>(last[i * kRRRows + out] - smallestFirst);
      }
    }
    largestLast -= smallestFirst;
  }
  // Blank rows at either end are cut off by the bounds alone, first used row and one past the
  // last; no row is moved in the grid.
  int16_t firstUsed = 0, endUsed = static_cast<int16_t>(outRows);
  while (firstUsed < endUsed && runs[firstUsed] == 0) ++firstUsed;
  while (endUsed > firstUsed && runs[endUsed - 1] == 0) --endUsed;
  // Ink in one reduced row is no character RR can read.
  if (endUsed - firstUsed < 2) return kStatusLimit;
  *areas_[3] = firstUsed;
  *areas_[4] = endUsed;
  *areas_[5] = static_cast<int16_t>(largestLast);
  return largestLast != 0 ? kStatusOk : kStatusLimit;
}

// Only kStatusLimit leads to the redrawing, and only once: if the redrawn image does not fit
// either, kStatusLimit goes back to the caller, which turns it into a count of -1.
Status kwRREngine::LoadCharImage(const kwCharImage& image) {
  Status s = FillInput(image);
  if (s != kStatusLimit) return s;
  // Redrawn from its traced contours the image may lose what made its rows too busy.
  kwContourList contours;
  kwCharImageTracer tracer;
  tracer.SetMode(kRedrawMode);
  s = tracer.Begin(contours, image);
  if (s != kStatusOk) return s;
  kwCharImage redrawn;
  s = redrawn.SetFromContourList(contours);
  if (s != kStatusOk) return s;
  return FillInput(redrawn);
}

// Only results with a single shape are compared, and the higher confidence wins: a character
// reached at 70 through one class and at 90 through another stays one result at 90. The search
// comes before the check for a full table, so merging still works when a new alternative would be
// dropped.
Status kwRREngine::AddAlternative(int32_t shapeClass, int32_t confidence) {
  for (int16_t i = 0; i < count_; ++i) {
    kwCharResult& r = results_[i];
    if (r.GetCount() != 1 || !SameCharClasses(r.GetShapes()[0], shapeClass)) continue;
    if (confidence > r.GetConfidence()) r.SetConfidence(confidence);
    // The character's own class stands for both.
    const int32_t own = CharToClassIndex(ClassCharCode(shapeClass));
    if (own >= 0 && own != r.GetShapes()[0]) return r.Clear(own);
    return kStatusOk;
  }
  if (count_ >= kMaxAlternatives) return kStatusOk;
  return kwRecognizerEngine::AddAlternative(shapeClass, confidence);
}

Status kwRREngine::ProcessChar() {
  // The mark for an unfit image must go first, as count_ is used below as the index of the next
  // free slot. Otherwise earlier results are kept, so a second call with another position adds to
  // them.
  if (count_ < 0) count_ = 0;
  RRAnswer answer{};
  const int32_t called = ActiveCall()(context_, &answer);
  // Only the low 16 bits of the returned value tell of a failure; no answer is not an error and
  // leaves the results as they are.
  if ((called & 0xffff) != 0 || answer.count <= 0) return kStatusOk;
  const int16_t n = answer.count > kRRAnswers ? static_cast<int16_t>(kRRAnswers) : answer.count;
  const int32_t t = threshold_;
  for (int16_t k = 0; k < n; ++k) {
    const int32_t cls = answer.classes[k];
    if (!classTable_ || cls < 0 || cls >= kRecClassCount) continue;
    const int32_t c = answer.confidences[k];
    // With t = 90 a single answer of 95 gets 90 and one of 50 gets (50 + 270) / 4 = 80. Among two
    // answers 50 gets (90 + 50) / 2 = 70, and among three even a sure one gets only 180 / 3 = 60.
    // Answers skipped above still count in n.
    int32_t confidence = n == 1 ? (c >= t ? t : (c + 3 * t) / 4) : (t + (c < t ? c : t)) / n;
    const kwCharClassEntry& entry = classTable_->GetEntry(cls);
    for (int16_t a = 0; a < entry.GetCount() && count_ < kMaxAlternatives; ++a) {
      const kwNumberTuple& reading = entry.GetCodes()[a];
      if (reading.GetCount() < 1) continue;
      int32_t w = confidence;
      if (smallChar_) {
        bool reduce = false;
        for (int16_t i = 0; i < reading.GetCount(); ++i) {
          kwCharClass cc;
          cc.Init();
          if (reading.values[i] >= 0 && reading.values[i] < kClassRowCount) cc.SetClass(reading.values[i]);
          // A full stop is marked down only when clearly taller than wide: 8 by 6 is (24 >= 24), 5
          // by 5 is not (15 < 20).
          const bool fullStop = ClassIsChar('.', reading.values[i]) && 3 * charHeight_ >= 4 * charWidth_;
          reduce = reduce || cc.IsAlnum() || fullStop;
        }
        // 90 falls to 82 rather than the 72 that four fifths would give; 80 falls to 64.
        if (reduce) w = w == 90 ? 82 : w * 4 / 5;
      }
      if (reading.values[0] == kShapeHalfConfidence) w /= 2;
      Status s = kStatusOk;
      if (reading.GetCount() == 1) {
        s = AddAlternative(reading.values[0], w);
      } else {
        // Readings of several shapes bypass the merging. The slot is counted only after its
        // candidates are set, so a failure leaves count_ as it was.
        kwCharResult& slot = results_[count_];
        s = slot.SetCandidates(reading.values, nullptr, reading.GetCount());
        if (s == kStatusOk) {
          slot.SetConfidence(w);
          ++count_;
        }
      }
      if (s != kStatusOk) return s;
    }
  }
  // A tall narrow single quote may also be the other form.
  const int32_t height = *areas_[4] - *areas_[3];
  // Height and width here are those of the reduced grid: a width of 6 needs a height of at least
  // 8, a width of 10 at least 24. The base class's AddAlternative is called so that the extra form
  // is not merged into the quote.
  for (int16_t i = 0; i < count_ && count_ < kMaxAlternatives; ++i) {
    const kwCharResult& r = results_[i];
    if (r.GetCount() == 1 && r.GetShapes()[0] == kShapeSingleQuote && height >= 4 * *areas_[5] - 16) {
      Status s = kwRecognizerEngine::AddAlternative(kShapeExtraForQuote, r.WeightedConfidence());
      if (s != kStatusOk) return s;
    }
  }
  return kStatusOk;
}

Status kwRREngine::RecognizeChar(KW_CHAR& character) {
  ClearAlternatives();
  const kwRect& box = character.Position();
  const int32_t h = box.bottom - box.top, w = box.right - box.left;
  charHeight_ = h;
  charWidth_ = w;
  kwBBO* lineObject = FindAncestorOfType(&character, BBO_TEXT_LINE);
  auto* line = dynamic_cast<kwTextLine*>(lineObject);
  // Without a line the character's own height stands in, so the last test of the condition below
  // holds for a mark of any real height.
  const int32_t proj = line ? line->GetProjHeight() : h;
  // A wide flat mark in a line of taller characters is a rule, not a character.
  if (4 * h < w && h > 15 && proj < 4 * h) return kStatusOk;
  smallChar_ = h < 16 ? 1 : 0;
  kwImageMaker& maker = TheImageMaker();
  kwMakerImage* image = maker.MakeBBOImage(character, true);
  if (!image) return kStatusNoMemory;
  Status s = LoadCharImage(*image);
  // Released before the status is looked at, so that no return below leaves the image with the
  // maker.
  maker.ReleaseImage(image);
  if (s == kStatusLimit) {
    count_ = -1;
    return kStatusOk;
  }
  if (s != kStatusOk) return s;

  const int32_t base = character.GetBaseLine();
  const int32_t f = proj / 2 > 11 ? proj / 2 : 11;
  context_[1] = base >= 0 && box.bottom + 3 >= base && box.top >= base - f ? 2 : 0;
  // 50 falls in the middle italic class; a word can only raise the line's value, never lower it.
  int32_t italic = line ? line->italicness : 50;
  if (auto* word = dynamic_cast<KW_WORD*>(FindAncestorOfType(&character, BBO_WORD)))
    if (word->GetItalicness() > italic) italic = word->GetItalicness();
  context_[0] = RRItalicClass(italic);
  context_[2] = LanguageCode();
  s = ProcessChar();
  if (s != kStatusOk) return s;
  // A mark wholly above the middle is asked about twice and keeps the answers of both positions:
  // with baseline 100 and f = 20, a box ending at 72 qualifies (72 < 80).
  if (base >= 0 && box.bottom < base - f) {
    context_[1] = 3;
    s = ProcessChar();
  }
  return s;
}

// The way of RecognizeChar for a bare image, with the line's geometry passed in. The selector runs
// against the italic class, so its sign is turned; a bad one returns with the alternatives already
// cleared.
Status kwRREngine::Recognize(const kwCharImage& image, const kwRect& box, int16_t selector, int16_t baseline,
                             int16_t lineHeight) {
  ClearAlternatives();
  int16_t italic = 0;
  switch (selector) {
    case 0: italic = 0; break;
    case 1: italic = -1; break;
    case 2: italic = -2; break;
    case -1: italic = 1; break;
    case -2: italic = 2; break;
    default: return kStatusWrongObject;
  }
  charHeight_ = box.bottom - box.top;
  charWidth_ = box.right - box.left;
  smallChar_ = charHeight_ < 16 ? 1 : 0;
  Status s = LoadCharImage(image);
  if (s == kStatusLimit) {
    count_ = -1;
    return kStatusOk;
  }
  if (s != kStatusOk) return s;
  const bool known = baseline >= 0 && lineHeight >= 0;
  const int32_t f = lineHeight / 2 > 11 ? lineHeight / 2 : 11;
  // In a line at most 16 high the top is not tested, since there the floor of 11 for f could
  // exclude little.
  context_[1] = known && box.bottom + 3 >= baseline && (box.top >= baseline - f || lineHeight <= 16) ? 2 : 0;
  context_[0] = italic;
  context_[2] = LanguageCode();
  s = ProcessChar();
  if (s != kStatusOk || !known) return s;
  const int32_t m = lineHeight / 4 > 5 ? lineHeight / 4 : 5;
  // Distance of the box top from the line top, taken as baseline minus line height. With line
  // height 40 and baseline 100, m is 10: a box from 62 to 72 ends 28 above the baseline and hangs
  // 2 below the line top, so position 3 is asked as well.
  const int32_t hang = box.top + lineHeight - baseline;
  if (baseline - box.bottom > m && (hang < 0 ? -hang : hang) < m) {
    context_[1] = 3;
    s = ProcessChar();
  }
  return s;
}

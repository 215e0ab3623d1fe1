// The neural-net character recognizer knowledge source.
#include "recognizer/recog/charrecnn.h"

#include <cstdlib>

#include "recognizer/framework/bbolist.h"
#include "recognizer/framework/pools.h"
#include "recognizer/framework/recstate.h"
#include "recognizer/framework/word.h"
#include "recognizer/layout/lines/textline.h"
#include "recognizer/recog/candidatelist.h"
#include "recognizer/recog/core/character.h"

namespace {

// Shape classes the punctuation pass turns and keeps.
constexpr int32_t kShapeComma = 11;
constexpr int32_t kShapeFullStop = 13;
constexpr int32_t kShapeLeftQuote = 309;
constexpr int32_t kShapeRightQuote = 310;
constexpr int32_t kShapeDoubleQuote = 1;
constexpr int32_t kShapeAsterisk = 9;

// The width of the line measured last, kept so that the characters of one line do not each walk
// the whole line again.
struct AverageWidthState {
  const kwTextLine* line = nullptr;
  int32_t serial = -1;
  float width = 0;
};

// Declared ahead because AverageWidthGlobals registers it and its own body calls
// AverageWidthGlobals.
void ResetAverageWidthState();

AverageWidthState& AverageWidthGlobals() {
  static AverageWidthState state;
  // The static initializer runs once, so the reset is registered a single time however often the
  // state is asked for.
  static bool registered = (RegisterStateReset(ResetAverageWidthState), true);
  (void)registered;
  return state;
}

void ResetAverageWidthState() { AverageWidthGlobals() = AverageWidthState(); }

// A result of one code for the KS, added to the character: -100, 9011, or the result's failure.
Status AddCodeResult(KW_CHAR& c, int32_t ksId, int32_t code, int32_t confidence) {
  kwCharResult* r = new (PoolGlobals().bbPool) kwCharResult(ksId, confidence);
  if (!r) return kStatusNoMemory;
  Status s = r->Clear(code);
  if (s == kStatusOk) s = c.AddKSEntry(r);
  // The character owns the result only once AddKSEntry has succeeded; until then it must be
  // deleted here.
  if (s != kStatusOk) delete r;
  return s;
}

// A copy of the result under the KS id (not yet added): -100, 9011.
Status AddResultCopy(KW_CHAR& c, int32_t ksId, const kwCharResult& source, kwCharResult** made) {
  kwCharResult* r = new (PoolGlobals().bbPool) kwCharResult(ksId, source);
  if (!r) return kStatusNoMemory;
  // A constructor cannot return a status, so a copy that failed inside is found by taking the
  // construction status right after it.
  Status s = TakeConstructionStatus();
  if (s != kStatusOk) {
    delete r;
    return s;
  }
  *made = r;
  return kStatusOk;
}

Status AddMade(KW_CHAR& c, kwCharResult* r) {
  Status s = c.AddKSEntry(r);
  if (s != kStatusOk) delete r;
  return s;
}

// -1 for a result of several codes or one with boxes, so that it matches none of the punctuation
// classes.
int32_t OnlyCode(const kwCharResult& r) { return r.GetCount() == 1 && !r.GetBox() ? r.GetShapes()[0] : -1; }

}  // namespace

float AverageCharWidth(const kwTextLine* line) {
  AverageWidthState& g = AverageWidthGlobals();
  if (!line) return 0;
  // Pointer and serial must both match: another line at the same address with a different serial
  // is measured anew.
  if (line == g.line && line->GetSerial() == g.serial) return g.width;
  // 32-bit sums: a long line of wide characters passes 65535.
  uint32_t sum = 0;
  int32_t count = 0;
  if (line->HasChildList())
    for (const kwBBOList::Node* w = line->ChildList()->FirstNode(); w != kwBBOList::EndNode(); w = w->forward[0]) {
      if (!w->object->HasChildList()) continue;
      for (const kwBBOList::Node* x = w->object->ChildList()->FirstNode(); x != kwBBOList::EndNode(); x = x->forward[0])
        if (x->object->GetType() == BBO_CHAR) {
          const kwRect& p = x->object->Position();
          sum += static_cast<uint32_t>(p.right - p.left);
          ++count;
        }
    }
  g.line = line;
  g.serial = line->GetSerial();
  // A line without characters gives 0, which RunOnBBO raises to its minimum of 11.
  g.width = count > 0 ? static_cast<float>(sum) / static_cast<float>(count) : 0.0f;
  return g.width;
}

kwCharRecNNKS::kwCharRecNNKS(int32_t id) : kwCharRecKS(id) {
  // The engine's construction status stays for the factory to read.
  engine_.SelectNetGroup(4);
}

Status kwCharRecNNKS::SetParameter(int32_t parameterId, int32_t value) {
  switch (parameterId) {
    case 18: return engine_.SelectNetGroup(value);
    case 19:
      // An out-of-range value is refused before the copy or the engine changes, so the two stay in
      // step.
      if (value < 0 || value > 100) return kStatusWrongObject;
      relThresholdCopy_ = value;
      return engine_.SetRelConfThreshold(value);
    case 20:
      if (value < 0 || value > 100) return kStatusWrongObject;
      confThresholdCopy_ = value;
      return engine_.SetConfThreshold(value);
    case 21: italicThreshold_ = value; return kStatusOk;
    case 22: uprightThreshold_ = value; return kStatusOk;
    default: return kwKS::SetParameter(parameterId, value);
  }
}

// Classifies a small mark with a net group chosen by its height on the line and adds only the
// punctuation it believes. Coordinates grow downwards, so a mark is low when its top lies below
// the middle line. The count in added tells the caller whether anything was kept.
Status kwCharRecNNKS::PunctuationPass(KW_CHAR& c, int32_t baseline, int32_t middle, int32_t* added) {
  const kwRect& box = c.Position();
  int32_t h = box.bottom - box.top, w = box.right - box.left;
  bool low = middle < box.top;
  int32_t saved = engine_.GetEngineType();
  engine_.SelectNetGroup(low ? 5 : 6);
  Status s = engine_.ClassifyChar(&c);
  for (int16_t i = 0; s == kStatusOk && i < engine_.GetResultCount(); ++i) {
    const kwCharResult& r = engine_.GetResult(i);
    int32_t code = OnlyCode(r);
    if (low) {
      // The box's shape overrules the net: a comma 10 wide and 8 high (8 + 2 <= 10) becomes a full
      // stop, and a full stop 6 wide and 8 high (24 <= 24) becomes a comma.
      if (code == kShapeComma && h + 2 <= w) {
        s = AddCodeResult(c, id_, kShapeFullStop, r.WeightedConfidence());
      } else if (code == kShapeFullStop && 4 * w <= 3 * h) {
        s = AddCodeResult(c, id_, kShapeComma, r.WeightedConfidence());
      } else if (code == kShapeComma || code == kShapeFullStop) {
        kwCharResult* copy = nullptr;
        s = AddResultCopy(c, id_, r, &copy);
        if (s == kStatusOk) s = AddMade(c, copy);
      } else {
        // Skips the count below as well, since nothing was added.
        continue;
      }
    } else {
      if (code != kShapeLeftQuote && code != kShapeRightQuote && code != kShapeDoubleQuote) continue;
      // Kept only when its bottom lies nearer to the middle line than to the baseline.
      if (std::abs(box.bottom - middle) >= std::abs(box.bottom - baseline)) continue;
      kwCharResult* copy = nullptr;
      s = AddResultCopy(c, id_, r, &copy);
      if (s == kStatusOk) s = AddMade(c, copy);
    }
    if (s == kStatusOk) ++*added;
  }
  // Reached after a failure too, because the loop ends on the status instead of returning; the
  // caller's net group is thus restored either way.
  engine_.SelectNetGroup(saved);
  return s;
}

// Small characters go through the punctuation pass first, and then every character through the
// general nets, so a mark can end up with results from both. Objects other than characters are
// passed over with success.
Status kwCharRecNNKS::RunOnBBO(kwBBO* object) {
  if (!object || object->GetType() != BBO_CHAR) return kStatusOk;
  auto* c = dynamic_cast<KW_CHAR*>(object);
  if (!c) return kStatusOk;
  auto* word = dynamic_cast<KW_WORD*>(c->GetParent());
  auto* line = dynamic_cast<kwTextLine*>(FindAncestorOfType(c, BBO_TEXT_LINE));
  const kwRect& box = c->Position();
  int32_t h = box.bottom - box.top, w = box.right - box.left;
  int32_t baseline = word ? word->GetBaseline() : box.bottom;
  // Without a text line the character's own height stands in for the line's.
  int32_t p = line ? line->GetProjHeight() : h;

  // Size limits of a punctuation mark, and the middle line.
  int32_t limitH = p / 2 + 3 < 11 ? 11 : p / 2 + 3;
  int32_t limitW = static_cast<int32_t>(AverageCharWidth(line));
  if (limitW < 11) limitW = 11;
  int32_t middle = baseline - p / 2;
  // The middle line stays at least 17 above the baseline: with baseline 100, a height of 40 gives
  // 80, but 30 would give 85 and is moved to 83.
  if (baseline - middle < 17) middle = baseline - 17;
  int32_t punctuation = 0;
  if (h <= limitH && w <= limitW) {
    Status s = PunctuationPass(*c, baseline, middle, &punctuation);
    if (s != kStatusOk) return s;
  }

  if (word) {
    int32_t italic = word->GetItalicness();
    // Both thresholds are exclusive, so an italicness equal to either one falls to group 4, unless
    // the other threshold claims it. Outside a word the group in force stays.
    engine_.SelectNetGroup(italic > italicThreshold_ ? 2 : italic < uprightThreshold_ ? 3 : 4);
  }
  Status s = engine_.ClassifyChar(c);
  if (s != kStatusOk) return s;
  if (engine_.GetResultCount() == 0) {
    // The marks already added are answer enough; an empty result is added only when both passes
    // leave nothing.
    if (punctuation > 0) return kStatusOk;
    // The recognizer ran and knows nothing of it.
    kwCharResult* empty = nullptr;
    // The copy keeps the empty result's own KS id instead of this recognizer's.
    s = AddResultCopy(*c, EmptyCharResult().GetKSId(), EmptyCharResult(), &empty);
    return s == kStatusOk ? AddMade(*c, empty) : s;
  }
  for (int16_t i = 0; i < engine_.GetResultCount(); ++i) {
    kwCharResult* copy = nullptr;
    s = AddResultCopy(*c, id_, engine_.GetResult(i), &copy);
    if (s != kStatusOk) return s;
    // An asterisk under 10 rows high is doubtful: a weighted confidence of 80 drops to 40 at 9
    // rows and to 10 below that.
    if (copy->GetCount() > 0 && copy->GetShapes()[0] == kShapeAsterisk && h < 10)
      copy->SetConfidence(h == 9 ? copy->WeightedConfidence() / 2 : copy->WeightedConfidence() / 8);
    s = AddMade(*c, copy);
    if (s != kStatusOk) return s;
  }
  return kStatusOk;
}

Status kwCharRecNNKS::RunOnList(kwBBOList* list) {
  if (!list) return kStatusOk;
  for (const kwBBOList::Node* x = list->FirstNode(); x != kwBBOList::EndNode(); x = x->forward[0]) {
    if (x->object->GetType() != BBO_CHAR) continue;
    Status s = RunOnBBO(x->object);
    if (s != kStatusOk) return s;
  }
  return kStatusOk;
}

// Classifies the request's image directly, without a character object, so neither the punctuation
// pass nor the choice of net by italicness takes part.
Status kwCharRecNNKS::RecognizeRequest(kwCandidateList& request) {
  // Stays 2 if classification fails; afterwards 1 means no result and 0 means there are some.
  request.matchState = 2;
  kwCharImage* image = request.GetImage();
  kwRect box = request.GetBox();
  Status s = engine_.ClassifyImage(image, &box, 0, 0);
  if (s != kStatusOk) return s;
  if (engine_.GetResultCount() == 0) {
    request.matchState = 1;
  } else {
    request.matchState = 0;
    for (int16_t i = 0; i < engine_.GetResultCount(); ++i) {
      const kwCharResult& r = engine_.GetResult(i);
      s = request.AddCandidate(id_, static_cast<int16_t>(r.WeightedConfidence()), r.GetCount(), r.GetShapes(),
                               r.GetBox(), 1);
      if (s != kStatusOk) return s;
    }
  }
  request.Sort();
  return kStatusOk;
}

// CHAR_REC_RR.
#include "recognizer/recog/charrecrr.h"

#include "recognizer/framework/bbolist.h"
#include "recognizer/framework/pools.h"
#include "recognizer/recog/candidatelist.h"
#include "recognizer/recog/core/character.h"
#include "recognizer/recog/core/charimage.h"

// Turns an italicness value into one of five steps, falling as the value rises: 9 gives 2, 10
// gives 1, 30 gives 0, 70 gives -1 and 90 gives -2.
int16_t RRItalicSelector(int32_t a) {
  if (a <= 9) return 2;
  if (a <= 29) return 1;
  if (a <= 69) return 0;
  if (a <= 89) return -1;
  return -2;
}

KW_CharRecRR::KW_CharRecRR(int32_t id) : kwCharRecKS(id) {
  SetRecognizerSetting(129);
  engine_.SetLanguage(GetLanguage());
}

// With no result found, an empty one of confidence 0 is stored, so the character still carries an
// entry from this recognizer. A negative count stores nothing.
Status KW_CharRecRR::StoreResults(KW_CHAR& character) {
  const int16_t n = engine_.GetResultCount();
  if (n < 0) return kStatusOk;
  if (n == 0) {
    auto* r = new (PoolGlobals().bbPool) kwCharResult(id_, EmptyCharResult());
    if (!r) return kStatusNoMemory;
    // The constructor reports failure through the construction status, so it is taken before the
    // result is used.
    Status s = TakeConstructionStatus();
    if (s == kStatusOk) {
      r->SetConfidence(0);
      s = character.AddKSEntry(r);
    }
    // Still owned here as long as the character has not accepted it.
    if (s != kStatusOk) delete r;
    return s;
  }
  for (int16_t i = 0; i < n; ++i)
    if (Status s = character.AddResultCopy(engine_.GetResult(i), id_, PoolGlobals().bbPool); s != kStatusOk) return s;
  return kStatusOk;
}

Status KW_CharRecRR::RunOnBBO(kwBBO* object) {
  auto* character = object && object->GetType() == BBO_CHAR ? dynamic_cast<KW_CHAR*>(object) : nullptr;
  if (!character) return kStatusOk;
  Status s = engine_.RecognizeChar(*character);
  if (s != kStatusOk) return s;
  return StoreResults(*character);
}

Status KW_CharRecRR::RunOnList(kwBBOList* list) {
  if (!list) return kStatusOk;
  for (const kwBBOList::Node* n = list->FirstNode(); n != kwBBOList::EndNode(); n = n->forward[0]) {
    // Other objects in the list are passed over; only a failed read ends the loop.
    if (n->object->GetType() != BBO_CHAR) continue;
    if (Status s = RunOnBBO(n->object); s != kStatusOk) return s;
  }
  return kStatusOk;
}

Status KW_CharRecRR::RecognizeRequest(kwCandidateList& request) {
  // Stays 2 when the image is missing or the engine fails; otherwise it becomes 0 with results or
  // 1 with none.
  request.matchState = 2;
  const int16_t selector = RRItalicSelector(request.italicness);
  kwCharImage* image = request.GetImage();
  if (!image) return kStatusNoMemory;
  Status s = engine_.Recognize(*image, request.GetBox(), selector, request.baseLine, request.lineHeight);
  if (s != kStatusOk) return s;
  const int16_t n = engine_.GetResultCount();
  if (n != 0) {
    request.matchState = 0;
    for (int16_t i = 0; i < n; ++i) {
      const kwCharResult& r = engine_.GetResult(i);
      s = request.AddCandidate(id_, static_cast<int16_t>(r.WeightedConfidence()), r.GetCount(), r.GetShapes(),
                               r.GetBox(), 1);
      if (s != kStatusOk) return s;
    }
  } else {
    request.matchState = 1;
  }
  request.Sort();
  return kStatusOk;
}

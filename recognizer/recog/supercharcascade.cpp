/*
 * Runs a character through a list of recognizers taken from a generic category of knowledge
 * sources. RunOnBBO collects the list on first use, builds a request in charList_ from the
 * character's image, passes it to RecognizeRequest and copies the answers back into the character.
 * RecognizeRequest does not collect the list itself, so before that first run it returns without
 * asking anyone.
 */
#include "recognizer/recog/supercharcascade.h"

#include <cstdio>

#include "recognizer/framework/bbolist.h"
#include "recognizer/framework/errorlog.h"
#include "recognizer/image/imagemaker.h"
#include "recognizer/recog/core/character.h"

namespace {

constexpr int32_t kCascadeCategory = 1;

// The request recognizer of a knowledge source of the cascade, or null.
kwCharRecKS* AsRecognizer(kwKS* ks) { return dynamic_cast<kwCharRecKS*>(ks); }

}  // namespace

kwSuperCharRecKS::kwSuperCharRecKS(int32_t id) : kwCharRecKS(id) {}

kwSuperCharRecKS::~kwSuperCharRecKS() { charList_.Release(); }

// When the category is empty the count stays 0, so the next RunOnBBO looks again.
Status kwSuperCharRecKS::CollectCascade() {
  kwKS* ks = FindGenericKS(kCascadeCategory, 1, 0);
  if (!ks) return kStatusWrongObject;
  int32_t n = 0;
  for (; ks; ks = NextGenericKS()) {
    if (n < kCascadeSlots - 1) {
      recognizers_[n++] = ks;
      continue;
    }
    // The array holds 19: a further one is dropped and named in the log.
    char text[96];
    std::snprintf(text, sizeof text, "SUPER_CHAR_REC: recognizer %d dropped, the cascade holds %d",
                  static_cast<int>(ks->GetId()), static_cast<int>(kCascadeSlots - 1));
    WriteErrorLogLine(text, __LINE__, __FILE__);
  }
  recognizers_[n] = nullptr;
  recognizerCount_ = n;
  return kStatusOk;
}

Status kwSuperCharRecKS::RunOnBBO(kwBBO* object) {
  if (recognizerCount_ == 0)
    if (Status s = CollectCascade(); s != kStatusOk) return s;
  auto* character = object && object->GetType() == BBO_CHAR ? dynamic_cast<KW_CHAR*>(object) : nullptr;
  if (!character) return kStatusOk;
  charList_.Release();
  kwMakerImage* image = TheImageMaker().MakeBBOImage(*character, true);
  charList_.SetImage(image, &character->Position(), false);
  const Status s = RecognizeRequest(charList_);
  // Released before the status is looked at, so a failed recognition does not keep the image.
  if (image) TheImageMaker().ReleaseImage(image);
  if (s != kStatusOk) return s;
  for (kwCharResult* r = charList_.FirstResult(); r; r = charList_.NextResult()) {
    if (Status c = character->AddResultCopy(*r); c != kStatusOk) return c;
    character->SetMatchRef(charList_.matchRef);
  }
  return kStatusOk;
}

Status kwSuperCharRecKS::RunOnList(kwBBOList* list) {
  if (!list) return kStatusOk;
  Status s = kStatusOk;
  for (const kwBBOList::Node* n = list->FirstNode(); n != kwBBOList::EndNode() && s == kStatusOk; n = n->forward[0])
    s = RunOnBBO(n->object);
  return s;
}

// The first recognizer's status is ignored; what counts is whether it left a result.
Status kwSuperCharRecKS::RecognizeRequest(kwCandidateList& request) {
  if (recognizerCount_ == 0) return kStatusOk;
  kwCharRecKS* first = AsRecognizer(recognizers_[0]);
  if (first) first->RecognizeRequest(request);
  if (request.GetResultCount() > 0) return kStatusOk;
  // With this bit set, failures of the others are passed over and the first recognizer learns from
  // the request afterwards. Without it the first failure ends the run, but an answer does not: the
  // remaining recognizers are still asked.
  if (recognizers_[0]->GetGenericWord() & kCascadeFallThrough) {
    for (int32_t i = 1; i < recognizerCount_; ++i) {
      if (kwCharRecKS* rec = AsRecognizer(recognizers_[i])) rec->RecognizeRequest(request);
      request.FirstResult();
    }
    if (first) first->Learn(request);
    return kStatusOk;
  }
  for (int32_t i = 1; i < recognizerCount_; ++i)
    if (kwCharRecKS* rec = AsRecognizer(recognizers_[i]))
      if (Status s = rec->RecognizeRequest(request); s != kStatusOk) return s;
  return kStatusOk;
}

namespace {
kwKS* MakeSuperCharRec(int32_t id, Pool* pool) { return new (pool) kwSuperCharRecKS(id); }
}  // namespace

void RegisterSuperCharRecKS() { RegisterKSMaker(kSuperCharRecId, MakeSuperCharRec); }

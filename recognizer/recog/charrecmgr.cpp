// CHAR_REC_MGR.
#include "recognizer/recog/charrecmgr.h"

#include "recognizer/framework/bbo.h"
#include "recognizer/framework/bbolist.h"
#include "recognizer/framework/pools.h"
#include "recognizer/framework/word.h"
#include "recognizer/image/imagemaker.h"
#include "recognizer/recog/candidatelist.h"
#include "recognizer/recog/core/character.h"

// Puts a character into one request, lets two recognizers from the factory try it in order, and
// copies the answers back into the character. RunOnList passes each BBO_CHAR to RunOnBBO, which
// builds the image and the request, calls RecognizeRequest and copies only after success. A
// recognizer the factory does not supply shows only in the construction status, which an earlier
// failure keeps.
kwCharRecMgrKS::kwCharRecMgrKS(int32_t id) : kwCharRecKS(id) {
  recognizers_[0] = GetKS(28);
  recognizers_[1] = GetKS(29);
  if ((!recognizers_[0] || !recognizers_[1]) && ConstructionStatus() == kStatusOk) ConstructionStatus() = 9021;
}

Status kwCharRecMgrKS::RecognizeRequest(kwCandidateList& request) {
  for (int16_t i = 0; i < count_; ++i) {
    kwRequestRecognizer* r = AsRequestRecognizer(recognizers_[i]);
    // An entry that does not take requests is passed over, and the next one gets its turn.
    if (!r) continue;
    if (Status s = r->RecognizeRequest(request); s != kStatusOk) return s;
    if (request.GetResultCount() > 0) break;
  }
  return kStatusOk;
}

Status kwCharRecMgrKS::RunOnBBO(kwBBO* object) {
  if (!object || object->GetType() != BBO_CHAR) return kStatusWrongObject;
  auto* character = dynamic_cast<KW_CHAR*>(object);
  if (!character) return kStatusWrongObject;
  kwCandidateList request;
  kwImageMaker& maker = TheImageMaker();
  kwMakerImage* image = maker.MakeBBOImage(*character, true);
  if (!image) return kStatusNoMemory;
  const kwRect box = character->Position();
  request.SetImage(image, &box, false);
  auto* word = dynamic_cast<KW_WORD*>(FindAncestorOfType(character, BBO_WORD));
  // -1 marks a character that has no word above it.
  request.italicness = static_cast<int16_t>(word ? word->GetItalicness() : -1);
  request.baseLine = character->GetBaseLine();
  request.xHeight = character->GetWordXHeight();
  Status s = RecognizeRequest(request);
  // The request must not read the image once it is given back.
  request.SetImage(nullptr, &box, false);
  maker.ReleaseImage(image);
  // Reaching the limit counts as success, so RunOnList goes on to the next character; whatever the
  // request holds by then is not copied.
  if (s == kStatusLimit) return kStatusOk;
  if (s != kStatusOk) return s;
  for (kwCharResult* r = request.FirstResult(); r; r = request.NextResult())
    if ((s = character->AddResultCopy(*r)) != kStatusOk) return s;
  return kStatusOk;
}

Status kwCharRecMgrKS::RunOnList(kwBBOList* list) {
  if (!list) return kStatusOk;
  for (const kwBBOList::Node* n = list->FirstNode(); n != kwBBOList::EndNode(); n = n->forward[0]) {
    if (n->object->GetType() != BBO_CHAR) continue;
    if (Status s = RunOnBBO(n->object); s != kStatusOk) return s;
  }
  return kStatusOk;
}

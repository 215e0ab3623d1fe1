/*
 * Puts a result without candidates on characters. The factory can make this source by its id only
 * after the registration has run.
 */
#include "recognizer/standins/recogks.h"

#include "recognizer/framework/bbolist.h"
#include "recognizer/framework/blackboard.h"
#include "recognizer/recog/core/character.h"

Status kwCharRecRRKS::Recognize(kwBBO* object) {
  // The cast gives null for a null object as well as for other types, and both count as success.
  auto* character = dynamic_cast<KW_CHAR*>(object);
  if (!character) return kStatusOk;
  const kwCharResult empty(kCharRecRRId, EmptyCharResult());
  return character->AddResultCopy(empty);
}

Status kwCharRecRRKS::RunOnList(kwBBOList* list) {
  if (!list) return kStatusOk;
  // The first failure ends the walk; characters before it keep their new result.
  for (const kwBBOList::Node* n = list->FirstNode(); n != kwBBOList::EndNode(); n = n->forward[0])
    if (Status s = Recognize(n->object); s != kStatusOk) return s;
  return kStatusOk;
}

namespace {

kwKS* MakeCharRecRR(int32_t, Pool* pool) { return new (pool) kwCharRecRRKS(); }

}  // namespace

void RegisterRecognitionStandInKS() {
  RegisterKSMaker(kCharRecRRId, MakeCharRecRR);
}

/*
 * Stands in for character recognition by giving each character it is run on a copy of the shared
 * empty result. A list is walked in order up to the first status that is not ok.
 */
#include "recognizer/testks/emptyrr.h"

#include "recognizer/framework/bbolist.h"
#include "recognizer/framework/blackboard.h"
#include "recognizer/recog/core/character.h"

Status kwEmptyCharRecRRKS::Recognize(kwBBO* object) {
  // A null object fails the cast too and ends as ok.
  auto* character = dynamic_cast<KW_CHAR*>(object);
  if (!character) return kStatusOk;
  const kwCharResult empty(kCharRecRRId, EmptyCharResult());
  return character->AddResultCopy(empty);
}

Status kwEmptyCharRecRRKS::RunOnList(kwBBOList* list) {
  if (!list) return kStatusOk;
  for (const kwBBOList::Node* n = list->FirstNode(); n != kwBBOList::EndNode(); n = n->forward[0])
    if (Status s = Recognize(n->object); s != kStatusOk) return s;
  return kStatusOk;
}

namespace {

kwKS* MakeCharRecRR(int32_t, Pool* pool) { return new (pool) kwEmptyCharRecRRKS(); }

}  // namespace

void RegisterEmptyCharRecRR() {
  RegisterKSMaker(kCharRecRRId, MakeCharRecRR);
}

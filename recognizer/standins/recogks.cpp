#include "recognizer/standins/recogks.h"

#include "recognizer/framework/bbolist.h"
#include "recognizer/framework/blackboard.h"
#include "recognizer/recog/core/wordresult.h"
#include "recognizer/recog/core/character.h"

Status kwCharRecRRKS::Recognize(kwBBO* object) {
  auto* character = dynamic_cast<KW_CHAR*>(object);
  if (!character) return kStatusOk;
  const kwCharResult empty(kCharRecRRId, EmptyCharResult());
  return character->AddResultCopy(empty);
}

Status kwCharRecRRKS::RunOnList(kwBBOList* list) {
  if (!list) return kStatusOk;
  for (const kwBBOList::Node* n = list->FirstNode(); n != kwBBOList::EndNode(); n = n->forward[0])
    if (Status s = Recognize(n->object); s != kStatusOk) return s;
  return kStatusOk;
}

namespace {

constexpr int32_t kSplitWordKind = 18;

// The first word child of the line whose best result says it was split, or null.
kwBBO* FirstSplitWord(kwBBO& line) {
  for (const kwBBOList::Node* n = line.GetChildren().FirstNode(); n != kwBBOList::EndNode(); n = n->forward[0]) {
    if (n->object->GetType() != BBO_WORD) continue;
    auto* best = dynamic_cast<kwWordResult*>(n->object->FirstKSEntry());
    if (best && best->GetKind() == kSplitWordKind) return n->object;
  }
  return nullptr;
}

}  // namespace

Status kwWordMergerKS::RunOnBBO(kwBBO* line) {
  if (!line || line->GetType() != BBO_TEXT_LINE) return kStatusOk;
  kwBlackboard& bb = TheBlackboard();
  while (kwBBO* split = FirstSplitWord(*line)) {
    kwBBOList* parts = split->ResortChildren();
    if (!parts) return RecordError(kStatusNoMemory);
    bool attached = bb.AddChildren(*parts, line);
    delete parts;
    bb.DeleteChild(split, line);
    if (!attached) return RecordError(kStatusNoMemory);
  }
  return kStatusOk;
}

Status kwWordMergerKS::RunOnList(kwBBOList* list) {
  if (!list) return kStatusOk;
  for (const kwBBOList::Node* n = list->FirstNode(); n != kwBBOList::EndNode(); n = n->forward[0])
    if (Status s = RunOnBBO(n->object); s != kStatusOk) return s;
  return kStatusOk;
}

namespace {

kwKS* MakeCharRecRR(int32_t, Pool* pool) { return new (pool) kwCharRecRRKS(); }
kwKS* MakeWordSeparator(int32_t, Pool* pool) { return new (pool) kwWordSeparatorKS(); }
kwKS* MakeWordMerger(int32_t, Pool* pool) { return new (pool) kwWordMergerKS(); }

}  // namespace

void RegisterRecognitionStandInKS() {
  RegisterKSMaker(kCharRecRRId, MakeCharRecRR);
  RegisterKSMaker(kWordSeparatorId, MakeWordSeparator);
  RegisterKSMaker(kWordMergerStandInId, MakeWordMerger);
}

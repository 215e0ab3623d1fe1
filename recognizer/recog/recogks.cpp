#include "recognizer/recog/recogks.h"

#include "recognizer/recog/charrecnn.h"
#include "recognizer/recog/charrejecter.h"
#include "recognizer/recog/fontclassifier.h"
#include "recognizer/recog/rejectanalyzer.h"

namespace {

kwKS* MakeCharRecNN(int32_t id, Pool* pool) { return new (pool) kwCharRecNNKS(id); }
kwKS* MakeCharRejecter(int32_t id, Pool* pool) { return new (pool) kwCharRejecterKS(id); }
kwKS* MakeFontClassifier(int32_t id, Pool* pool) { return new (pool) kwFontClassifierKS(id); }

}  // namespace

void RegisterRecognitionKnowledgeSources() {
  RegisterKSMaker(kCharRecNNId, MakeCharRecNN);
  RegisterKSMaker(kCharRejecterId, MakeCharRejecter);
  RegisterKSMaker(kFontClassifierId, MakeFontClassifier);
  RegisterRejectAnalyzerKS();
}

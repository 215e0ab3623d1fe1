/*
 * Connects the ids of the recognition knowledge sources with the functions that make them.
 * RegisterRecognitionKnowledgeSources hands small maker functions to RegisterKSMaker under their
 * ids, and calls the registration functions of the sources that bring their own. No source is
 * built during registration; a maker builds one when it is called with an id and a Pool.
 */
#include "recognizer/recog/recogks.h"

#include "recognizer/recog/charcutter.h"
#include "recognizer/recog/charrecmgr.h"
#include "recognizer/recog/charrecnn.h"
#include "recognizer/recog/charrecnoise.h"
#include "recognizer/recog/charrecrecore.h"
#include "recognizer/recog/charrecrr.h"
#include "recognizer/recog/charrejecter.h"
#include "recognizer/recog/fontclassifier.h"
#include "recognizer/recog/rrinternational.h"
#include "recognizer/recog/supercharcascade.h"
#include "recognizer/recog/supercharrec.h"
#include "recognizer/recog/superwordrec.h"
#include "recognizer/recog/wordcharfinder.h"
#include "recognizer/recog/rejectanalyzer.h"
#include "recognizer/recog/wordcutter.h"
#include "recognizer/recog/wordrecrecore.h"

namespace {

// The makers share one signature and return the base kwKS, so they can all be passed to
// RegisterKSMaker. new (pool) hands the pool to the allocation, and the id goes to the
// constructor.
kwKS* MakeCharRecNN(int32_t id, Pool* pool) { return new (pool) kwCharRecNNKS(id); }
kwKS* MakeCharRecRR(int32_t id, Pool* pool) { return new (pool) KW_CharRecRR(id); }
kwKS* MakeRRInternational(int32_t id, Pool* pool) { return new (pool) KW_RRInternationalRecKS(id); }
kwKS* MakeCharRecRecore(int32_t id, Pool* pool) { return new (pool) KW_CharRecRecore(id); }
kwKS* MakeCharRecNoise(int32_t id, Pool* pool) { return new (pool) kwCharRecNoiseKS(id); }
kwKS* MakeCharCutter(int32_t id, Pool* pool) { return new (pool) kwCharCutterKS(id); }
kwKS* MakeCharRecMgr(int32_t id, Pool* pool) { return new (pool) kwCharRecMgrKS(id); }
kwKS* MakeCharRejecter(int32_t id, Pool* pool) { return new (pool) kwCharRejecterKS(id); }
kwKS* MakeFontClassifier(int32_t id, Pool* pool) { return new (pool) kwFontClassifierKS(id); }
kwKS* MakeWordCutter(int32_t id, Pool* pool) { return new (pool) kwWordCutterKS(id); }
kwKS* MakeWordRecRecore(int32_t id, Pool* pool) { return new (pool) KW_WordRecRecore(id); }

}  // namespace

// A new source with a maker above also needs its line here, or its id is never connected to it.
void RegisterRecognitionKnowledgeSources() {
  RegisterKSMaker(kCharRecNNId, MakeCharRecNN);
  RegisterKSMaker(kCharRecRRKSId, MakeCharRecRR);
  RegisterKSMaker(kCharRecRRInternationalId, MakeRRInternational);
  RegisterKSMaker(kCharRecRecoreId, MakeCharRecRecore);
  RegisterKSMaker(kCharRecNoiseId, MakeCharRecNoise);
  RegisterKSMaker(kCharCutterId, MakeCharCutter);
  RegisterKSMaker(kCharRecMgrId, MakeCharRecMgr);
  RegisterKSMaker(kCharRejecterId, MakeCharRejecter);
  RegisterKSMaker(kFontClassifierId, MakeFontClassifier);
  // These calls take no id or maker, since the sources' own code supplies both.
  RegisterWordCharFinderKS();
  RegisterSuperCharRecKS();
  RegisterSuperCharRecognizerKS();
  RegisterRejectAnalyzerKS();
  RegisterKSMaker(kWordCutterId, MakeWordCutter);
  RegisterKSMaker(kWordRecRecoreId, MakeWordRecRecore);
  RegisterSuperWordRecognizerKS();
}

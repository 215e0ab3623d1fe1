/*
 * Recognizes characters with one of four passes, each a set of flags and an ordered list of
 * recognizers. RunOnBBO goes through RecognizeChar, which fills charList_ from the character, lets
 * RecognizeRequest run the current pass and copies the results back. RunPassEntry wraps each
 * recognizer call with timing, corrections, optional learning and rescoring. The state they share
 * is currentPass_, which also decides whether results are rescored; the second pass can be limited
 * to one object and what lies below it, after which the first pass returns.
 */
#include "recognizer/recog/supercharrec.h"

#include <new>

#include "recognizer/framework/pools.h"
#include "recognizer/framework/stagetimers.h"
#include "recognizer/framework/strategyrun.h"
#include "recognizer/recog/core/character.h"
#include "recognizer/recog/core/confidence.h"
#include "recognizer/recog/requestrescore.h"
#include "recognizer/framework/ks.h"

namespace {

constexpr int32_t kPassCount = 4;
constexpr int32_t kCharRecNN = 27;
constexpr int32_t kRRInternational = 29;
constexpr int32_t kCharRecNoiseId = 31;
constexpr Status kStatusKSMissing = 9021;

// The pass tables: flags, then the recognizers in running order.
constexpr int32_t kPassFlags[kPassCount] = {0x0501, 0x1002, 0x1804, 0x1840};
// Build counts entries up to the 0, so each list must end with one. The order matters, since a
// pass may stop at an early verdict.
constexpr int32_t kPass1[] = {33, kCharRecRRId, 0};
constexpr int32_t kPass2[] = {35, kCharRecNoiseId, kCharRecNN, 0};
constexpr int32_t kPass3[] = {34, 35, kCharRecRRId, kCharRecNN, 0};
constexpr int32_t kPass4[] = {36, 37, kCharRecRRId, kCharRecNN, 0};
constexpr int32_t kPass2Intl[] = {35, kRRInternational, kCharRecNoiseId, kCharRecNN, 0};
constexpr int32_t kPass3Intl[] = {34, 35, kCharRecRRId, kRRInternational, kCharRecNN, 0};
constexpr int32_t kPass4Intl[] = {36, 37, kCharRecRRId, kRRInternational, kCharRecNN, 0};
constexpr const int32_t* kPasses[kPassCount] = {kPass1, kPass2, kPass3, kPass4};
constexpr const int32_t* kPassesIntl[kPassCount] = {kPass1, kPass2Intl, kPass3Intl, kPass4Intl};

kwCharRecKS* RecognizerKS(int32_t id) { return dynamic_cast<kwCharRecKS*>(GetKS(id)); }

}  // namespace

// ---- passes -----------------------------------------------------------------

Status kwRecognizerPass::Build(kwRecognizerPass& pass, int32_t flags, const int32_t* ids) {
  // The array has room for the whole list, but count grows only with recognizers that were found,
  // so the entries below count are not null.
  pass.Free();
  pass.passFlags = flags;
  int16_t n = 0;
  while (ids[n] != 0) ++n;
  if (n == 0) return kStatusOk;
  pass.recognizers = static_cast<kwCharRecKS**>(PoolNew(sizeof(kwCharRecKS*) * static_cast<size_t>(n)));
  if (!pass.recognizers) return kStatusNoMemory;
  Status status = kStatusOk;
  for (int16_t i = 0; i < n; ++i) {
    // A recognizer the cache cannot give is left out; the pass runs the others.
    if (kwCharRecKS* ks = RecognizerKS(ids[i]))
      pass.recognizers[pass.count++] = ks;
    else
      status = kStatusKSMissing;
  }
  return status;
}

void kwRecognizerPass::Free() {
  PoolFree(recognizers);
  recognizers = nullptr;
  count = 0;
}

// ---- the super recognizer ---------------------------------------------------

kwSuperCharRecognizerKS::kwSuperCharRecognizerKS(int32_t id) : kwCharRecKS(id) {
  learnKS_ = RecognizerKS(kCharMatcherLearnId);
  netKS_ = RecognizerKS(kCharRecNN);
  const int32_t kind = GetLanguage();
  // Kinds 0 and 1 use the plain tables, other kinds the international ones, which differ from the
  // second pass on.
  const Status s = (kind == 0 || kind == 1) ? BuildPasses() : BuildPassesInternational();
  if (s != kStatusOk) ConstructionStatus() = s;
  currentPass_ = passes_;
}

kwSuperCharRecognizerKS::~kwSuperCharRecognizerKS() {
  FreePasses();
  charList_.Release();
  checkList_.Release();
}

// currentPass_ and scopedPass_ point into the table, so they are cleared with it; whoever rebuilds
// the table has to set them again.
void kwSuperCharRecognizerKS::FreePasses() {
  for (int16_t i = 0; i < passCount_; ++i) passes_[i].Free();
  PoolFree(passes_);
  passes_ = nullptr;
  passCount_ = 0;
  currentPass_ = nullptr;
  scopedPass_ = nullptr;
}

Status kwSuperCharRecognizerKS::MakePasses(const int32_t* const* ids) {
  FreePasses();
  passes_ = static_cast<kwRecognizerPass*>(PoolNew(sizeof(kwRecognizerPass) * kPassCount));
  if (!passes_) return kStatusNoMemory;
  // The pool hands out raw memory and Build begins by freeing the pass, so the passes must be
  // constructed first. passCount_ is set before building so that FreePasses also reaches a table
  // left half built.
  for (int32_t i = 0; i < kPassCount; ++i) new (&passes_[i]) kwRecognizerPass();
  passCount_ = kPassCount;
  for (int32_t i = 0; i < kPassCount; ++i) {
    // A missing recognizer (9021) is not passed on: the pass runs without it.
    const Status s = kwRecognizerPass::Build(passes_[i], kPassFlags[i], ids[i]);
    if (s == kStatusNoMemory) return s;
  }
  return kStatusOk;
}

Status kwSuperCharRecognizerKS::BuildPasses() { return MakePasses(kPasses); }

Status kwSuperCharRecognizerKS::BuildPassesInternational() { return MakePasses(kPassesIntl); }

void kwSuperCharRecognizerKS::SetLanguage(int32_t kind) {
  kwCharRecKS::SetLanguage(kind);
  // The table is freed and rebuilt: the current pass is kept by its position.
  const int32_t at = currentPass_ && passes_ ? static_cast<int32_t>(currentPass_ - passes_) : 0;
  const bool scoped = scopedPass_ && scopedPass_ == currentPass_;
  if (kind == 0 || kind == 1)
    BuildPasses();
  else
    BuildPassesInternational();
  currentPass_ = passes_ && at >= 0 && at < passCount_ ? &passes_[at] : passes_;
  // The second pass keeps its scope in the new table.
  scopedPass_ = scoped ? currentPass_ : nullptr;
}

// Returns the first pass that has all bits of the mask. Mask 0x002 finds the second pass, the one
// flagged 0x1002.
kwRecognizerPass* kwSuperCharRecognizerKS::FindPass(int32_t mask) const {
  for (int16_t i = 0; i < passCount_; ++i)
    if ((passes_[i].passFlags & mask) == mask) return &passes_[i];
  return nullptr;
}

// With a null scope the second pass stays selected without limit, because RunOnBBO checks the
// scope only while scopedPass_ is set.
void kwSuperCharRecognizerKS::SelectSecondPass(const kwBBO* scope) {
  currentPass_ = FindPass(0x002);
  scopedPass_ = scope ? currentPass_ : nullptr;
  scopeSerial_ = scope ? scope->GetSerial() : 0;
  scopePage_ = StrategyRunGlobals().pageCounter;
}

// The object lies in scope if it or one of its parents has the remembered serial on the remembered
// page.
bool kwSuperCharRecognizerKS::InSecondPassScope(const kwBBO* object) const {
  if (StrategyRunGlobals().pageCounter != scopePage_) return false;
  for (const kwBBO* b = object; b; b = b->GetParent())
    if (b->GetSerial() == scopeSerial_) return true;
  return false;
}

Status kwSuperCharRecognizerKS::RunOnBBO(kwBBO* object) {
  // Serials restart with every page, so the scope is known by page and serial.
  if (scopedPass_ && currentPass_ == scopedPass_ && !InSecondPassScope(object)) {
    currentPass_ = passes_;
    scopedPass_ = nullptr;
  }
  bool added = false;
  return RecognizeChar(object, -1, &added);
}

// Runs the whole pass for index -1, otherwise the one recognizer at that position. A character
// already done is left alone, and so is a request for kCharRecRRId by itself; both return ok with
// added false.
Status kwSuperCharRecognizerKS::RecognizeChar(kwBBO* object, int32_t index, bool* added) {
  *added = false;
  auto* character = object && object->GetType() == BBO_CHAR ? dynamic_cast<KW_CHAR*>(object) : nullptr;
  if (!character) return kStatusWrongObject;
  if (character->GetCharFlags() & kCharDone) return kStatusOk;
  kwRecognizerPass* pass = currentPass_;
  if (index != -1) {
    if (!pass || index < 0 || index >= pass->count) return kStatusWrongObject;
    if (pass->recognizers[index]->GetId() == kCharRecRRId) return kStatusOk;
  }
  charList_.Release();
  charList_.SetFromChar(*character);
  charList_.requestFlags = pass ? static_cast<uint32_t>(pass->passFlags) : 0;
  const Status s = index == -1 ? RecognizeRequest(charList_) : RunPassEntry(pass->recognizers[index], charList_);
  if (s != kStatusOk) return s;
  bool any = false;
  for (kwCharResult* r = charList_.FirstResult(); r; r = charList_.NextResult()) {
    any = true;
    // Results set to 0 by the corrections are dropped here, yet they count as found, so the match
    // reference is still taken over.
    if (r->GetConfidence() == 0) continue;
    if (Status c = character->AddResultCopy(*r); c != kStatusOk) return c;
    *added = true;
  }
  if (any) character->SetMatchRef(charList_.matchRef);
  return kStatusOk;
}

// Runs the recognizers of the current pass in order, then learning. A failing one does not end the
// pass, and the status returned is that of the last one run, so a later success covers an earlier
// failure.
Status kwSuperCharRecognizerKS::RecognizeRequest(kwCandidateList& request) {
  Status status = kStatusOk;
  kwRecognizerPass* pass = currentPass_;
  for (int16_t i = 0; pass && i < pass->count; ++i) {
    kwCharRecKS* rec = pass->recognizers[i];
    if ((rec->GetRecognizerSetting() & kRecNeedsFont) && request.fontIndex == -1) continue;
    status = RunPassEntry(rec, request);
    if (status != kStatusOk) continue;
    // One flag stops the pass at match state 0 or 1, the other at 0 alone.
    if ((pass->passFlags & kPassStopOnVerdict) && (request.matchState == 0 || request.matchState == 1)) break;
    if ((pass->passFlags & kPassStopOnVerdict0) && request.matchState == 0) break;
  }
  Learn(request);
  return status;
}

// RecognizeRequest and RunPassEntry both read currentPass_, so the pass is swapped in for the call
// and put back whatever the status. When no pass has the flag, nothing runs and the status is ok.
Status kwSuperCharRecognizerKS::RecognizeInPass(uint32_t passFlag, kwCandidateList& request) {
  kwRecognizerPass* pass = FindPass(static_cast<int32_t>(passFlag));
  if (!pass) return kStatusOk;
  kwRecognizerPass* before = currentPass_;
  currentPass_ = pass;
  const Status s = RecognizeRequest(request);
  currentPass_ = before;
  return s;
}

Status kwSuperCharRecognizerKS::Learn(kwCandidateList& request) {
  if (!learnKS_ || !(request.requestFlags & kPassLearn)) return kStatusOk;
  PushStageTimer();
  SwitchStageTimer(learnKS_->GetId(), nullptr, true);
  const Status s = learnKS_->Learn(request);
  PopStageTimer();
  return s;
}

Status kwSuperCharRecognizerKS::RunRecognizer(int32_t index, kwCandidateList& request) {
  if (!currentPass_ || index < 0 || index >= currentPass_->count) return kStatusWrongObject;
  return RunPassEntry(currentPass_->recognizers[index], request);
}

// The recognizer's own status is not used: the result comes from the correction step or from the
// learning matcher's run.
Status kwSuperCharRecognizerKS::RunPassEntry(kwCharRecKS* recognizer, kwCandidateList& request) {
  if (!recognizer) return kStatusOk;
  PushStageTimer();
  SwitchStageTimer(recognizer->GetId(), nullptr, true);
  recognizer->RecognizeRequest(request);
  PopStageTimer();
  Status status = kStatusOk;
  if (recognizer->GetId() == kCharRecRRId) status = CorrectRRResults(request);
  // Without the learning matcher the flag asks for nothing.
  if ((recognizer->GetRecognizerSetting() & kRecThenLearn) && learnKS_) {
    // The learning matcher runs through this same method with an extra request flag. The old flags
    // are put back so that later recognizers of the pass do not see it.
    const uint32_t saved = request.requestFlags;
    request.requestFlags |= kRequestLearnAfter;
    status = RunPassEntry(learnKS_, request);
    request.requestFlags = saved;
  }
  if (currentPass_ && (currentPass_->passFlags & kPassRescore)) RescoreRequestResults(request);
  return status;
}

// Adjusts the results after kCharRecRRId has run. Its confidences of 90 or more all end at 99,
// since 90 + 9 is already the cap. The net is then asked about a few best characters that are
// easily confused.
Status kwSuperCharRecognizerKS::CorrectRRResults(kwCandidateList& request) {
  const int16_t n = request.GetResultCount();
  if (n == 0) return kStatusOk;
  kwCharResult* best = request.FirstResult();
  for (kwCharResult* r = best; r; r = request.NextResult())
    if (r->GetKSId() == kCharRecRRId && r->GetConfidence() >= 90)
      r->SetConfidence(r->GetConfidence() + 9 > 99 ? 99 : r->GetConfidence() + 9);
  // Without the net there is nothing to correct with.
  if (!netKS_) return kStatusOk;
  switch (best->GetSingleChar()) {
    case 'c':
      netKS_->RecognizeRequest(request);
      break;
    case 'g':
      if (n != 1) RescoreWithNet(request);
      break;
    case 'm': {
      request.FirstResult();
      kwCharResult* second = request.NextResult();
      // Only the pair of small and capital m is rescored.
      if (n == 2 && second && second->GetSingleChar() == 'M') RescoreWithNet(request);
      break;
    }
    case 's': {
      if (n == 2) break;
      // The net answers into a list of its own, so the request stays unchanged until the verdict
      // is known. One or two net results are required: a best of 's' sets '5' to 0, and a best of
      // '5' sets 's' and 'S' to 0 if the request holds a '5'.
      checkList_.Release();
      checkList_.CopyMetrics(request);
      checkList_.SetImage(request.GetImage(), &request.GetBox(), false);
      netKS_->RecognizeRequest(checkList_);
      checkList_.Sort();
      const int16_t m = checkList_.GetResultCount();
      if (m != 1 && m != 2) break;
      const int32_t net = checkList_.FirstResult()->GetSingleChar();
      bool holdsFive = false;
      for (kwCharResult* r = request.FirstResult(); r; r = request.NextResult())
        if (r->GetSingleChar() == '5') holdsFive = true;
      if (net == 's') {
        for (kwCharResult* r = request.FirstResult(); r; r = request.NextResult())
          if (r->GetSingleChar() == '5') r->SetConfidence(0);
      } else if (net == '5' && holdsFive) {
        for (kwCharResult* r = request.FirstResult(); r; r = request.NextResult())
          if (r->GetSingleChar() == 's' || r->GetSingleChar() == 'S') r->SetConfidence(0);
      } else {
        // Leaves the whole case, so the net's results are not added when it settles nothing.
        break;
      }
      request.MarkUnsorted();
      for (kwCharResult* r = checkList_.FirstResult(); r; r = checkList_.NextResult())
        request.AddCandidate(r->GetKSId(), static_cast<int16_t>(r->WeightedConfidence()), r->GetCount(),
                             r->GetShapes(), nullptr, 1);
      break;
    }
    default:
      break;
  }
  return kStatusOk;
}

// Lets the net judge the request afresh. The highest old confidence is kept in m0, all results are
// set to 0, and after the net has run those with a weighted confidence above 0 get it combined
// with m0. The rest stay at 0. netKS_ must not be null.
Status kwSuperCharRecognizerKS::RescoreWithNet(kwCandidateList& request) {
  int16_t m0 = 0;
  for (kwCharResult* r = request.FirstResult(); r; r = request.NextResult())
    if (r->GetConfidence() > m0) m0 = r->GetConfidence();
  for (kwCharResult* r = request.FirstResult(); r; r = request.NextResult()) {
    r->SetConfidence(0);
    r->SetFresh(false);
  }
  netKS_->RecognizeRequest(request);
  for (kwCharResult* r = request.FirstResult(); r; r = request.NextResult())
    if (r->WeightedConfidence() > 0)
      r->SetConfidence(CombineConfidences(static_cast<int16_t>(r->WeightedConfidence()), m0));
  request.MarkUnsorted();
  return kStatusOk;
}

// ---- SUPER_CHAR_REC_PASS2 ---------------------------------------------------

kwSuperCharRecPass2KS::kwSuperCharRecPass2KS(int32_t id)
    : kwKS(id), super_(dynamic_cast<kwSuperCharRecognizerKS*>(GetKS(kSuperCharRecognizerId))) {}

// Recognizes nothing itself; it switches the shared super recognizer to its second pass for this
// object, so it has to run before the characters are recognized.
Status kwSuperCharRecPass2KS::RunOnBBO(kwBBO* object) {
  if (super_) super_->SelectSecondPass(object);
  return kStatusOk;
}

namespace {
kwKS* MakeSuperCharRecognizer(int32_t id, Pool* pool) { return new (pool) kwSuperCharRecognizerKS(id); }
kwKS* MakeSuperCharRecPass2(int32_t id, Pool* pool) { return new (pool) kwSuperCharRecPass2KS(id); }
}  // namespace

void RegisterSuperCharRecognizerKS() {
  RegisterKSMaker(kSuperCharRecognizerId, MakeSuperCharRecognizer);
  RegisterKSMaker(kSuperCharRecPass2Id, MakeSuperCharRecPass2);
}

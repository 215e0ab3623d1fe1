#include "recognizer/recog/superwordrec.h"

#include "recognizer/framework/bbolist.h"
#include "recognizer/framework/hostservices/hostservices.h"
#include "recognizer/framework/pools.h"
#include "recognizer/framework/stagetimers.h"
#include "recognizer/framework/word.h"
#include "recognizer/recog/core/character.h"
#include "recognizer/recog/core/wordresult.h"
#include "recognizer/recog/cuttingops.h"
#include "recognizer/recog/supercharrec.h"

namespace {

constexpr int32_t kWordMakerId = 20;
constexpr int32_t kWordCutterKSId = 22;
constexpr int32_t kWordRecRecoreKSId = 24;
constexpr int32_t kWordMakerModeParameter = 49;
// The server's default word-maker mode.
constexpr int32_t kDefaultWordMakerMode = 2;
// Words with more characters are never taken as covered.
constexpr int32_t kMaxCheckedChars = 300;
// The font flag that admits the recognizers restricted to some fonts.
constexpr int16_t kFontAdmitsRestricted = 0x02;

const char* const kWordMakerName = "WORD_MAKER";
const char* const kWordCutterName = "WORD_CUTTER";
const char* const kWordRecRecoreName = "WORD_REC_RECORE";

// Runs f under the stage timer of the id, the interrupted timer going on afterwards.
template <class F>
Status Timed(int32_t id, const char* name, F f) {
  PushStageTimer();
  SwitchStageTimer(id, name, true);
  const Status s = f();
  PopStageTimer();
  return s;
}

// Whether the word's font admits recognizers restricted to some fonts.
bool FontAdmitsRestricted(const KW_WORD& word) {
  if (word.scannedFontID == -1) return false;
  kwFontFacts facts;
  return FontTableFacts(false, word.scannedFontID, &facts) && (facts.flags & kFontAdmitsRestricted);
}

// Marks c (and the characters its multi-character readings span) covered:
// its readings above the middle level, in order, up to the first at or below it.
void MarkCovered(KW_CHAR** chars, uint8_t* covered, int32_t n, int32_t i) {
  for (int32_t k = 0;; ++k) {
    kwKSTableEntry* e = chars[i]->GetKSEntry(k);
    if (!e || e->GetConfidence() <= kConfidenceMedium) return;
    covered[i] = 1;
    const auto* r = dynamic_cast<const kwCharResult*>(e);
    if (!r) continue;
    int32_t next = i + 1;
    for (int16_t j = 0; j < r->GetCount() && next < n; ++j)
      if (r->GetShapes()[j] == kCandidateEnd) covered[next++] = 1;
  }
}

}  // namespace

kwSuperWordRecognizerKS::kwSuperWordRecognizerKS(int32_t id) : kwWordRecKS(id) {
  wordMaker_ = GetKS(kWordMakerId);
  if (wordMaker_) wordCutter_ = GetKS(kWordCutterKSId);
  if (wordCutter_) superChar_ = dynamic_cast<kwSuperCharRecognizerKS*>(GetKS(kSuperCharRecognizerId));
  if (superChar_) recore_ = GetKS(kWordRecRecoreKSId);
  if (!recore_) {
    ConstructionStatus() = kStatusNoMemory;
    return;
  }
  // A cutter that cannot be driven leaves words uncut; the engine and the
  // final reading still run.
  cutting_ = dynamic_cast<kwWordCuttingOps*>(wordCutter_);
}

Status kwSuperWordRecognizerKS::SetParameter(int32_t parameterId, int32_t value) {
  if (parameterId != kWordRecEnginesParameter) return kwKS::SetParameter(parameterId, value);
  engines_ = value;
  return kStatusOk;
}

Status kwSuperWordRecognizerKS::SetMakerMode() {
  return wordMaker_->SetParameter(kWordMakerModeParameter, kDefaultWordMakerMode);
}

Status kwSuperWordRecognizerKS::RunWordMaker(KW_WORD& word) {
  return Timed(kWordMakerId, kWordMakerName, [&] { return wordMaker_->RunOnBBO(&word); });
}

Status kwSuperWordRecognizerKS::RunRecore(KW_WORD& word) {
  return Timed(kWordRecRecoreKSId, kWordRecRecoreName, [&] { return recore_->RunOnBBO(&word); });
}

bool kwSuperWordRecognizerKS::CheckChars(KW_WORD& word, int16_t index, bool* reread) {
  *reread = false;
  const kwBBOList& children = word.GetChildren();
  int32_t n = 0;
  for (const kwBBOList::Node* c = children.FirstNode(); c != kwBBOList::EndNode(); c = c->forward[0])
    if (c->object && c->object->GetType() == BBO_CHAR && dynamic_cast<KW_CHAR*>(c->object)) ++n;
  if (n > kMaxCheckedChars) return false;
  if (n == 0) return true;
  Pool* pool = PoolGlobals().ksPool;
  auto** chars = static_cast<KW_CHAR**>(PoolAlloc(sizeof(KW_CHAR*) * static_cast<size_t>(n), 0, pool));
  auto* covered = static_cast<uint8_t*>(PoolAlloc(static_cast<size_t>(n), 0, pool));
  if (!chars || !covered) {
    PoolFree(chars);
    PoolFree(covered);
    return false;
  }
  int32_t k = 0;
  for (const kwBBOList::Node* c = children.FirstNode(); c != kwBBOList::EndNode() && k < n; c = c->forward[0])
    if (c->object && c->object->GetType() == BBO_CHAR)
      if (auto* ch = dynamic_cast<KW_CHAR*>(c->object)) chars[k++] = ch;
  for (int32_t i = 0; i < n; ++i) covered[i] = 0;
  for (int32_t i = 0; i < n; ++i) MarkCovered(chars, covered, n, i);
  bool all = true;
  for (int32_t i = 0; i < n; ++i) {
    if (covered[i]) continue;
    bool added = false;
    // A recognizer that fails leaves the character as it was.
    if (superChar_->RecognizeChar(chars[i], index, &added) == kStatusOk && added) {
      *reread = true;
      MarkCovered(chars, covered, n, i);
    }
    if (!covered[i]) all = false;
  }
  PoolFree(chars);
  PoolFree(covered);
  return all;
}

void kwSuperWordRecognizerKS::Restore(kwRecognizerPass* saved) {
  superChar_->SetRecognizers(saved);
  if (cutting_) Timed(kWordCutterKSId, kWordCutterName, [&] { return cutting_->ReleaseWord(); });
}

Status kwSuperWordRecognizerKS::RunOnParts(KW_WORD& word) {
  Status status = kStatusOk;
  const kwBBOList& children = word.GetChildren();
  for (const kwBBOList::Node* c = children.FirstNode(); c != kwBBOList::EndNode(); c = c->forward[0]) {
    auto* part = c->object && c->object->GetType() == BBO_WORD ? dynamic_cast<KW_WORD*>(c->object) : nullptr;
    if (!part || part->HasSureResult()) continue;
    status = RunOnBBO(part);
    if (status != kStatusOk) break;
  }
  return status;
}

Status kwSuperWordRecognizerKS::RunOnBBO(kwBBO* object) {
  auto* word = object && object->GetType() == BBO_WORD ? dynamic_cast<KW_WORD*>(object) : nullptr;
  if (!word) return kStatusWrongObject;
  // Looked up on every run: the super character recognizer rebuilds its
  // pass table when the job's language changes, and a pass kept from an
  // earlier run would then point into the freed table.
  kwRecognizerPass* pass = superChar_->FindPass(kWordPassFlag);
  Status status = SetMakerMode();
  if (status != kStatusOk) return status;
  kwRecognizerPass* saved = superChar_->GetRecognizers();
  if (pass) superChar_->SetRecognizers(pass);
  bool makerRan = false;
  bool cutterChanged = true;
  bool prepared = false;
  bool loopFailed = false;
  // Without a word pass there is nothing to re-read or cut with: the word
  // goes on to the engine and the final reading.
  const int16_t count = pass ? pass->count : 0;
  for (int16_t i = 0; i < count && !loopFailed; ++i) {
    kwCharRecKS* recognizer = pass->recognizers[i];
    if ((recognizer->GetRecognizerSetting() & kRecNeedsFont) && !FontAdmitsRestricted(*word)) continue;
    bool reread = false;
    if (CheckChars(*word, i, &reread) && (reread || cutterChanged)) {
      makerRan = true;
      status = RunWordMaker(*word);
      if (status != kStatusOk || word->HasSureResult()) {
        loopFailed = true;
        break;
      }
      const auto* result = dynamic_cast<const kwWordResult*>(word->FirstKSEntry());
      if (result && result->GetKind() == kWordSplit) {
        Restore(saved);
        status = RunOnParts(*word);
        if (status != kStatusOk) Restore(saved);
        return status == kStatusBadArgument || status == kStatusLimit ? kStatusOk : status;
      }
    }
    if (!cutting_) break;
    // The word is prepared before its first cut, also when the pass's
    // first recognizer is not used on it.
    if (!prepared) {
      prepared = true;
      status = Timed(kWordCutterKSId, kWordCutterName, [&] { return cutting_->PrepareWord(*word); });
      if (status == kStatusBadArgument) {
        status = kStatusOk;
        break;
      }
      if (status != kStatusOk) {
        loopFailed = true;
        break;
      }
    }
    bool changed = false;
    status = Timed(kWordCutterKSId, kWordCutterName, [&] { return cutting_->CutWord(*word, pass, i, &changed); });
    cutterChanged = changed;
    if (status == kStatusBadArgument) {
      status = kStatusOk;
      break;
    }
    if (status != kStatusOk) loopFailed = true;
  }
  if (!loopFailed) {
    if (engines_ == 1) {
      const Status s = RunRecore(*word);
      if (s == kStatusOk)
        makerRan = false;
      else
        status = s;
    } else {
      makerRan = false;
    }
  }
  if (!makerRan) {
    status = word->RebuildChars();
    if (status == kStatusOk) status = SetMakerMode();
    if (status == kStatusOk) RunWordMaker(*word);
  }
  Restore(saved);
  return status == kStatusBadArgument || status == kStatusLimit ? kStatusOk : status;
}

namespace {
kwKS* MakeSuperWordRecognizer(int32_t id, Pool* pool) { return new (pool) kwSuperWordRecognizerKS(id); }
}  // namespace

void RegisterSuperWordRecognizerKS() { RegisterKSMaker(kSuperWordRecognizerId, MakeSuperWordRecognizer); }

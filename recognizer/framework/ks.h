// Knowledge sources: the base kwKS and the two recognizer bases, the KS,
// parameter, stage and generic name tables, the factory with a maker slot
// per KS id that has a class, the KS cache, the per-KS tables, the
// parameter store, the confidence thresholds and the generic-KS walk.
#pragma once
#include <cstdint>

#include "recognizer/framework/bbo.h"
#include "recognizer/framework/object.h"
#include "recognizer/framework/status.h"

class kwBBO;
class kwBBOList;
class kwCandidateList;

class kwKS : public kwSortable {
 public:
  explicit kwKS(int32_t id) : id_(id) {}
  uint32_t GetClassId() const override { return kClassKS; }
  const char* GetClassName() const override { return "KS_CLASS"; }
  uint32_t GetHash() const override { return static_cast<uint32_t>(id_); }
  bool IsEqual(const kwObject& other) const override;
  void PrintOn(std::ostream&) const override {}
  bool IsLessThan(const kwObject& other) const override;
  virtual Status Prepare() { return kStatusOk; }
  virtual Status RunOnBBO(kwBBO*) { return kStatusOk; }
  virtual Status RunOnList(kwBBOList*) { return kStatusOk; }
  // 8 speed, 9 reliability, 10 the generic word; any other id 9019.
  virtual Status SetParameter(int32_t parameterId, int32_t value);

  const char* GetName() const;
  int32_t GetId() const { return id_; }
  Status SetSpeed(int32_t v) { speed_ = v; return kStatusOk; }
  Status SetReliability(int32_t v) { reliability_ = v; return kStatusOk; }
  Status SetGenericWord(int32_t v) { genericWord_ = v; return kStatusOk; }
  int32_t GetSpeed() const { return speed_; }
  int32_t GetReliability() const { return reliability_; }
  int32_t GetGenericWord() const { return genericWord_; }

 protected:
  int16_t status_ = kStatusOk;
  int32_t id_;
  int32_t speed_ = 0;
  int32_t reliability_ = 100;
  int32_t genericWord_ = 0;
};

// Base of the character recognizers.
class kwCharRecKS : public kwKS {
 public:
  explicit kwCharRecKS(int32_t id);
  virtual Status Recognize(kwBBO* object) = 0;
  // Answers into a candidate list, as the combining recognizers ask; the base answers nothing.
  virtual Status RecognizeRequest(kwCandidateList&) { return kStatusOk; }
  // Learns from a candidate list the recognizers have answered; the base learns nothing.
  virtual Status Learn(kwCandidateList&) { return kStatusOk; }
  virtual Status Hook(void*) { return kStatusOk; }
  // The recognizer kind (the job language at construction) and the recognizer flags (default 128).
  virtual int32_t GetLanguage() const { return language_; }
  virtual void SetLanguage(int32_t v) { language_ = v; }
  virtual int32_t GetRecognizerSetting() const { return recognizerSetting_; }
  virtual void SetRecognizerSetting(int32_t v) { recognizerSetting_ = v; }

 private:
  int32_t language_;
  int32_t recognizerSetting_ = 128;
};

// Base of the word recognition engines.
class kwWordRecKS : public kwKS {
 public:
  explicit kwWordRecKS(int32_t id) : kwKS(id) {}
  virtual Status Recognize(kwBBO* object) = 0;
  virtual Status Hook(void*) { return kStatusOk; }
};

constexpr int32_t kKSIds = 64;
// Knowledge sources that libraries below recognition run through the
// factory by id: the word and character finder, CHAR_REC_RR and
// WORD_SEPARATOR.
constexpr int32_t kWordCharFinderId = 12;
constexpr int32_t kCharRecRRId = 28;
constexpr int32_t kWordSeparatorId = 58;
constexpr int32_t kParamIds = 61;
constexpr int32_t kTimerIds = 77;

extern const IdName kKSNames[];
extern const IdName kParamNames[];
extern const IdName kStageNames[];
extern const IdName kGenericNames[];

// Makes the KS of an id in the given pool; null when it cannot.
using KSMaker = kwKS* (*)(int32_t id, Pool* pool);
// Whether the id has a KS class.
bool KSIdHasClass(int32_t id);
// Fills the maker slot of an id that has a class; false for any other id.
bool RegisterKSMaker(int32_t id, KSMaker maker);

struct KSState {
  KSMaker makers[kKSIds] = {};
  kwKS* cache[kKSIds] = {};
  int32_t speed[kKSIds] = {};
  int32_t param10[kKSIds] = {};
  int32_t owner[kParamIds] = {};
  int32_t value[kParamIds] = {};
  int32_t thresholds[kBBOTypeCount] = {};
  int32_t generic[kKSIds] = {};
  kwKS* genericList[kKSIds] = {};
  int32_t genericCursor = 0;
  // The global switches the strategy sets.
  bool showFocus = false;
  bool logLeaks = false;
  int32_t monospace = 0;
  int32_t logMemory = 0;
  bool logTiming = false;
  // The language of the job, read by the character recognizers.
  int32_t language = 0;
  KSState();
};
KSState& KSGlobals();
// Deletes the cached KS and clears everything but the makers.
void ResetKSState();

// Defaults of the cache, the per-KS tables, the store and the thresholds.
void ResetKSTables();
// Deletes every cached KS.
void FreeKSCache();

kwKS* CreateKS(int32_t id);
kwKS* GetKS(int32_t id);
// Creates and configures the KS when the cache has none; 9011 when that fails.
Status EnsureStrategyKS(int32_t id);
Status StoreStrategyParameter(int32_t ksIndex, int32_t parameterId, int32_t value);
Status ApplyGlobalParameters();
// Sets the generic entries of CHAR_REC_NN, CHAR_REC_RR, CHAR_MATCHER and SUPER_CHAR_REC.
void SetFixedGenericEntries();
kwKS* FindGenericKS(int32_t keyWord, int32_t mode, int32_t ksId);
kwKS* NextGenericKS();
void NameTimers();

// SUPER_CHAR_RECOGNIZER: runs the recognizers of its current pass on a
// character's candidate list, corrects the outside engine RR's answers with
// the neural net for a few confusable letters, re-scores the list by line
// geometry when the pass asks for it, and copies the answers into the
// character. Four passes, each an ordered list of recognizers with a flag
// word. SUPER_CHAR_REC_PASS2 makes its second pass current for the
// characters of the object it ran on: a strategy's run on a character
// outside that object (another text region, or any object of a later page)
// goes back to the first pass, so that every region is read by the first
// pass before the second.
#pragma once
#include <cstdint>

#include "recognizer/framework/ks.h"
#include "recognizer/recog/candidatelist.h"
#include "recognizer/recog/requestrecognizer.h"

constexpr int32_t kSuperCharRecognizerId = 62;
constexpr int32_t kSuperCharRecPass2Id = 63;
constexpr int32_t kCharMatcherLearnId = 39;

// Pass flags.
constexpr int32_t kPassStopOnVerdict = 0x100;
constexpr int32_t kPassLearn = 0x400;
constexpr int32_t kPassRescore = 0x800;
constexpr int32_t kPassStopOnVerdict0 = 0x1000;
// Recognizer flags.
constexpr int32_t kRecNeedsFont = 0x100;
constexpr int32_t kRecThenLearn = 0x040;
// Request flag while the learning matcher runs after a recognizer.
constexpr uint32_t kRequestLearnAfter = 0x200;

struct kwRecognizerPass {
  int32_t passFlags = 0;
  int16_t count = 0;
  kwCharRecKS** recognizers = nullptr;
  // The recognizers of the ids (ending with 0) that the cache can give;
  // one it cannot is left out. -100, 9011, or 9021 when one was left out.
  static Status Build(kwRecognizerPass& pass, int32_t flags, const int32_t* ids);
  void Free();
};

class kwSuperCharRecognizerKS : public kwCharRecKS, public kwSuperPassReader {
 public:
  explicit kwSuperCharRecognizerKS(int32_t id = kSuperCharRecognizerId);
  ~kwSuperCharRecognizerKS() override;
  Status RunOnBBO(kwBBO* object) override;
  // Every parameter is taken and changes nothing.
  Status SetParameter(int32_t, int32_t) override { return kStatusOk; }
  // A CHAR recognized with the current pass.
  Status Recognize(kwBBO* object) override { return RunOnBBO(object); }
  // The current pass on the request, then the learning matcher when the request asks for it.
  Status RecognizeRequest(kwCandidateList& request) override;
  Status Learn(kwCandidateList& request) override;
  // The request read by the pass of the flag (nothing without one), the
  // current pass set back afterwards.
  Status RecognizeInPass(uint32_t passFlag, kwCandidateList& request) override;
  // The kind stored and the pass table rebuilt; the current pass keeps its position.
  void SetLanguage(int32_t kind) override;

  Status SetRecognizers(kwRecognizerPass* pass) {
    currentPass_ = pass;
    return kStatusOk;
  }
  // The second pass made current for the characters inside scope (on the
  // current page); without a scope it stays current until changed.
  void SelectSecondPass(const kwBBO* scope);
  kwRecognizerPass* GetRecognizers() const { return currentPass_; }
  kwRecognizerPass* FindPass(int32_t mask) const;
  kwRecognizerPass* Pass(int32_t i) const { return i >= 0 && i < passCount_ ? &passes_[i] : nullptr; }
  // The current pass (index -1) or its recognizer at index on a character;
  // added tells whether an answer was copied in. -100, 9019 for no
  // character or an index outside the pass, 9011, or a recognizer's failure.
  Status RecognizeChar(kwBBO* object, int32_t index, bool* added);
  Status RunRecognizer(int32_t index, kwCandidateList& request);
  Status RunPassEntry(kwCharRecKS* recognizer, kwCandidateList& request);
  Status BuildPasses();
  Status BuildPassesInternational();
  kwCharRecKS* LearnKS() const { return learnKS_; }
  kwCharRecKS* NetKS() const { return netKS_; }

 private:
  Status CorrectRRResults(kwCandidateList& request);
  Status RescoreWithNet(kwCandidateList& request);
  void FreePasses();
  Status MakePasses(const int32_t* const* ids);
  // Whether the object is the second pass's scope or lies inside it.
  bool InSecondPassScope(const kwBBO* object) const;

  kwCandidateList charList_;
  kwCandidateList checkList_;
  kwRecognizerPass* passes_ = nullptr;
  int16_t passCount_ = 0;
  kwRecognizerPass* currentPass_ = nullptr;
  kwCharRecKS* learnKS_ = nullptr;
  kwCharRecKS* netKS_ = nullptr;
  // The pass SelectSecondPass made current, and the serial and page of its
  // scope (none: no scope).
  kwRecognizerPass* scopedPass_ = nullptr;
  int32_t scopeSerial_ = 0;
  int32_t scopePage_ = 0;
};

class kwSuperCharRecPass2KS : public kwKS {
 public:
  explicit kwSuperCharRecPass2KS(int32_t id = kSuperCharRecPass2Id);
  // The super recognizer's first pass with flag 0x002 made current for the
  // characters of the object (any object; none: until changed). -100.
  Status RunOnBBO(kwBBO* object) override;

 private:
  kwSuperCharRecognizerKS* super_ = nullptr;
};

// SUPER_CHAR_RECOGNIZER and SUPER_CHAR_REC_PASS2 in the factory's maker slots.
void RegisterSuperCharRecognizerKS();

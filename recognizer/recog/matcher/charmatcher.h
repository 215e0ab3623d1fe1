// The character matcher: learns the bitmaps of characters that other
// recognizers read surely, per font, and reads further characters of the
// same document by comparing them with what it learned. CHAR_MATCHER owns
// the engine's buffers and the match database; its passes (CHAR_MATCHER_PASS1
// to CHAR_MATCHER_REJECTER2) match a request in their own way, and the two
// rejecter passes review the words after checks of the fonts.
#pragma once
#include <cstdint>

#include "recognizer/framework/ks.h"
#include "recognizer/recog/candidatelist.h"

class KW_CHAR;
class KW_WORD;
class kwCharMatchDB;
class kwCharPrototype;
class kwFontRecord;

constexpr int32_t kCharMatcherId = 32;
constexpr int32_t kCharMatcherPass1Id = 33;
constexpr int32_t kCharMatcherNoiseId = 34;
constexpr int32_t kCharMatcherNoiseHardId = 35;
constexpr int32_t kCharMatcherWordcutId = 36;
constexpr int32_t kCharMatcherWordcutHardId = 37;
constexpr int32_t kCharMatcherConfirmId = 38;
constexpr int32_t kCharMatcherLearnId = 39;
constexpr int32_t kCharMatcherRejecter1Id = 40;
constexpr int32_t kCharMatcherRejecter2Id = 41;

// Matcher flags of a request.
constexpr uint32_t kMatchShifted = 0x1;
constexpr uint32_t kMatchExclusive = 0x18;
constexpr uint32_t kMatchConfirm = 0x200;
constexpr uint32_t kMatchHard = 0x2000;

// Matcher states of a request.
constexpr int32_t kMatchCandidates = 0;
constexpr int32_t kMatchRejected = 1;
constexpr int32_t kMatchNone = 2;
constexpr int32_t kMatchNeedsLabels = 3;

struct kwMatchCandidate {
  kwCharPrototype* prototype = nullptr;
  int16_t mismatch = 0;
  int32_t score = 0;
  uint8_t character = 0;  // 0: found without a font
};

class kwCharMatcherKS : public kwCharRecKS {
 public:
  explicit kwCharMatcherKS(int32_t id = kCharMatcherId);
  ~kwCharMatcherKS() override;
  kwCharMatcherKS(const kwCharMatcherKS&) = delete;
  kwCharMatcherKS& operator=(const kwCharMatcherKS&) = delete;
  // The matcher recognizes only through its passes.
  Status Recognize(kwBBO*) override { return kStatusGenericText; }
  Status RunOnBBO(kwBBO*) override { return kStatusBadArgument; }
  Status RunOnList(kwBBOList*) override { return kStatusBadArgument; }

  // Matches the request in the calling pass's way (mode: its id).
  Status MatchRequest(kwCandidateList& request, int32_t mode);
  // Stores the request's sure reading as a prototype: -100 when learned or
  // nothing needed learning, 9012 when the request is not fit to learn from.
  Status Learn(kwCandidateList& request) override;

  Status SearchAll(bool shifted, int32_t scoreMode, bool exclusive, int32_t excludedBucket);
  Status SearchFont(kwFontRecord& font, bool shifted, int32_t scoreMode, bool exclusive);
  Status ConfirmByFont(kwCandidateList& request, kwFontRecord* font);
  Status AddLabels(kwCandidateList& request);
  kwCharPrototype* NewPrototype(kwCharPrototype& head);
  static void CopyTemplate(const kwCharPrototype& from, kwCharPrototype& to);
  Status FillPrototype(kwCharPrototype& prototype, const kwCharResult* result, int16_t confidence, KW_CHAR* character,
                       kwCandidateList* request);

  // The word passes' work.
  Status SplitLabels();
  Status CheckFontU(kwFontRecord& font);
  Status CheckFontT(kwFontRecord& font);
  Status ReviewWord(KW_WORD& word);
  Status ReviewTree(kwBBO& object);
  Status UpdateCharFromPrototype(kwCharPrototype& prototype, KW_CHAR& character);
  void CheckBrokenN(kwFontRecord* font, KW_CHAR** chars, int32_t count, int32_t index);

  kwCharMatchDB* database = nullptr;
  kwCandidateList scratch;
  Status lastMatchStatus = kStatusOk;
  uint8_t* imageBuffer = nullptr;
  uint8_t* haloBuffer = nullptr;
  int16_t* leftProfile = nullptr;
  int16_t* topProfile = nullptr;
  int16_t* rightProfile = nullptr;
  kwCharPrototype* pendingPrototype = nullptr;
  uint8_t markedSomething = 0;
  int32_t calls = 0;
  int32_t runningPass = kCharMatcherId;

  static constexpr int32_t kMaxCandidates = 10;
  kwMatchCandidate candidates[kMaxCandidates + 1];
  int16_t candidateCount = 0;

 private:
  void AddFoundCandidate(const kwMatchCandidate& c);
  void SortCandidates();
  // The font's most frequent sample of the code, as a learned prototype.
  kwCharPrototype* MostFrequentSample(kwFontRecord& font, int32_t code);
};

class kwCharMatcherPassKS : public kwCharRecKS {
 public:
  explicit kwCharMatcherPassKS(int32_t id);
  // The request matched by CHAR_MATCHER's engine in this pass's way.
  Status Recognize(kwBBO*) override { return kStatusGenericText; }
  Status RecognizeRequest(kwCandidateList& request) override;
  // Forwards to CHAR_MATCHER.
  Status Learn(kwCandidateList& request) override;
  // The rejecter passes review the object after the fonts' checks; others -100.
  Status RunOnBBO(kwBBO* object) override;
  Status RunOnList(kwBBOList* list) override;
  int32_t GetRecognizerSetting() const override;

  kwCharMatcherKS* matcher = nullptr;
};

// CHAR_MATCHER and its nine passes in the factory's maker slots.
void RegisterCharMatcherKnowledgeSources();

// Interim knowledge sources of character and word recognition, until their
// subsystems build them: CHAR_REC_RR
// leaves the shared empty result on a character, WORD_SEPARATOR changes
// nothing, WORD_MERGER (which the page-structure analyzer takes at
// construction) only hands the child words of split words to their line.
// So the tests that build on them end undecided.
#pragma once
#include <cstdint>

#include "recognizer/framework/ks.h"

constexpr int32_t kWordCharFinderId = 12;
constexpr int32_t kCharRecRRId = 28;
constexpr int32_t kWordSeparatorId = 58;
constexpr int32_t kWordMergerStandInId = 23;

class kwCharRecRRKS : public kwCharRecKS {
 public:
  kwCharRecRRKS() : kwCharRecKS(kCharRecRRId) {}
  // On a CHAR: a result without candidates as its first entry (9011 when
  // out of memory); other objects are left alone.
  Status Recognize(kwBBO* object) override;
  Status RunOnBBO(kwBBO* object) override { return Recognize(object); }
  Status RunOnList(kwBBOList* list) override;
};

class kwWordSeparatorKS : public kwKS {
 public:
  kwWordSeparatorKS() : kwKS(kWordSeparatorId) {}
  Status RunOnBBO(kwBBO*) override { return kStatusOk; }
  Status RunOnList(kwBBOList*) override { return kStatusOk; }
};

class kwWordMergerKS : public kwKS {
 public:
  kwWordMergerKS() : kwKS(kWordMergerStandInId) {}
  // On a text line: every word WORD_MAKER split into child words (its best
  // result of kind 18) gives its child words to the line and goes, so that
  // no split word is lost to the document; -100, 9011. Nothing else yet.
  Status RunOnBBO(kwBBO* line) override;
  Status RunOnList(kwBBOList* list) override;
};

// The four in the factory's maker slots. Again after every reset of the recognizer's state.
void RegisterRecognitionStandInKS();

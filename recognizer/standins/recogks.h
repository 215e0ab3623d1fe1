// Interim knowledge sources of character recognition, until their
// subsystems build them: WORD_CHAR_FINDER makes no words, CHAR_REC_RR
// leaves the shared empty result on a character. So the tests that build
// on them end undecided. The ids of WORD_SEPARATOR and WORD_MERGER, which
// the line and page-structure libraries run through the factory.
#pragma once
#include <cstdint>

#include "recognizer/framework/ks.h"

constexpr int32_t kWordCharFinderId = 12;
constexpr int32_t kCharRecRRId = 28;
constexpr int32_t kWordSeparatorId = 58;

class kwWordCharFinderKS : public kwKS {
 public:
  kwWordCharFinderKS() : kwKS(kWordCharFinderId) {}
  Status RunOnBBO(kwBBO*) override { return kStatusOk; }
  Status RunOnList(kwBBOList*) override { return kStatusOk; }
};

class kwCharRecRRKS : public kwCharRecKS {
 public:
  kwCharRecRRKS() : kwCharRecKS(kCharRecRRId) {}
  // On a CHAR: a result without candidates as its first entry (9011 when
  // out of memory); other objects are left alone.
  Status Recognize(kwBBO* object) override;
  Status RunOnBBO(kwBBO* object) override { return Recognize(object); }
  Status RunOnList(kwBBOList* list) override;
};

// The two in the factory's maker slots. Again after every reset of the recognizer's state.
void RegisterRecognitionStandInKS();

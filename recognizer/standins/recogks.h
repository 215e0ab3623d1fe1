// Interim knowledge sources of character recognition, until their
// subsystems build them: CHAR_REC_RR leaves the shared empty result on a
// character, so the tests that build on it end undecided. The ids of
// WORD_SEPARATOR and WORD_MERGER, which the line and page-structure
// libraries run through the factory.
#pragma once
#include <cstdint>

#include "recognizer/framework/ks.h"

constexpr int32_t kWordCharFinderId = 12;
constexpr int32_t kCharRecRRId = 28;
constexpr int32_t kWordSeparatorId = 58;

class kwCharRecRRKS : public kwCharRecKS {
 public:
  kwCharRecRRKS() : kwCharRecKS(kCharRecRRId) {}
  // On a CHAR: a result without candidates as its first entry (9011 when
  // out of memory); other objects are left alone.
  Status Recognize(kwBBO* object) override;
  Status RunOnBBO(kwBBO* object) override { return Recognize(object); }
  Status RunOnList(kwBBOList* list) override;
};

// The one in the factory's maker slots. Again after every reset of the recognizer's state.
void RegisterRecognitionStandInKS();

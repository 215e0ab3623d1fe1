// A CHAR_REC_RR for tests below recognition: it leaves the shared empty
// result on a character, so that what builds on it ends undecided.
#pragma once
#include <cstdint>

#include "recognizer/framework/ks.h"

class kwEmptyCharRecRRKS : public kwCharRecKS {
 public:
  kwEmptyCharRecRRKS() : kwCharRecKS(kCharRecRRId) {}
  // On a CHAR: a result without candidates as its first entry (9011 when
  // out of memory); other objects are left alone.
  Status Recognize(kwBBO* object) override;
  Status RunOnBBO(kwBBO* object) override { return Recognize(object); }
  Status RunOnList(kwBBOList* list) override;
};

// Puts it in the factory's maker slot of CHAR_REC_RR; again after every
// reset of the recognizer's state.
void RegisterEmptyCharRecRR();

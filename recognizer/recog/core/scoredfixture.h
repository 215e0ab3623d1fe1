// For tests: readings a fixture gives a character marked as already scored
// by the line geometry, so that the code under test sees their confidences
// as given instead of re-scored at the first read of the table.
#pragma once
#include "recognizer/recog/core/character.h"

inline void MarkScored(KW_CHAR* c) {
  for (int32_t i = 0; kwKSTableEntry* e = c->kwBBO::GetKSEntry(i); ++i)
    if (auto* r = dynamic_cast<kwCharResult*>(e)) r->SetFresh(false);
}

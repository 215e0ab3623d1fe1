// The candidate list: the request every character recognizer answers into.
// It owns twenty result entries, reused from character to character, and
// merges the answers of several recognizers for the same characters.
#pragma once
#include <cstdint>

#include "recognizer/recog/core/charresult.h"
#include "recognizer/recog/recogrequest.h"

class KW_CHAR;

class kwCandidateList : public kwRecogRequest {
 public:
  kwCandidateList() { kwCandidateList::Reset(); }
  ~kwCandidateList() override = default;
  void Reset() override;
  // Frees the candidates of the entries in use, then the owned shapes, then resets.
  void Release() override;
  // The entries in use, best first (only when answers came since the last sort).
  void Sort() override;

  // The metrics of the character's word, its baseline and match reference,
  // and its image (owned, its box): -100, 9012 without an image.
  Status SetFromChar(KW_CHAR& character);
  // One answer of a recognizer: merged into an entry of the same characters
  // (the higher confidence from the same KS, else both combined) or put in
  // the next entry; confidence -1 an entry without candidates, any other at
  // or below 0 nothing; past twenty entries nothing. -100; 9019 or 9011 when
  // the codes cannot be stored (the entry is not taken).
  Status AddCandidate(int32_t ksId, int16_t confidence, int16_t n, const int32_t* codes, const kwRect* boxes,
                      uint8_t flag);
  // The entry at storage position i (below the count).
  const kwCharResult& Entry(int16_t i) const { return entries_[i]; }

  int16_t matchRef;

 private:
  kwCharResult entries_[kRequestResults];
};

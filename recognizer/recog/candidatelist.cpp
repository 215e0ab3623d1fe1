/*
 * Gathers the answers that several recognizers give for one character. AddCandidate writes into
 * entries_, where an entry keeps its storage position, and appends a pointer to it to results;
 * Sort reorders only those pointers. The unsorted flag links the two: a new entry sets it, and
 * Sort does nothing until it is set. SetFromChar supplies the metrics and the image that the
 * request carries.
 */
#include "recognizer/recog/candidatelist.h"

#include "recognizer/framework/charclass.h"
#include "recognizer/framework/mergesort.h"
#include "recognizer/framework/word.h"
#include "recognizer/image/imagemaker.h"
#include "recognizer/recog/core/character.h"
#include "recognizer/recog/core/confidence.h"

namespace {

bool SameCharacters(const kwCharResult& entry, const int32_t* codes, int16_t n) {
  const int32_t* held = entry.GetShapes();
  for (int16_t i = 0; i < n; ++i)
    if (!SameCharClasses(held[i], codes[i])) return false;
  return true;
}

}  // namespace

void kwCandidateList::Reset() {
  kwRecogRequest::Reset();
  matchRef = -1;
}

void kwCandidateList::Release() {
  // Runs before the base Release, because resultCount still has to tell which entries are in use.
  for (int16_t i = 0; i < resultCount; ++i) entries_[i].FreeCandidates();
  kwRecogRequest::Release();
}

Status kwCandidateList::SetFromChar(KW_CHAR& character) {
  if (KW_WORD* word = dynamic_cast<KW_WORD*>(character.GetParent())) SetMetricsFromWord(*word);
  // Set after the word's metrics, so the character's own baseline is the one that stays.
  baseLine = character.GetBaseLine();
  matchRef = character.GetMatchRef();
  kwCharImage* image = TheImageMaker().MakeBBOImage(character, false);
  if (!image) return kStatusBadArgument;
  SetImage(image, &character.Position(), true);
  return kStatusOk;
}

Status kwCandidateList::AddCandidate(int32_t ksId, int16_t confidence, int16_t n, const int32_t* codes,
                                     const kwRect* boxes, uint8_t flag) {
  if (resultCount >= kRequestResults) return kStatusOk;
  if (confidence == -1) {
    kwCharResult& e = entries_[resultCount];
    e.FreeCandidates();
    e.SetKSId(ksId);
    e.SetConfidence(0);
    e.SetFresh(flag != 0);
    results[resultCount++] = &e;
    unsorted = 1;
    return kStatusOk;
  }
  if (confidence <= 0) return kStatusOk;
  if (n < 0 || (n > 0 && !codes)) return kStatusWrongObject;
  for (int16_t i = 0; i < resultCount; ++i) {
    kwCharResult& e = entries_[i];
    // The lengths are compared first, so SameCharacters reads no further than the held codes;
    // entries added with confidence -1 stay at 0 and are passed over.
    if (e.GetCount() != n || e.GetConfidence() <= 0 || !SameCharacters(e, codes, n)) continue;
    if (e.GetKSId() == ksId)
      e.SetCurrentConfidence(e.GetConfidence() > confidence ? e.GetConfidence() : confidence);
    else
      e.SetCurrentConfidence(CombineConfidences(e.GetConfidence(), confidence));
    return kStatusOk;
  }
  kwCharResult& e = entries_[resultCount];
  e.FreeCandidates();
  Status s = e.SetCandidates(codes, boxes, n);
  if (s != kStatusOk) {
    // resultCount has not moved yet, so the next answer takes this same entry.
    e.FreeCandidates();
    return s;
  }
  e.SetKSId(ksId);
  e.SetConfidence(confidence);
  e.SetFresh(flag != 0);
  results[resultCount++] = &e;
  unsorted = 1;
  return kStatusOk;
}

void kwCandidateList::Sort() {
  if (!unsorted) return;
  // Starting from storage order keeps the result independent of an earlier sort.
  for (int16_t i = 0; i < resultCount; ++i) results[i] = &entries_[i];
  // The order of results is not total: only the bounded merge sort may take it.
  StableMergeSort(results, resultCount, [](const kwCharResult* a, const kwCharResult* b) {
    return a->GetClassId() == b->GetClassId() && a->IsLessThan(*b);
  });
  unsorted = 0;
}

/*
 * Raises the confidence of unspelled word readings whose trimmed text turns up at least twice on a
 * page. RunOnBBO walks the page tree twice through Walk and VisitWord: the first walk fills a
 * small table of texts and counts, the second looks each reading up in it and raises it. Both
 * walks use Normalise, so a reading is found under the same text it was counted under. The table
 * belongs to one run: it is emptied at the start and its texts are freed at the end, on errors
 * too.
 */
#include "recognizer/recog/words/repeatwords.h"

#include <cstring>

#include "recognizer/framework/bbolist.h"
#include "recognizer/framework/pools.h"
#include "recognizer/recog/core/wordresult.h"
#include "recognizer/recog/words/wordbuilder.h"

namespace {

// Readings below this are too unsure to vouch for each other.
constexpr int32_t kCountedConfidence = 80;
// Measured from the first letter to the end of the reading, before trailing marks are cut.
constexpr int32_t kLongestText = 46;
constexpr int32_t kShortestCounted = 5;
constexpr int32_t kMostOccurrences = 6;

}  // namespace

// Strips what is not a letter from both ends and keeps what lies between: "(ab12cd)" gives
// "ab12cd", "12abc34" gives only "abc". The result 0 skips this reading, while -1 makes VisitWord
// leave the whole word.
int32_t kwRepeatWordsKS::Normalise(const kwWordResult& r, char* text) {
  if (r.GetWordSpells() || r.GetConfidence() < kCountedConfidence) return -1;
  const int32_t kind = r.GetKind();
  if (kind != kWordLower && kind != kWordInitialCap && kind != kWordCapitals && kind != kWordMixedCase) return 0;
  const char* t = r.GetString().GetText();
  int32_t n = r.GetNumChar();
  const int32_t stored = static_cast<int32_t>(std::strlen(t));
  // The character count is kept within the stored text, so the copy below cannot read past its
  // end.
  if (n > stored) n = stored;
  int32_t start = 0;
  while (start < n && !IsLetterChar(t[start])) ++start;
  const int32_t rest = n - start;
  if (rest > kLongestText) return 0;
  int32_t length = rest;
  std::memcpy(text, t + start, static_cast<size_t>(rest));
  while (length > 0 && !IsLetterChar(text[length - 1])) --length;
  text[length] = 0;
  return length;
}

Status kwRepeatWordsKS::RunOnList(kwBBOList* list) {
  if (!list) return kStatusOk;
  for (const kwBBOList::Node* x = list->FirstNode(); x != kwBBOList::EndNode(); x = x->forward[0])
    if (Status s = RunOnBBO(x->object); s != kStatusOk) return s;
  return kStatusOk;
}

Status kwRepeatWordsKS::RunOnBBO(kwBBO* bbo) {
  if (!bbo || bbo->GetType() != BBO_PAGE) return kStatusWrongObject;
  count_ = 0;
  Status s = Walk(*bbo, false);
  bool repeated = false;
  for (int32_t i = 0; i < count_; ++i) repeated = repeated || occurrences_[i] >= 2;
  // Without a text seen twice the second walk could change nothing and is left out.
  if (s == kStatusOk && repeated) s = Walk(*bbo, true);
  FreeTexts();
  return s;
}

void kwRepeatWordsKS::FreeTexts() {
  for (int32_t i = 0; i < count_; ++i) {
    PoolFree(texts_[i]);
    texts_[i] = nullptr;
  }
  count_ = 0;
}

Status kwRepeatWordsKS::Walk(kwBBO& bbo, bool boost) {
  const int32_t type = bbo.GetType();
  // Regions of unknown or image kind are skipped with everything below them.
  if (type == BBO_UNKNOWN_REGION || type == BBO_IMAGE_REGION || type < BBO_PAGE || type > BBO_WORD)
    return kStatusOk;
  if (type == BBO_WORD) return VisitWord(bbo, boost);
  const kwBBOList& children = bbo.GetChildren();
  for (const kwBBOList::Node* x = children.FirstNode(); x != kwBBOList::EndNode(); x = x->forward[0])
    if (Status s = Walk(*x->object, boost); s != kStatusOk) return s;
  return kStatusOk;
}

// Counts or raises the readings of one word. Two equal readings of the same word count as two
// occurrences.
Status kwRepeatWordsKS::VisitWord(kwBBO& word, bool boost) {
  // The entries in table order, held: a raised entry must not reorder the walk.
  kwKSTableEntry* entries[kKSTableMax];
  int32_t entryCount = 0;
  for (kwKSTableEntry* e; entryCount < kKSTableMax && (e = word.GetKSEntry(entryCount)) != nullptr;)
    entries[entryCount++] = e;
  char text[kLongestText + 2];
  for (int32_t e = 0; e < entryCount; ++e) {
    auto* r = dynamic_cast<kwWordResult*>(entries[e]);
    if (!r) continue;
    const int32_t length = Normalise(*r, text);
    if (length < 0) return kStatusOk;
    if (length < kShortestCounted) continue;
    int32_t found = -1;
    for (int32_t i = 0; i < count_ && found < 0; ++i)
      if (lengths_[i] == length && std::memcmp(texts_[i], text, static_cast<size_t>(length)) == 0) found = i;
    if (boost) {
      if (found < 0 || occurrences_[found] < 2) continue;
      const int32_t k = occurrences_[found] < kMostOccurrences ? occurrences_[found] : kMostOccurrences;
      // Averages the reading with k - 1 votes of 100: 85 becomes 92 for two occurrences, 95 for
      // three and 97 for six or more.
      r->SetConfidence((r->GetConfidence() + 100 * (k - 1)) / k);
      // The table keeps its order by confidence: re-sorted when next read.
      if (e > 0 && entries[e - 1]->GetConfidence() < r->GetConfidence())
        word.SetFlags(static_cast<uint8_t>(word.Flags() | kBBOResort));
      continue;
    }
    // A full table turns away new texts without an error but goes on counting those it has.
    if (found >= 0) {
      ++occurrences_[found];
    } else if (count_ < kRepeatTexts) {
      auto* copy = static_cast<char*>(PoolAlloc(static_cast<size_t>(length) + 1, 0, PoolGlobals().ksPool));
      if (!copy) return RecordError(kStatusNoMemory);
      std::memcpy(copy, text, static_cast<size_t>(length) + 1);
      texts_[count_] = copy;
      lengths_[count_] = static_cast<int16_t>(length);
      occurrences_[count_] = 1;
      // Raised only once the text is stored, so FreeTexts frees exactly the texts that were
      // allocated.
      ++count_;
    }
  }
  return kStatusOk;
}

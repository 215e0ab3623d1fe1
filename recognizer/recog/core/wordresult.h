// The word result: one knowledge source's reading of a word (its text, the
// speller's verdict, the kind of word and, for words with raised, lowered or
// small-capital characters, the position type of each character), rated by
// the length of the text and the speller's verdict, with the memory
// statistics of its class for the blackboard memory report.
#pragma once
#include <cstdint>
#include <ostream>

#include "recognizer/framework/kwstring.h"
#include "recognizer/framework/ksentry.h"
#include "recognizer/framework/statcounter.h"

// Position types of a character in a result of kind 6 or 7.
constexpr int32_t kPositionRegular = 0;
constexpr int32_t kPositionSuperscript = 1;
constexpr int32_t kPositionSubscript = 2;
constexpr int32_t kPositionSmallCapital = 3;

// The speller's verdicts.
constexpr uint8_t kSpellsNot = 0;
constexpr uint8_t kSpellsAccepted = 1;
constexpr uint8_t kSpellsSuggested = 2;
constexpr uint8_t kSpellsAlternate = 3;

// Word kinds.
constexpr int32_t kWordLower = 0;
constexpr int32_t kWordInitialCap = 1;
constexpr int32_t kWordCapitals = 2;
constexpr int32_t kWordNumeric = 3;
constexpr int32_t kWordMixedCase = 4;
constexpr int32_t kWordRegular = 5;
constexpr int32_t kWordRaised = 6;
constexpr int32_t kWordSmallCaps = 7;
constexpr int32_t kWordBullet = 16;
constexpr int32_t kWordSplit = 18;

class kwWordResult : public kwKSTableEntry {
 public:
  // Both confidences clamped to 0..99; no text, not spelled, kind 0.
  kwWordResult(int32_t ksId, int32_t confidence);
  ~kwWordResult() override;
  kwWordResult(const kwWordResult&) = delete;
  kwWordResult& operator=(const kwWordResult&) = delete;
  // A copy of source: its KS, its weighted confidence as base, its current
  // confidence; 9011 in ConstructionStatus when the text or the position
  // types could not be copied (the copy then lacks them). Null when out of memory.
  static kwWordResult* CloneFrom(const kwWordResult& source, Pool* pool);
  uint32_t GetClassId() const override { return kClassWordResult; }
  bool IsSortable() const override { return true; }
  void PrintOn(std::ostream& out) const override { Print(out); }
  // "==STRING==>", "confidence :", "score :", "wordSpells:", "numChar:" and,
  // for kinds 6 and 7, one "  posType -" line per character.
  void Print(std::ostream& out) const;
  void GetOwnSize(int32_t* size, int32_t* heapSize) const override;
  // The own size, the text and the position types, each also counted in
  // the class counters "total", "string" and "posType".
  void GetMemoryUsage(int32_t* size, int32_t* heapSize) const override;

  // The word's text (empty when none).
  const kwString& GetString() const { return text_; }
  // The text to rewrite in place (same length), as the quote conversion does.
  kwString& MutableString() { return text_; }
  // numChar becomes the text's length; 9011 (no text left) when it cannot be kept.
  Status SetString(const char* text);
  int16_t GetNumChar() const { return numChar_; }
  void SetNumChar(int16_t n) { numChar_ = n; }
  // The speller's verdict is not 0.
  bool GetWordSpells() const { return spells_ != 0; }
  uint8_t GetWordSpellsValue() const { return spells_; }
  void SetWordSpells(uint8_t spells) { spells_ = spells; }
  // Kinds 6 and 7 carry a position type per character.
  int32_t GetKind() const { return kind_; }
  void SetKind(int32_t kind) { kind_ = kind; }
  bool HasPositionTypes() const { return kind_ == kWordRaised || kind_ == kWordSmallCaps; }
  // One per character, or none.
  const int32_t* GetPositionTypes() const { return positionTypes_; }
  int16_t GetPositionTypeCount() const { return positionCount_; }
  // A copy of count types (none for count 0); 9011 when out of memory.
  Status SetPositionTypes(const int32_t* types, int16_t count);

  // The current confidence from the base one by the text's length, the
  // speller's verdict and the kind.
  void UpdateConfidence();

  // Zeroes the three counters and makes "total" the parent of the other two.
  static void ResetMemStats();
  // "kwWordResult" and the counters "total", "string" and "posType".
  static void ReportMemoryUse(std::ostream& out);

 private:
  kwString text_;
  uint8_t spells_ = 0;
  int16_t numChar_ = 0;
  int32_t kind_ = 0;
  int32_t* positionTypes_ = nullptr;
  int16_t positionCount_ = 0;
};

// The rating rule alone: the current confidence of a result of base
// confidence c, text (length n) and speller verdict.
int32_t RatedWordConfidence(int32_t c, const char* text, int32_t n, uint8_t wordSpells);

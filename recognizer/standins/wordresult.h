// Interim word result of the word recognizers: what the document built from
// the blackboard reads of a word's best result (its text, whether the speller
// found it, its kind and the position type of each character).
#pragma once
#include <cstdint>

#include "recognizer/framework/kwstring.h"
#include "recognizer/framework/ksentry.h"
#include "recognizer/framework/statcounter.h"

// Position types of a character in a result of kind 6 or 7.
constexpr int32_t kPositionRegular = 0;
constexpr int32_t kPositionSuperscript = 1;
constexpr int32_t kPositionSubscript = 2;
constexpr int32_t kPositionSmallCapital = 3;

class kwWordResult : public kwKSTableEntry {
 public:
  kwWordResult(int32_t ksId, int32_t confidence);
  ~kwWordResult() override;
  kwWordResult(const kwWordResult&) = delete;
  kwWordResult& operator=(const kwWordResult&) = delete;
  uint32_t GetClassId() const override { return kClassWordResult; }
  const char* GetClassName() const override { return "kwWordResult"; }
  void PrintOn(std::ostream& out) const override;

  // The word's text (empty when none).
  const kwString& GetString() const { return text_; }
  // The text to rewrite in place (same length), as the quote conversion does.
  kwString& MutableString() { return text_; }
  // 9011 when the text cannot be kept.
  Status SetString(const char* text);
  bool GetWordSpells() const { return spells_; }
  void SetWordSpells(bool spells) { spells_ = spells; }
  // Kinds 6 and 7 carry a position type per character.
  int32_t GetKind() const { return kind_; }
  void SetKind(int32_t kind) { kind_ = kind; }
  bool HasPositionTypes() const { return kind_ == 6 || kind_ == 7; }
  // One per character, or none.
  const int32_t* GetPositionTypes() const { return positionTypes_; }
  int16_t GetPositionTypeCount() const { return positionCount_; }
  // A copy of count types (none for count 0); 9011 when out of memory.
  Status SetPositionTypes(const int32_t* types, int16_t count);

  // The section "kwWordResult" with its counter "total" (nothing counts into it yet).
  static void ResetMemStats();
  static void ReportMemoryUse(std::ostream& out);

 private:
  kwString text_;
  bool spells_ = false;
  int32_t kind_ = 0;
  int32_t* positionTypes_ = nullptr;
  int16_t positionCount_ = 0;
};

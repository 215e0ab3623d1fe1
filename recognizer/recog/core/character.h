// The character object: a blackboard object of type CHAR whose table holds
// the readings of its recognizers, best first. An empty reading lowers the
// standing of the others; equal one-candidate readings can be merged.
#pragma once
#include <cstdint>
#include <ostream>

#include "recognizer/framework/bbo.h"
#include "recognizer/framework/bboclassmem.h"
#include "recognizer/recog/core/charresult.h"

class kwFontSegData;

// Knowledge sources whose results never demote the others.
constexpr int32_t kKSCharRecNoise = 31;
constexpr int32_t kKSCharRecMCA = 44;

// Bit of the character flags: the character matcher has settled the character.
constexpr uint8_t kCharDone = 0x04;

class KW_CHAR : public kwBBO {
 public:
  explicit KW_CHAR(const kwRect& position, int32_t listLevel = kNoChildList);
  // The type is always CHAR.
  KW_CHAR(int32_t type, const kwRect& position);
  ~KW_CHAR() override;
  uint32_t GetClassId() const override { return kClassChar; }
  const char* GetClassName() const override { return "KW_CHAR"; }
  void PrintOn(std::ostream&) const override {}
  // The smaller left edge, then the smaller serial.
  bool IsLessThan(const kwObject& other) const override;
  // Re-scores the results first when entries were added since the last read.
  kwKSTableEntry* GetKSEntry(int32_t index) override;
  kwKSTableEntry* FirstKSEntry() override { return GetKSEntry(0); }
  // Adds the result; an empty result demotes the readings without boxes of
  // their own (and is dropped when the table already holds an empty one),
  // a reading added beside an empty one is demoted. -100, 9011.
  Status AddKSEntry(kwKSTableEntry* entry) override;
  // The first reading is confident (90 or more).
  bool IsSolved() const override;
  void PrintDetails(std::ostream&) const override {}
  kwBBOMemStats* GetMemStats() const override;
  // The BBO counters, "fontSegData" and the results' own counters.
  void AccountMemoryOf(bool recurse) const override;
  void GetOwnSize(int32_t* size, int32_t* heapSize) const override;

  // A new result of one candidate (none for -1), added. -100, 9011, 9019 for a code outside -3..403.
  Status AddSingleCandidateResult(int32_t ksId, int32_t code, int16_t confidence);
  // A copy of the result under its own KS id, added. -100, 9011.
  Status AddResultCopy(const kwCharResult& result);
  // A copy of the result under the KS id, made in the pool, added. -100, 9011.
  Status AddResultCopy(const kwCharResult& result, int32_t ksId, Pool* pool);
  // Every current confidence above 0 becomes 0.
  void ClearResultConfidences();
  // Later one-candidate results of the same character merged into the first
  // (the higher confidence from one KS, combined from two); -100, 9011.
  Status MergeEqualResults();
  // The fresh readings re-scored against the word's line geometry (nothing
  // without a word): -100 or the first failure.
  Status RescoreEntries();

  kwFontSegData* GetFontSegData() const { return fontSegData_; }
  // Replaces the record without freeing the old one; the character owns the new one.
  void SetFontSegData(kwFontSegData* data) { fontSegData_ = data; }
  // The baseline row its creator set; a character whose creator set none
  // answers its text line's baseline (or its own bottom without a line).
  int16_t GetBaseLine() const;
  void SetBaseLine(int16_t row) {
    baseLine_ = row;
    baseLineSet_ = true;
  }
  // The metrics of the nearest word around the character; -1 outside a word.
  int16_t GetWordXHeight() const;
  int16_t GetWordCapHeight() const;
  int16_t GetWordDescender() const;
  int16_t GetWordEWidth() const;
  // Black pixels of the blob children, counted on the first call only.
  int32_t GetBlackCount();
  int16_t GetMatchRef() const { return matchRef_; }
  void SetMatchRef(int16_t ref) { matchRef_ = ref; }
  uint8_t GetCharFlags() const { return charFlags_; }
  void SetCharFlags(uint8_t flags) { charFlags_ = flags; }

  // Zeroes the class's counters and "fontSegData".
  static void ResetMemStats();
  // "kwCharBBO", its four counters and "fontSegData".
  static void ReportMemoryUse(std::ostream& out);

 private:
  int16_t matchRef_ = -1;
  int16_t baseLine_ = -1;
  uint8_t charFlags_ = 0;
  int32_t blackCount_ = -1;
  kwFontSegData* fontSegData_ = nullptr;
  bool baseLineSet_ = false;
};

// Interim character results, the character BBO and the recognition engine of
// the character recognizers: what the blackboard and its results reach of them.
#pragma once
#include <cstdint>

#include "recognizer/framework/bbo.h"
#include "recognizer/framework/ksentry.h"

// Candidate lists: class indices, -3 between groups, -2 at the end.
constexpr int32_t kCandidateEnd = -2;
constexpr int32_t kCandidateSeparator = -3;

class kwCharResult : public kwKSTableEntry {
 public:
  kwCharResult(int32_t ksId, int32_t confidence);
  // A copy of the source under another KS id (9011 in ConstructionStatus when
  // its arrays cannot be had).
  kwCharResult(int32_t ksId, const kwCharResult& source);
  ~kwCharResult() override;
  kwCharResult(const kwCharResult&) = delete;
  kwCharResult& operator=(const kwCharResult&) = delete;
  uint32_t GetClassId() const override { return kClassCharResult; }
  const char* GetClassName() const override { return "kwCharResult"; }
  void PrintOn(std::ostream& out) const override;

  // Codes (count of them, ending and separators included or not), position types or none.
  Status SetCandidates(const int32_t* codes, const int32_t* positionTypes, int16_t count);
  // One candidate of that class.
  Status Clear(int32_t code);
  // KS id, both confidences and every candidate field from the source.
  Status CopyFrom(const kwCharResult& source);
  // The list, ended by -2; null when there are no candidates.
  const int32_t* GetShapes() const { return codes_; }
  int16_t GetCount() const { return count_; }
  const kwRect* GetBox() const { return box_; }
  const int32_t* GetPositionTypes() const { return positionTypes_; }
  bool HasSameCandidates(const kwCharResult& other) const;

 private:
  void FreeArrays();
  int32_t* codes_ = nullptr;
  int32_t* positionTypes_ = nullptr;
  int16_t count_ = 0;
  kwRect* box_ = nullptr;
};

// The process-wide empty result: KS id 0, confidence 0, no candidates.
const kwCharResult& EmptyCharResult();

class KW_CHAR : public kwBBO {
 public:
  explicit KW_CHAR(const kwRect& position, int32_t listLevel = kNoChildList) : kwBBO(BBO_CHAR, position, listLevel) {}
  uint32_t GetClassId() const override { return kClassChar; }
  // The smaller left edge, then the smaller serial.
  bool IsLessThan(const kwObject& other) const override;
  // A copy of the result into the table (9011 when out of memory).
  Status AddResultCopy(const kwCharResult& result);
  // The baseline at the character: the bottom of its line, or its own.
  int16_t GetBaseLine() const;
  // The x-height and typical letter width of the line of the word that
  // holds the character; -1 when it is not inside a word.
  int16_t GetWordXHeight() const;
  int16_t GetWordEWidth() const;
};

class kwRecognizerEngine {
 public:
  static constexpr int16_t kMaxAlternatives = 16;
  virtual ~kwRecognizerEngine();
  virtual int16_t GetResultCount() const { return count_; }
  // The alternative at the index (below the count).
  virtual const kwCharResult& GetResult(int16_t index) const { return *results_[index]; }
  // Appends an alternative of one candidate; 9019 past sixteen, 9011 out of memory.
  Status AddAlternative(int32_t code, int32_t confidence);
  void ClearAlternatives();

 protected:
  kwCharResult* results_[kMaxAlternatives] = {};
  int16_t count_ = 0;
};

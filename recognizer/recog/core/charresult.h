// Character results: one recognizer's reading of a character (its KS, a
// confidence and up to a few candidate shape classes, best first, each with
// an optional position type and box of its own), the order in which a
// character's table keeps them, and the process-wide empty result with
// which a recognizer says that the character is nothing it knows.
#pragma once
#include <cstdint>
#include <ostream>

#include "recognizer/framework/ksentry.h"
#include "recognizer/framework/rect.h"
#include "recognizer/framework/statcounter.h"
#include "recognizer/framework/status.h"

// Candidate codes: shape classes 0 to 403; -1 no candidate; -2 and -3 the
// word level's markers of positions without a shape.
constexpr int32_t kNoCandidate = -1;
constexpr int32_t kCandidateEnd = -2;
constexpr int32_t kCandidateSeparator = -3;
constexpr int32_t kLowestCode = -3;
constexpr int32_t kHighestCode = 403;

// Position types of a candidate.
constexpr int32_t kPosRegular = 0;
constexpr int32_t kPosSuperscript = 1;
constexpr int32_t kPosSubscript = 2;
constexpr int32_t kPosSmallCapital = 3;

// The confidence levels that decide demotion and whether a character is solved.
constexpr int16_t kConfidenceHigh = 90;
constexpr int16_t kConfidenceMedium = 70;
constexpr int16_t kConfidenceLow = 50;

// The shared element that holds code (-3..403), or null for any other code:
// one-candidate results point there instead of allocating.
const int32_t* SharedCode(int32_t code);
// The demoted value of a weighted confidence: 70 from above 70, 50 from above 50, else 30.
int16_t DemoteConfidence(int32_t weighted);

class kwCharResult : public kwKSTableEntry {
 public:
  // An empty result (no candidates, fresh); the confidence is clamped into both.
  kwCharResult() : kwCharResult(0, 0) {}
  kwCharResult(int32_t ksId, int32_t confidence);
  // A deep copy of source under ksId (both confidences and the freshness
  // from the source); 9011 in ConstructionStatus when an array cannot be had.
  kwCharResult(int32_t ksId, const kwCharResult& source);
  ~kwCharResult() override;
  kwCharResult(const kwCharResult&) = delete;
  kwCharResult& operator=(const kwCharResult&) = delete;
  uint32_t GetClassId() const override { return kClassCharResult; }
  void PrintOn(std::ostream&) const override {}
  // Higher current confidence first, then fewer candidates, then the first
  // differing character: lower case, then upper case, then the smaller code
  // as a signed byte. Not a total order: sort with StableMergeSort only.
  bool IsLessThan(const kwObject& other) const override;
  void GetOwnSize(int32_t* size, int32_t* heapSize) const override;

  // Frees the arrays: no candidates, fresh. 0.
  int32_t FreeCandidates();
  // n codes (-3..403 each, else 9019 and the result is left as it was),
  // boxes for each or none; the position types stay unless they were made
  // for fewer candidates. -100, 9011.
  Status SetCandidates(const int32_t* codes, const kwRect* boxes, int16_t n);
  // The one candidate code, or none for -1; the position types stay (as
  // above). -100, 9019 outside -3..403.
  Status Clear(int32_t code);
  // A copy of count boxes, or none. -100, 9011.
  Status SetPositions(const kwRect* boxes);
  // A copy of count position types, or none (all regular). -100, 9011.
  Status SetPositionTypes(const int32_t* types);
  const int32_t* GetShapes() const { return shapes_; }
  const kwRect* GetBox() const { return positions_; }
  const int32_t* GetPositionTypes() const { return posTypes_; }
  int16_t GetCount() const { return count_; }
  bool IsFresh() const { return fresh_ != 0; }
  void SetFresh(bool fresh) { fresh_ = fresh ? 1 : 0; }
  // The character of a one-candidate result (a small capital in lower case);
  // 0 for any other result and for superscripts and subscripts.
  int32_t GetSingleChar() const;
  // The same candidates: equal counts and position types, and at each
  // position both -2, both -3 or two compatible shape classes.
  bool HasSameCandidates(const kwCharResult& other) const;
  // No candidates and no position types.
  bool IsEmpty() const { return count_ == 0 && !posTypes_; }

  // Adds the result's own size and its arrays to the counters.
  void GetMemUsage() const;
  // Zeroes "total", "shapes" and "positions"; the last two pass into "total".
  static void ResetMemStats();
  // "kwCharResult" and its three counters.
  static void ReportMemoryUse(std::ostream& out);

 private:
  void FreeArrays();
  void KeepPositionTypesFor(int16_t n);
  int32_t* posTypes_ = nullptr;
  int16_t count_ = 0;
  uint8_t fresh_ = 1;
  const int32_t* shapes_ = nullptr;  // owned only when count_ > 1
  kwRect* positions_ = nullptr;
  int16_t posTypesLength_ = 0;  // candidates the position types were made for
};

// The process-wide empty result: KS id 0, confidence 0, no candidates.
const kwCharResult& EmptyCharResult();

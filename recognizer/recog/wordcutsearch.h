// The word cutter's search: sequences of segment readings from the lattice
// between the word's existing characters, each sequence that holds a reading
// of this attempt becoming one multi-character result on the character where
// it starts (-2 for every further character it covers). Bounded three ways:
// seven segments deep, 3001 readings tried per attempt and a clock.
#pragma once
#include <cstdint>

#include "recognizer/framework/rect.h"
#include "recognizer/framework/status.h"

class KW_CHAR;
class kwCharResult;
class kwCutLattice;

// The cutter's time-out: the clock (milliseconds) is read only every 301 checks.
struct kwCutTimeout {
  static constexpr int16_t kCallsBetweenReads = 300;
  uint32_t (*clock)() = nullptr;
  uint32_t start = 0;
  uint32_t last = 0;
  int32_t limit = 10000;
  int16_t countdown = kCallsBetweenReads;
  uint8_t timedOut = 0;
  void Reset();
  // True once the limit has passed.
  bool Check();
};
// The clocks of time-outs from now on (null: the process's monotonic clock).
void SetWordCutClock(uint32_t (*clock)());
uint32_t WordCutClockNow();

class kwWordCutSearch {
 public:
  static constexpr int16_t kMaxDepth = 7;
  static constexpr int32_t kMaxSteps = 3001;
  static constexpr int16_t kMaxResults = 100;
  static constexpr int16_t kMaxPath = 64;
  // Where the word lies: page column of record column 0, its top and bottom,
  // the ink height an l needs and the word's case flag (12: small capitals).
  struct Context {
    int16_t leftOffset = 0;
    int16_t top = 0;
    int16_t bottom = 0;
    int16_t tallEnough = -1;
    int16_t caseFlag = 0;
  };

  kwWordCutSearch() = default;
  ~kwWordCutSearch();
  kwWordCutSearch(const kwWordCutSearch&) = delete;
  kwWordCutSearch& operator=(const kwWordCutSearch&) = delete;

  // The characters' first and last cuts from their left and right edges
  // (record columns) against the cuts' extents 0 to last. -100, 9011.
  Status MapCharsToCuts(KW_CHAR* const* chars, int16_t count, const int16_t* lefts, const int16_t* rights,
                        const int16_t* segLeft, const int16_t* segRight, int16_t last);
  int16_t BeginsAt(int16_t cut) const { return beginsAt_[cut]; }
  int16_t EndsAt(int16_t cut) const { return endsAt_[cut]; }

  // Searches from every cut where a character begins and adds the results to
  // it under ksId; -100, or the search's failure after the results found so
  // far were added (9012 for the time-out or too many steps, 9011).
  Status AttachResults(kwCutLattice& lattice, const Context& context, kwCutTimeout& timeout, int32_t ksId);
  bool Changed() const { return changed_ != 0; }
  int32_t Steps() const { return steps_; }

 private:
  struct Entry {
    int32_t code;
    kwRect box;
    int16_t confidence;  // negative: read in this attempt
    uint8_t smallCapital;
  };
  Status Search(int16_t s, int16_t maxSpan);
  Status Emit();
  bool CaseRefused(uint8_t c, bool smallCapital) const;

  KW_CHAR* const* chars_ = nullptr;
  int16_t* beginsAt_ = nullptr;
  int16_t* endsAt_ = nullptr;
  int16_t mapCapacity_ = 0;
  int16_t last_ = 0;
  const int16_t* segLeft_ = nullptr;
  const int16_t* segRight_ = nullptr;

  kwCutLattice* lattice_ = nullptr;
  Context context_;
  kwCutTimeout* timeout_ = nullptr;
  int32_t ksId_ = 0;
  int16_t depth_ = 0;
  int32_t steps_ = 0;
  int16_t startChar_ = 0;
  int16_t endChar_ = 0;
  Entry path_[kMaxPath] = {};
  int16_t pathLength_ = 0;
  kwCharResult* results_[kMaxResults] = {};
  int16_t resultCount_ = 0;
  uint8_t changed_ = 0;
};

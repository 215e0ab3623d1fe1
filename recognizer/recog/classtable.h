// The built-in class table: what each of the 319 recognizer classes (the
// numbers the recognizers answer with) may be read as. An entry is a list
// of up to four alternatives, each one to three shape classes (a single
// character or a ligature). Built once per job as blackboard resource 0.
#pragma once
#include <cstdint>

#include "recognizer/framework/blackboard.h"
#include "recognizer/framework/status.h"

constexpr int32_t kRecClassCount = 319;

// Up to three values; only the first `count` mean anything.
struct kwNumberTuple {
  void Clear() { count = 0; }
  Status Set1(int32_t a);
  Status Set2(int32_t a, int32_t b);
  Status Set3(int32_t a, int32_t b, int32_t c);
  int16_t GetCount() const { return count; }
  const int32_t* GetValues() const { return values; }

  int16_t count = 0;
  int32_t values[3] = {0, 0, 0};
};

// One class's alternatives, in the order they are to be tried; owns its tuples.
class kwCharClassEntry {
 public:
  kwCharClassEntry() = default;
  ~kwCharClassEntry() { Free(); }
  kwCharClassEntry(const kwCharClassEntry&) = delete;
  kwCharClassEntry& operator=(const kwCharClassEntry&) = delete;

  int16_t GetCount() const { return count_; }
  const kwNumberTuple* GetCodes() const { return codes_; }
  // Gives back the tuples: no alternatives.
  void Free();
  // Room for n alternatives from pool (the old ones go first); 9011.
  Status Allocate(int16_t n, Pool* pool);
  kwNumberTuple* Codes() { return codes_; }

 private:
  int16_t count_ = 0;
  kwNumberTuple* codes_ = nullptr;
};

class kwCharClassTable : public kwBBResource {
 public:
  // Builds classes 0 to 318, then the entry of class -1; the first failure
  // goes to ConstructionStatus and leaves the later entries empty.
  kwCharClassTable();
  ~kwCharClassTable() override;
  kwCharClassTable(const kwCharClassTable&) = delete;
  kwCharClassTable& operator=(const kwCharClassTable&) = delete;

  // Refills one entry from the built-in values: -100; -2 and -1 leave it
  // empty (-100), any index outside -2..318 too (9012); 9011 without memory.
  Status BuildEntry(int32_t index);
  // The entry of class -1 (no alternatives) or of class 0 to 318; callers
  // pass nothing else.
  const kwCharClassEntry& GetEntry(int32_t index) const;

 private:
  kwCharClassEntry* EntryOf(int32_t index);

  kwCharClassEntry* entries_ = nullptr;
  kwCharClassEntry defaultEntry_;
};

// The maker that EnsureBuiltinTableResource uses from now on: the real table.
void InstallCharClassTable();

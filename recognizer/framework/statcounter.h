// Statistics counters: counts and sums of sizes and values in trees of counters.
#pragma once
#include <cstdint>
#include <ostream>

struct StatCounterState {
  bool titledBlocks = true;
  bool titlePending = false;
};
StatCounterState& StatCounterGlobals();
void ResetStatCounterState();

class kwStatCounter {
 public:
  kwStatCounter() = default;
  virtual ~kwStatCounter() = default;
  // One more object: the count and both sums; the first parent's sums, the second parent's count and sums.
  virtual void Add(int32_t size, int32_t value);
  // The sums only, passed on to both parents.
  virtual void AddSums(int32_t size, int32_t value);
  // Count and sums, nothing passed on.
  virtual void AddLocal(int32_t size, int32_t value);
  virtual void Dump(std::ostream& out, const char* name, int32_t indent);
  virtual void Reset();
  virtual void SetParent(kwStatCounter* parent) { parent_ = parent; }
  virtual void SetSecondParent(kwStatCounter* parent) { second_ = parent; }

  int32_t GetCount() const { return count_; }
  int32_t GetSizeSum() const { return sizeSum_; }
  int32_t GetValueSum() const { return valueSum_; }

 private:
  int32_t count_ = 0;
  int32_t sizeSum_ = 0;
  int32_t valueSum_ = 0;
  kwStatCounter* parent_ = nullptr;
  kwStatCounter* second_ = nullptr;
};

// True: titled blocks; false: single lines.
void SetStatsDumpStyle(bool titledBlocks);
void DumpStatsTitle(std::ostream& out, const char* name);

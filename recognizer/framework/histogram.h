// The integer histogram: counts per value over a growing range, its cached
// statistics (smallest, largest, mean, mode, median) and its stored form.
#pragma once
#include <cstdint>

#include "recognizer/framework/datastream.h"
#include "recognizer/framework/status.h"

class kwHistogram {
 public:
  // Cache flags.
  static constexpr uint32_t kMeanValid = 1;
  static constexpr uint32_t kModeValid = 2;
  static constexpr uint32_t kMedianValid = 4;
  static constexpr uint32_t kMinMaxValid = 8;

  kwHistogram() { Init(); }
  // Counts for lower .. upper (9011 in ConstructionStatus when they cannot be had).
  kwHistogram(int32_t lower, int32_t upper);
  ~kwHistogram() { FreeCounts(); }
  kwHistogram(const kwHistogram&) = delete;
  kwHistogram& operator=(const kwHistogram&) = delete;

  // Empty statistics and no counts; InitForRead keeps the two bounds.
  void Init();
  void InitForRead();
  void FreeCounts();
  // Frees the counts when asked, else clears them; statistics empty.
  void Reset(bool freeCounts);

  // Makes the counts cover low .. high: -100, 9011 (unchanged), 9012 for low > high.
  Status EnsureRange(int32_t low, int32_t high);
  Status Add(int32_t value);
  Status AddHistogram(const kwHistogram& other);
  // Removes every value in low .. high (clamped to the counts).
  Status ClearRange(int32_t low, int32_t high);

  // -100 when valid already or brought up to date; 9012 without values.
  Status UpdateMinMax();
  int32_t GetMin();
  int32_t GetMax();
  float Mean();
  float Mode();
  float Median();

  // Stored form: int32 n = number of value positions (0 without values),
  // then smallest, largest and n counts; 9016 when the stream fails or the
  // form is not sound.
  Status WriteTo(kwDataStream& stream);
  Status ReadFrom(kwDataStream& stream);

  bool HasCounts() const { return counts_ != nullptr; }
  int32_t LowerBound() const { return lower_; }
  int32_t UpperBound() const { return upper_; }
  // The count of a value; 0 outside the counts.
  int32_t CountOf(int32_t value) const;
  int32_t Sum() const { return sum_; }
  int32_t NumberOfValues() const { return number_; }
  uint32_t Flags() const { return flags_; }

 private:
  void EmptyStatistics();
  // Cleared counts for low .. high; null when they cannot be had.
  static int32_t* AllocCounts(int32_t low, int32_t high);
  // The first and last value with a positive count; false when there is none.
  bool ScanMinMax(int32_t* low, int32_t* high) const;

  int32_t min_;
  int32_t max_;
  int32_t upper_;
  int32_t lower_;
  int32_t* counts_;
  int32_t sum_;
  int32_t number_;
  uint32_t flags_;
  float mean_;
  float mode_;
  float median_;
};

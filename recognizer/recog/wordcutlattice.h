// The word cutter's lattice of segment readings: for every span of one to six
// unit segments between cuts and every end cut, the segment's top and bottom
// ink margins and up to five readings (the character in a code's low byte,
// 0x8000 a small capital, 0x4000 found by an earlier recognizer) with their
// confidences. A count of -101 blocks the span and the longer ones from its
// start; -100 marks a span that need not be read.
#pragma once
#include <cstdint>

#include "recognizer/framework/status.h"

struct kwCutAlternatives {
  static constexpr int16_t kMax = 5;
  int16_t count = 0;
  int16_t codes[kMax] = {};
  int16_t confidences[kMax] = {};
  // The reading's character, or raises its confidence when it is there already; false when full.
  bool Take(int16_t code, int16_t confidence);
};

constexpr int16_t kSpanBlocked = -101;
constexpr int16_t kSpanNotNeeded = -100;
constexpr int16_t kCodeSmallCapital = static_cast<int16_t>(0x8000);
constexpr int16_t kCodeEarlier = 0x4000;
inline uint8_t CodeChar(int16_t code) { return static_cast<uint8_t>(code & 0xff); }

class kwCutLattice {
 public:
  static constexpr int16_t kMaxSpan = 6;
  kwCutLattice() = default;
  ~kwCutLattice();
  kwCutLattice(const kwCutLattice&) = delete;
  kwCutLattice& operator=(const kwCutLattice&) = delete;

  // Room for the cuts 0 to last: kept and cleared when large enough, else
  // allocated for twice as many (or just enough). -100, 9011.
  Status Hold(int16_t last);
  int16_t Last() const { return last_; }
  // Span of k unit segments ending at cut b (1 <= k <= 6, k <= b <= last).
  kwCutAlternatives& At(int16_t k, int16_t b);
  int16_t& Top(int16_t k, int16_t b) { return Cell(k, b).top; }
  int16_t& Bottom(int16_t k, int16_t b) { return Cell(k, b).bottom; }
  // Every count back to 0.
  void ClearCounts();
  // A later recognizer's attempt: every reading so far gets the earlier bit.
  void MarkEarlier();
  // The readings of this attempt that cannot stand: confidence 0; an l below
  // 10 or with less ink height than tallEnough; any other character below 30;
  // the characters of "1:;[]<>*{}\|". ( and ) lose a quarter of their confidence.
  void Filter(int16_t wordHeight, int16_t tallEnough);

  // The span's readings of the last recognizer merged with the old ones by
  // descending confidence, at most five.
  static void Merge(const kwCutAlternatives& old, kwCutAlternatives* fresh);

 private:
  struct Span {
    int16_t top = 0;
    int16_t bottom = 0;
    kwCutAlternatives alternatives;
  };
  Span& Cell(int16_t k, int16_t b);
  Span* cells_ = nullptr;
  // A float per reading of every span, kept beside the readings; nothing reads it.
  float* floats_ = nullptr;
  int32_t capacity_ = 0;
  int16_t last_ = 0;
};

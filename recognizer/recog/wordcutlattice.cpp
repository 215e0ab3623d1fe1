// The word cutter's lattice of segment readings.
#include "recognizer/recog/wordcutlattice.h"

#include <cstring>
#include <initializer_list>
#include <new>

#include "recognizer/framework/pools.h"

// Compares characters by low byte alone, so a repeat that differs only in its flag bits still
// matches; the code stored first keeps its flags and only the confidence can rise. The list is not
// re-sorted after a raise.
bool kwCutAlternatives::Take(int16_t code, int16_t confidence) {
  for (int16_t i = 0; i < count; ++i)
    if (CodeChar(codes[i]) == CodeChar(code)) {
      if (confidence > confidences[i]) confidences[i] = confidence;
      return true;
    }
  // Tested after the search for a repeat, so a full list can still raise a character it already
  // holds.
  if (count >= kMax) return false;
  codes[count] = code;
  confidences[count] = confidence;
  ++count;
  return true;
}

kwCutLattice::~kwCutLattice() {
  PoolFree(cells_);
  PoolFree(floats_);
}

// Growing discards the old readings, and references from At no longer hold. With last = 40 it
// needs 41 cuts and tries room for 82, then for 41. If both fail, the lattice is left with no
// cells and capacity 0.
Status kwCutLattice::Hold(int16_t last) {
  const int32_t cuts = last + 1;
  if (cuts > capacity_) {
    PoolFree(cells_);
    PoolFree(floats_);
    cells_ = nullptr;
    floats_ = nullptr;
    capacity_ = 0;
    for (int32_t want : {2 * cuts, cuts}) {
      cells_ = static_cast<Span*>(PoolAlloc(sizeof(Span) * kMaxSpan * static_cast<size_t>(want), 0, PoolGlobals().ksPool));
      floats_ = static_cast<float*>(
          PoolAlloc(sizeof(float) * kMaxSpan * kwCutAlternatives::kMax * static_cast<size_t>(want), 0, PoolGlobals().ksPool));
      if (cells_ && floats_) {
        capacity_ = want;
        std::memset(floats_, 0, sizeof(float) * kMaxSpan * kwCutAlternatives::kMax * static_cast<size_t>(want));
        break;
      }
      PoolFree(cells_);
      PoolFree(floats_);
      cells_ = nullptr;
      floats_ = nullptr;
    }
    if (!cells_) return kStatusNoMemory;
  }
  // Clears the whole capacity rather than the cuts up to last, because capacity_ is the row stride
  // and the six rows spread over all of it.
  std::memset(static_cast<void*>(cells_), 0, sizeof(Span) * kMaxSpan * static_cast<size_t>(capacity_));
  last_ = last;
  return kStatusOk;
}

// One row per span length, indexed directly by end cut: with capacity 8, k = 2 and b = 3 give cell
// 11. Nothing is range-checked, and Hold must have succeeded first.
kwCutLattice::Span& kwCutLattice::Cell(int16_t k, int16_t b) {
  return cells_[static_cast<size_t>(k - 1) * static_cast<size_t>(capacity_) + static_cast<size_t>(b)];
}

kwCutAlternatives& kwCutLattice::At(int16_t k, int16_t b) { return Cell(k, b).alternatives; }

void kwCutLattice::ClearCounts() {
  if (!cells_) return;
  for (int16_t k = 1; k <= kMaxSpan; ++k)
    for (int16_t b = 0; b <= last_; ++b) At(k, b).count = 0;
}

void kwCutLattice::MarkEarlier() {
  if (!cells_) return;
  for (int16_t k = 1; k <= kMaxSpan; ++k)
    for (int16_t b = 0; b <= last_; ++b) {
      kwCutAlternatives& a = At(k, b);
      // Blocked and not-needed spans have negative counts, so the loop leaves them alone.
      for (int16_t j = 0; j < a.count; ++j) a.codes[j] = static_cast<int16_t>(a.codes[j] | kCodeEarlier);
    }
}

void kwCutLattice::Filter(int16_t wordHeight, int16_t tallEnough) {
  if (!cells_) return;
  static const char kDropped[] = "1:;[]<>*{}\\|";
  for (int16_t k = 1; k <= kMaxSpan; ++k)
    for (int16_t b = k; b <= last_; ++b) {
      kwCutAlternatives& a = At(k, b);
      // Skips the negative marks too; the write of kept at the end would otherwise turn them into
      // 0.
      if (a.count <= 0) continue;
      const int32_t inkHeight = wordHeight - Top(k, b) - Bottom(k, b);
      int16_t kept = 0;
      for (int16_t j = 0; j < a.count; ++j) {
        int16_t code = a.codes[j], confidence = a.confidences[j];
        // Earlier readings pass unjudged, so a bracket does not lose a quarter again on each
        // attempt.
        if (!(code & kCodeEarlier)) {
          const uint8_t c = CodeChar(code);
          bool keep = confidence > 0;
          // strchr also matches the terminating zero, hence the separate test for character 0.
          if (c == 'l')
            keep = keep && confidence >= 10 && inkHeight >= tallEnough;
          else
            keep = keep && confidence >= 30 && !(c != 0 && std::strchr(kDropped, c));
          if (!keep) continue;
          // Taken after the threshold: a bracket read at 30 passes and is stored as 23.
          if (c == '(' || c == ')') confidence = static_cast<int16_t>(confidence - confidence / 4);
        }
        a.codes[kept] = code;
        a.confidences[kept] = confidence;
        ++kept;
      }
      a.count = kept;
    }
}

// A two-way merge that gives descending order only if both lists come in that way. When fresh is
// empty or marked, old is copied whole, marks included.
void kwCutLattice::Merge(const kwCutAlternatives& old, kwCutAlternatives* fresh) {
  if (fresh->count <= 0) {
    *fresh = old;
    return;
  }
  if (old.count <= 0) return;
  kwCutAlternatives merged;
  int16_t i = 0, j = 0;
  while (merged.count < kwCutAlternatives::kMax && (i < old.count || j < fresh->count)) {
    const bool takeNew = j < fresh->count && (i >= old.count || fresh->confidences[j] > old.confidences[i]);
    if (takeNew) {
      // Take swallows the weaker copy of a character already merged, so the stronger reading's
      // code and flags survive.
      merged.Take(fresh->codes[j], fresh->confidences[j]);
      ++j;
    } else {
      merged.Take(old.codes[i], old.confidences[i]);
      ++i;
    }
  }
  *fresh = merged;
}

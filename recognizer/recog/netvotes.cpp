// Merging the nets' votes.
#include "recognizer/recog/netvotes.h"

// Tallies the answers per class, picks the strongest untaken class up to n times, then turns the
// picked votes into rounded percentages.
void MergeNetVotes(const int16_t* const* classes, const int16_t* const* confidences, const int16_t* counts, int16_t m,
                   int16_t n, int16_t* outClasses, int16_t* outConfidences, int16_t* overall,
                   int16_t* voted) {
  int32_t votes[kVoteClasses] = {};
  bool hasVotes[kVoteClasses] = {};
  for (int16_t i = 0; i < m; ++i)
    for (int16_t j = 0; j < counts[i]; ++j) {
      int16_t c = classes[i][j];
      // A class outside 0-85 is dropped before it can index votes.
      if (c < 0 || c >= kVoteClasses) continue;
      // Confidences 40 and 30 for one class make 72 votes, which count as 71 below.
      votes[c] += confidences[i][j] + 1;
      hasVotes[c] = true;
    }
  int32_t total = 0;
  for (int16_t c = 0; c < kVoteClasses; ++c)
    if (hasVotes[c]) total += votes[c] - 1;
  bool taken[kVoteClasses] = {};
  int32_t values[kVoteClasses] = {};
  int32_t sum = 0;
  int16_t found = 0;
  for (int16_t k = 0; k < n; ++k) {
    int16_t best = -1;
    for (int16_t c = 0; c < kVoteClasses; ++c)
      if (hasVotes[c] && !taken[c] && (best < 0 || votes[c] > votes[best])) best = c;
    if (best < 0) break;
    taken[best] = true;
    outClasses[k] = best;
    values[k] = votes[best] - 1;
    sum += values[k];
    ++found;
  }
  for (int16_t k = found; k < n; ++k) outClasses[k] = 0, values[k] = 0;
  if (voted) *voted = found;
  if (found == 0) {
    for (int16_t k = 0; k < n; ++k) outConfidences[k] = 0;
    *overall = 0;
    return;
  }
  // A class voted for once with confidence 0 has the value 0, so sum can be 0 here and would
  // divide by zero.
  if (sum == 0) sum = 1;
  // Half of sum rounds to the nearest percent: values 2 and 1 give 201 / 3 = 67 and 101 / 3 = 33.
  for (int16_t k = 0; k < n; ++k) outConfidences[k] = static_cast<int16_t>((100 * values[k] + sum / 2) / sum);
  if (total < 1) total = 1;
  *overall = static_cast<int16_t>((100 * static_cast<int64_t>(sum) + total / 2) / total);
}

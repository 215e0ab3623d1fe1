// The votes of several nets merged into one ranked list of classes.
#pragma once
#include <cstdint>

// Recognizer classes that take votes: 0-85.
constexpr int16_t kVoteClasses = 86;

// Every answer j of net i (below counts[i]) adds confidences[i][j] + 1 to
// its class. The n best classes (more votes first, ties to the lower
// class) come out with their shares of the n's votes - 1, and overall is
// the n's share of all votes - 1; places without a voted class are class 0
// with confidence 0, and without any vote overall is 0. found, when given,
// is the number of places with a voted class.
void MergeNetVotes(const int16_t* const* classes, const int16_t* const* confidences, const int16_t* counts, int16_t m,
                   int16_t n, int16_t* outClasses, int16_t* outConfidences, int16_t* overall,
                   int16_t* found = nullptr);

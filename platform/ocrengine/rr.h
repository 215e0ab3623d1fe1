// RR, the small character classifier behind the RR engine wrapper: the two
// calls the wrapper makes (its six input areas, one character classified
// with three context values) and the model they classify with, the data
// folder's "rr_scr.db" unless another is given.
#pragma once
#include <cstdint>
#include <string>

// The input grid: 64 rows, 8 first and 8 last edges a row.
constexpr int32_t kRRRows = 64;
constexpr int32_t kRRPlanes = 8;
// Answers a call gives at most.
constexpr int32_t kRRAnswers = 10;

// The answer of rrProcessChar: up to ten recognizer classes, best first.
struct RRAnswer {
  int16_t count;
  int16_t classes[kRRAnswers];
  int16_t confidences[kRRAnswers];
};

// The six input areas, filled by the caller before each rrProcessChar:
// 0 first edges (plane k of row r at k * 64 + r), 1 last edges (plane k the
// k-th edge from the end), 2 the run count of each row, 3 the first used
// row, 4 the row after the last used one, 5 the largest edge. Rows are
// stored bottom-up. Always 0.
int32_t rrGetInputDataPtrs(int16_t** areas);
// Classifies the character in the input areas. context: italic class
// (-2..2), position (0 anywhere, 2 low in the line, 3 high), language code.
// 0 with the answer; non-zero without one (no model, nothing in the input).
int32_t rrProcessChar(const int16_t* context, RRAnswer* answer);

// The model file the next call loads (empty: the data folder's rr_scr.db);
// the model held so far goes.
void rrSetModelPath(const std::string& path);
// Whether a model is held or can be loaded now.
bool rrModelReady();

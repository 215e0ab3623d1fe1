// Re-scoring of readings by line geometry: where a character's top and
// bottom should lie for each candidate shape (cap line, x-line, baseline,
// descender line), whether it sits as a superscript, subscript or small
// capital, and shape corrections for those positions. Each fresh reading
// gets a new current confidence and the position types of its candidates.
#pragma once
#include <cstdint>

#include "recognizer/framework/rect.h"
#include "recognizer/framework/status.h"

class KW_CHAR;
class kwCharResult;

// The metrics every check reads; one record for the process, filled right
// before a batch of scoring. 0 or less (or -1) means unknown.
struct ScoringMetrics {
  int16_t baseLine = -1;
  int16_t capHeight = -1;
  int16_t xHeight = -1;
  int16_t descender = -1;
  int16_t tol = 0;
  int16_t tol2 = 0;
  int16_t capLine = -1;
  int16_t xLine = -1;
  int16_t descLine = -1;
};
ScoringMetrics& TheScoringMetrics();

// Fills the record from the metrics and the height to fall back on for the tolerance.
void SetScoringMetrics(int16_t baseLine, int16_t capHeight, int16_t xHeight, int16_t descender,
                       int16_t fallbackHeight);
// From the character's word (its own values, else its line's); 9019 without a word.
Status SetScoringMetricsFromChar(KW_CHAR& character);

bool IsSuperscriptShape(int32_t code, const kwRect& box);
bool IsSubscriptShape(int32_t code, const kwRect& box);
bool IsSmallCapShape(int32_t code, const kwRect& box);
int16_t AdjustForPosition(int32_t code, const kwRect& box, int16_t conf, int32_t posType);
int16_t CheckTop(int32_t code, const kwRect& box, int16_t conf, int32_t posType, int32_t caseFlag);
int16_t CheckBottom(int32_t code, const kwRect& box, int16_t conf, int32_t posType, int32_t caseFlag);
// Re-scores the first n candidates of a reading (all when n is -1): its new
// current confidence and position types. -100, 9011, or 9012 for a marker -2
// in a reading with neither position types nor boxes.
Status ScoreResult(kwCharResult& result, const kwRect& box, int32_t caseFlag, int16_t n = -1);

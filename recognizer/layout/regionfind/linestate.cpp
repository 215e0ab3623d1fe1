/*
 * Keeps the one line-analysis record in a function static and registers its reset on the first
 * call.
 */
#include "recognizer/layout/regionfind/linestate.h"

#include "recognizer/framework/recstate.h"

namespace {

void ResetLineAnalysis() { LineAnalysis() = LineAnalysisState{}; }

}  // namespace

LineAnalysisState& LineAnalysis() {
  static LineAnalysisState state;
  static bool registered = false;
  if (!registered) {
    registered = true;
    RegisterStateReset(ResetLineAnalysis);
  }
  return state;
}

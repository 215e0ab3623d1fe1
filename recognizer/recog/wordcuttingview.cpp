/*
 * Keeps one process-wide record of the registered view and its switch; callers get the view only
 * while the switch is on, and the first access registers a reset that puts the whole record back
 * to its defaults.
 */
#include "recognizer/recog/wordcuttingview.h"

#include "recognizer/framework/recstate.h"

namespace {
void ResetWordCuttingViewState();
}  // namespace

WordCuttingViewState& WordCuttingViewGlobals() {
  static WordCuttingViewState state;
  static bool registered = (RegisterStateReset(ResetWordCuttingViewState), true);
  (void)registered;
  return state;
}

namespace {
void ResetWordCuttingViewState() { WordCuttingViewGlobals() = WordCuttingViewState(); }
}  // namespace

void RegisterWordCuttingView(kwWordCuttingView* view) { WordCuttingViewGlobals().view = view; }

void SetWordCuttingDevelopmentView(bool on) { WordCuttingViewGlobals().developmentSwitch = on; }

kwWordCuttingView* ActiveWordCuttingView() {
  const WordCuttingViewState& s = WordCuttingViewGlobals();
  return s.developmentSwitch ? s.view : nullptr;
}

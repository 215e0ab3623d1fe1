// The pick result and its handle zone rule.
#include "recognizer/image/pickresult.h"

#include "recognizer/framework/recstate.h"

namespace {

// Keeps the registered zone rule in a function-local static that a state reset clears, and lets
// SetHandle hand each pick to it or fall back to code 0.
HandleZoneRule& Rule() {
  static HandleZoneRule rule = nullptr;
  static bool registered = (RegisterStateReset([] { rule = nullptr; }), true);
  (void)registered;
  return rule;
}

}  // namespace

void RegisterHandleZoneRule(HandleZoneRule rule) { Rule() = rule; }

void kwPickResult::SetHandle(const kwPoint& point, kwDocObj* object) {
  if (HandleZoneRule rule = Rule()) {
    rule(*this, point, object);
    return;
  }
  handleCode = 0;
}

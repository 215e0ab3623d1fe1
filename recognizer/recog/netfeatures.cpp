// The registered feature stage of the nets.
#include "recognizer/recog/netfeatures.h"

#include "recognizer/framework/recstate.h"

namespace {

// Keeps the one source pointer in a function-local static, created and registered for the state
// reset on first use, so a reset puts it back to null and nets then find no source.
struct NetFeatureState {
  kwNetFeatureSource* source = nullptr;
};

void ResetNetFeatureState();

NetFeatureState& NetFeatureGlobals() {
  static NetFeatureState state;
  static bool registered = (RegisterStateReset(ResetNetFeatureState), true);
  (void)registered;
  return state;
}

void ResetNetFeatureState() { NetFeatureGlobals() = NetFeatureState(); }

}  // namespace

void SetNetFeatureSource(kwNetFeatureSource* source) { NetFeatureGlobals().source = source; }

kwNetFeatureSource* GetNetFeatureSource() { return NetFeatureGlobals().source; }

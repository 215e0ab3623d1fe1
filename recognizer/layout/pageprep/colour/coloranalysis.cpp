#include "recognizer/layout/pageprep/colour/coloranalysis.h"

#include "recognizer/framework/recstate.h"

namespace {

ColorAnalysisData& Data() {
  static ColorAnalysisData data;
  return data;
}

void ResetColorAnalysis() {
  ColorAnalysisData& d = Data();
  d = ColorAnalysisData();
  d.defaultColour.SetAll(70);
  d.background.SetAll(255);
}

bool initialised = (ResetColorAnalysis(), true);

}  // namespace

ColorAnalysisData& TheColorAnalysis() {
  static bool registered = (RegisterStateReset(ResetColorAnalysis), true);
  (void)registered;
  (void)initialised;
  return Data();
}

#include "recognizer/layout/pageprep/colour/coloranalysis.h"

#include "recognizer/framework/pools.h"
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

// The cluster lists and the background area live in the page's pools and
// go with them when the blackboard is reset between pages: forgotten here,
// never freed again on the next page.
void ForgetPageColours() {
  ColorAnalysisData& d = Data();
  d.backgroundArea = nullptr;
  d.plainClusters = nullptr;
  d.twoColourClusters = nullptr;
  d.inkClusters = nullptr;
}

bool initialised = (ResetColorAnalysis(), true);

}  // namespace

ColorAnalysisData& TheColorAnalysis() {
  static bool registered = (RegisterStateReset(ResetColorAnalysis), RegisterPagePoolRelease(ForgetPageColours), true);
  (void)registered;
  (void)initialised;
  return Data();
}

#include "recognizer/layout/regionfind/layouthooks.h"

#include "recognizer/layout/regionfind/blocklists.h"
#include "recognizer/layout/regionfind/enginestate.h"
#include "recognizer/layout/regionfind/profilepeaks.h"
#include "recognizer/layout/regionfind/steptables.h"
#include "recognizer/layout/regionfind/stripsplit.h"
#include "recognizer/layout/structure/layoutblock.h"

namespace {

int32_t PrepareEngineSteps(int32_t kind, const kwSlope& slope) {
  PrepareTransformTables(kind, slope);
  return 3;
}

void TransformPageRect(const kwRect& rect, kwRect* out) { TransformRect(rect, nullptr, false, out); }

int16_t EngineProfileExtent(const kwLayoutBlock* block, const int16_t* values, int16_t count) {
  int16_t first = 0, last = -1;
  return FindProfileExtent(block, values, count, &first, &last);
}

void InsertIntoList(kwLayoutBlock** list, kwLayoutBlock* block, int32_t pendingTests, int32_t originCode,
                    int32_t type) {
  InsertBlock(list, block, pendingTests, originCode, type, false);
}

int32_t AnalyseCrossRuleStrip(int16_t strip) {
  StripSplitter* splitter = CrossRuleSplitter();
  return splitter ? splitter->AnalyseStrip(strip) : 4;
}

}  // namespace

void RegisterLayoutEngineHooks() {
  kwLayoutEngineHooks& h = LayoutRoutines().engine;
  h.prepareTransformTables = PrepareEngineSteps;
  h.transformRect = TransformPageRect;
  h.profileExtent = EngineProfileExtent;
  h.insertBlock = InsertIntoList;
  h.analyseStrip = AnalyseCrossRuleStrip;
}

void PublishPageLimits() {
  const RegionEngineState& e = RegionEngine();
  kwBandLimits& l = LayoutRoutines().limits;
  // The faint level is the engine's low density; a block denser than the
  // text density limit is taken for a picture when inserted; a band is
  // solid at the very-dark level the line analysis calls dense.
  l.faintFillLimit = e.lowDensity;
  l.pictureDensity = e.textDensityLimit;
  l.denseLimit = e.veryDarkLimit;
  l.textBlackPercent = e.pageDensity;
  l.strokeWidth = e.speckDensity;
}

void PublishTextHeight() { LayoutRoutines().typicalTextHeight = RegionEngine().typicalTextHeight; }

void PublishColumnStrips() {
  kwColumnStrips& c = LayoutRoutines().columnStrips;
  c = kwColumnStrips{};
  const StripSplitter* splitter = CrossRuleSplitter();
  if (!splitter) return;
  const int16_t n = splitter->stripCount < kStripCapacity ? splitter->stripCount : kStripCapacity;
  for (int16_t i = 0; i < n; ++i) {
    c.strips[i] = splitter->strips[i];
    c.starts[i] = splitter->stripOrigin[i];
  }
  c.count = n;
}

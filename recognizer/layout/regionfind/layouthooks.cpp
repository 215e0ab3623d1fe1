#include "recognizer/layout/regionfind/layouthooks.h"

#include "recognizer/layout/regionfind/blocklists.h"
#include "recognizer/layout/regionfind/enginestate.h"
#include "recognizer/layout/regionfind/lineanalysis.h"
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

// A cross peak is judged by the line analysis's band test in its cross
// mode, on the profile along the lines, each position of which sums the
// block's extent across them; the test may settle the peak's kind and
// records its rule width. Bands other than the engine's cross peaks keep
// the fill test.
bool JudgeDenseCrossPeak(kwLayoutBlock* block, int16_t band, const int16_t* profile, int16_t extent) {
  RegionEngineState& e = RegionEngine();
  if (block->bands != e.crossPeaks.entries || band < 0 || band >= e.crossPeaks.count || !profile ||
      !block->area) {
    return block->bands && block->bands[band].fill >= LayoutRoutines().limits.denseLimit;
  }
  const kwRect& box = block->area->GetBoxRef();
  const int32_t inclusive = block->area->IsInclusive() ? 1 : 0;
  const int32_t across = block->vertical ? box.right - box.left + inclusive : box.bottom - box.top + inclusive;
  int16_t width = 0;
  return JudgeLinePeak(block, 0, band, profile, static_cast<int16_t>(across - 1), extent, 0, &width);
}

// The width a rule band occupies: the widest peak the band test found
// across it, or its body where the test did not run.
int16_t CrossRuleWidth(kwLayoutBlock* block, int16_t band) {
  const ProfilePeak& p = block->bands[band];
  return p.crossWidth > 0 ? p.crossWidth : p.bodyWidth;
}

}  // namespace

void RegisterLayoutEngineHooks() {
  kwLayoutEngineHooks& h = LayoutRoutines().engine;
  h.prepareTransformTables = PrepareEngineSteps;
  h.transformRect = TransformPageRect;
  h.profileExtent = EngineProfileExtent;
  h.insertBlock = InsertIntoList;
  h.analyseStrip = AnalyseCrossRuleStrip;
  h.isDenseBand = JudgeDenseCrossPeak;
  h.ruleBandWidth = CrossRuleWidth;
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

#include "recognizer/layout/regionfind/layouthooks.h"

#include <algorithm>
#include <cstring>

#include "recognizer/framework/pools.h"
#include "recognizer/layout/regionfind/blocklists.h"
#include "recognizer/layout/regionfind/blockprofile.h"
#include "recognizer/layout/regionfind/enginestate.h"
#include "recognizer/layout/regionfind/finishpass.h"
#include "recognizer/layout/regionfind/lineanalysis.h"
#include "recognizer/layout/regionfind/linegrouping.h"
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

// The line analysis's judgement of the block's lines: its line kind set
// anew, text when that is 3.
bool EngineHoldsText(kwLayoutBlock* block) {
  SetBlockLineKind(block, false);
  return block->lineClass == 3;
}

// The block's profile along a separator through the engine's profile,
// restricted across to the width range from..to (page positions): one
// value a position along it from the box's first edge, in the
// knowledge-source pool for the caller.
int32_t EngineWindowProfile(kwLayoutBlock* block, bool alongRows, int16_t from, int16_t to, int16_t** values,
                            int16_t* count, int16_t* origin) {
  *values = nullptr;
  *count = 0;
  *origin = 0;
  RegionEngineState& e = RegionEngine();
  if (!e.profile || !block->area || block->area->Count() == 0) return 5;
  const int32_t across = alongRows ? 0 : 1;
  kwBlockProfile& p = *e.profile;
  p.ProfileBlockWindow(block, alongRows ? kRowProfile : kColumnProfile, &e.levelSlope, false, origin, false,
                       ToBoxOffset(block, across, 0, from), ToBoxOffset(block, across, 0, to));
  if (!p.raw || p.count < 0) return 5;
  // The positions of the block's box along the separator.
  const kwRect& box = block->area->GetBoxRef();
  const int32_t e1 = block->area->IsInclusive() ? 1 : 0;
  const int32_t extent = alongRows ? box.bottom - box.top + e1 : box.right - box.left + e1;
  const int32_t n = std::min<int32_t>(extent, p.count + 1);
  if (n <= 0) return 5;
  auto* v = static_cast<int16_t*>(PoolAlloc(sizeof(int16_t) * static_cast<size_t>(n), 0, PoolGlobals().ksPool));
  if (!v) return 6;
  std::memcpy(v, p.raw, sizeof(int16_t) * static_cast<size_t>(n));
  *values = v;
  *count = static_cast<int16_t>(n);
  return 3;
}

// The block's profile as the line analysis counts it: along the page's
// slant, small values cleared, its first entry at the sheared box's edge.
// The cuts place their positions by it, so they fall where the block's
// line entries say on a skewed page too.
int32_t EngineBlockProfile(kwLayoutBlock* block, int32_t direction, int16_t** values, int16_t* count,
                           int16_t* origin) {
  *values = nullptr;
  *count = 0;
  *origin = 0;
  RegionEngineState& e = RegionEngine();
  if (!e.profile || !block->area || block->area->Count() == 0) return 5;
  kwBlockProfile& p = *e.profile;
  p.ProfileBlock(block, direction == 1 ? kRowProfile : kColumnProfile, nullptr, false, origin, true, true);
  if (!p.raw || p.count <= 0) return 5;
  auto* v = static_cast<int16_t*>(PoolAlloc(sizeof(int16_t) * static_cast<size_t>(p.count), 0, PoolGlobals().ksPool));
  if (!v) return 6;
  std::memcpy(v, p.raw, sizeof(int16_t) * static_cast<size_t>(p.count));
  *values = v;
  *count = p.count;
  return 3;
}

}  // namespace

void RegisterLayoutEngineHooks() {
  kwLayoutEngineHooks& h = LayoutRoutines().engine;
  h.blockProfile = EngineBlockProfile;
  h.prepareTransformTables = PrepareEngineSteps;
  h.transformRect = TransformPageRect;
  h.profileExtent = EngineProfileExtent;
  h.insertBlock = InsertIntoList;
  h.analyseStrip = AnalyseCrossRuleStrip;
  h.isDenseBand = JudgeDenseCrossPeak;
  h.ruleBandWidth = CrossRuleWidth;
  h.blockHoldsText = EngineHoldsText;
  h.joinTouchingRuleBlocks = MergeTouchingGraphics;
  h.windowProfile = EngineWindowProfile;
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

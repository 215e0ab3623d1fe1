// The device fill sink's procedures: what the path filler hands over reaches the region collector, clipped as the fill asks.
#include "interp/graphics/fillsink.h"

#include "interp/base/errors.h"
#include "interp/graphics/device.h"
#include "interp/graphics/gstate.h"
#include "interp/memory/heaps.h"
#include "interp/paths/painting.h"

namespace {

// The current device paints, or the context collects regions.
bool CollectorTakes() { return g_gstate->device->procs->mark != nullptr || g_gstateChain->collecting != 0; }

// The clip handed with the fill: false when nothing is to be handed over.
bool ChooseClip(const FillSink* sink, const RegionList** clip) {
  *clip = nullptr;
  if (!(sink->flags & kFillClip)) return true;
  if (IsPathEmpty(GetGStateClip())) return false;
  if (sink->clipRelation == 0 && IsClipRectangular()) return true;
  *clip = GetClipRegion();
  return true;
}

}  // namespace

void FlushFillTrapezoids(FillSink* sink) {
  const RegionList* clip;
  if (CollectorTakes() && ChooseClip(sink, &clip)) CollectRegion(sink->buffer, clip);
  if (!(sink->flags & kFillBoxGiven)) SetEmptyBox(&sink->buffer->box);
  sink->buffer->count = 0;
}

void AddFillRectangle(const SpanBand* item, const void*, FillSink* sink) {
  if (sink->buffer->count > 0) sink->procs->flush(sink);
  const RegionList* clip;
  if (!CollectorTakes() || !ChooseClip(sink, &clip)) return;
  // The filler's band may lie outside interpreter memory (on the stack), so
  // the node refers to a copy that does not.
  auto* band = static_cast<SpanBand*>(DefaultAllocZeroed(sizeof(SpanBand)));
  if (!band) RaiseLimitCheck();
  *band = *item;
  RegionList node;
  InitRegionNode(&node, nullptr);
  node.kind = kRegionBands;
  node.count = 1;
  node.capacity = 1;
  node.items = PtrToRef(band);
  node.box = item->box;
  RunGuarded([&] { CollectRegion(&node, clip); }, [&] { DefaultFree(band); });
  DefaultFree(band);
}

void DropFillMasks(const PointItem*, int32_t, int32_t, int32_t, int32_t, int32_t, FillSink*) {}

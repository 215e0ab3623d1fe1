/*
 * Manages what a region owns, namely its area, its rectangles in document units and its image
 * reference, and reports the memory of the class. SetArea and SetLocationRects finish the new copy
 * before they give the old one back, so a lack of memory leaves the region as it was.
 * SetRegionImage works the other way round and drops the old reference first.
 */
#include "recognizer/standins/region.h"

#include <new>

#include "recognizer/framework/pools.h"
#include "recognizer/framework/rectset.h"

namespace {

// The parts of a region come from the pool it was made in.
Pool* PartsPool(const kwRegion* region) {
  // When the region has no pool of its own, bboPool serves instead.
  Pool* pool = PoolOfBlock(region);
  return pool ? pool : PoolGlobals().bboPool;
}

kwBBOClassMemStats& RegionMemStats() { return BBOClassMemStats(kClassRegion, "kwTextRegion"); }

// The two counters of the region section beyond the BBO's.
struct RegionExtraCounters {
  kwStatCounter& location;
  kwStatCounter& baseLineEnds;
};
RegionExtraCounters& RegionCounters() {
  // Built on the first call only, so later calls reach the same two counters. The braces fix the
  // order in which they are made: location, then baseLineEnds.
  static RegionExtraCounters c{*MakeSectionCounter(RegionMemStats()), *MakeSectionCounter(RegionMemStats())};
  return c;
}

void FreeRects(kwRect* rects, int16_t count) {
  // The rectangles were constructed in raw pool memory, so each is destroyed by hand before the
  // block goes.
  for (int16_t i = 0; i < count; ++i) rects[i].~kwRect();
  PoolFree(rects);
}

}  // namespace

kwRegion::kwRegion(int32_t type, const kwRect& position, int32_t listLevel) : kwBBO(type, position, listLevel) {
  // The area starts as the region's one rectangle, from the region's pool.
  area_ = new (PartsPool(this)) kwRectSet();
  // A constructor returns no status, so the caller has to look in ConstructionStatus. If only
  // AssignRect fails, area_ stays set and the destructor deletes it.
  if (!area_ || area_->AssignRect(position) != kStatusOk) ConstructionStatus() = kStatusNoMemory;
}

kwRegion::~kwRegion() {
  if (image_ > 0) PageImageFree(image_);
  delete area_;
  FreeRects(locations_, locationCount_);
}

Status kwRegion::SetRegionImage(kwImageHandle image) {
  // The old reference is gone before the new one is tried, so a failed derive leaves the region
  // with no image.
  if (image_ > 0) PageImageFree(image_);
  image_ = 0;
  if (image <= 0) return kStatusOk;
  kwImageHandle own = 0;
  // Shared, not copied: the region sees the page image as it is.
  Status s = PageImageDerive(image, false, &own);
  if (s == kStatusOk) image_ = own;
  return s;
}

Status kwRegion::SetArea(const kwRectSet& area) {
  kwRectSet* copy = new (PartsPool(this)) kwRectSet();
  if (!copy) return kStatusNoMemory;
  if (!copy->HasHead()) {
    delete copy;
    return kStatusNoMemory;
  }
  copy->SetInclusive(area.IsInclusive());
  for (const kwSkipList::Node* n = area.FirstNode(); n != area.EndNode(); n = n->forward[0]) {
    if (copy->AddCopy(static_cast<const kwRect&>(*n->object)) != kStatusOk) {
      delete copy;
      return kStatusNoMemory;
    }
  }
  // Runs once all rectangles are in, and before the copy takes the place of the old area.
  copy->Recompute();
  delete area_;
  area_ = copy;
  return kStatusOk;
}

Status kwRegion::SetLocationRects(const kwRect* rects, int16_t count) {
  kwRect* copy = nullptr;
  if (rects && count > 0) {
    copy = static_cast<kwRect*>(PoolAlloc(sizeof(kwRect) * static_cast<size_t>(count), 0, PartsPool(this)));
    if (!copy) return kStatusNoMemory;
    // PoolAlloc gives raw memory, so each rectangle is constructed in place.
    for (int16_t i = 0; i < count; ++i) ::new (static_cast<void*>(&copy[i])) kwRect(rects[i]);
  }
  FreeRects(locations_, locationCount_);
  locations_ = copy;
  // Null rects or a count of 0 or less leave copy null, and the stored count then becomes 0 to
  // match.
  locationCount_ = copy ? count : 0;
  return kStatusOk;
}

kwBBOMemStats* kwRegion::GetMemStats() const { return &RegionMemStats(); }

void kwRegion::AccountMemoryOf(bool recurse) const {
  AccountMemory(recurse);
  if (area_) {
    int32_t size = 0, heap = 0;
    // The area's size and heap use go to the location counter, apart from what AccountMemory
    // counts for the object.
    area_->SizeInfo(&size, &heap);
    RegionCounters().location.Add(size, heap);
  }
}

void kwRegion::ResetMemStats() {
  RegionMemStats().Reset();
  RegionCounters().location.Reset();
  RegionCounters().baseLineEnds.Reset();
}

void kwRegion::ReportMemoryUse(std::ostream& out) {
  RegionMemStats().PrintOn(out);
  RegionCounters().location.Dump(out, "regionLocationData", 1);
  RegionCounters().baseLineEnds.Dump(out, "baseLineEndPointsData", 1);
}

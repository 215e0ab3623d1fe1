/*
 * Builds, orders, measures and destroys page regions, each owning copies of its area, baseline
 * points and output rectangles and an image handle derived for itself. PartsPool chooses where
 * those parts are allocated, for constructors and setters alike. The record constructor takes the
 * image, then the area, then the points, and stops at the first failed allocation with members the
 * destructor can release. SetArea and SetLocationRects finish the new copy before dropping the old
 * one. The memory counters are statics shared by the regions.
 */
#include "recognizer/layout/structure/objects/region.h"

#include <cstdlib>
#include <new>

#include "recognizer/framework/bboclassmem.h"
#include "recognizer/framework/pools.h"
#include "recognizer/framework/rectset.h"
#include "recognizer/framework/statcounter.h"

namespace {

// The parts of a region come from the pool it was made in.
Pool* PartsPool(const kwRegion* region) {
  // When no pool is found for the region's block, bboPool serves, so the parts still have a pool
  // to come from.
  Pool* pool = PoolOfBlock(region);
  return pool ? pool : PoolGlobals().bboPool;
}

// The elements were constructed one by one in a single pool block, so each is destroyed by hand
// before the block goes back. The count must be the number constructed.
void FreeRects(kwRect* rects, int16_t count) {
  if (!rects) return;
  for (int16_t i = 0; i < count; ++i) rects[i].~kwRect();
  PoolFree(rects);
}

// The count is in points, so callers pass twice the baseline count.
void FreePoints(kwPoint* points, int32_t count) {
  if (!points) return;
  for (int32_t i = 0; i < count; ++i) points[i].~kwPoint();
  PoolFree(points);
}

// A member-by-member copy of the set in its own edge convention; null when
// out of memory.
kwRectSet* CopyOf(const kwRectSet& source, Pool* pool) {
  kwRectSet* copy = new (pool) kwRectSet();
  if (!copy) return nullptr;
  // A set without its head counts as out of memory although the object exists; deleting it here
  // leaves callers only null to test for.
  if (!copy->HasHead()) {
    delete copy;
    return nullptr;
  }
  copy->SetInclusive(source.IsInclusive());
  for (const kwSkipList::Node* n = source.FirstNode(); n != source.EndNode(); n = n->forward[0]) {
    if (copy->AddCopy(static_cast<const kwRect&>(*n->object)) != kStatusOk) {
      delete copy;
      return nullptr;
    }
  }
  copy->Recompute();
  return copy;
}

bool IsTextKind(int32_t kind) { return kind == 3 || kind == 4 || kind == 5 || kind == 9; }

kwBBOClassMemStats& RegionMemStats() { return BBOClassMemStats(kClassRegion, "kwTextRegion"); }

kwStatCounter* MakeCounter() {
  // Raw malloc memory, outside the pools. The callers keep the counter in function statics and
  // nothing here frees it, so it lasts as long as the process.
  kwStatCounter* c = ::new (std::malloc(sizeof(kwStatCounter))) kwStatCounter();
  c->SetParent(&RegionMemStats().total);
  return c;
}

// Compares top, left, bottom, right in turn. Equal rectangles are less in neither direction, which
// IsLessThan needs to recognise a tie.
bool PositionLess(const kwRect& a, const kwRect& b) {
  if (a.top != b.top) return a.top < b.top;
  if (a.left != b.left) return a.left < b.left;
  if (a.bottom != b.bottom) return a.bottom < b.bottom;
  return a.right < b.right;
}

}  // namespace

kwRegion::kwRegion(int32_t type, const kwRect& position, int32_t listLevel) : kwBBO(type, position, listLevel) {
  // Must precede SetTextBit, which derives the flag from the kind: 3 sets bit 0, 0 clears it.
  kind = type == BBO_TEXT_REGION ? 3 : 0;
  SetTextBit();
  // The area starts as the region's one rectangle, from the region's pool.
  area = new (PartsPool(this)) kwRectSet();
  // A set that failed halfway stays in place for the destructor, so the status tells of the
  // failure, not a null area.
  if (!area || !area->HasHead() || area->AssignRect(position) != kStatusOk) ConstructionStatus() = kStatusNoMemory;
}

kwRegion::kwRegion(const RegionInitRecord& record) : kwBBO(record.bboType, record.position, 10) {
  kind = record.kind;
  confidence = record.confidence;
  linePitch = record.linePitch;
  cutFlag = record.cutFlag;
  slant = record.slant;
  readingOrder = record.readingOrder;
  vertical = record.vertical;
  textHeight = record.textHeight;
  SetTextBit();
  // The percentages are not in the record: all of it is the region's kind.
  for (int32_t i = 0; i < kRegionKindCount; ++i) kindPercent[i] = 0;
  // A kind outside 0 to 11 leaves every percentage at 0, and GetKindPercent answers 0 for it too.
  if (kind >= 0 && kind < kRegionKindCount) kindPercent[kind] = 100;
  SetRegionImage(record.image);
  if (record.area) {
    area = CopyOf(*record.area, PartsPool(this));
  } else {
    area = new (PartsPool(this)) kwRectSet();
    if (area && (!area->HasHead() || area->AssignRect(record.position) != kStatusOk)) {
      delete area;
      area = nullptr;
    }
  }
  if (!area) {
    ConstructionStatus() = RecordError(kStatusNoMemory);
    return;
  }
  if (record.baselineCount > 0 && record.baselinePoints) {
    const int32_t n = 2 * record.baselineCount;
    void* block = PoolAlloc(sizeof(kwPoint) * static_cast<size_t>(n), 0, PartsPool(this));
    if (!block) {
      ConstructionStatus() = RecordError(kStatusNoMemory);
      return;
    }
    baselinePoints = static_cast<kwPoint*>(block);
    for (int32_t i = 0; i < n; ++i) {
      // PoolAlloc returns raw memory, so each point is constructed in place before its coordinates
      // are assigned.
      new (&baselinePoints[i]) kwPoint();
      baselinePoints[i].y = record.baselinePoints[i].y;
      baselinePoints[i].x = record.baselinePoints[i].x;
    }
  }
  // Set last, so an early return above leaves count 0 and no points. A count handed over without
  // points is still kept, so walk the points only after testing baselinePoints, as the destructor
  // does.
  baselineCount = record.baselineCount;
}

kwRegion::~kwRegion() {
  if (image > 0) PageImageFree(image);
  image = 0;
  delete area;
  area = nullptr;
  FreePoints(baselinePoints, baselinePoints ? 2 * baselineCount : 0);
  baselinePoints = nullptr;
  FreeRects(outputRects, outputRectCount);
  outputRects = nullptr;
}

void kwRegion::SetTextBit() {
  if (IsTextKind(kind))
    flags = static_cast<int16_t>(flags | kRegionTextKind);
  else
    flags = static_cast<int16_t>(flags & ~kRegionTextKind);
}

int32_t kwRegion::GetKind(int32_t* out) {
  if (out) *out = kind;
  // The kind is a public member and may have changed since the bit was last derived, so it is
  // refreshed before being returned.
  SetTextBit();
  return flags & kRegionTextKind;
}

int16_t kwRegion::GetKindPercent() const {
  return kind >= 0 && kind < kRegionKindCount ? kindPercent[kind] : 0;
}

void kwRegion::PrintOn(std::ostream& out) const {
  out << "Parent: " << "Page" << "\n";
  kwBBO::PrintOn(out);
}

bool kwRegion::IsLessThan(const kwObject& other) const {
  const auto* o = dynamic_cast<const kwRegion*>(&other);
  if (!o) return kwBBO::IsLessThan(other);
  // Orders from 0 up count as assigned. A region with order 0 precedes one with -1 wherever the
  // two lie.
  const bool mine = readingOrder >= 0, theirs = o->readingOrder >= 0;
  if (mine && theirs) {
    if (readingOrder != o->readingOrder) return readingOrder < o->readingOrder;
    return GetSerial() < o->GetSerial();
  }
  if (mine != theirs) return mine;
  const kwRect& a = Position();
  const kwRect& b = o->Position();
  // Asked both ways because a single false may mean greater or equal; only a tie goes on to the
  // serial numbers.
  if (PositionLess(a, b)) return true;
  if (PositionLess(b, a)) return false;
  return GetSerial() < o->GetSerial();
}

kwBBOMemStats* kwRegion::GetMemStats() const { return &RegionMemStats(); }

kwStatCounter& kwRegion::LocationCounter() {
  static kwStatCounter* counter = MakeCounter();
  return *counter;
}

kwStatCounter& kwRegion::BaselineCounter() {
  static kwStatCounter* counter = MakeCounter();
  return *counter;
}

void kwRegion::AccountMemoryOf(bool recurse) const {
  AccountMemory(recurse);
  if (area) {
    int32_t size = 0, heap = 0;
    area->SizeInfo(&size, &heap);
    LocationCounter().Add(size, heap);
  }
  if (baselinePoints) {
    const int32_t bytes = 16 * baselineCount;
    BaselineCounter().Add(bytes, bytes);
  }
}

void kwRegion::GetOwnSize(int32_t* size, int32_t* heapSize) const {
  *size = static_cast<int32_t>(sizeof(kwRegion));
  *heapSize = static_cast<int32_t>(PoolBlockSize(this));
}

void kwRegion::ResetMemStats() {
  RegionMemStats().Reset();
  LocationCounter().Reset();
  BaselineCounter().Reset();
}

void kwRegion::ReportMemoryUse(std::ostream& out) {
  RegionMemStats().PrintOn(out);
  LocationCounter().Dump(out, "regionLocationData", 1);
  BaselineCounter().Dump(out, "baseLineEndPointsData", 1);
}

Status kwRegion::SetRegionImage(kwImageHandle handle) {
  if (image > 0) PageImageFree(image);
  // Cleared before deriving, so a failure leaves no image instead of a handle already given back.
  image = 0;
  if (handle <= 0) return kStatusOk;
  kwImageHandle own = 0;
  // Shared, not copied: the region sees the page image as it is.
  Status s = PageImageDerive(handle, false, &own);
  if (s == kStatusOk) image = own;
  return s;
}

Status kwRegion::SetArea(const kwRectSet& source) {
  // Copied before the old area is deleted, so the source may even be the region's own area.
  kwRectSet* copy = CopyOf(source, PartsPool(this));
  if (!copy) return kStatusNoMemory;
  delete area;
  area = copy;
  return kStatusOk;
}

Status kwRegion::SetLocationRects(const kwRect* rects, int16_t count) {
  kwRect* copy = nullptr;
  if (rects && count > 0) {
    copy = static_cast<kwRect*>(PoolAlloc(sizeof(kwRect) * static_cast<size_t>(count), 0, PartsPool(this)));
    if (!copy) return kStatusNoMemory;
    for (int16_t i = 0; i < count; ++i) ::new (static_cast<void*>(&copy[i])) kwRect(rects[i]);
  }
  // Freed only after copying, so the input may lie in the old array. The old count is still needed
  // here and is replaced afterwards; null input or a count of 0 or less ends with no rectangles.
  FreeRects(outputRects, outputRectCount);
  outputRects = copy;
  outputRectCount = copy ? count : 0;
  return kStatusOk;
}

// Region lists: device regions as chains of nodes holding trapezoids, span bands or point items, with their pools, copies, moves, sizes and row lookup, and the start-up of the region machinery.
#include "interp/paths/regions.h"

#include <algorithm>
#include <cstring>

#include "interp/base/errors.h"
#include "interp/base/fatalids.h"
#include "interp/base/messages.h"
#include "interp/memory/arbiter.h"
#include "interp/memory/heaps.h"
#include "interp/memory/pools.h"
#include "interp/paths/bandindex.h"
#include "interp/paths/decomposer.h"
#include "interp/paths/fillsinks.h"
#include "interp/paths/regionops.h"
#include "interp/paths/scanfill.h"
#include "interp/paths/segments.h"
#include "interp/paths/stroker.h"

namespace {

constexpr uint32_t kFatalRegionKind = kFatalNoId;  // a node of an impossible kind
constexpr int32_t kNodesPerBlock = 100;
constexpr int32_t kRegionLimit = 16000;
constexpr int32_t kTrapezoidBytes = 28;
constexpr int32_t kBandBytes = 20;
constexpr int32_t kPointBytes = 12;

// Null until the first NewRegionList after a start. FreeNode returns records to whatever pool this
// names, so a node must not outlive the start that made it.
RecordPool* g_nodePool = nullptr;

RegionList* NextRegion(const RegionList* n) { return RefTo<RegionList>(n->next); }

int32_t ItemSize(uint32_t kind) {
  switch (kind) {
    case kRegionTrapezoids: return kTrapezoidBytes;
    case kRegionBands: return kBandBytes;
    case kRegionPoints: return kPointBytes;
    default: FatalSystemError(kFatalRegionKind);
  }
}

void FreeBandData(SpanBand* b) {
  DefaultFree(RefToPtr(b->rows));
  DefaultFree(RefToPtr(b->index));
  b->rows = b->index = 0;
}

// The band records live inside the items buffer, so their row and index blocks are released before
// it; trapezoids and points own nothing beyond the buffer.
void FreeNode(RegionList* n) {
  if (n->kind == kRegionBands) {
    auto* bands = RefTo<SpanBand>(n->items);
    for (int32_t i = 0; bands && i < n->count; ++i) FreeBandData(&bands[i]);
  } else if (n->kind > kRegionPoints) {
    FatalSystemError(kFatalRegionKind);
  }
  DefaultFree(RefToPtr(n->items));
  n->items = 0;
  g_nodePool->ops->Free(g_nodePool, n);
}

bool EmptyBox(const RegionBox& b) { return b.xmin > b.xmax || b.ymin > b.ymax; }

int16_t Moved(int16_t v, int32_t d) { return static_cast<int16_t>(v + d); }

// Rows are stored relative to ymin, so dy changes just the box, while dx is added to both ends of
// the intervals. Word offsets stay put, which keeps an existing row index valid. With dx 10 the
// row 1, 0, 3 becomes 1, 10, 13.
void MoveBand(SpanBand* band, int32_t dx, int32_t dy) {
  band->box.xmin = Moved(band->box.xmin, dx);
  band->box.xmax = Moved(band->box.xmax, dx);
  band->box.ymin = Moved(band->box.ymin, dy);
  band->box.ymax = Moved(band->box.ymax, dy);
  auto* w = RefTo<int16_t>(band->rows);
  int32_t at = 0;
  for (int32_t row = band->box.ymin; row < band->box.ymax && at < band->length; ++row) {
    int32_t n = w[at++];
    for (int32_t k = 0; k < 2 * n && at < band->length; ++k) w[at] = Moved(w[at], dx), ++at;
  }
}

// The memory client of the region machinery owns no pages: it answers
// "not mine" and refuses every move.
int32_t RegionClient(int32_t op, int32_t, void*, void*, void*) {
  if (op == kMemOpPhaseBegin) BeginCriticalSection();
  if (op == kMemOpPhaseEnd) EndCriticalSection();
  return 0;
}

void LowMemory(int32_t op, void*) {
  if (op == kMemOpReclaim || op == kMemOpReclaimHard) ReleaseSpareSegmentRecords();
}

}  // namespace

void InitRegions() {
  g_nodePool = nullptr;
  ResetRegionBuilders();
  ResetScanMemory();
  ResetDecomposer();
  ResetIntersectionBuffers();
  // Has to follow the reset, which would otherwise forget the buffer just made.
  MakeIntersectionBuffer();
  ClearStrokerStates();
  InitStroker();
  CreateSegmentPools();
  PageArbiterOps* a = PageArbiter();
  a->AddReclaimObserver(a, kDefaultStorageClass, LowMemory, nullptr);
  a->RegisterMemoryClient(a, RegionClient, nullptr, kClientMovable, 5000, -1, kDefaultStorageClass, "regions");
}

// CopyRegionList and AppendRegionItem pass the node to InitRegionNode before they link or free it.
RegionList* NewRegionList() {
  BeginCriticalSection();
  if (!g_nodePool)
    g_nodePool = CreateRecordPool(PageArbiter(), DefaultAllocator(), sizeof(RegionList), kNodesPerBlock, 0, 0, 0);
  auto* n = static_cast<RegionList*>(g_nodePool->ops->TryAlloc(g_nodePool));
  EndCriticalSection();
  return n;
}

RegionList* MustNewRegionList() {
  RegionList* n = NewRegionList();
  if (!n) RaiseLimitCheck();
  return n;
}

// Writes over the items reference without freeing it, so the node must hold nothing yet. Taking
// the successor's origin keeps a node put in front in the same coordinate frame.
RegionList* InitRegionNode(RegionList* node, RegionList* next) {
  node->kind = kRegionEmpty;
  SetEmptyBox(&node->box);
  node->next = PtrToRef(next);
  node->originX = next ? next->originX : 0;
  node->originY = next ? next->originY : 0;
  node->reserved = 0;
  node->count = 0;
  node->capacity = 0;
  node->items = 0;
  return node;
}

void FreeRegionList(RegionList* list) {
  BeginCriticalSection();
  while (list) {
    RegionList* next = NextRegion(list);
    FreeNode(list);
    list = next;
  }
  EndCriticalSection();
}

bool IsRegionRectangle(const RegionList* list) {
  if (!list || list->kind != kRegionTrapezoids || list->count != 1) return false;
  const auto* t = RefTo<TrapezoidItem>(list->items);
  // Straight sides are judged by the pixel columns of the first and last rows; the 16.16 slopes
  // are not consulted.
  return t->leftFirst == t->leftLast && t->rightFirst == t->rightLast;
}

// Counts items in use, not capacity, and leaves out row indexes. One rectangle gives 36 + 28 = 64;
// one band with 9 row words gives 36 + 20 + 18 = 74.
int32_t RegionByteSize(const RegionList* list) {
  int32_t bytes = 0;
  for (const RegionList* n = list; n; n = NextRegion(n)) {
    bytes += static_cast<int32_t>(sizeof(RegionList));
    switch (n->kind) {
      case kRegionEmpty: break;
      case kRegionTrapezoids: bytes += kTrapezoidBytes * n->count; break;
      case kRegionBands: {
        const auto* bands = RefTo<SpanBand>(n->items);
        for (int32_t i = 0; i < n->count; ++i) bytes += kBandBytes + 2 * bands[i].length;
        break;
      }
      case kRegionPoints: bytes += kPointBytes * n->count; break;
      default: FatalSystemError(kFatalRegionKind);
    }
  }
  return bytes;
}

int32_t OffsetRegionList(RegionList* list, int32_t dx, int32_t dy) {
  if (dx == 0 && dy == 0) return 1;
  RegionBox u;
  RegionBounds(list, &u);
  // Tested on node coordinates, without origins, and before the first write, so a refusal leaves
  // the list as it was. With xmax 16000 a dx of 1 is refused, while landing on 16000 exactly is
  // allowed.
  if ((dx > 0 && u.xmax + dx > kRegionLimit) || (dx < 0 && u.xmin + dx < -kRegionLimit) ||
      (dy > 0 && u.ymax + dy > kRegionLimit) || (dy < 0 && u.ymin + dy < -kRegionLimit))
    return 0;
  for (RegionList* n = list; n; n = NextRegion(n)) {
    // Shifting the sentinels would wrap: 32767 + 1 becomes -32768, and the box would no longer be
    // neutral in UnionBox.
    if (!EmptyBox(n->box)) {
      n->box.xmin = Moved(n->box.xmin, dx);
      n->box.xmax = Moved(n->box.xmax, dx);
      n->box.ymin = Moved(n->box.ymin, dy);
      n->box.ymax = Moved(n->box.ymax, dy);
    }
    switch (n->kind) {
      case kRegionEmpty: break;
      case kRegionTrapezoids: {
        auto* t = RefTo<TrapezoidItem>(n->items);
        for (int32_t i = 0; i < n->count; ++i, ++t) {
          t->ytop = Moved(t->ytop, dy);
          t->ybottom = Moved(t->ybottom, dy);
          t->leftFirst = Moved(t->leftFirst, dx);
          t->leftLast = Moved(t->leftLast, dx);
          t->rightFirst = Moved(t->rightFirst, dx);
          t->rightLast = Moved(t->rightLast, dx);
          // The edge positions are 16.16, so a pixel is 65536 units; the slopes do not change. The
          // 64-bit product cannot overflow before it is narrowed.
          t->leftX = static_cast<int32_t>(t->leftX + static_cast<int64_t>(dx) * 65536);
          t->rightX = static_cast<int32_t>(t->rightX + static_cast<int64_t>(dx) * 65536);
        }
        break;
      }
      case kRegionBands: {
        auto* b = RefTo<SpanBand>(n->items);
        for (int32_t i = 0; i < n->count; ++i) MoveBand(&b[i], dx, dy);
        break;
      }
      case kRegionPoints: {
        auto* p = RefTo<PointItem>(n->items);
        for (int32_t i = 0; i < n->count; ++i) p[i].x += dx, p[i].y += dy;
        break;
      }
      default: FatalSystemError(kFatalRegionKind);
    }
  }
  return 1;
}

// Appends at tail, so the node order is kept. Each node is linked before its items are allocated,
// which lets a failure release everything through head. As capacity equals count, the next append
// to a copy whose head holds items opens a new node.
RegionList* CopyRegionList(const RegionList* list) {
  RegionList* head = nullptr;
  RegionList* tail = nullptr;
  for (const RegionList* n = list; n; n = NextRegion(n)) {
    RegionList* c = NewRegionList();
    if (!c) {
      FreeRegionList(head);
      return nullptr;
    }
    InitRegionNode(c, nullptr);
    c->originX = n->originX;
    c->originY = n->originY;
    c->box = n->box;
    if (tail) {
      tail->next = PtrToRef(c);
    } else {
      head = c;
    }
    tail = c;
    if (n->kind == kRegionEmpty || n->count == 0) {
      c->kind = n->kind;
      continue;
    }
    int32_t size = ItemSize(n->kind);
    void* items = DefaultAllocZeroed(static_cast<uint32_t>(size * n->count));
    if (!items) {
      FreeRegionList(head);
      return nullptr;
    }
    std::memcpy(items, RefToPtr(n->items), static_cast<size_t>(size * n->count));
    c->kind = n->kind;
    c->items = PtrToRef(items);
    c->count = c->capacity = n->count;
    if (n->kind != kRegionBands) continue;
    auto* bands = static_cast<SpanBand*>(items);
    // After the memcpy these references still name the source's blocks. Clearing them all before
    // the first row allocation means a failure halfway frees just the rows made for this copy.
    for (int32_t i = 0; i < n->count; ++i) bands[i].rows = bands[i].index = 0;
    const auto* from = RefTo<SpanBand>(n->items);
    for (int32_t i = 0; i < n->count; ++i) {
      uint32_t bytes = 2u * static_cast<uint32_t>(std::max<int16_t>(from[i].length, 0));
      void* rows = bytes ? DefaultAllocZeroed(bytes) : nullptr;
      if (bytes && !rows) {
        FreeRegionList(head);
        return nullptr;
      }
      if (bytes) std::memcpy(rows, RefToPtr(from[i].rows), bytes);
      bands[i].rows = PtrToRef(rows);
    }
  }
  return head;
}

RegionList* CopyRegionListOrRaise(const RegionList* list) {
  RegionList* c = CopyRegionList(list);
  if (list && !c) RaiseLimitCheck();
  return c;
}

// Looks at the head alone: room in a deeper node of the same kind is not used. An empty head is
// converted in place, otherwise a new node goes in front, so callers must keep the returned
// pointer. The item is copied bytewise, and blocks it references pass to the node on success.
RegionList* AppendRegionItem(RegionList* list, uint32_t kind, const void* item, int32_t size, const RegionBox* box) {
  RegionList* head = list;
  if (!head || head->kind != kind || head->count == head->capacity) {
    RegionList* made = nullptr;
    if (!head || head->kind != kRegionEmpty) {
      made = NewRegionList();
      if (!made) return nullptr;
      InitRegionNode(made, list);
      head = made;
    }
    void* buffer = DefaultAllocZeroed(kRegionBufferBytes);
    if (!buffer) {
      if (made) {
        // Cuts the new node loose from the caller's list, which FreeRegionList would otherwise
        // free as well.
        made->next = 0;
        FreeRegionList(made);
      }
      return nullptr;
    }
    // The old buffer goes after the new one is in hand, so a failed allocation leaves the head as
    // it was.
    DefaultFree(RefToPtr(head->items));
    head->kind = kind;
    head->items = PtrToRef(buffer);
    head->count = 0;
    // Whole items that fit: 2800 / 28 = 100 trapezoids, 2800 / 20 = 140 bands, 2800 / 12 = 233
    // points with 4 bytes over.
    head->capacity = static_cast<int16_t>(kRegionBufferBytes / size);
  }
  UnionBox(&head->box, &head->box, box);
  std::memcpy(RefTo<uint8_t>(head->items) + static_cast<size_t>(size) * head->count, item, static_cast<size_t>(size));
  ++head->count;
  return head;
}

// The rows are duplicated first because AppendRegionItem copies just the 20-byte record. On
// success the node owns the duplicate; on failure it is freed here, and the caller's band is
// untouched either way.
RegionList* AppendSpanBand(RegionList* list, const SpanBand* band) {
  SpanBand copy = *band;
  copy.index = 0;
  uint32_t bytes = 2u * static_cast<uint32_t>(std::max<int16_t>(band->length, 0));
  void* rows = bytes ? DefaultAllocZeroed(bytes) : nullptr;
  if (bytes && !rows) return nullptr;
  if (bytes) std::memcpy(rows, RefToPtr(band->rows), bytes);
  copy.rows = PtrToRef(rows);
  RegionList* head = AppendRegionItem(list, kRegionBands, &copy, kBandBytes, &band->box);
  if (!head) DefaultFree(rows);
  return head;
}

RegionList* AppendSpanBandOrRaise(RegionList* list, const SpanBand* band) {
  RegionList* head = AppendSpanBand(list, band);
  if (!head) RaiseLimitCheck();
  return head;
}

// Rows vary in length, so the walk steps over 2 * count + 1 words for each. The index gives the
// offset of every 32nd row: for y = ymin + 70 it starts at entry 2 and steps over 6 rows. Null
// also comes back when the words run out before y.
const int16_t* FindBandRow(const SpanBand* band, int32_t y) {
  if (y < band->box.ymin || y >= band->box.ymax) return nullptr;
  const auto* w = RefTo<int16_t>(band->rows);
  int32_t at = 0;
  int32_t skip = y - band->box.ymin;
  if (const auto* index = RefTo<uint16_t>(band->index)) {
    at = index[skip >> 5];
    skip &= 31;
  }
  for (; skip > 0; --skip) {
    if (at >= band->length) return nullptr;
    at += 2 * w[at] + 1;
  }
  return at < band->length ? w + at : nullptr;
}

void IndexRegionBands(RegionList* list) {
  BeginCriticalSection();
  for (RegionList* n = list; n; n = NextRegion(n)) {
    if (n->kind != kRegionBands) continue;
    auto* bands = RefTo<SpanBand>(n->items);
    for (int32_t i = 0; i < n->count; ++i)
      if (!bands[i].index) BuildBandRowIndex(&bands[i]);
  }
  EndCriticalSection();
}

// The extremes are inverted so that a union takes the other box whole: min(32767, 3) and
// max(-32768, 3) are both 3.
void SetEmptyBox(RegionBox* box) { *box = RegionBox{32767, -32768, 32767, -32768}; }

// out may be a or b, since the result is built in full before it is stored; RegionBounds and
// AppendRegionItem rely on that.
void UnionBox(RegionBox* out, const RegionBox* a, const RegionBox* b) {
  *out = RegionBox{std::min(a->xmin, b->xmin), std::max(a->xmax, b->xmax), std::min(a->ymin, b->ymin),
                   std::max(a->ymax, b->ymax)};
}

void RegionBounds(const RegionList* list, RegionBox* out) {
  SetEmptyBox(out);
  for (const RegionList* n = list; n; n = NextRegion(n)) UnionBox(out, out, &n->box);
}

void RegionDeviceBounds(float out[4], const RegionList* list) {
  int32_t xmin = 32767, ymin = 32767, xmax = -32768, ymax = -32768;
  for (const RegionList* n = list; n; n = NextRegion(n)) {
    // An empty box must be skipped: with originX 40000 its xmax of -32768 would become 7232 and
    // could widen the result.
    if (EmptyBox(n->box)) continue;
    xmin = std::min(xmin, n->box.xmin + n->originX);
    xmax = std::max(xmax, n->box.xmax + n->originX);
    ymin = std::min(ymin, n->box.ymin + n->originY);
    ymax = std::max(ymax, n->box.ymax + n->originY);
  }
  out[0] = static_cast<float>(xmin);
  out[1] = static_cast<float>(ymin);
  out[2] = static_cast<float>(xmax) - 0.00001f;
  out[3] = static_cast<float>(ymax) - 0.00001f;
}

// The sides are straight, so the extremes lie in the first or last row: left columns 2 and 5 with
// right columns 8 and 6 give x 2 to 8.
void TrapezoidBox(RegionBox* out, const TrapezoidItem* t) {
  *out = RegionBox{std::min(t->leftFirst, t->leftLast), std::max(t->rightFirst, t->rightLast), t->ytop, t->ybottom};
}

// Maxima are exclusive, so boxes that merely touch are disjoint: x 10..20 against 0..10 gives 1.
// Equal boxes give 0. BoxesOverlap is true exactly when this does not answer 1.
int32_t CompareBoxes(const RegionBox* inner, const RegionBox* outer) {
  if (inner->xmax <= outer->xmin || inner->xmin >= outer->xmax || inner->ymax <= outer->ymin ||
      inner->ymin >= outer->ymax)
    return 1;
  if (inner->xmin >= outer->xmin && inner->xmax <= outer->xmax && inner->ymin >= outer->ymin &&
      inner->ymax <= outer->ymax)
    return 0;
  return 2;
}

bool BoxesOverlap(const RegionBox* a, const RegionBox* b) {
  return a->xmin < b->xmax && b->xmin < a->xmax && a->ymin < b->ymax && b->ymin < a->ymax;
}

// Division truncates, so m is the largest multiple not above a positive a: 7 and 4 give 4, then 8.
// b must not be zero.
int32_t RoundUpToMultiple(int32_t a, int32_t b) {
  int32_t m = b * (a / b);
  return m < a ? m + b : m;
}

#include "recognizer/layout/lines/areatidy.h"

#include <new>

#include "recognizer/framework/mergesort.h"
#include "recognizer/framework/pools.h"
#include "recognizer/layout/lines/outline.h"
#include "recognizer/layout/structure/areaalgebra.h"

namespace {

bool Vertical(const kwOutlineVertex* v) { return v->kind == kSideLeft || v->kind == kSideRight; }

// The inclusive rectangles of the ring, band by band between the rows where
// its horizontal sides lie, into the (emptied) area.
Status RectsFromOutline(kwOutlineVertex* ring, kwRectSet* area) {
  int32_t n = 0;
  for (kwOutlineVertex* v = ring; n == 0 || v != ring; v = v->next) ++n;
  auto* rows = new (PoolGlobals().ksPool) int16_t[n];
  auto* cols = new (PoolGlobals().ksPool) int16_t[n];
  Status s = rows && cols ? kStatusOk : RecordError(kStatusNoMemory);
  int32_t rowCount = 0;
  // A side's line on the cell boundaries: right and bottom sides lie one past their cells.
  auto line = [](const kwOutlineVertex* v) {
    return static_cast<int16_t>(v->coordinate + (v->kind == kSideRight || v->kind == kSideBottom ? 1 : 0));
  };
  kwOutlineVertex* v = ring;
  for (int32_t i = 0; s == kStatusOk && i < n; ++i, v = v->next)
    if (!Vertical(v)) rows[rowCount++] = line(v);
  if (s == kStatusOk) StableMergeSort(rows, rowCount, [](int16_t a, int16_t b) { return a < b; });
  for (int32_t b = 0; s == kStatusOk && b + 1 < rowCount; ++b) {
    const int16_t top = rows[b], next = rows[b + 1];
    if (top == next) continue;
    // The vertical sides across the band, left to right, pair up into spans.
    int32_t colCount = 0;
    v = ring;
    for (int32_t i = 0; i < n; ++i, v = v->next) {
      if (!Vertical(v)) continue;
      const int16_t y0 = line(v->previous), y1 = line(v->next);
      if ((y0 < y1 ? y0 : y1) <= top && top < (y0 < y1 ? y1 : y0)) cols[colCount++] = line(v);
    }
    StableMergeSort(cols, colCount, [](int16_t a, int16_t b) { return a < b; });
    for (int32_t c = 0; s == kStatusOk && c + 1 < colCount; c += 2)
      s = area->AddNew(top, static_cast<int16_t>(next - 1), cols[c], static_cast<int16_t>(cols[c + 1] - 1));
  }
  if (rows) PoolFree(rows);
  if (cols) PoolFree(cols);
  return s;
}

}  // namespace

int32_t TidyAreaChain(kwRectSet** areaRef) {
  kwRectSet* area = areaRef ? *areaRef : nullptr;
  if (!area || (area->Count() <= 1 && !area->nextArea)) return 3;
  // The chain into its first area.
  while (kwRectSet* next = area->nextArea) {
    area->nextArea = next->nextArea;
    if (next->nextArea) next->nextArea->prevArea = area;
    next->nextArea = next->prevArea = nullptr;
    if (AreaMoveRects(area, &next, true) != kStatusOk) {
      AreaDeleteChain(&next);
      return 6;
    }
  }
  if (AreaMerge(area, nullptr) != kStatusOk) return 6;
  if (area->Count() <= 1) return 3;
  int16_t* scratch = nullptr;
  int32_t capacity = 0;
  bool connected = false;
  Status s = AreaIsConnected(*area, &connected, &scratch, &capacity);
  FreeAreaScratch(&scratch, &capacity);
  if (s != kStatusOk) return 6;
  if (!connected) return 3;
  kwOutlineVertex* ring = nullptr;
  if (BuildRectSetOutline(*area, &ring) == 0) return 6;
  ring = ScaleOutline(ring);
  // The smoothed outline stands for the area from here on.
  kwRectSet* rebuilt = NewArea(area->IsInclusive());
  s = rebuilt ? kStatusOk : RecordError(kStatusNoMemory);
  if (s == kStatusOk && ring) s = RectsFromOutline(ring, rebuilt);
  FreeOutline(ring);
  if (s == kStatusOk) s = AreaMerge(rebuilt, nullptr);
  if (s != kStatusOk) {
    PoolDelete(rebuilt);
    return 6;
  }
  area->RemoveAll();
  s = AreaMoveRects(area, &rebuilt, true);
  if (rebuilt) PoolDelete(rebuilt);
  return s == kStatusOk ? 3 : 6;
}

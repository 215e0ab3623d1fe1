// The scan-line span filler: edges of a closed polygon stepped row by row into span bands under the non-zero or even-odd rule, through one shared scan buffer that the glyph rasterizers may borrow.
#include "interp/paths/scanfill.h"

#include <algorithm>
#include <cstring>

#include "interp/base/errors.h"
#include "interp/base/messages.h"
#include "interp/memory/arbiter.h"
#include "interp/memory/heaps.h"
#include "interp/memory/pools.h"
#include "interp/paths/fatalids.h"
#include "interp/paths/regions.h"

namespace {

constexpr uint32_t kFatalScanState = kFatalNoId;  // lending states that do not match
constexpr int32_t kEdgesPerBlock = 500;
constexpr int32_t kScanBytes = 16384;

constexpr uint32_t kGrowsRight = 0x1;    // x grows downwards
constexpr uint32_t kDown = 0x2;          // the segment ran towards larger y
constexpr uint32_t kOnBoundary = 0x4;    // vertical, exactly on a pixel boundary
constexpr uint32_t kBottomAligned = 0x8;
constexpr uint32_t kTopAligned = 0x10;
constexpr uint32_t kSteps = 0x20;        // slanted over several rows and columns
constexpr uint32_t kOneRow = 0x40;

enum ScanState { kFree = 0, kFilling = 1, kLent = 2 };

struct ScanEdge {
  ScanEdge* next;
  int32_t topRow, bottomRow;
  int32_t lo, hi;  // pixels touched in the current row, inclusive
  int32_t pixel;   // stepping: the pixel at the current row's bottom
  int32_t xend;    // pixel of the lower end
  uint32_t flags;
  int64_t xt, yt;  // upper end
  int64_t adx, dy; // |x change| and y change, 16.16
  int64_t error;   // > 0 while the pixel must step
};

struct ScanMemory {
  ClientHandle* client = nullptr;
  int16_t* buffer = nullptr;
  int32_t bytes = 0;
  RecordPool* edges = nullptr;
  int32_t state = kFree;
  ScanEdge* first = nullptr;  // edges in creation order
  int64_t startX = 0, startY = 0, lastX = 0, lastY = 0;
  bool open = false;  // a subpath has its first point
};
ScanMemory g_scan;

int32_t ScanClient(int32_t, int32_t, void*, void*, void*) { return 0; }

void MakeScanMemory() {
  if (g_scan.buffer) return;
  PageArbiterOps* a = PageArbiter();
  if (!g_scan.client)
    g_scan.client = a->RegisterMemoryClient(a, ScanClient, nullptr, 0, 4, -1, kDefaultStorageClass, "scan");
  if (!g_scan.client) RaiseLimitCheck();
  const int32_t pages = (g_pageSize + kScanBytes - 1) >> kPageShift;
  void* b = g_scan.client->ops->AllocPages(pages, g_scan.client);
  if (!b) RaiseLimitCheck();
  g_scan.buffer = static_cast<int16_t*>(b);
  g_scan.bytes = pages * g_pageSize;
  g_scan.edges = CreateRecordPool(PageArbiter(), DefaultAllocator(), sizeof(ScanEdge), kEdgesPerBlock, 0, 0, 0);
}

int64_t FloorQuotient(int64_t n, int64_t d) {
  int64_t q = n / d;
  return (n % d != 0 && ((n < 0) != (d < 0))) ? q - 1 : q;
}
int32_t Pixel(int64_t v) { return static_cast<int32_t>(v >> 16); }
// The pixel left of a boundary v lies on, else the pixel of v.
int32_t PixelBelow(int64_t v) { return static_cast<int32_t>((v - 1) >> 16); }

// Steps the pixel towards the lower end while the edge passes the current
// pixel's far boundary by the current row's bottom.
void StepRow(ScanEdge* e) {
  const int32_t step = (e->flags & kGrowsRight) ? 1 : -1;
  while (e->error > 0 && e->pixel != e->xend) {
    e->pixel += step;
    e->error -= e->dy << 16;
  }
}

void SetRange(ScanEdge* e, int32_t top) {
  e->lo = std::min(top, e->pixel);
  e->hi = std::max(top, e->pixel);
}

// Positions a stepping edge in row r (topRow <= r <= bottomRow).
void StartEdgeRow(ScanEdge* e, int32_t r) {
  const int64_t ytop = std::max<int64_t>(e->yt, static_cast<int64_t>(r) << 16);
  const int64_t ybottom = static_cast<int64_t>(r + 1) << 16;
  const bool right = e->flags & kGrowsRight;
  // Exact x at the row's top: xt + (ytop - yt) * dx / dy.
  const int64_t n = e->xt * e->dy + (ytop - e->yt) * (right ? e->adx : -e->adx);
  int32_t top;
  if (right) {
    top = Pixel(FloorQuotient(n, e->dy));
    e->error = (ybottom - e->yt) * e->adx - ((static_cast<int64_t>(top + 1) << 16) - e->xt) * e->dy;
  } else {
    // The pixel left of the point, when it lies on a boundary.
    int64_t q = FloorQuotient(n - 1, e->dy);
    top = Pixel(q);
    e->error = (ybottom - e->yt) * e->adx - (e->xt - (static_cast<int64_t>(top) << 16)) * e->dy;
  }
  if (right ? top > e->xend : top < e->xend) top = e->xend;
  e->pixel = top;
  StepRow(e);
  SetRange(e, top);
}

void NextEdgeRow(ScanEdge* e) {
  const int32_t step = (e->flags & kGrowsRight) ? 1 : -1;
  if (e->error == 0 && e->pixel != e->xend) {
    e->pixel += step;
    e->error -= e->dy << 16;
  }
  const int32_t top = e->pixel;
  e->error += e->adx << 16;
  StepRow(e);
  SetRange(e, top);
}

void AddEdge(int64_t x0, int64_t y0, int64_t x1, int64_t y1) {
  if (x0 == x1 && y0 == y1) return;
  uint32_t flags = 0;
  int64_t xt = x0, yt = y0, xb = x1, yb = y1;
  if (y1 > y0) {
    flags |= kDown;
  } else if (y1 < y0) {
    xt = x1, yt = y1, xb = x0, yb = y0;
  } else if (x1 < x0) {
    xt = x1, xb = x0;
  }
  int32_t bottomRow = Pixel(yb);
  if ((yb & 0xFFFF) == 0) {
    if (yb == yt) return;  // horizontal on a row boundary
    flags |= kBottomAligned;
    bottomRow = Pixel(yb - 1);
  }
  if ((yt & 0xFFFF) == 0) flags |= kTopAligned;
  auto* e = static_cast<ScanEdge*>(g_scan.edges->ops->Alloc(g_scan.edges));
  *e = ScanEdge{};
  e->topRow = Pixel(yt);
  e->bottomRow = bottomRow;
  e->xt = xt, e->yt = yt;
  e->dy = yb - yt;
  const int64_t lo = std::min(xt, xb), hi = std::max(xt, xb);
  if (xt == xb) {
    int32_t col = Pixel(xt);
    if ((xt & 0xFFFF) == 0) flags |= kOnBoundary, col -= 1;
    e->lo = e->hi = e->pixel = e->xend = col;
  } else if (e->topRow == e->bottomRow || Pixel(lo) == PixelBelow(hi)) {
    e->lo = Pixel(lo);
    e->hi = PixelBelow(hi);
    e->pixel = e->xend = e->lo;
    if (e->lo > e->hi) e->hi = e->lo;
  } else {
    flags |= kSteps;
    if (xb > xt) flags |= kGrowsRight;
    e->adx = hi - lo;
    e->xend = (flags & kGrowsRight) ? PixelBelow(xb) : Pixel(xb);
  }
  if (e->topRow == e->bottomRow) flags |= kOneRow;
  e->flags = flags;
  e->next = g_scan.first;
  g_scan.first = e;
}

// Winding in half crossings of the row's top and bottom.
int32_t Contribution(const ScanEdge* e, int32_t row) {
  int32_t c;
  if (e->flags & kOneRow) {
    c = ((e->flags & kBottomAligned) ? 1 : 0) + ((e->flags & kTopAligned) ? 1 : 0);
  } else {
    c = 2;
    if ((row == e->topRow && !(e->flags & kTopAligned)) || (row == e->bottomRow && !(e->flags & kBottomAligned)))
      c = 1;
  }
  return (e->flags & kDown) ? c : -c;
}

// Sorts a list by (top row, lo) by merging.
ScanEdge* SortByRow(ScanEdge* list) {
  if (!list || !list->next) return list;
  ScanEdge* slow = list;
  for (ScanEdge* fast = list->next; fast && fast->next; fast = fast->next->next) slow = slow->next;
  ScanEdge* b = slow->next;
  slow->next = nullptr;
  ScanEdge* a = SortByRow(list);
  b = SortByRow(b);
  ScanEdge head{};
  ScanEdge* tail = &head;
  while (a && b) {
    bool takeA = a->topRow < b->topRow || (a->topRow == b->topRow && a->lo <= b->lo);
    ScanEdge*& from = takeA ? a : b;
    tail->next = from;
    tail = from;
    from = from->next;
  }
  tail->next = a ? a : b;
  return head.next;
}

// Output rows in the scan buffer.
struct RowWriter {
  int16_t* words;
  int32_t capacity;  // words
  int32_t used = 0;
  int32_t bandTop = 0;  // first row in the buffer
  int32_t rows = 0;
  int32_t rowStart = 0;  // the current row's count word
  int32_t xmin = 32767, xmax = -32768;
  int32_t xlimit0 = 0, xlimit1 = 0;
  SpanBandProc proc = nullptr;
  const void* data = nullptr;
  FillSink* sink = nullptr;

  void HandOver(int32_t upTo) {  // words [0, upTo) hold `rows` whole rows
    if (rows > 0 && upTo > 0) {
      SpanBand band{};
      band.box = RegionBox{static_cast<int16_t>(xmin), static_cast<int16_t>(xmax), static_cast<int16_t>(bandTop),
                           static_cast<int16_t>(bandTop + rows)};
      band.length = static_cast<int16_t>(upTo);
      band.rows = PtrToRef(words);
      proc(&band, data, sink);
    }
    bandTop += rows;
    rows = 0;
    xmin = 32767, xmax = -32768;
  }
  void BeginRow(int32_t row) {
    if (rows == 0) bandTop = row;
    if (used + 1 > capacity - 8) {
      HandOver(used);
      used = 0;
      bandTop = row;
    }
    rowStart = used;
    words[used++] = 0;
  }
  void Interval(int32_t x0, int32_t x1) {
    x0 = std::max(x0, xlimit0);
    x1 = std::min(x1, xlimit1);
    if (x0 >= x1) return;
    const int32_t n = words[rowStart];
    if (n > 0 && x0 <= words[used - 1]) {
      words[used - 1] = static_cast<int16_t>(std::max<int32_t>(x1, words[used - 1]));
      xmax = std::max(xmax, x1);
      return;
    }
    if (used + 2 > capacity - 8) {
      // The rows before this one go; the row so far moves to the start.
      const int32_t partial = used - rowStart;
      if (rowStart == 0) RaiseLimitCheck();
      const int32_t row = bandTop + rows;
      HandOver(rowStart);
      std::memmove(words, words + rowStart, sizeof(int16_t) * static_cast<size_t>(partial));
      used = partial;
      rowStart = 0;
      bandTop = row;
      for (int32_t k = 0; k < words[0]; ++k) {
        xmin = std::min<int32_t>(xmin, words[1 + 2 * k]);
        xmax = std::max<int32_t>(xmax, words[2 + 2 * k]);
      }
    }
    words[used++] = static_cast<int16_t>(x0);
    words[used++] = static_cast<int16_t>(x1);
    ++words[rowStart];
    xmin = std::min(xmin, x0);
    xmax = std::max(xmax, x1);
  }
  void EndRow() { ++rows; }
  void Finish() { HandOver(used), used = 0; }
};

// Inserts an edge into the active list in lo order.
void InsertActive(ScanEdge** active, ScanEdge* e) {
  ScanEdge** at = active;
  while (*at && (*at)->lo < e->lo) at = &(*at)->next;
  e->next = *at;
  *at = e;
}

// Re-sorts the nearly sorted active list by lo.
void SortActive(ScanEdge** active) {
  bool swapped = true;
  while (swapped) {
    swapped = false;
    for (ScanEdge** at = active; *at && (*at)->next; at = &(*at)->next) {
      ScanEdge* a = *at;
      ScanEdge* b = a->next;
      if (b->lo < a->lo) {
        a->next = b->next;
        b->next = a;
        *at = b;
        swapped = true;
      }
    }
  }
}

void WriteRow(ScanEdge* active, int32_t row, bool evenOdd, RowWriter* out) {
  auto outside = [&](int32_t sum) { return evenOdd ? (sum & 3) == 0 : sum == 0; };
  int32_t count = 0;
  for (ScanEdge* e = active; e && count < 3; e = e->next) ++count;
  if (count == 2) {
    const ScanEdge* a = active;
    const ScanEdge* b = active->next;
    int32_t start = std::min((a->flags & kOnBoundary) ? a->lo + 1 : a->lo, (b->flags & kOnBoundary) ? b->lo + 1 : b->lo);
    out->Interval(start, std::max(a->hi, b->hi) + 1);
    return;
  }
  int32_t sum = 0;
  bool open = false;
  int32_t start = 0, end = 0;
  for (ScanEdge* e = active; e; e = e->next) {
    if (open && e->lo > end && outside(sum)) {
      out->Interval(start, end + 1);
      open = false;
    }
    if (!open) {
      open = true;
      start = e->lo + 1;
      end = e->hi;
    }
    if (!(e->flags & kOnBoundary)) start = std::min(start, e->lo);
    end = std::max(end, e->hi);
    sum += Contribution(e, row);
  }
  if (open) out->Interval(start, end + 1);
}

}  // namespace

void InitScanMemory(const FixedPoint* start) {
  if (g_scan.state == kLent) FatalSystemError(kFatalScanState);
  MakeScanMemory();
  g_scan.state = kFilling;
  g_scan.edges->ops->Reset(g_scan.edges);
  g_scan.first = nullptr;
  g_scan.startX = g_scan.lastX = start ? start->x : 0;
  g_scan.startY = g_scan.lastY = start ? start->y : 0;
  g_scan.open = false;
}

void EdgeLineTo(uint32_t x, uint32_t y, void*) {
  const int64_t px = static_cast<Fixed>(x), py = static_cast<Fixed>(y);
  if (!g_scan.open) {
    g_scan.open = true;
    g_scan.startX = px, g_scan.startY = py;
  } else {
    AddEdge(g_scan.lastX, g_scan.lastY, px, py);
  }
  g_scan.lastX = px, g_scan.lastY = py;
}

void EdgeClosePath(void*) {
  if (g_scan.open) AddEdge(g_scan.lastX, g_scan.lastY, g_scan.startX, g_scan.startY);
  g_scan.open = false;
}

int32_t EdgeOpenEnd(void* user) {
  EdgeClosePath(user);
  return 0;
}

void FillSpans(int32_t evenOdd, SpanBandProc bandProc, int32_t xlimit0, int32_t xlimit1, int32_t firstRow,
               int32_t lastRow, const void* data, FillSink* sink) {
  ScanEdge* pending = SortByRow(g_scan.first);
  g_scan.first = nullptr;
  RowWriter out{g_scan.buffer, g_scan.bytes / 2};
  out.xlimit0 = xlimit0;
  out.xlimit1 = xlimit1;
  out.proc = bandProc;
  out.data = data;
  out.sink = sink;
  ScanEdge* active = nullptr;
  int32_t row = pending ? pending->topRow : 0;
  while ((active || pending) && row <= lastRow) {
    if (!active && pending && pending->topRow > row) {
      out.Finish();
      row = pending->topRow;
      if (row > lastRow) break;
    }
    if (row < firstRow) {
      // Edges that end above the first row are dropped; the rest start there.
      while (pending && pending->topRow < firstRow) {
        ScanEdge* e = pending;
        pending = e->next;
        if (e->bottomRow < firstRow) continue;
        if (e->flags & kSteps) StartEdgeRow(e, firstRow);
        InsertActive(&active, e);
      }
      ScanEdge** at = &active;
      while (*at) {
        ScanEdge* e = *at;
        if (e->bottomRow < firstRow) {
          *at = e->next;
          continue;
        }
        at = &e->next;
      }
      row = firstRow;
      SortActive(&active);
      continue;
    }
    while (pending && pending->topRow == row) {
      ScanEdge* e = pending;
      pending = e->next;
      if (e->flags & kSteps) StartEdgeRow(e, row);
      InsertActive(&active, e);
    }
    SortActive(&active);
    out.BeginRow(row);
    WriteRow(active, row, evenOdd != 0, &out);
    out.EndRow();
    ScanEdge** at = &active;
    while (*at) {
      ScanEdge* e = *at;
      if (e->bottomRow <= row) {
        *at = e->next;
        continue;
      }
      if (e->flags & kSteps) NextEdgeRow(e);
      at = &e->next;
    }
    ++row;
  }
  out.Finish();
  ReleaseScanMemory();
}

void ReleaseScanMemory() {
  if (g_scan.state == kLent) FatalSystemError(kFatalScanState);
  g_scan.state = kFree;
  g_scan.first = nullptr;
  g_scan.open = false;
  if (g_scan.edges) g_scan.edges->ops->Reset(g_scan.edges);
}

void* AcquireScanBuffer(int32_t* size) {
  MakeScanMemory();
  if (g_scan.state != kFree) return nullptr;
  g_scan.state = kLent;
  if (size) *size = g_scan.bytes;
  return g_scan.buffer;
}

void ReleaseScanBuffer(void* buffer) {
  if (g_scan.state != kLent || buffer != g_scan.buffer) FatalSystemError(kFatalScanState);
  g_scan.state = kFree;
}

void ResetScanMemory() { g_scan = ScanMemory{}; }

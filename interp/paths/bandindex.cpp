// The row index of a span band: one entry per 32 rows, so that a row is found without walking from the top.
#include "interp/paths/bandindex.h"

#include "interp/memory/heaps.h"
#include "interp/paths/regions.h"

namespace {

bool g_failNext = false;

}  // namespace

void BuildBandRowIndex(SpanBand* band) {
  int32_t rows = band->box.ymax - band->box.ymin;
  if (rows < 32 || band->index) return;
  uint32_t bytes = static_cast<uint32_t>(((rows + 31) & ~0x10) >> 4);  // 2 x ceil(rows / 32)
  if (g_failNext) {
    g_failNext = false;
    return;
  }
  auto* index = static_cast<uint16_t*>(DefaultAllocZeroed(bytes));
  if (!index) return;
  const auto* w = RefTo<int16_t>(band->rows);
  int32_t at = 0;
  for (int32_t row = 0; row < rows; ++row) {
    if (at >= band->length) {
      DefaultFree(index);  // row data shorter than its rows: stay unindexed
      return;
    }
    if ((row & 31) == 0) index[row >> 5] = static_cast<uint16_t>(at);
    at += 2 * w[at] + 1;
  }
  band->index = PtrToRef(index);
}

void FailNextBandIndexForTest() { g_failNext = true; }

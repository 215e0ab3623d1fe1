// The sampled transfer tables a device's colour procedure receives: transfer, undercolor removal and black generation as 256-entry tables.
#include "interp/graphics/transfertables.h"

#include "interp/memory/arbiter.h"
#include "interp/memory/heaps.h"
#include "interp/memory/pools.h"

namespace {

// Builds and frees records of colour tables: a record comes from a pool made at the first request,
// while its tables are zeroed blocks from the default allocator. NewTransferTables hands over a
// complete record or null, and ReleaseTransferTables either frees it or flips its mark. A live
// count, raised and lowered with the records, is held against an optional bound.
RecordPool* g_pool = nullptr;
constexpr uint32_t kExtraTableBytes = 257;  // a key byte and 256 entries
int32_t g_live = 0;
int32_t g_bound = -1;

void FreeTables(TransferTables* t) {
  DefaultFree(t->transfer);
  DefaultFree(t->gray);
  DefaultFree(t->red);
  DefaultFree(t->green);
  DefaultFree(t->blue);
  DefaultFree(t->undercolorRemoval);
  DefaultFree(t->blackGeneration);
  DefaultFree(t->extra);
  g_pool->ops->Free(g_pool, t);
  --g_live;
}

template <class T>
bool Take(uint32_t flags, uint32_t bit, uint32_t bytes, T** out) {
  if (!(flags & bit)) return true;
  *out = static_cast<T*>(DefaultAllocZeroed(bytes));
  return *out != nullptr;
}

}  // namespace

TransferTables* NewTransferTables(uint32_t flags, int32_t extraCount) {
  if (extraCount < 0 || extraCount > 0xFFFF) return nullptr;
  if (!g_pool) {
    g_pool = CreateRecordPool(PageArbiter(), DefaultAllocator(), sizeof(TransferTables), 3, 0, 0, 0);
    if (!g_pool) return nullptr;
  }
  if (g_bound >= 0 && g_live >= g_bound) return nullptr;
  auto* t = static_cast<TransferTables*>(g_pool->ops->TryAlloc(g_pool));
  if (!t) return nullptr;
  // Counted before the tables are taken, since FreeTables lowers the count again when one of them
  // fails.
  ++g_live;
  *t = TransferTables{};
  t->extraCount = extraCount;
  // The first failure ends the chain; the pointers after it stay null from the reset above.
  bool ok = Take(flags, kTableTransfer, 256, &t->transfer) && Take(flags, kTableGray, 256, &t->gray) &&
            Take(flags, kTableRed, 256, &t->red) && Take(flags, kTableGreen, 256, &t->green) &&
            Take(flags, kTableBlue, 256, &t->blue) &&
            Take(flags, kTableUndercolorRemoval, 512, &t->undercolorRemoval) &&
            Take(flags, kTableBlackGeneration, 256, &t->blackGeneration);
  if (ok && extraCount > 0) {
    // Two extra tables take 514 bytes; the limit of 65535 tables keeps the product, 16842495,
    // within 32 bits.
    t->extra = static_cast<uint8_t*>(DefaultAllocZeroed(static_cast<uint32_t>(extraCount) * kExtraTableBytes));
    ok = t->extra != nullptr;
  }
  if (!ok) {
    FreeTables(t);
    return nullptr;
  }
  return t;
}

void ReleaseTransferTables(TransferTables* t) {
  if (!t) return;
  if (t->mark == 0) {
    FreeTables(t);
    return;
  }
  // A marked record stays allocated and counted: 5 becomes -5.
  t->mark = -t->mark;
}

void SetTransferTablesBound(int32_t records) { g_bound = records; }
int32_t LiveTransferTables() { return g_live; }

void ResetTransferTables() {
  g_pool = nullptr;
  g_live = 0;
  g_bound = -1;
}

// Paged work tables: fixed-size elements after a header, in whole pages of a memory client, fewer granted when memory is short.
#include "interp/paths/pagedtables.h"

#include <algorithm>

#include "interp/base/errors.h"
#include "interp/base/messages.h"
#include "interp/memory/arbiter.h"
#include "interp/paths/fatalids.h"

namespace {

// Hands out work tables as whole pages from one memory client, registered on first use and kept
// until a reset. A request is first cut to the byte limit, then shrunk page by page or by halves
// until the client grants it or the minimum no longer fits. The caller must keep the page count
// written back, since FreePagedTable needs it.
ClientHandle* g_tableClient = nullptr;
int32_t g_tableLimit = 32768;

int32_t GivesNothing(int32_t, int32_t, void*, void*, void*) { return 0; }

ClientHandle* TableClient() {
  if (!g_tableClient) {
    PageArbiterOps* a = PageArbiter();
    g_tableClient = a->RegisterMemoryClient(a, GivesNothing, nullptr, 0, 1, 9999, kDefaultStorageClass, "tables");
    if (!g_tableClient) RaiseLimitCheck();
  }
  return g_tableClient;
}

int64_t PagesFor(int64_t bytes) { return (bytes + g_pageSize - 1) / g_pageSize; }

}  // namespace

void SetPagedTableLimit(int32_t bytes) { g_tableLimit = bytes; }

void* AllocPagedTable(int32_t minimum, int32_t* count, int32_t* pages, int32_t elementSize, int32_t headerSize) {
  if (*count < minimum) FatalSystemError(kFatalPagedTableWish);
  if (elementSize < 1) elementSize = 1;
  int64_t wanted = *count;
  int64_t bytes = headerSize + static_cast<int64_t>(elementSize) * wanted;
  if (bytes > g_tableLimit) {
    // The minimum wins over the limit. With a limit of 32768 and elements of 100 bytes, a wish for
    // 1000 becomes 327.
    wanted = std::max<int64_t>(g_tableLimit / elementSize, minimum);
    bytes = headerSize + static_cast<int64_t>(elementSize) * wanted;
  }
  int64_t n = PagesFor(bytes);
  const int64_t least = PagesFor(headerSize + static_cast<int64_t>(minimum) * elementSize);
  ClientHandle* client = TableClient();
  // Each failure lowers the page count, so the loop ends.
  for (;;) {
    if (n < least || n > 0x7FFFFFFF) RaiseLimitCheck();
    if (void* block = client->ops->AllocPages(static_cast<int32_t>(n), client)) {
      // Rounding up to pages may leave room for more than was wanted, so the count is the smaller
      // of the two.
      const int64_t fits = (n * g_pageSize - headerSize) / elementSize;
      *count = static_cast<int32_t>(std::min(wanted, fits));
      *pages = static_cast<int32_t>(n);
      return block;
    }
    // Halving applies only above four times the least, so it cannot jump past it. With least = 2,
    // 20 pages go to 10, 5, 4, 3 and 2.
    n = 4 * least < n ? n / 2 : n - 1;
  }
}

void FreePagedTable(void* block, int32_t pages) {
  if (block && g_tableClient) g_tableClient->ops->FreePages(block, pages, g_tableClient);
}

void ResetPagedTables(InitReason reason) {
  if (reason == InitReason::ResetStatics) g_tableClient = nullptr;
}

// Chunked record pools: fixed-size records in chunks of about 1 KB, for resources and pooled objects.
#include "pdfout/resources/chunkpool.h"

#include "interp/base/messages.h"
#include "pdfout/device/pdfalloc.h"
#include "pdfout/fatalids.h"

namespace {

constexpr uint32_t kPoolChunkBytes = 1024;

// The head is rounded up to a multiple of 8, so records start at a multiple of 8 from the chunk's
// start.
constexpr uint32_t kChunkHead = (sizeof(RecordChunk) + 7) & ~7u;

PooledRecordHead* RecordAt(RecordChunk* c, const ChunkPool* pool, uint32_t i) {
  return reinterpret_cast<PooledRecordHead*>(ChunkRecords(c) + i * pool->recordSize);
}

}  // namespace

uint8_t* ChunkRecords(RecordChunk* chunk) { return reinterpret_cast<uint8_t*>(chunk) + kChunkHead; }

void InitChunkPool(ChunkPool* pool, uint32_t recordSize) {
  // A record size of 20 becomes 24, and 42 of them fit a chunk.
  pool->recordSize = (recordSize + 7) & ~7u;
  pool->perChunk = kPoolChunkBytes / pool->recordSize;
  // A record larger than 1024 bytes gets a chunk of its own, which is then larger than the usual
  // size.
  if (pool->perChunk == 0) pool->perChunk = 1;
  pool->chunks = nullptr;
}

void* TakePooledRecord(ChunkPool* pool) {
  // The walk keeps the address of the link rather than the chunk. When no chunk has room it ends
  // on the null link at the tail, where the new chunk is hung.
  RecordChunk** link = &pool->chunks;
  while (*link && (*link)->inUse >= pool->perChunk) link = &(*link)->next;
  if (!*link) {
    // Zeroed memory gives a null next, a count of 0 and clear in-use bits, which the scan below
    // relies on.
    auto* c = static_cast<RecordChunk*>(PDFAllocZeroed(1, kChunkHead + pool->perChunk * pool->recordSize));
    if (!c) return nullptr;
    *link = c;
  }
  RecordChunk* c = *link;
  for (uint32_t i = 0; i < pool->perChunk; ++i) {
    PooledRecordHead* r = RecordAt(c, pool, i);
    if (r->flags & kRecordInUse) continue;
    // The assignment drops other flag bits left by the last use; the kind pointer is not touched
    // here.
    r->flags = kRecordInUse;
    ++c->inUse;
    return r;
  }
  // Reached only when the chunk's count shows room but every record has its in-use bit set, so
  // count and bits disagree.
  FatalSystemError(kFatalNoFreeRecord);
}

RecordChunk* ChunkOfRecord(const ChunkPool* pool, const void* record) {
  auto* p = static_cast<const uint8_t*>(record);
  for (RecordChunk* c = pool->chunks; c; c = c->next) {
    const uint8_t* first = ChunkRecords(c);
    if (p < first || p >= first + pool->perChunk * pool->recordSize) continue;
    if ((p - first) % pool->recordSize != 0) return nullptr;
    // The flags are read after the range and boundary tests, so a pointer from outside the pool is
    // never followed.
    if (!(static_cast<const PooledRecordHead*>(record)->flags & kRecordInUse)) return nullptr;
    return c;
  }
  return nullptr;
}

bool ReturnPooledRecord(ChunkPool* pool, void* record) {
  RecordChunk* c = ChunkOfRecord(pool, record);
  // Returning a record twice answers false, as its bit is already clear, and the count does not
  // fall again.
  if (!c) return false;
  static_cast<PooledRecordHead*>(record)->flags &= ~kRecordInUse;
  --c->inUse;
  return true;
}

void FreeEmptyChunks(ChunkPool* pool) {
  RecordChunk** link = &pool->chunks;
  while (*link) {
    RecordChunk* c = *link;
    // After an unlinking the link already leads to the next chunk, so it moves on only past a
    // chunk that is kept.
    if (c->inUse == 0) {
      *link = c->next;
      PDFFree(c);
    } else {
      link = &c->next;
    }
  }
}

void FreeAllChunks(ChunkPool* pool) {
  for (RecordChunk* c = pool->chunks; c;) {
    RecordChunk* next = c->next;
    PDFFree(c);
    c = next;
  }
  // The sizes stay set, so the pool can be used again at once.
  pool->chunks = nullptr;
}

void ForEachPooledRecord(const ChunkPool* pool, PooledRecordProc proc, void* data) {
  for (RecordChunk* c = pool->chunks; c;) {
    RecordChunk* next = c->next;  // the procedure may free records, never chunks
    for (uint32_t i = 0; i < pool->perChunk; ++i) {
      PooledRecordHead* r = RecordAt(c, pool, i);
      // The bit is tested just before the call, so a record that the procedure freed earlier in
      // the walk is passed over.
      if ((r->flags & kRecordInUse) && !proc(r, data)) return;
    }
    c = next;
  }
}

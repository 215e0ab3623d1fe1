// Resource pools: the PDFResource records of every kind, their indices and object numbers, and the walks over all kinds.
#include "pdfout/resources/pools.h"

#include "interp/base/bytes.h"
#include "interp/base/messages.h"
#include "pdfout/device/jobstate.h"
#include "pdfout/device/pdfalloc.h"
#include "pdfout/device/pdferrors.h"
#include "pdfout/device/syntax.h"
#include "pdfout/device/tempstreams.h"
#include "pdfout/fatalids.h"

namespace {

// Keeps each kind's records in a chunk pool and finds them again by a signed index: positive for
// records made in a job, negative for those made outside one. Two block tables per pool map an
// index to the record and its object number, and the number outlives the record. Allocation,
// g_pdfJob.outputActive and the flags in the record head then drive the passes that write, release
// and reset, each walking g_pdfResourceKinds in order. InitResourceKinds must run first, and
// ResetResourcePools ends a job by dropping its records and clearing the numbers of the persistent
// ones.
PDFIndexEntry* EntryOf(const PDFResourcePool* pool, int32_t index) {
  // Index 0 is not handed out, and INT32_MIN has no positive counterpart, so negating it would
  // overflow. Otherwise 129 leads to block 1, entry 1 of the job table, and -2 to block 0, entry 2
  // of the persistent one.
  if (index == 0 || index == INT32_MIN) return nullptr;
  int32_t magnitude = index < 0 ? -index : index;
  int32_t block = magnitude / kIndexBlockEntries;
  int32_t count = index > 0 ? pool->jobBlockCount : pool->persistentBlockCount;
  PDFIndexEntry** blocks = index > 0 ? pool->jobBlocks : pool->persistentBlocks;
  if (block >= count || !blocks[block]) return nullptr;
  return &blocks[block][magnitude % kIndexBlockEntries];
}

// Makes sure the index's block exists; false when memory runs out.
bool EnsureIndexBlock(PDFResourcePool* pool, int32_t index) {
  int32_t magnitude = index < 0 ? -index : index;
  int32_t block = magnitude / kIndexBlockEntries;
  int32_t& count = index > 0 ? pool->jobBlockCount : pool->persistentBlockCount;
  PDFIndexEntry**& blocks = index > 0 ? pool->jobBlocks : pool->persistentBlocks;
  if (block >= count) {
    // Index 300 in an empty table needs block 2, so the table grows to three slots, but only block
    // 2 itself is allocated below.
    auto** grown = static_cast<PDFIndexEntry**>(
        PDFResize(blocks, static_cast<uint32_t>(block + 1) * sizeof(PDFIndexEntry*)));
    if (!grown) return false;
    // Skipped slots must be null, because EntryOf and the test below take null to mean that the
    // block does not exist.
    for (int32_t i = count; i <= block; ++i) grown[i] = nullptr;
    blocks = grown;
    count = block + 1;
  }
  if (!blocks[block]) {
    blocks[block] = static_cast<PDFIndexEntry*>(PDFAllocZeroed(kIndexBlockEntries, sizeof(PDFIndexEntry)));
    if (!blocks[block]) return false;
  }
  return true;
}

void FreeIndexBlocks(PDFIndexEntry**& blocks, int32_t& count) {
  for (int32_t i = 0; i < count; ++i) PDFFree(blocks[i]);
  PDFFree(blocks);
  blocks = nullptr;
  count = 0;
}

PDFResourcePool* PoolOf(const PDFResource* r) { return r->kind->pool; }

struct KindWalk {
  void (*each)(PDFResource* r, void* data);
  void* data;
};
bool WalkRecord(void* record, void* data) {
  auto* w = static_cast<KindWalk*>(data);
  w->each(static_cast<PDFResource*>(record), w->data);
  return true;
}
void ForEachInUse(const PDFResourceKind* kind, void (*each)(PDFResource*, void*), void* data) {
  KindWalk w{each, data};
  ForEachPooledRecord(&kind->pool->chunks, WalkRecord, &w);
}

}  // namespace

void InitResourceKinds() {
  for (int32_t k = 0; g_pdfResourceKinds[k]; ++k) {
    const PDFResourceKind* kind = g_pdfResourceKinds[k];
    *kind->pool = PDFResourcePool{};
    InitChunkPool(&kind->pool->chunks, kind->recordSize);
  }
}

PDFResource* AllocPDFResource(const PDFResourceKind* kind) {
  PDFResourcePool* pool = kind->pool;
  bool job = g_pdfJob.outputActive != 0;
  // Stops one step before either counter would overflow; the persistent limit also keeps
  // INT32_MIN, which EntryOf rejects, from being handed out.
  if (job ? pool->jobHighWater == INT32_MAX : pool->persistentCounter == INT32_MIN + 1) return nullptr;
  int32_t index = job ? pool->jobHighWater + 1 : pool->persistentCounter - 1;
  if (!EnsureIndexBlock(pool, index)) return nullptr;
  auto* r = static_cast<PDFResource*>(TakePooledRecord(&pool->chunks));
  if (!r) return nullptr;
  // The counter moves only now that both the index block and the record exist, so a failed
  // allocation uses up no index.
  if (job) {
    pool->jobHighWater = index;
  } else {
    pool->persistentCounter = index;
  }
  r->kind = kind;
  r->flags = kResourceInUse | (job ? kResourceMadeInJob : 0);
  r->index = index;
  r->tempStream = -1;
  InitPDFNameList(&r->names);
  r->lastUseSerial = 0;
  *EntryOf(pool, index) = PDFIndexEntry{r, 0};
  return r;
}

PDFResource* AllocZeroedPDFResource(const PDFResourceKind* kind) {
  PDFResource* r = AllocPDFResource(kind);
  if (r && kind->recordSize > sizeof(PDFResource))
    ZeroBytes(reinterpret_cast<uint8_t*>(r) + sizeof(PDFResource),
              static_cast<int32_t>(kind->recordSize - sizeof(PDFResource)));
  return r;
}

void FreePDFResource(PDFResource* r) {
  PDFResourcePool* pool = PoolOf(r);
  // Checked before the kind's free procedure runs, so a second free raises instead of releasing
  // the record's contents twice. The kind is read from the record even earlier, so the pointer
  // must at least be readable.
  if (!ChunkOfRecord(&pool->chunks, r)) PDFRaiseRangeCheck();
  if (r->kind->free) r->kind->free(r);
  FreePDFNameList(&r->names);
  // Only the record pointer is cleared. The object number stays, so references to the freed index
  // can still be written.
  if (PDFIndexEntry* e = EntryOf(pool, r->index)) e->resource = nullptr;
  ReturnPooledRecord(&pool->chunks, r);
}

void FreePDFResourceAndShrink(PDFResource* r) {
  PDFResourcePool* pool = PoolOf(r);
  // Worked out before the free, since the record must not be read once it is back in the pool.
  bool highest = (r->flags & kResourceMadeInJob) && r->index == pool->jobHighWater;
  FreePDFResource(r);
  // Drops by one step only: with 1, 2 and 3 handed out, freeing 2 and then 3 leaves the mark at 2,
  // and the next record gets 3 again.
  if (highest) --pool->jobHighWater;
}

PDFResource* CheckPDFResource(const PDFResourceKind* kind, const void* pointer) {
  if (!pointer) return nullptr;
  return ChunkOfRecord(&kind->pool->chunks, pointer) ? static_cast<PDFResource*>(const_cast<void*>(pointer)) : nullptr;
}

PDFResource* FindPDFResource(const PDFResourceKind* kind, PDFResourceCompare compare, const void* value) {
  struct Find {
    PDFResourceCompare compare;
    const void* value;
    bool persistentOnly;
    PDFResource* found;
  } f{compare, value, g_pdfJob.outputActive == 0, nullptr};
  ForEachPooledRecord(
      &kind->pool->chunks,
      [](void* record, void* data) {
        auto* f = static_cast<Find*>(data);
        auto* r = static_cast<PDFResource*>(record);
        // Returning true continues the walk; false, below, ends it at the first match.
        if (f->persistentOnly && r->index > 0) return true;
        if (!f->compare(r, f->value)) return true;
        f->found = r;
        return false;
      },
      &f);
  return f.found;
}

void ForEachPDFResource(const PDFResourceKind* kind, PDFResourceProc proc, void* value) {
  ForEachInUse(kind, proc, value);
}

PDFResource* PDFResourceByIndex(const PDFResourceKind* kind, int32_t index) {
  PDFIndexEntry* e = EntryOf(kind->pool, index);
  return e ? e->resource : nullptr;
}

int32_t PDFResourceObjectNumber(const PDFResourceKind* kind, int32_t index, bool want) {
  PDFIndexEntry* e = EntryOf(kind->pool, index);
  if (!e) PDFRaiseRangeCheck();
  // The number is stored in the entry, so later calls for the same index return the same one until
  // a reset or SetResourceObjectNumber changes it.
  if (e->objectNumber == 0 && want) e->objectNumber = AllocPDFObjectNumber();
  return e->objectNumber;
}

int32_t ResourceObjectNumber(const PDFResource* r, bool want) { return PDFResourceObjectNumber(r->kind, r->index, want); }

void SetResourceObjectNumber(const PDFResource* r, int32_t number) {
  PDFIndexEntry* e = EntryOf(r->kind->pool, r->index);
  if (!e) PDFRaiseRangeCheck();
  e->objectNumber = number;
}

void FinishPDFResource(PDFResource* r) {
  if (r->flags & kResourceFinished) return;
  if (r->kind->write) r->kind->write(r);
  if (r->tempStream >= 0) {
    int32_t t = r->tempStream;
    // The field is cleared before the removal, so the record no longer names a stream that is
    // being deleted.
    r->tempStream = -1;
    RemoveTempFile(t);
  }
  // Set last, so a write procedure that raises leaves the record unfinished.
  r->flags |= kResourceFinished;
}

void WritePageEndResources(int32_t scope) {
  for (int32_t k = 0; g_pdfResourceKinds[k]; ++k) {
    const PDFResourceKind* kind = g_pdfResourceKinds[k];
    if (!kind->write || !kind->writeAtPageEnd) continue;
    ForEachInUse(
        kind,
        [](PDFResource* r, void* s) {
          // The used flag is tested first, so the kind is not even asked about records the current
          // file does not need.
          if ((r->flags & kResourceUsed) && r->kind->writeAtPageEnd(r, *static_cast<int32_t*>(s)))
            FinishPDFResource(r);
        },
        &scope);
  }
}

void ReleasePageResources(int32_t scope) {
  for (int32_t k = 0; g_pdfResourceKinds[k]; ++k) {
    const PDFResourceKind* kind = g_pdfResourceKinds[k];
    if (!kind->releaseAtPageEnd) continue;
    ForEachInUse(
        kind,
        [](PDFResource* r, void* s) {
          // The kind alone decides here; the used and finished flags are not consulted. The record
          // is freed in the middle of the walk, and the job high-water mark stays put, so its
          // index is not given to another resource in this job.
          if (r->kind->releaseAtPageEnd(r, *static_cast<int32_t*>(s))) FreePDFResource(r);
        },
        &scope);
  }
}

// Kind order matters: a record that becomes used only after its kind has been walked is not picked
// up by this pass.
void WriteDocumentResources() {
  for (int32_t k = 0; g_pdfResourceKinds[k]; ++k) {
    const PDFResourceKind* kind = g_pdfResourceKinds[k];
    if (!kind->write) continue;
    ForEachInUse(
        kind,
        [](PDFResource* r, void*) {
          if (r->flags & kResourceUsed) FinishPDFResource(r);
        },
        nullptr);
  }
}

void ResetResourcePools() {
  for (int32_t k = 0; g_pdfResourceKinds[k]; ++k) {
    const PDFResourceKind* kind = g_pdfResourceKinds[k];
    PDFResourcePool* pool = kind->pool;
    ForEachInUse(
        kind,
        [](PDFResource* r, void*) {
          if (r->flags & kResourceMadeInJob) {
            PDFResourcePool* pool = PoolOf(r);
            RecordChunk* c = ChunkOfRecord(&pool->chunks, r);
            // The chunk must count at least this record as in use before it is returned; a zero
            // count means the pool's bookkeeping is broken, which is fatal.
            if (!c || c->inUse == 0) FatalSystemError(kFatalChunkCount);
            if (r->kind->free) r->kind->free(r);
            FreePDFNameList(&r->names);
            ReturnPooledRecord(&pool->chunks, r);
          } else {
            r->flags &= ~(kResourceUsed | kResourceFinished);
            r->lastUseSerial = 0;
          }
        },
        nullptr);
    pool->jobHighWater = 0;
    FreeEmptyChunks(&pool->chunks);
    // Job entries are not cleared one by one above, because whole blocks go here once the records
    // are freed and the numbering restarts at 1.
    FreeIndexBlocks(pool->jobBlocks, pool->jobBlockCount);
    for (int32_t b = 0; b < pool->persistentBlockCount; ++b) {
      if (!pool->persistentBlocks[b]) continue;
      // Persistent entries keep their record pointers, so the negative indices stay valid, while a
      // zero number makes the next file hand out a fresh one.
      for (int32_t i = 0; i < kIndexBlockEntries; ++i) pool->persistentBlocks[b][i].objectNumber = 0;
    }
  }
}

void RestoreResources(const VMEvent* event) {
  for (int32_t k = 0; g_pdfResourceKinds[k]; ++k) {
    const PDFResourceKind* kind = g_pdfResourceKinds[k];
    if (!kind->restore) continue;
    ForEachInUse(
        kind, [](PDFResource* r, void* e) { r->kind->restore(r, static_cast<const VMEvent*>(e)); },
        const_cast<VMEvent*>(event));
  }
}

void MarkResources(PDFMarkProc mark, GCState* state) {
  struct Marking {
    PDFMarkProc mark;
    GCState* state;
  } m{mark, state};
  for (int32_t k = 0; g_pdfResourceKinds[k]; ++k) {
    const PDFResourceKind* kind = g_pdfResourceKinds[k];
    if (!kind->collect) continue;
    ForEachInUse(
        kind,
        [](PDFResource* r, void* d) {
          auto* m = static_cast<Marking*>(d);
          r->kind->collect(r, m->mark, m->state);
        },
        &m);
  }
}

const PDFResourcePool* PoolOfKind(const PDFResourceKind* kind) { return kind->pool; }

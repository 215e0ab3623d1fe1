// Image memory budget: memory blocks, the spilled list over the image temporary stream and row access.
#include "pdfout/images/samplememory.h"

#include <cstring>

#include "interp/access.h"
#include "interp/stream/stream.h"
#include "pdfout/device/pdfalloc.h"
#include "pdfout/device/pdferrors.h"
#include "pdfout/device/pdfnames.h"
#include "pdfout/device/tempstreams.h"
#include "pdfout/images/imageparams.h"

namespace {

// A list of blocks in both directions.
struct BlockList {
  // Both ends are null when the list is empty. The first block has no previous and the last no
  // next, which is how Unlink tells the ends.
  SampleBlock* head = nullptr;
  SampleBlock* last = nullptr;

  void Append(SampleBlock* b) {
    b->previous = last;
    b->next = nullptr;
    if (last) last->next = b;
    else head = b;
    last = b;
  }
  void InsertAfter(SampleBlock* at, SampleBlock* b) {
    b->previous = at;
    b->next = at->next;
    if (at->next) at->next->previous = b;
    else last = b;
    at->next = b;
  }
  void Unlink(SampleBlock* b) {
    if (b->previous) b->previous->next = b->next;
    else head = b->next;
    if (b->next) b->next->previous = b->previous;
    else last = b->previous;
    b->next = b->previous = nullptr;
  }
};

struct ImageMemory {
  int32_t streamIndex = -1;
  StreamRecord* stream = nullptr;
  int64_t total = 0;
  int64_t remaining = 0;
  bool budgetRead = false;
  BlockList memory;
  // In offset order; every block covers the file up to the next one's offset.
  // No two free blocks follow each other, every free block holds bytes and
  // the last block is in use.
  BlockList spilled;
  // The free spilled blocks, linked through nextFree.
  SampleBlock* firstFree = nullptr;
  // Where the next appended block starts, which is the end of the last spilled block, or 0 when
  // there is none.
  uint64_t spillEnd = 0;
  // The stages' row buffers.
  uint8_t* workRows[3] = {nullptr, nullptr, nullptr};
  uint64_t workBytes[3] = {0, 0, 0};
  bool workRowsTaken = false;
};
ImageMemory g_mem;

constexpr uint64_t kHeader = sizeof(SampleBlock);

SampleBlock* NewRecord() {
  auto* b = static_cast<SampleBlock*>(PDFAlloc(sizeof(SampleBlock)));
  if (b) std::memset(b, 0, sizeof(SampleBlock));
  return b;
}

// A missing, non-integer or non-positive parameter leaves a budget of 0, with which
// AllocSampleBlock spills every block, since even an empty one needs its 48-byte record.
void ReadBudget() {
  g_mem.budgetRead = true;
  int64_t budget = 0;
  PSObject params, v;
  if (FindImageParamsDict(&params) && FindImageParam(params, pdfname::ImageMemory, &v) &&
      ObjType(v) == PSObjectType::Integer && ObjInt(v) > 0)
    budget = ObjInt(v);
  g_mem.total = g_mem.remaining = budget;
}

void AddFree(SampleBlock* b) {
  b->nextFree = g_mem.firstFree;
  g_mem.firstFree = b;
}

// The free blocks are few (holes between blocks in use), so the walk is short.
void RemoveFree(SampleBlock* b) {
  for (SampleBlock** link = &g_mem.firstFree; *link; link = &(*link)->nextFree)
    if (*link == b) {
      *link = b->nextFree;
      b->nextFree = nullptr;
      return;
    }
}

// The first fit: the free block of the lowest offset that holds size bytes.
SampleBlock* FirstFit(uint64_t size) {
  // The free list is in no order, so it is walked to its end for the lowest offset. A request of 0
  // bytes fits any free block.
  SampleBlock* best = nullptr;
  for (SampleBlock* b = g_mem.firstFree; b; b = b->nextFree)
    if (b->size >= size && (!best || b->offset < best->offset)) best = b;
  return best;
}

// A spilled block just freed joins its free neighbours. A free stretch at
// the end of the file is given back (so that an empty list starts again at
// 0), and one of no bytes is dropped: it covers nothing, and kept it would
// lengthen every first-fit search.
void CoalesceAround(SampleBlock* b) {
  // n leaves the free list before its record is freed, or firstFree or a nextFree would point at
  // freed memory.
  if (SampleBlock* n = b->next; n && !n->inUse) {
    RemoveFree(n);
    b->size += n->size;
    g_mem.spilled.Unlink(n);
    PDFFree(n);
  }
  // Tells whether the surviving block is on the free list already: p is, b is not yet.
  bool listed = false;
  if (SampleBlock* p = b->previous; p && !p->inUse) {
    p->size += b->size;
    g_mem.spilled.Unlink(b);
    PDFFree(b);
    b = p;
    listed = true;
  }
  // With blocks in use at 0 to 99, free at 100 to 149 and now freed at 150 to 219, the merged
  // block is last, so spillEnd falls back to 100.
  if (!b->next || b->size == 0) {
    if (listed) RemoveFree(b);
    if (!b->next) g_mem.spillEnd = b->offset;
    g_mem.spilled.Unlink(b);
    PDFFree(b);
    return;
  }
  if (!listed) AddFree(b);
}

void FreeList(BlockList& list) {
  for (SampleBlock* b = list.head; b;) {
    SampleBlock* n = b->next;
    PDFFree(b);
    b = n;
  }
  list = BlockList{};
}

// The stream seeks with a 32-bit signed offset, so a position above INT32_MAX raises ioerror, as
// does a stream that is not open.
void SeekSpilled(uint64_t offset) {
  StreamRecord* s = g_mem.stream;
  if (!s || offset > uint64_t(INT32_MAX) || s->procs->Seek(s, int32_t(offset), 0) < 0) PDFRaiseIOError();
}

}  // namespace

// The index survives ResetImageTempStream, so a later opening in the same job comes back to the
// same stream and the spilled offsets stay good.
void OpenImageTempStream() {
  if (g_mem.streamIndex < 0) {
    g_mem.streamIndex = CreateTempStreamReadWrite('I');
  } else {
    AppendTempStreamReadWrite(g_mem.streamIndex);
  }
  g_mem.stream = TempStreamStream(g_mem.streamIndex);
  if (!g_mem.stream) PDFRaiseUndefined();
  // Reading the budget at each opening would set remaining back to the total while blocks still
  // hold part of it.
  if (!g_mem.budgetRead) ReadBudget();
}

void ResetImageTempStream() {
  g_mem.stream = nullptr;
  if (g_mem.streamIndex >= 0 && TempStreamAt(g_mem.streamIndex)) CloseTempStream(g_mem.streamIndex);
}

StreamRecord* ImageTempStream() { return g_mem.stream; }
int32_t ImageTempStreamIndex() { return g_mem.streamIndex; }

// Tries three places in turn: the budget, the lowest free hole of the spilled file that is large
// enough, then its end. The bytes of the block are not cleared.
SampleBlock* AllocSampleBlock(uint64_t size) {
  // remaining is tested for its sign before the cast, as a negative value would turn into a huge
  // one. The record counts too: with 1000 left a block of 100 takes 148, and one of 1000 is
  // spilled.
  if (g_mem.remaining >= 0 && uint64_t(g_mem.remaining) >= size + kHeader && size + kHeader <= UINT32_MAX) {
    if (auto* b = static_cast<SampleBlock*>(PDFAlloc(uint32_t(size + kHeader)))) {
      std::memset(b, 0, sizeof(SampleBlock));
      b->data = reinterpret_cast<uint8_t*>(b) + kHeader;
      b->size = size;
      b->kind = kSampleBlockMemory;
      b->inUse = 1;
      g_mem.memory.Append(b);
      g_mem.remaining -= int64_t(size + kHeader);
      return b;
    }
  }
  // A free block is followed by one in use, so the rest of a split one
  // never needs joining.
  if (SampleBlock* b = FirstFit(size)) {
    if (b->size > size) {
      // The record is made before anything changes, so a failure leaves the lists as they were.
      // For 30 bytes from a hole of 50 at 100, b keeps 100 to 129 and the rest gets 20 bytes at
      // 130.
      SampleBlock* rest = NewRecord();
      if (!rest) return nullptr;
      rest->kind = kSampleBlockSpilled;
      rest->offset = b->offset + size;
      rest->size = b->size - size;
      g_mem.spilled.InsertAfter(b, rest);
      AddFree(rest);
      b->size = size;
    }
    RemoveFree(b);
    b->inUse = 1;
    return b;
  }
  SampleBlock* b = NewRecord();
  if (!b) return nullptr;
  b->kind = kSampleBlockSpilled;
  b->offset = g_mem.spillEnd;
  b->size = size;
  b->inUse = 1;
  g_mem.spilled.Append(b);
  g_mem.spillEnd += size;
  return b;
}

// The record is in no list, takes nothing from the budget and keeps the caller's pointer, so
// planes must live until the release.
SampleBlock* AllocExternalSampleBlock(const uint8_t* const* planes, uint64_t size) {
  SampleBlock* b = NewRecord();
  if (!b) return nullptr;
  b->kind = kSampleBlockExternal;
  b->planes = planes;
  b->size = size;
  b->inUse = 1;
  return b;
}

void ReleaseSampleBlock(SampleBlock* block) {
  if (!block) return;
  switch (block->kind) {
    case kSampleBlockSpilled:
      if (!block->inUse) return;
      block->inUse = 0;
      CoalesceAround(block);
      break;
    case kSampleBlockExternal:
      PDFFree(block);
      break;
    default:
      g_mem.memory.Unlink(block);
      g_mem.remaining += int64_t(block->size + kHeader);
      PDFFree(block);
      break;
  }
}

bool TakeImageWorkRows(const uint64_t bytes[3], uint8_t* rows[3]) {
  for (int i = 0; i < 3; ++i) {
    rows[i] = nullptr;
    if (bytes[i] + 8 > UINT32_MAX) return false;
  }
  // These buffers belong to the caller alone and are freed when given back.
  if (g_mem.workRowsTaken) {
    for (int i = 0; i < 3; ++i) {
      rows[i] = static_cast<uint8_t*>(PDFAllocZeroed(1, uint32_t(bytes[i] + 8)));
      if (!rows[i]) {
        for (int j = 0; j < i; ++j) PDFFree(rows[j]);
        for (int j = 0; j < 3; ++j) rows[j] = nullptr;
        return false;
      }
    }
    return true;
  }
  for (int i = 0; i < 3; ++i) {
    const uint64_t want = bytes[i] + 8;
    if (g_mem.workBytes[i] < want) {
      PDFFree(g_mem.workRows[i]);
      g_mem.workRows[i] = static_cast<uint8_t*>(PDFAllocZeroed(1, uint32_t(want)));
      g_mem.workBytes[i] = g_mem.workRows[i] ? want : 0;
      if (!g_mem.workRows[i]) return false;
    } else {
      std::memset(g_mem.workRows[i], 0, size_t(want));
    }
    rows[i] = g_mem.workRows[i];
  }
  g_mem.workRowsTaken = true;
  return true;
}

void GiveBackImageWorkRows(uint8_t* rows[3]) {
  // The first pointer tells the shared buffers from a stage's own; it is not null after a
  // successful take, as even 0 bytes asks for 8.
  if (rows[0] && rows[0] == g_mem.workRows[0]) {
    g_mem.workRowsTaken = false;
  } else {
    for (int i = 0; i < 3; ++i) PDFFree(rows[i]);
  }
  for (int i = 0; i < 3; ++i) rows[i] = nullptr;
}

// Frees and closes nothing. FreeImageMemory(true) frees the blocks before it calls this, and
// ResetImageTempStream has to run earlier, as it needs the index cleared here.
void ResetImageMemoryCounters() {
  g_mem.streamIndex = -1;
  g_mem.stream = nullptr;
  g_mem.spillEnd = 0;
  g_mem.memory = BlockList{};
  g_mem.spilled = BlockList{};
  g_mem.firstFree = nullptr;
  g_mem.total = g_mem.remaining = 0;
  g_mem.budgetRead = false;
  for (int i = 0; i < 3; ++i) {
    g_mem.workRows[i] = nullptr;
    g_mem.workBytes[i] = 0;
  }
  g_mem.workRowsTaken = false;
}

void ResetImageMemory() { ResetImageMemoryCounters(); }

void FreeImageMemory(bool all) {
  if (all) {
    FreeList(g_mem.spilled);
    FreeList(g_mem.memory);
    // Buffers a stage still holds are left to it: after the reset they no longer match workRows,
    // so GiveBackImageWorkRows frees them as the stage's own.
    if (!g_mem.workRowsTaken)
      for (uint8_t* row : g_mem.workRows) PDFFree(row);
  }
  ResetImageMemoryCounters();
}

const uint8_t* GetSampleBlockRow(SampleBlock* block, uint32_t rowBytes, uint32_t r, uint8_t* buffer, int32_t plane) {
  uint64_t at = uint64_t(r) * rowBytes;
  switch (block->kind) {
    case kSampleBlockMemory:
      return block->data + at;
    case kSampleBlockExternal:
      return block->planes[plane] + at;
    default:
      // Keeps the read inside the block: in one of 15 bytes with rows of 5, row 3 would end at 20
      // and so in the next block's range.
      if (at + rowBytes > block->size) PDFRaiseIOError();
      SeekSpilled(block->offset + at);
      if (StreamReadBlock(buffer, 1, int32_t(rowBytes), g_mem.stream) != int32_t(rowBytes)) PDFRaiseIOError();
      return buffer;
  }
}

void PutSampleBlockRow(SampleBlock* block, uint32_t rowBytes, uint32_t r, const uint8_t* row) {
  uint64_t at = uint64_t(r) * rowBytes;
  if (at + rowBytes > block->size) PDFRaiseIOError();
  if (block->kind == kSampleBlockMemory) {
    std::memcpy(block->data + at, row, rowBytes);
    return;
  }
  // An external block is the caller's and read-only.
  if (block->kind != kSampleBlockSpilled) PDFRaiseIOError();
  SeekSpilled(block->offset + at);
  if (StreamWriteBlock(row, 1, int32_t(rowBytes), g_mem.stream) != int32_t(rowBytes)) PDFRaiseIOError();
}

ImageMemoryState GetImageMemoryState() {
  ImageMemoryState s{g_mem.total, g_mem.remaining, g_mem.spillEnd, 0, 0};
  for (SampleBlock* b = g_mem.memory.head; b; b = b->next) ++s.memoryBlocks;
  // Free holes are counted with the blocks in use.
  for (SampleBlock* b = g_mem.spilled.head; b; b = b->next) ++s.spilledBlocks;
  return s;
}

const SampleBlock* FirstSpilledBlock() { return g_mem.spilled.head; }

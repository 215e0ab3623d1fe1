// Image memory budget: memory blocks, the spilled list over the image temporary stream and row access.
#include "pdfout/images/samplememory.h"

#include <cstring>

#include "interp/access.h"
#include "interp/stream/stream.h"
#include "pdfout/device/pdfalloc.h"
#include "pdfout/device/pdferrors.h"
#include "pdfout/device/tempstreams.h"
#include "pdfout/images/imageparams.h"

namespace {

struct ImageMemory {
  int32_t streamIndex = -1;
  StreamRecord* stream = nullptr;
  int64_t total = 0;
  int64_t remaining = 0;
  bool budgetRead = false;
  SampleBlock* memoryHead = nullptr;
  SampleBlock** memoryTail = &memoryHead;
  SampleBlock* spilledHead = nullptr;
  SampleBlock** spilledTail = &spilledHead;
  uint64_t spillEnd = 0;
};
ImageMemory g_mem;

constexpr uint64_t kHeader = sizeof(SampleBlock);

SampleBlock* NewRecord() {
  auto* b = static_cast<SampleBlock*>(PDFAlloc(sizeof(SampleBlock)));
  if (b) std::memset(b, 0, sizeof(SampleBlock));
  return b;
}

void ReadBudget() {
  g_mem.budgetRead = true;
  int64_t budget = 0;
  PSObject params, v;
  if (FindImageParamsDict(&params) && FindImageParamText(params, kImageMemoryKey, &v) &&
      ObjType(v) == PSObjectType::Integer && ObjInt(v) > 0)
    budget = ObjInt(v);
  g_mem.total = g_mem.remaining = budget;
}

void CoalesceSpilledBlocks() {
  SampleBlock* lastInUse = nullptr;
  for (SampleBlock* b = g_mem.spilledHead; b;) {
    if (!b->inUse && b->next && !b->next->inUse) {
      SampleBlock* n = b->next;
      b->size += n->size;
      b->next = n->next;
      if (g_mem.spilledTail == &n->next) g_mem.spilledTail = &b->next;
      PDFFree(n);
      continue;
    }
    if (b->inUse) lastInUse = b;
    b = b->next;
  }
  if (!lastInUse) {
    for (SampleBlock* b = g_mem.spilledHead; b;) {
      SampleBlock* n = b->next;
      PDFFree(b);
      b = n;
    }
    g_mem.spilledHead = nullptr;
    g_mem.spilledTail = &g_mem.spilledHead;
    g_mem.spillEnd = 0;
    return;
  }
  if (SampleBlock* after = lastInUse->next) {
    g_mem.spillEnd = after->offset;
    PDFFree(after);
    lastInUse->next = nullptr;
    g_mem.spilledTail = &lastInUse->next;
  }
}

void SeekSpilled(uint64_t offset) {
  StreamRecord* s = g_mem.stream;
  if (!s || offset > uint64_t(INT32_MAX) || s->procs->Seek(s, int32_t(offset), 0) < 0) PDFRaiseIOError();
}

}  // namespace

void OpenImageTempStream() {
  if (g_mem.streamIndex < 0) {
    g_mem.streamIndex = CreateTempStreamReadWrite('I');
  } else {
    AppendTempStreamReadWrite(g_mem.streamIndex);
  }
  g_mem.stream = TempStreamStream(g_mem.streamIndex);
  if (!g_mem.stream) PDFRaiseUndefined();
  if (!g_mem.budgetRead) ReadBudget();
}

void ResetImageTempStream() {
  g_mem.stream = nullptr;
  if (g_mem.streamIndex >= 0 && TempStreamAt(g_mem.streamIndex)) CloseTempStream(g_mem.streamIndex);
}

StreamRecord* ImageTempStream() { return g_mem.stream; }
int32_t ImageTempStreamIndex() { return g_mem.streamIndex; }

SampleBlock* AllocSampleBlock(uint64_t size) {
  if (g_mem.remaining >= 0 && uint64_t(g_mem.remaining) >= size + kHeader && size + kHeader <= UINT32_MAX) {
    if (auto* b = static_cast<SampleBlock*>(PDFAlloc(uint32_t(size + kHeader)))) {
      std::memset(b, 0, sizeof(SampleBlock));
      b->data = reinterpret_cast<uint8_t*>(b) + kHeader;
      b->size = size;
      b->kind = kSampleBlockMemory;
      b->inUse = 1;
      *g_mem.memoryTail = b;
      g_mem.memoryTail = &b->next;
      g_mem.remaining -= int64_t(size + kHeader);
      return b;
    }
  }
  for (SampleBlock* b = g_mem.spilledHead; b; b = b->next) {
    if (b->inUse || b->size < size) continue;
    if (b->size > size) {
      SampleBlock* rest = NewRecord();
      if (!rest) return nullptr;
      rest->kind = kSampleBlockSpilled;
      rest->offset = b->offset + size;
      rest->size = b->size - size;
      rest->next = b->next;
      if (g_mem.spilledTail == &b->next) g_mem.spilledTail = &rest->next;
      b->next = rest;
      b->size = size;
    }
    b->inUse = 1;
    CoalesceSpilledBlocks();
    return b;
  }
  SampleBlock* b = NewRecord();
  if (!b) return nullptr;
  b->kind = kSampleBlockSpilled;
  b->offset = g_mem.spillEnd;
  b->size = size;
  b->inUse = 1;
  *g_mem.spilledTail = b;
  g_mem.spilledTail = &b->next;
  g_mem.spillEnd += size;
  return b;
}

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
      block->inUse = 0;
      CoalesceSpilledBlocks();
      break;
    case kSampleBlockExternal:
      PDFFree(block);
      break;
    default: {
      SampleBlock** link = &g_mem.memoryHead;
      while (*link && *link != block) link = &(*link)->next;
      if (*link) {
        *link = block->next;
        if (g_mem.memoryTail == &block->next) g_mem.memoryTail = link;
      }
      g_mem.remaining += int64_t(block->size + kHeader);
      PDFFree(block);
      break;
    }
  }
}

void ResetImageMemoryCounters() {
  g_mem.streamIndex = -1;
  g_mem.stream = nullptr;
  g_mem.spillEnd = 0;
  g_mem.memoryHead = nullptr;
  g_mem.memoryTail = &g_mem.memoryHead;
  g_mem.spilledHead = nullptr;
  g_mem.spilledTail = &g_mem.spilledHead;
  g_mem.total = g_mem.remaining = 0;
  g_mem.budgetRead = false;
}

void ResetImageMemory() { ResetImageMemoryCounters(); }

void FreeImageMemory(bool all) {
  if (all) {
    for (SampleBlock* b = g_mem.spilledHead; b;) {
      SampleBlock* n = b->next;
      PDFFree(b);
      b = n;
    }
    for (SampleBlock* b = g_mem.memoryHead; b;) {
      SampleBlock* n = b->next;
      PDFFree(b);
      b = n;
    }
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
  if (block->kind != kSampleBlockSpilled) PDFRaiseIOError();
  SeekSpilled(block->offset + at);
  if (StreamWriteBlock(row, 1, int32_t(rowBytes), g_mem.stream) != int32_t(rowBytes)) PDFRaiseIOError();
}

ImageMemoryState GetImageMemoryState() {
  ImageMemoryState s{g_mem.total, g_mem.remaining, g_mem.spillEnd, 0, 0};
  for (SampleBlock* b = g_mem.memoryHead; b; b = b->next) ++s.memoryBlocks;
  for (SampleBlock* b = g_mem.spilledHead; b; b = b->next) ++s.spilledBlocks;
  return s;
}

const SampleBlock* FirstSpilledBlock() { return g_mem.spilledHead; }

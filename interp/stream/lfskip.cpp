// The line-feed skip after a carriage return: a layer in front of a stream's class table.
#include "interp/stream/lfskip.h"

#include "interp/memory/heaps.h"
#include "interp/stream/stream.h"

namespace {

ByteAllocator* LayerPool() {
  InitStorageClasses(nullptr);
  return GetStorageClassAllocator(kDefaultStorageClass);
}

// Gives the stream its own table back and frees the layer.
void RemoveLayer(StreamRecord* s) {
  StreamProcs* layer = const_cast<StreamProcs*>(s->procs);
  s->procs = layer->hidden;
  ByteAllocator* pool = LayerPool();
  pool->ops->Free(pool, layer);
}

// Reads past a line feed at the current position; the position after it, or
// the position where no line feed was.
int32_t SettleTell(StreamRecord* s) {
  int32_t p = s->procs->Tell(s);
  if (p < 0) return p;
  int32_t c = StreamGetChar(s);
  if (c == 10) return s->procs->Tell(s);
  s->procs->Seek(s, p, 0);
  return p;
}

int32_t LayerFill(StreamRecord* s) {
  RemoveLayer(s);
  int32_t c = s->procs->FillBuffer(s);
  if (c == 10) c = StreamGetChar(s);
  return c;
}
int32_t LayerFlushBuffer(int32_t byte, StreamRecord* s) {
  RemoveLayer(s);
  return s->procs->FlushBuffer(byte, s);
}
int32_t LayerReadBlock(void* d, int32_t size, int32_t items, StreamRecord* s) {
  RemoveLayer(s);
  int32_t c = StreamGetChar(s);
  if (c >= 0 && c != 10) s->procs->UngetChar(c, s);
  return s->procs->ReadBlock(d, size, items, s);
}
int32_t LayerWriteBlock(const void* d, int32_t size, int32_t items, StreamRecord* s) {
  RemoveLayer(s);
  return s->procs->WriteBlock(d, size, items, s);
}
int32_t LayerUnget(int32_t byte, StreamRecord* s) {
  RemoveLayer(s);
  return s->procs->UngetChar(byte, s);
}
int32_t LayerFlush(StreamRecord* s) {
  RemoveLayer(s);
  return s->procs->Flush(s);
}
int32_t LayerClose(StreamRecord* s) {
  RemoveLayer(s);
  return s->procs->Close(s);
}
// Keeps the layer: the hidden table answers, then the layer goes back.
int32_t LayerBytesAvailable(StreamRecord* s) {
  StreamProcs* layer = const_cast<StreamProcs*>(s->procs);
  s->procs = layer->hidden;
  int32_t r = s->procs->BytesAvailable(s);
  layer->hidden = s->procs;
  layer->name = s->procs->name;
  s->procs = layer;
  return r;
}
int32_t LayerReset(StreamRecord* s) {
  RemoveLayer(s);
  return s->procs->Reset(s);
}
int32_t LayerFinishWrite(StreamRecord* s) {
  RemoveLayer(s);
  return s->procs->FinishWrite(s);
}
int32_t LayerSeek(StreamRecord* s, int32_t offset, int32_t origin) {
  RemoveLayer(s);
  SettleTell(s);
  return s->procs->Seek(s, offset, origin);
}
int32_t LayerTell(StreamRecord* s) {
  RemoveLayer(s);
  return SettleTell(s);
}
uint8_t* LayerDataAt(StreamRecord* s, int32_t offset, int32_t length) {
  RemoveLayer(s);
  return s->procs->GetDataAt(s, offset, length);
}

const StreamProcs kLineFeedLayerProcs = {
    .FillBuffer = LayerFill,
    .FlushBuffer = LayerFlushBuffer,
    .ReadBlock = LayerReadBlock,
    .WriteBlock = LayerWriteBlock,
    .UngetChar = LayerUnget,
    .Flush = LayerFlush,
    .Close = LayerClose,
    .BytesAvailable = LayerBytesAvailable,
    .Reset = LayerReset,
    .FinishWrite = LayerFinishWrite,
    .Seek = LayerSeek,
    .Tell = LayerTell,
    .GetDataAt = LayerDataAt,
};

}  // namespace

const StreamProcs* StreamClassProcs(const StreamRecord* s) {
  return s->procs->FillBuffer == LayerFill ? s->procs->hidden : s->procs;
}

void SkipLineFeedAfterCR(StreamRecord* s) {
  if (s->procs->FillBuffer == LayerFill) return;
  if (s->procs->BytesAvailable(s) > 0) {
    int32_t c = StreamGetChar(s);
    if (c >= 0 && c != 10) s->procs->UngetChar(c, s);
    return;
  }
  ByteAllocator* pool = LayerPool();
  auto* layer = static_cast<StreamProcs*>(pool->ops->Alloc(pool, sizeof(StreamProcs)));
  // Without memory the line feed is left in the stream.
  if (!layer) return;
  *layer = kLineFeedLayerProcs;
  layer->name = s->procs->name;
  layer->hidden = s->procs;
  s->procs = layer;
}

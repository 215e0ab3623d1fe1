// Stream records, default procedures, buffer and host streams, bit packing.
#include "interp/stream/stream.h"

#include <cstddef>

#include "interp/base/bytes.h"
#include "interp/memory/heaps.h"
#include "interp/stream/filecache.h"

namespace {

void* ByteAlloc(ByteAllocator* b, int32_t size) { return b->ops->Alloc(b, static_cast<uint32_t>(size)); }
void ByteFree(ByteAllocator* b, void* block) { b->ops->Free(b, block); }

// Hidden header in front of every allocated record: the pool it came from.
struct StreamBlockHeader {
  ByteAllocator* pool;
  uint64_t reserved;
};
static_assert(sizeof(StreamBlockHeader) % 8 == 0, "records stay 8-byte aligned");
static_assert(sizeof(StreamRecord) % 8 == 0, "private bytes stay 8-byte aligned");

StreamRecord* g_stdStreams[3] = {nullptr, nullptr, nullptr};

}  // namespace

// --- simple operations -------------------------------------------------------------

int32_t StreamPutString(const char* text, StreamRecord* s) {
  int32_t r = 0;
  for (; *text; ++text) r = StreamPutChar(static_cast<uint8_t>(*text), s);
  return r;
}

char* StreamReadLine(char* buffer, int32_t n, StreamRecord* s) {
  if (n < 2) {
    if (n == 1) buffer[0] = 0;
    return buffer;
  }
  int32_t i = 0;
  while (i < n - 1) {
    int32_t c = StreamGetChar(s);
    if (c < 0) {
      if (i == 0) {
        buffer[0] = 0;
        return nullptr;
      }
      break;
    }
    buffer[i++] = static_cast<char>(c);
    if (c == 10) break;
  }
  buffer[i] = 0;
  return buffer;
}

void ClearStreamFlags(StreamRecord* s) { s->flags &= ~(kStreamEOF | kStreamError); }

// --- allocation ----------------------------------------------------------------------

StreamRecord* AllocStream(const StreamProcs* procs, ByteAllocator* pool, int32_t privateLength) {
  if (!pool || privateLength < 0) return nullptr;
  int32_t size = static_cast<int32_t>(sizeof(StreamBlockHeader) + sizeof(StreamRecord)) + privateLength;
  void* block = ByteAlloc(pool, size);
  if (!block) return nullptr;
  ZeroBytes(block, size);
  StreamBlockHeader* h = static_cast<StreamBlockHeader*>(block);
  h->pool = pool;
  StreamRecord* s = reinterpret_cast<StreamRecord*>(h + 1);
  s->procs = procs;
  return s;
}

StreamRecord* NewStream(const StreamProcs* procs, int32_t privateLength) {
  InitStorageClasses(nullptr);
  return AllocStream(procs, GetStorageClassAllocator(kDefaultStorageClass), privateLength);
}

void FreeStream(StreamRecord* s) {
  s->count = 0;
  s->cursor = nullptr;
  s->base = nullptr;
  s->flags = 0;
  s->classWord1 = 0;
  s->classWord2 = 0;
  s->procs = &kClosedStreamProcs;
  StreamBlockHeader* h = reinterpret_cast<StreamBlockHeader*>(s) - 1;
  ByteFree(h->pool, h);
}

// --- default procedures ------------------------------------------------------------------

int32_t StreamFailFill(StreamRecord*) { return -1; }
int32_t StreamFailFlushBuffer(int32_t, StreamRecord*) { return -1; }
int32_t StreamNoReadBlock(void*, int32_t, int32_t, StreamRecord*) { return 0; }
int32_t StreamNoWriteBlock(const void*, int32_t, int32_t, StreamRecord*) { return 0; }
int32_t StreamFailUnget(int32_t, StreamRecord*) { return -1; }
int32_t StreamFail(StreamRecord*) { return -1; }
int32_t StreamFailSeek(StreamRecord*, int32_t, int32_t) { return -1; }
uint8_t* StreamNoData(StreamRecord*, int32_t, int32_t) { return nullptr; }

int32_t StreamFailError(StreamRecord* s) {
  s->flags |= kStreamError;
  s->count = 0;
  return -1;
}

int32_t StreamFillAtEnd(StreamRecord* s) {
  s->flags |= kStreamEOF;
  s->count = 0;
  s->cursor = s->base;
  return -1;
}

int32_t StreamReadBlock(void* destination, int32_t size, int32_t items, StreamRecord* s) {
  if (size <= 0 || items <= 0) return 0;
  int64_t n = static_cast<int64_t>(size) * items;
  uint8_t* d = static_cast<uint8_t*>(destination);
  while (n > 0) {
    if (s->count <= 0) {
      int32_t c = s->procs->FillBuffer(s);
      if (c < 0) return items - static_cast<int32_t>((n + size - 1) / size);
      *d++ = static_cast<uint8_t>(c);
      --n;
    }
    if (s->count > 0 && n > 0) {
      int32_t m = n < s->count ? static_cast<int32_t>(n) : s->count;
      MoveBytes(s->cursor, d, m);
      s->cursor += m;
      s->count -= m;
      d += m;
      n -= m;
    }
  }
  return items;
}

int32_t StreamWriteBlock(const void* source, int32_t size, int32_t items, StreamRecord* s) {
  if (size <= 0 || items <= 0) return 0;
  int64_t total = static_cast<int64_t>(size) * items;
  int64_t n = total;
  const uint8_t* p = static_cast<const uint8_t*>(source);
  while (n > 0) {
    if (s->count <= 0) {
      if (s->procs->FlushBuffer(*p, s) < 0) return static_cast<int32_t>((total - n) / size);
      ++p;
      --n;
    }
    if (s->count > 0 && n > 0) {
      int32_t m = n < s->count ? static_cast<int32_t>(n) : s->count;
      MoveBytes(p, s->cursor, m);
      s->cursor += m;
      s->count -= m;
      p += m;
      n -= m;
    }
  }
  return items;
}

int32_t StreamUngetChar(int32_t byte, StreamRecord* s) {
  if (byte < 0) return -1;
  // A failed fill may have left count at -1: the window is then empty.
  if (s->count < 0) s->count = 0;
  if (!(s->flags & kStreamReadable) || s->cursor <= s->base) {
    if (s->cursor == s->base && s->count == 0) {
      ++s->cursor;
    } else {
      return -1;
    }
  }
  --s->cursor;
  ++s->count;
  uint8_t b = static_cast<uint8_t>(byte);
  if (*s->cursor != b) *s->cursor = b;
  s->flags &= ~kStreamEOF;
  return b;
}

int32_t StreamFlushOrSkip(StreamRecord* s) {
  if (s->flags & kStreamWritable) {
    if (s->procs->FlushBuffer(0, s) < 0) return -1;
    // Take the dummy byte back.
    ++s->count;
    --s->cursor;
    return 0;
  }
  if (s->flags & kStreamReadable) {
    while (StreamGetChar(s) >= 0) {
      if (s->count > 0) s->cursor += s->count;
      s->count = 0;
    }
    return (s->flags & kStreamError) ? -1 : 0;
  }
  return -1;
}

int32_t StreamCloseDefault(StreamRecord* s) {
  int32_t r = 0;
  if (s->flags & kStreamWritable) {
    r = s->procs->Flush(s);
    if (s->procs->FinishWrite(s) == -1) r = -1;
  }
  FreeStream(s);
  return r;
}

int32_t StreamBytesBuffered(StreamRecord* s) { return s->count > 0 ? s->count : -1; }

const StreamProcs kClosedStreamProcs = WithDefaultProcs(
    {
        .name = "Closed",
    },
    kFailingStreamProcs);

// --- memory-buffer streams -------------------------------------------------------------

namespace {

uint8_t* BufferDataAt(StreamRecord* s, int32_t offset, int32_t length) {
  if (offset < 0 || length < 0) return nullptr;
  if (static_cast<int64_t>(offset) + length > s->classWord1) return nullptr;
  return s->base + offset;
}

int32_t BufferFlushAtEnd(int32_t, StreamRecord* s) { return StreamFillAtEnd(s); }

const StreamProcs kReadFromCharVecProcs = WithDefaultProcs(
    {
        .FillBuffer = StreamFillAtEnd,
        .ReadBlock = StreamReadBlock,
        .UngetChar = StreamUngetChar,
        .Flush = StreamFlushOrSkip,
        .Close = StreamCloseDefault,
        .GetDataAt = BufferDataAt,
        .name = "ReadFromCharVec",
    },
    kFailingStreamProcs);

const StreamProcs kWriteToCharVecProcs = WithDefaultProcs(
    {
        .FlushBuffer = BufferFlushAtEnd,
        .WriteBlock = StreamWriteBlock,
        .Close = StreamCloseDefault,
        .GetDataAt = BufferDataAt,
        .name = "WriteToCharVec",
    },
    kFailingStreamProcs);

}  // namespace

StreamRecord* OpenBufferStream(uint8_t* buffer, int32_t length, int32_t forReading) {
  StreamRecord* s = NewStream(forReading ? &kReadFromCharVecProcs : &kWriteToCharVecProcs, 0);
  if (!s) return nullptr;
  if (length < 0) length = 0;
  s->base = buffer;
  s->cursor = buffer;
  s->count = length;
  s->classWord1 = length;
  s->flags = (forReading ? kStreamReadable : kStreamWritable) | kStreamMemBuffer;
  return s;
}

// --- host-procedure streams ------------------------------------------------------------

namespace {

struct ClientStreamData {
  ClientStreamProc procedure;
  void* data;
};

ClientStreamData* ClientData(StreamRecord* s) { return static_cast<ClientStreamData*>(StreamPrivate(s)); }

int32_t CallClient(StreamRecord* s, int32_t final) {
  ClientStreamData* c = ClientData(s);
  return c->procedure(&s->base, static_cast<int32_t>(s->cursor - s->base), final, c->data);
}

int32_t ClientReadFill(StreamRecord* s) {
  if (s->flags & kStreamEOF) return -1;
  int32_t n = CallClient(s, 0);
  s->count = n;
  s->cursor = s->base;
  if (n > 0) {
    s->count = n - 1;
    return *s->cursor++;
  }
  if (n == 0) return StreamFillAtEnd(s);
  StreamFailError(s);
  return StreamFillAtEnd(s);
}

int32_t ClientWriteFlush(StreamRecord* s) {
  if (s->flags & kStreamEOF) return (s->flags & kStreamError) ? -1 : 0;
  int32_t n = CallClient(s, 0);
  s->count = n;
  s->cursor = s->base;
  if (n > 0) return 0;
  StreamFillAtEnd(s);
  return n < 0 ? StreamFailError(s) : 0;
}

int32_t ClientFlush(StreamRecord* s) {
  if (s->flags & kStreamWritable) return ClientWriteFlush(s);
  // Read stream: discard input up to the end of data.
  for (;;) {
    if (s->count > 0) s->cursor += s->count;
    s->count = 0;
    if (ClientReadFill(s) >= 0) continue;
    s->flags &= ~kStreamError;
    if (s->flags & kStreamEOF) break;
  }
  s->count = 0;
  return 0;
}

int32_t ClientFlushBuffer(int32_t byte, StreamRecord* s) {
  ClientWriteFlush(s);
  if (--s->count < 0) return StreamFailError(s);
  *s->cursor++ = static_cast<uint8_t>(byte);
  return byte & 0xFF;
}

int32_t ClientFinishWrite(StreamRecord* s) {
  if (s->flags & kStreamEOF) return -1;
  int32_t n = CallClient(s, 1);
  if (s->flags & kStreamKeepOpen) {
    // Still writable: start a fresh window so that the text just delivered
    // is not delivered again.
    s->cursor = s->base;
    s->count = n > 0 ? n : 0;
  } else {
    StreamFillAtEnd(s);
  }
  return 0;
}

void FreeClientStream(StreamRecord* s) {
  ByteAllocator* a = GetStorageClassAllocator(kDefaultStorageClass);
  void* table = const_cast<StreamProcs*>(s->procs);
  FreeStream(s);
  ByteFree(a, table);
}

int32_t ClientWriteClose(StreamRecord* s) {
  ClientFinishWrite(s);
  FreeClientStream(s);
  return 0;
}

int32_t ClientReadClose(StreamRecord* s) {
  if (!(s->flags & kStreamEOF)) CallClient(s, 1);
  FreeClientStream(s);
  return 0;
}

const StreamProcs kClientReadProcs = WithDefaultProcs(
    {
        .FillBuffer = ClientReadFill,
        .ReadBlock = StreamReadBlock,
        .UngetChar = StreamUngetChar,
        .Flush = ClientFlush,
        .Close = ClientReadClose,
        .BytesAvailable = StreamBytesBuffered,
        .name = "ClientProcStm",
    },
    kFailingStreamProcs);

const StreamProcs kClientWriteProcs = WithDefaultProcs(
    {
        .FlushBuffer = ClientFlushBuffer,
        .WriteBlock = StreamWriteBlock,
        .Flush = ClientFlush,
        .Close = ClientWriteClose,
        .BytesAvailable = StreamBytesBuffered,
        .FinishWrite = ClientFinishWrite,
        .name = "ClientProcStm",
    },
    kFailingStreamProcs);

}  // namespace

StreamRecord* OpenClientProcStream(ClientStreamProc procedure, int32_t direction, void* data) {
  InitStorageClasses(nullptr);
  ByteAllocator* a = GetStorageClassAllocator(kDefaultStorageClass);
  StreamProcs* table = static_cast<StreamProcs*>(ByteAlloc(a, sizeof(StreamProcs)));
  if (!table) return nullptr;
  *table = direction ? kClientWriteProcs : kClientReadProcs;
  StreamRecord* s = NewStream(table, sizeof(ClientStreamData));
  if (!s) {
    ByteFree(a, table);
    return nullptr;
  }
  ClientData(s)->procedure = procedure;
  ClientData(s)->data = data;
  s->flags = direction ? kStreamWritable : kStreamReadable;
  return s;
}

// --- standard streams ------------------------------------------------------------------

StreamRecord* GetStdStream(StdStream which) { return g_stdStreams[static_cast<int>(which)]; }
void SetStdStream(StdStream which, StreamRecord* s) { g_stdStreams[static_cast<int>(which)] = s; }

void ResetStreams() {
  for (StreamRecord*& s : g_stdStreams) s = nullptr;
  ResetOpenFileCache();
}

// --- bits ----------------------------------------------------------------------------------

void BitSinkFlush(BitSink* sink) {
  while (sink->bits >= 8) {
    sink->bits -= 8;
    StreamPutChar((sink->accumulator >> sink->bits) & 0xFF, sink->stream);
  }
}

static void BitSinkAdd(uint32_t value, int32_t n, BitSink* sink) {
  uint64_t wide = (static_cast<uint64_t>(sink->accumulator) << n) | value;
  sink->accumulator = static_cast<uint32_t>(wide);
  sink->bits += n;
}

void BitSinkPut(uint32_t value, int32_t n, BitSink* sink) {
  BitSinkAdd(value, n, sink);
  BitSinkFlush(sink);
}

void BitSinkPutDeferred(uint32_t value, int32_t n, BitSink* sink) {
  BitSinkFlush(sink);
  BitSinkAdd(value, n, sink);
}

int32_t BitSourceGiveBack(BitSource* source) {
  StreamRecord* s = source->stream;
  if (s->count < 0) s->count = 0;
  while (source->bits >= 8 && source->handback > 0) {
    --s->cursor;
    ++s->count;
    --source->handback;
    source->accumulator >>= 8;
    source->bits -= 8;
  }
  if (source->bits >= 8) {
    if (s->procs->UngetChar(source->accumulator & 0xFF, s) < 0) return -1;
    source->accumulator >>= 8;
    source->bits -= 8;
  }
  return 0;
}

// Filter framework: record making, owned blocks, delivery with one held-back byte, close.
#include "interp/stream/filters/framework.h"

#include "interp/base/errors.h"
#include "interp/memory/heaps.h"

namespace {

// Gives filter classes their common machinery: making a record, finding the stream behind its
// link, handing decoded bytes to the reader, and closing. A decoder's fill ends in FilterDeliver,
// which keeps one byte back so that the end of file can be flagged together with the last byte; an
// encoder writes through FilterWrite or FilterPut to whatever FilterSource finds. Links to file
// objects go through the table installed by SetFilterFileProcs; until then they read as ended.
// Closing finishes the output, lets go of the sources and frees the record, in that order.
const FilterFileProcs* g_filterFileProcs = nullptr;

// Stands for a missing source or target: reads as ended, refuses writes.
StreamRecord g_endedStream = {0, nullptr, nullptr, kStreamEOF, &kClosedStreamProcs, 0, 0};

}  // namespace

bool IsFilterStream(const StreamRecord* s) { return s && s->procs->name && s->procs->name[0] == '!'; }

// Reading name[1] is within the string because name[0] is known to be \"!\"; at worst it is the
// terminator.
bool IsProcFilterStream(const StreamRecord* s) { return IsFilterStream(s) && s->procs->name[1] == '!'; }

// Only the pointer is kept, so the table must live as long as filters are used.
void SetFilterFileProcs(const FilterFileProcs* procs) { g_filterFileProcs = procs; }
const FilterFileProcs* GetFilterFileProcs() { return g_filterFileProcs; }

StreamRecord* FilterSource(StreamRecord* s) {
  FilterCommon* f = FilterOf(s);
  if (f->direct) return f->direct;
  if (f->objectCount > 0 && IsType(f->objects[0], PSObjectType::File) && g_filterFileProcs) {
    StreamRecord* t = g_filterFileProcs->StreamOf(f->objects[0]);
    if (t) return t;
  }
  // The placeholder is shared by all filters without a stream, and a user may have changed its
  // count or flags, so it is set afresh for each answer.
  g_endedStream.count = 0;
  g_endedStream.flags = kStreamEOF;
  g_endedStream.procs = &kClosedStreamProcs;
  return &g_endedStream;
}

// --- making and freeing -------------------------------------------------------------------

StreamRecord* NewFilterStream(const StreamProcs* procs, int32_t privateBytes, ByteAllocator* allocator,
                              ByteAllocator* pool) {
  if (privateBytes < 0) return nullptr;
  StreamRecord* s = AllocStream(procs, allocator, static_cast<int32_t>(sizeof(FilterCommon)) + privateBytes);
  if (!s) return nullptr;
  FilterCommon* f = FilterOf(s);
  for (PSObject& o : f->objects) o = MakeNull();
  if (procs->name && procs->name[0] == '!') {
    f->smallAllocator = allocator;
    f->largePool = pool;
    // Zero would be a valid byte, so the zeroed record needs -1 here to mean none.
    f->heldBack = -1;
  }
  return s;
}

StreamRecord* CreateFilter(const StreamProcs* procs, int32_t privateBytes, const FilterLink& link) {
  InitStorageClasses(nullptr);
  ByteAllocator* small = GetStorageClassAllocator(kFilterStorageClass);
  CallbackAllocator* pool = GetStorageClassPool(kFilterStorageClass);
  // Without a pool the filter still opens, but its FilterAlloc calls for 4000 bytes and more
  // answer null.
  StreamRecord* s = NewFilterStream(procs, privateBytes, small, pool ? &pool->base : nullptr);
  if (s) AttachFilterSource(s, link);
  return s;
}

void AttachFilterSource(StreamRecord* s, const FilterLink& link) {
  FilterCommon* f = FilterOf(s);
  f->objects[0] = link.object;
  f->direct = link.stream;
  f->objectCount = 1;
}

static void FreeFilterBlocks(FilterCommon* f) {
  for (FilterBlockSlot& slot : f->slots) {
    if (slot.block) slot.allocator->ops->Free(slot.allocator, slot.block);
    slot.block = nullptr;
    slot.allocator = nullptr;
  }
}

void FreeFilterRecord(StreamRecord* s) {
  // The slots lie in the record, so the blocks must go first.
  FreeFilterBlocks(FilterOf(s));
  FreeStream(s);
}

void* FilterAlloc(int32_t size, StreamRecord* s) {
  if (size <= 0) return nullptr;
  FilterCommon* f = FilterOf(s);
  // A block of 3999 bytes comes from the small allocator, one of 4000 from the pool.
  ByteAllocator* a = size < kFilterLargeBlock ? f->smallAllocator : f->largePool;
  if (!a) return nullptr;
  for (FilterBlockSlot& slot : f->slots) {
    if (slot.block) continue;
    // Memory is asked for only once a free slot is found, so no block is left without an owner; on
    // failure the slot stays free.
    void* block = AllocZeroed(a, static_cast<uint32_t>(size));
    if (!block) return nullptr;
    slot.allocator = a;
    slot.block = block;
    return block;
  }
  return nullptr;
}

void FilterFree(void* block, StreamRecord* s) {
  if (!block) return;
  // A block that is in none of the slots is left alone.
  for (FilterBlockSlot& slot : FilterOf(s)->slots) {
    if (slot.block != block) continue;
    slot.allocator->ops->Free(slot.allocator, block);
    slot.block = nullptr;
    slot.allocator = nullptr;
    return;
  }
}

// --- shared class procedures ----------------------------------------------------------------

int32_t FilterDeliver(StreamRecord* s) {
  FilterCommon* f = FilterOf(s);
  // Nothing here clears errorDeferred, so later deliveries fail as well.
  if (f->errorDeferred) {
    s->flags |= kStreamError;
    s->count = 0;
    return -1;
  }
  if (s->count < 0) s->count = 0;
  s->cursor = s->base;
  if (f->heldBack >= 0) {
    // Writes into the byte before the codec's buffer, which each class using this must provide.
    --s->base;
    *s->base = static_cast<uint8_t>(f->heldBack);
    s->cursor = s->base;
    ++s->count;
    f->heldBack = -1;
    f->ungotAtEnd = 0;
  }
  // With A B C fresh, C is held back, A is answered and B waits. If the next fill brings D E, the
  // window becomes C D E and E is held; if it meets the end, C goes out with kStreamEOF already
  // set.
  if (s->count > 0 && !(s->flags & (kStreamEOF | kStreamError))) {
    // The only byte is known to be the last, so the end is flagged now instead of after another
    // fill.
    if (s->count == 1 && f->endOfData) {
      s->flags |= kStreamEOF;
    } else {
      f->heldBack = s->cursor[s->count - 1];
      --s->count;
    }
  }
  if (s->count <= 0) {
    s->count = 0;
    if (s->flags & (kStreamEOF | kStreamError)) return -1;
    // A fill of one byte leaves nothing to answer once that byte is held, so another is made. A
    // fill must bring a byte or set a flag, or this would go on without end.
    return s->procs->FillBuffer(s);
  }
  --s->count;
  // The reading operator raises ioerror once it sees the error flag: it
  // comes back with the fill after the good bytes.
  if (s->flags & kStreamError) {
    s->flags &= ~(kStreamError | kStreamEOF);
    f->errorDeferred = 1;
  }
  return *s->cursor++;
}

int32_t FilterFillHeldOrEnd(StreamRecord* s) {
  FilterCommon* f = FilterOf(s);
  s->count = 0;
  s->flags |= kStreamEOF;
  if (f->heldBack < 0) return -1;
  int32_t b = f->heldBack;
  f->heldBack = -1;
  f->ungotAtEnd = 0;
  return b;
}

int32_t FilterUngetChar(int32_t byte, StreamRecord* s) {
  if (byte < 0) return -1;
  FilterCommon* f = FilterOf(s);
  if ((s->flags & kStreamReadable) && (s->flags & kStreamEOF)) {
    // After the end there is room for a single pushed-back byte. Clearing kStreamEOF below makes
    // the reader fill again, and that fill delivers it.
    if (f->heldBack >= 0) return -1;
    f->heldBack = byte & 0xFF;
    f->ungotAtEnd = 1;
    s->flags &= ~kStreamEOF;
    return byte & 0xFF;
  }
  // The byte after the end is waiting already; nothing stands before it.
  if (f->ungotAtEnd) return -1;
  return StreamUngetChar(byte, s);
}

int32_t FilterFlush(StreamRecord* s) {
  int32_t r = StreamFlushOrSkip(s);
  // The target is flushed only after this filter's own bytes have gone down to it; a reading
  // filter does not touch its source.
  if (r == 0 && (s->flags & kStreamWritable)) {
    StreamRecord* t = FilterSource(s);
    return t->procs->Flush(t);
  }
  return r;
}

int32_t FilterClose(StreamRecord* s) {
  int32_t r = 0;
  if ((s->flags & kStreamWritable) && !(s->flags & kStreamEOF)) r = s->procs->FinishWrite(s);
  // The flag is read before the record is freed, and after FinishWrite, which may set it. The
  // sources are closed last because finishing still writes to them.
  bool failed = (s->flags & kStreamError) != 0;
  if (CloseFilterSources(s) < 0) failed = true;
  FreeFilterRecord(s);
  return failed ? -1 : r;
}

// The held-back byte is not counted, and -1 means no number is known, not the end of file.
int32_t FilterBytesAvailable(StreamRecord* s) { return s->count > 0 ? s->count : -1; }
int32_t FilterNoBytesAvailable(StreamRecord*) { return -1; }

int32_t CloseFilterStream(StreamRecord* stream, bool force) {
  if (!stream) return 0;
  // The name is tested first because the private bytes of other streams need not begin with a
  // FilterCommon.
  if (!force && !(IsFilterStream(stream) && FilterOf(stream)->owned)) return 0;
  return stream->procs->Close(stream) < 0 ? -1 : 0;
}

int32_t CloseFilterSource(PSObject* object, bool force) {
  if (!IsType(*object, PSObjectType::File) || !g_filterFileProcs) return 0;
  StreamRecord* t = g_filterFileProcs->StreamOf(*object);
  if (!force && !(IsFilterStream(t) && FilterOf(t)->owned)) return 0;
  int32_t r = 0;
  HandlerFrame frame;
  PSObject file = *object;
  // A failed close is answered, not raised: the error being raised, if any, stays.
  PSObject raising = *ErrorNameSlot();
  // RunProtected answers false when the close raised; the object becomes the closed file in either
  // case.
  if (!RunProtected(frame, [&] { g_filterFileProcs->CloseFile(file, force); })) {
    r = -1;
    *ErrorNameSlot() = raising;
  }
  *object = g_filterFileProcs->ClosedFile();
  return r;
}

int32_t CloseFilterSources(StreamRecord* s) {
  FilterCommon* f = FilterOf(s);
  int32_t r = 0;
  if (f->direct) {
    StreamRecord* d = f->direct;
    // The link is cleared before the close, so FilterSource no longer leads to a stream that is
    // going away. A failure is noted and the remaining sources are still closed.
    f->direct = nullptr;
    if (CloseFilterStream(d, false) < 0) r = -1;
  }
  for (int32_t i = 0; i < f->objectCount && i < kFilterObjects; ++i) {
    if (CloseFilterSource(&f->objects[i], false) < 0) r = -1;
  }
  f->objectCount = 0;
  return r;
}

// --- encoder helpers ---------------------------------------------------------------------------

int32_t FilterStoreByte(int32_t byte, StreamRecord* s) {
  *s->cursor++ = static_cast<uint8_t>(byte);
  // There is no check for room: the caller must have emptied the window before.
  --s->count;
  return byte & 0xFF;
}

int32_t FilterWrite(StreamRecord* s, const uint8_t* bytes, int32_t n) {
  if (n <= 0) return 0;
  StreamRecord* t = FilterSource(s);
  // With items of 1 byte the answer counts bytes, so anything but n is a short write.
  if (t->procs->WriteBlock(bytes, 1, n, t) != n) {
    s->flags |= kStreamError;
    return -1;
  }
  return 0;
}

int32_t FilterPut(StreamRecord* s, int32_t byte) {
  if (StreamPutChar(byte, FilterSource(s)) < 0) {
    s->flags |= kStreamError;
    return -1;
  }
  return 0;
}

bool FilterCanWrite(StreamRecord* s) {
  // kStreamEOF is set once the encoder has finished, so later writes are refused here.
  if (s->flags & (kStreamEOF | kStreamError)) return false;
  return !(FilterSource(s)->flags & kStreamError);
}

int32_t FilterFinishResult(StreamRecord* s) {
  // Set even after a failure, so that a close does not finish again; count 0 leaves no room in the
  // window.
  s->flags |= kStreamEOF;
  s->count = 0;
  if ((s->flags & kStreamError) || (FilterSource(s)->flags & kStreamError)) return -1;
  return 0;
}

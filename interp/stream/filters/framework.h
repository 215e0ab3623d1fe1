// Filter framework: the common part of filter records, shared class procedures and owned blocks.
#pragma once
#include <cstdint>

#include "interp/base/objects.h"
#include "interp/memory/arbiter.h"
#include "interp/stream/stream.h"

struct ByteAllocator;

// Filters take their records and blocks from this storage class.
constexpr uint8_t kFilterStorageClass = kDefaultStorageClass;

constexpr int32_t kFilterBlockSlots = 8;
constexpr int32_t kFilterObjects = 3;
// Blocks of this size and more come from the large-block pool.
constexpr int32_t kFilterLargeBlock = 4000;

struct FilterBlockSlot {
  ByteAllocator* allocator;
  void* block;
};

// What a filter reads from or writes to: a file object, or a stream given
// directly (then the object is null).
struct FilterLink {
  PSObject object;
  StreamRecord* stream;
};
inline FilterLink LinkToStream(StreamRecord* s) { return {MakeNull(), s}; }
inline FilterLink LinkToObject(const PSObject& o) { return {o, nullptr}; }

// The part every filter-managed stream has first in its private bytes; the
// codec's own state follows it (FilterState).
struct FilterCommon {
  int32_t heldBack;    // last byte of the previous buffer, -1 when none
  int32_t endOfData;   // the codec met its end-of-data mark or its source's end
  int32_t owned;       // made for a string or procedure operand
  int32_t ungotAtEnd;  // the last byte was pushed back after the end of file
  int32_t errorDeferred;  // the bytes before a failure went out; the next fill fails
  ByteAllocator* smallAllocator;
  ByteAllocator* largePool;
  FilterBlockSlot slots[kFilterBlockSlots];
  StreamRecord* direct;  // object 0's stream when given directly
  uint8_t objectCount;
  PSObject objects[kFilterObjects];
};
static_assert(sizeof(FilterCommon) % 8 == 0, "codec state stays 8-byte aligned");

inline FilterCommon* FilterOf(StreamRecord* s) { return static_cast<FilterCommon*>(StreamPrivate(s)); }
template <class T>
inline T* FilterState(StreamRecord* s) {
  return reinterpret_cast<T*>(FilterOf(s) + 1);
}

// Class name begins with "!" (filters, string and procedure streams).
bool IsFilterStream(const StreamRecord* s);
// Class name begins with "!!" (procedure streams).
bool IsProcFilterStream(const StreamRecord* s);

// --- the file layer's services ---------------------------------------------------------

// Installed by the file objects once they exist. StreamOf answers the stream
// of a file object (the closed-file placeholder for a stale one); CloseFile
// closes it as closefile does (it may raise); ClosedFile is the closed-file
// object.
struct FilterFileProcs {
  StreamRecord* (*StreamOf)(const PSObject& file);
  void (*CloseFile)(const PSObject& file, bool force);
  PSObject (*ClosedFile)();
};
void SetFilterFileProcs(const FilterFileProcs* procs);
const FilterFileProcs* GetFilterFileProcs();

// The stream a filter reads from or writes to (object 0): never null; a
// stream that reads as ended when there is none.
StreamRecord* FilterSource(StreamRecord* s);

// --- making and freeing -------------------------------------------------------------------

// A zeroed record of the class with the common part and privateBytes of codec
// state; for "!" classes the allocators are recorded and no byte is held.
// Null when the allocation fails.
StreamRecord* NewFilterStream(const StreamProcs* procs, int32_t privateBytes, ByteAllocator* allocator,
                              ByteAllocator* pool);
// NewFilterStream from the filter storage class, then AttachFilterSource;
// null when the record cannot be had (the source is left alone).
StreamRecord* CreateFilter(const StreamProcs* procs, int32_t privateBytes, const FilterLink& link);
// Object 0 (and the direct stream) become the link; object count 1.
void AttachFilterSource(StreamRecord* s, const FilterLink& link);
// Frees the owned blocks and the record, leaving the source alone (a filter
// whose creation failed).
void FreeFilterRecord(StreamRecord* s);

// A zeroed block owned by the filter; null when no slot is free or memory is
// exhausted.
void* FilterAlloc(int32_t size, StreamRecord* s);
void FilterFree(void* block, StreamRecord* s);

// --- shared class procedures ----------------------------------------------------------------

// Common tail of every decoder fill: the codec has placed count fresh bytes
// at base (with one byte of room before it). Answers the next byte or -1.
int32_t FilterDeliver(StreamRecord* s);
// Fill of a stream whose fill does not end in FilterDeliver: a byte pushed
// back after the end of file is delivered once more; else the end of file.
int32_t FilterFillHeldOrEnd(StreamRecord* s);
int32_t FilterUngetChar(int32_t byte, StreamRecord* s);
int32_t FilterFlush(StreamRecord* s);
int32_t FilterClose(StreamRecord* s);
int32_t FilterBytesAvailable(StreamRecord* s);
// Answers -1 (BytesAvailable of filters that cannot tell).
int32_t FilterNoBytesAvailable(StreamRecord* s);

// The procedures a decoding filter class has unless it names its own: reads
// through the window, no writes, no positions.
inline constexpr StreamProcs kDecodeFilterProcs = WithDefaultProcs(
    {
        .ReadBlock = StreamReadBlock,
        .UngetChar = FilterUngetChar,
        .Flush = FilterFlush,
        .Close = FilterClose,
        .BytesAvailable = FilterBytesAvailable,
    },
    kFailingStreamProcs);
// Those of an encoding filter: writes through the window, no reads, no positions.
inline constexpr StreamProcs kEncodeFilterProcs = WithDefaultProcs(
    {
        .WriteBlock = StreamWriteBlock,
        .Flush = FilterFlush,
        .Close = FilterClose,
        .BytesAvailable = FilterNoBytesAvailable,
    },
    kFailingStreamProcs);

// Closes the stream of a direct link when forced or when it is an owned
// filter-managed stream; 0, or -1 when its close failed.
int32_t CloseFilterStream(StreamRecord* stream, bool force);
// Closes the stream behind a file object when forced or owned (through the
// file layer; a raise is caught); 0 or -1. The object becomes the closed file.
int32_t CloseFilterSource(PSObject* object, bool force);
// CloseFilterSource for each object (and the direct stream); count 0.
int32_t CloseFilterSources(StreamRecord* s);

// Store of an encoder's FlushBuffer once its buffer is empty again: stores
// byte at cursor and answers it.
int32_t FilterStoreByte(int32_t byte, StreamRecord* s);
// Writes n bytes to the encoder's target; a short write sets this filter's
// error flag. 0 or -1.
int32_t FilterWrite(StreamRecord* s, const uint8_t* bytes, int32_t n);
// Puts one byte to the encoder's target; -1 with the error flag on failure.
int32_t FilterPut(StreamRecord* s, int32_t byte);
// An encoder may go on: neither it nor its target failed or ended.
bool FilterCanWrite(StreamRecord* s);
// End of an encoder's FinishWrite: marks end of file; -1 when the target or
// the filter has its error flag set, else 0.
int32_t FilterFinishResult(StreamRecord* s);

// Buffered byte streams: records, class procedure tables and the basic classes.
#pragma once
#include <cstdint>

struct ByteAllocator;
struct StreamRecord;

// Flag bits.
constexpr uint32_t kStreamReadable = 0x1;
constexpr uint32_t kStreamWritable = 0x2;
constexpr uint32_t kStreamUpdate = 0x4;      // host file opened with "+"
constexpr uint32_t kStreamEOF = 0x8;         // end of data reached
constexpr uint32_t kStreamError = 0x10;
constexpr uint32_t kStreamKeepOpen = 0x20;   // standard stream or terminal
constexpr uint32_t kStreamReopenable = 0x40; // plain re-openable file
constexpr uint32_t kStreamMemBuffer = 0x100;

// The thirteen class procedures, the class name and, in a layered copy only,
// the table it hides (null otherwise). A filter class name begins with "!",
// a class fed by a PostScript procedure with "!!".
struct StreamProcs {
  int32_t (*FillBuffer)(StreamRecord* s) = nullptr;
  int32_t (*FlushBuffer)(int32_t byte, StreamRecord* s) = nullptr;
  int32_t (*ReadBlock)(void* destination, int32_t size, int32_t items, StreamRecord* s) = nullptr;
  int32_t (*WriteBlock)(const void* source, int32_t size, int32_t items, StreamRecord* s) = nullptr;
  int32_t (*UngetChar)(int32_t byte, StreamRecord* s) = nullptr;
  int32_t (*Flush)(StreamRecord* s) = nullptr;
  int32_t (*Close)(StreamRecord* s) = nullptr;
  int32_t (*BytesAvailable)(StreamRecord* s) = nullptr;
  int32_t (*Reset)(StreamRecord* s) = nullptr;
  int32_t (*FinishWrite)(StreamRecord* s) = nullptr;
  int32_t (*Seek)(StreamRecord* s, int32_t offset, int32_t origin) = nullptr;  // origin 0 start, 1 current, 2 end
  int32_t (*Tell)(StreamRecord* s) = nullptr;
  uint8_t* (*GetDataAt)(StreamRecord* s, int32_t offset, int32_t length) = nullptr;
  const char* name = nullptr;
  const StreamProcs* hidden = nullptr;
};

// The stream record; the class's private bytes follow it.
struct StreamRecord {
  int32_t count;    // read: bytes left in the window; write: room left
  uint8_t* cursor;  // next byte to read or place to write
  uint8_t* base;    // start of the window (may be null until the first fill)
  uint32_t flags;
  const StreamProcs* procs;
  int32_t classWord1;    // memory-buffer classes: the buffer length
  uintptr_t classWord2;  // class-defined (wide enough for a procedure)
};

inline void* StreamPrivate(StreamRecord* s) { return s + 1; }

// Inline byte access. A call into the class leaves count at -1 unless the
// class sets it, so that repeated failing calls never drift it.
inline int32_t StreamGetChar(StreamRecord* s) {
  if (s->count > 0) {
    --s->count;
    return *s->cursor++;
  }
  s->count = -1;
  return s->procs->FillBuffer(s);
}

inline int32_t StreamPutChar(int32_t byte, StreamRecord* s) {
  if (s->count > 0) {
    --s->count;
    *s->cursor++ = static_cast<uint8_t>(byte);
    return byte & 0xFF;
  }
  s->count = -1;
  return s->procs->FlushBuffer(byte, s);
}

// Puts a zero-terminated text; the result of the last put (0 when empty).
int32_t StreamPutString(const char* text, StreamRecord* s);
// Reads into buffer until n-1 bytes or a line feed are stored, then a zero;
// null when the data ended before the first byte.
char* StreamReadLine(char* buffer, int32_t n, StreamRecord* s);
void ClearStreamFlags(StreamRecord* s);

// --- allocation ----------------------------------------------------------------

// A zeroed record with privateLength private bytes and procs set; null when
// the pool has no memory.
StreamRecord* AllocStream(const StreamProcs* procs, ByteAllocator* pool, int32_t privateLength);
// The same from the default storage class.
StreamRecord* NewStream(const StreamProcs* procs, int32_t privateLength);
// Clears the record, installs the "Closed" class and gives it back.
void FreeStream(StreamRecord* s);

// --- default procedures ----------------------------------------------------------

int32_t StreamFailFill(StreamRecord* s);                               // -1
int32_t StreamFailFlushBuffer(int32_t byte, StreamRecord* s);          // -1
int32_t StreamNoReadBlock(void* d, int32_t size, int32_t items, StreamRecord* s);        // 0
int32_t StreamNoWriteBlock(const void* d, int32_t size, int32_t items, StreamRecord* s); // 0
int32_t StreamFailUnget(int32_t byte, StreamRecord* s);                // -1
int32_t StreamFail(StreamRecord* s);                                   // -1
int32_t StreamFailSeek(StreamRecord* s, int32_t offset, int32_t origin);  // -1
uint8_t* StreamNoData(StreamRecord* s, int32_t offset, int32_t length);   // null

int32_t StreamReadBlock(void* destination, int32_t size, int32_t items, StreamRecord* s);
int32_t StreamWriteBlock(const void* source, int32_t size, int32_t items, StreamRecord* s);
int32_t StreamUngetChar(int32_t byte, StreamRecord* s);
int32_t StreamFlushOrSkip(StreamRecord* s);
int32_t StreamCloseDefault(StreamRecord* s);
int32_t StreamBytesBuffered(StreamRecord* s);
// Sets the error flag and count 0; -1.
int32_t StreamFailError(StreamRecord* s);
// Sets the end-of-data flag, count 0, cursor back to base; -1.
int32_t StreamFillAtEnd(StreamRecord* s);

// --- class tables from defaults -----------------------------------------------------

// Every procedure fails or transfers nothing (the "Closed" class's procedures).
inline constexpr StreamProcs kFailingStreamProcs = {
    .FillBuffer = StreamFailFill,
    .FlushBuffer = StreamFailFlushBuffer,
    .ReadBlock = StreamNoReadBlock,
    .WriteBlock = StreamNoWriteBlock,
    .UngetChar = StreamFailUnget,
    .Flush = StreamFail,
    .Close = StreamFail,
    .BytesAvailable = StreamFail,
    .Reset = StreamFail,
    .FinishWrite = StreamFail,
    .Seek = StreamFailSeek,
    .Tell = StreamFail,
    .GetDataAt = StreamNoData,
};

// A class's table from the procedures it has of its own (and its name):
// each procedure slot it leaves null takes the one of defaults.
constexpr StreamProcs WithDefaultProcs(StreamProcs own, const StreamProcs& defaults) {
  auto fill = [](auto& slot, auto fallback) {
    if (!slot) slot = fallback;
  };
  fill(own.FillBuffer, defaults.FillBuffer);
  fill(own.FlushBuffer, defaults.FlushBuffer);
  fill(own.ReadBlock, defaults.ReadBlock);
  fill(own.WriteBlock, defaults.WriteBlock);
  fill(own.UngetChar, defaults.UngetChar);
  fill(own.Flush, defaults.Flush);
  fill(own.Close, defaults.Close);
  fill(own.BytesAvailable, defaults.BytesAvailable);
  fill(own.Reset, defaults.Reset);
  fill(own.FinishWrite, defaults.FinishWrite);
  fill(own.Seek, defaults.Seek);
  fill(own.Tell, defaults.Tell);
  fill(own.GetDataAt, defaults.GetDataAt);
  return own;
}

// The "Closed" class: every procedure fails or transfers nothing.
extern const StreamProcs kClosedStreamProcs;

// --- memory-buffer and host-procedure streams --------------------------------------

// A "ReadFromCharVec" (forReading nonzero) or "WriteToCharVec" stream over
// caller memory, which must outlive it; null when memory is exhausted.
StreamRecord* OpenBufferStream(uint8_t* buffer, int32_t length, int32_t forReading);

// Host procedure of a "ClientProcStm" stream: called with the address of
// the stream's base, the bytes consumed (read) or produced (write) since the
// last call, final 1 for the last call, and the data word; answers the
// bytes now in (read) or the room at (write) base, 0 at the end, negative on
// failure. It may point base at a buffer of its own.
using ClientStreamProc = int32_t (*)(uint8_t** base, int32_t bytes, int32_t final, void* data);

// Direction 0 reads, 1 writes; null when memory is exhausted.
StreamRecord* OpenClientProcStream(ClientStreamProc procedure, int32_t direction, void* data);

// --- standard streams ----------------------------------------------------------------

enum class StdStream : uint8_t { Input = 0, Output = 1, Error = 2 };
StreamRecord* GetStdStream(StdStream which);
void SetStdStream(StdStream which, StreamRecord* s);
inline StreamRecord* StandardErrorStream() { return GetStdStream(StdStream::Error); }

// Start-up: forgets the standard input, output and error streams and makes
// the open-file cache.
void ResetStreams();

// --- bit writer and bit give-back ----------------------------------------------------

// Most-significant-bit-first bit writer.
struct BitSink {
  StreamRecord* stream;
  uint32_t accumulator;
  int32_t bits;
};

// Puts the whole bytes held.
void BitSinkFlush(BitSink* sink);
// Adds n bits (value < 2^n, bits held + n <= 32), then puts whole bytes.
void BitSinkPut(uint32_t value, int32_t n, BitSink* sink);
// Puts whole bytes, then adds n bits without putting them.
void BitSinkPutDeferred(uint32_t value, int32_t n, BitSink* sink);

// Bit source that can give back what it read ahead.
struct BitSource {
  StreamRecord* stream;
  uint32_t accumulator;  // low byte: the byte read last
  int32_t bits;
  int32_t handback;      // whole bytes taken from the current window
};

// Returns unused whole bytes to the stream; 0, or -1 when a push-back failed.
int32_t BitSourceGiveBack(BitSource* source);

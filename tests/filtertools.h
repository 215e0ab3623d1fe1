// Test helpers for filters: string objects in VM memory, byte sinks, reading to the end, outside tools.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "interp/base/objects.h"
#include "interp/stream/filters/framework.h"
#include "interp/stream/stream.h"

// A string object whose bytes lie in interpreter memory.
PSObject TestStringObject(const std::string& bytes);
std::string StringObjectBytes(const PSObject& string);

// What a read to the end gave.
struct ReadResult {
  std::string bytes;
  bool error = false;  // the stream's error flag at the end
  bool eof = false;    // its end-of-file flag at the end
};

// Reads with getc until -1 (at most limit bytes).
ReadResult ReadToEnd(StreamRecord* s, size_t limit = 1u << 24);
// Reads with ReadBlock in pieces of the given size.
ReadResult ReadBlocksToEnd(StreamRecord* s, int32_t piece, size_t limit = 1u << 24);

// A write stream that collects what it is given, in windows of `window`
// bytes; it outlives the streams written to it.
struct ByteSink {
  std::string bytes;
  StreamRecord* stream = nullptr;
  int32_t window = 0;
  bool failAfter = false;  // refuse room once `limit` bytes arrived
  size_t limit = 0;
  uint8_t chunk[4096];
};
void OpenByteSink(ByteSink* sink, int32_t window = 61);

// A read stream over a copy of the bytes; the copy lives as long as the
// holder.
struct ByteSource {
  std::string bytes;
  StreamRecord* stream = nullptr;
};
void OpenByteSource(ByteSource* source, const std::string& bytes);
// A read stream that hands out its bytes in windows of 1, 2, 3, 1, 2, 3...
// bytes (1 only when ones is set).
struct DribbleSource {
  std::string bytes;
  size_t position = 0;
  int32_t step = 0;
  bool ones = false;
  StreamRecord* stream = nullptr;
};
void OpenDribbleSource(DribbleSource* source, const std::string& bytes, bool ones = false);
// The bytes of the source not read yet.
std::string RestOf(StreamRecord* s);

// Outside tools for making independent data. RunCommand answers the exit
// status; HaveCommand tells whether a program is on the path.
int RunCommand(const std::string& command);
bool HaveCommand(const std::string& program);
// The command that runs tests/tifftool.py (Debian's python3 when it is
// there); empty when there is no python3.
std::string TiffToolCommand();
// A fresh folder for one test's files.
std::string MakeTempFolder();
std::string ReadFileBytes(const std::string& path);
void WriteFileBytes(const std::string& path, const std::string& bytes);

// --- encode and decode through a filter -----------------------------------------------

using OpenFilterProc = std::function<StreamRecord*(const FilterLink&)>;

// Writes data through the encoder (in pieces of varying size) into a sink
// and closes it; *closed is the close result.
std::string EncodeThrough(const OpenFilterProc& open, const std::string& data, int32_t* closed = nullptr);
// Reads the decoder over data to its end; *rest is what the source still
// holds after the filter was closed.
ReadResult DecodeThrough(const OpenFilterProc& open, const std::string& data, std::string* rest = nullptr);

struct NamedBytes {
  std::string name;
  std::string bytes;
};
// Inputs for round trips: empty, one byte, runs, random bytes, lengths that
// end mid-group, text.
std::vector<NamedBytes> RoundTripInputs();
// Deterministic pseudo-random bytes.
std::string RandomBytes(size_t n, uint32_t seed);

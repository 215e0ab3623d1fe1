// Test helpers for filters: string objects in VM memory, byte sinks, reading to the end, outside tools.
#include "tests/filtertools.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "interp/base/memref.h"
#include "interp/memory/heaps.h"
#include "tests/testsupport.h"
#include "tests/pythoncommand.h"

// Feeds filters with known bytes and collects what comes out, so that tests can compare both
// sides. EncodeThrough opens a filter over a ByteSink, DecodeThrough over a ByteSource; both close
// the filter before the stream under it, which the filter may still use while closing. Sinks and
// sources own the bytes or windows their streams work on, so they must stay in place while those
// are open. The other helpers make repeatable inputs, handle files and run commands.
PSObject TestStringObject(const std::string& bytes) {
  InitStorageClasses(nullptr);
  uint32_t n = static_cast<uint32_t>(bytes.size());
  // An empty string still gets one byte, so that there is an address to make a reference from.
  uint8_t* p = static_cast<uint8_t*>(AllocZeroed(GetStorageClassAllocator(kDefaultStorageClass), n ? n : 1));
  if (n) std::memcpy(p, bytes.data(), n);
  // The length is held in 16 bits, so a test string can have at most 65535 bytes.
  return MakeStringObj(PtrToRef(p), static_cast<uint16_t>(n), false, 0);
}

std::string StringObjectBytes(const PSObject& string) {
  const char* p = ObjPtr<const char>(string);
  return p ? std::string(p, ObjLength(string)) : std::string();
}

// The limit is tested before each get, so no byte beyond it is taken from the stream. A read that
// stops at the limit may leave both flags false.
ReadResult ReadToEnd(StreamRecord* s, size_t limit) {
  ReadResult r;
  int32_t c;
  while (r.bytes.size() < limit && (c = StreamGetChar(s)) >= 0) r.bytes.push_back(static_cast<char>(c));
  r.error = (s->flags & kStreamError) != 0;
  r.eof = (s->flags & kStreamEOF) != 0;
  return r;
}

ReadResult ReadBlocksToEnd(StreamRecord* s, int32_t piece, size_t limit) {
  ReadResult r;
  std::string buffer(static_cast<size_t>(piece), '\0');
  // The limit is tested only between pieces, so the result can run past it: with limit 10 and
  // pieces of 4, it stops at 12 bytes.
  while (r.bytes.size() < limit) {
    int32_t n = s->procs->ReadBlock(buffer.data(), 1, piece, s);
    r.bytes.append(buffer.data(), static_cast<size_t>(n > 0 ? n : 0));
    // A short count, which includes zero and a negative result, ends the loop; the flags then tell
    // an error from the end.
    if (n < piece) break;
  }
  r.error = (s->flags & kStreamError) != 0;
  r.eof = (s->flags & kStreamEOF) != 0;
  return r;
}

static int32_t SinkProc(uint8_t** base, int32_t bytes, int32_t final, void* data) {
  ByteSink* sink = static_cast<ByteSink*>(data);
  if (*base && bytes > 0) sink->bytes.append(reinterpret_cast<char*>(*base), static_cast<size_t>(bytes));
  *base = sink->chunk;
  // The refusal comes after the append, so the bytes that reached the limit are kept.
  if (sink->failAfter && sink->bytes.size() >= sink->limit) return -1;
  return final ? 0 : sink->window;
}

void OpenByteSink(ByteSink* sink, int32_t window) {
  sink->bytes.clear();
  // The window must fit in chunk, and a size of 0 would offer the stream no room at all.
  sink->window = window < 1 ? 1 : (window > 4096 ? 4096 : window);
  sink->stream = OpenClientProcStream(SinkProc, 1, sink);
}

void OpenByteSource(ByteSource* source, const std::string& bytes) {
  source->bytes = bytes;
  source->stream = OpenBufferStream(reinterpret_cast<uint8_t*>(source->bytes.data()),
                                    static_cast<int32_t>(source->bytes.size()), 1);
}

static int32_t DribbleProc(uint8_t** base, int32_t, int32_t final, void* data) {
  DribbleSource* d = static_cast<DribbleSource*>(data);
  if (final || d->position >= d->bytes.size()) return 0;
  // Five bytes come out as windows of 1, 2 and 2, since the next line cuts the third window from 3
  // to what is left.
  int32_t n = d->ones ? 1 : 1 + (d->step++ % 3);
  if (static_cast<size_t>(n) > d->bytes.size() - d->position) n = static_cast<int32_t>(d->bytes.size() - d->position);
  *base = reinterpret_cast<uint8_t*>(d->bytes.data()) + d->position;
  d->position += static_cast<size_t>(n);
  return n;
}

void OpenDribbleSource(DribbleSource* source, const std::string& bytes, bool ones) {
  source->bytes = bytes;
  source->position = 0;
  source->step = 0;
  source->ones = ones;
  source->stream = OpenClientProcStream(DribbleProc, 0, source);
}

std::string RestOf(StreamRecord* s) { return ReadToEnd(s).bytes; }

int RunCommand(const std::string& command) {
  int r = std::system(command.c_str());
  return r;
}

bool HaveCommand(const std::string& program) {
  return RunCommand("command -v " + program + " >/dev/null 2>&1") == 0;
}

std::string TiffToolCommand() {
  std::string python;
  if (RunCommand("test -x /usr/bin/python3") == 0) {
    python = PythonCommand();
  } else if (HaveCommand("python3")) {
    python = "python3";
  } else {
    return std::string();
  }
  return python + " " + SourceDir() + "/tests/tifftool.py";
}

std::string MakeTempFolder() {
  char pattern[] = "/tmp/quorfilterXXXXXX";
  // mkdtemp writes the chosen name over the X's, so the pattern has to be a writable array and not
  // a literal.
  char* d = mkdtemp(pattern);
  return d ? std::string(d) : std::string("/tmp");
}

std::string ReadFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

void WriteFileBytes(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string EncodeThrough(const OpenFilterProc& open, const std::string& data, int32_t* closed) {
  ByteSink sink;
  OpenByteSink(&sink);
  StreamRecord* f = open(LinkToStream(sink.stream));
  if (!f) {
    if (closed) *closed = -2;
    return std::string();
  }
  size_t i = 0;
  size_t piece = 1;
  while (i < data.size()) {
    size_t n = piece < data.size() - i ? piece : data.size() - i;
    // The piece sizes run 1, 3, 7, 15 and so on to 4095, then start at 1 again. Their remainders
    // by 3 alternate between 1 and 0, so single characters and block writes take turns, and the
    // filter must keep its state across both.
    if (piece % 3 == 1) {
      for (size_t k = 0; k < n; ++k) StreamPutChar(static_cast<uint8_t>(data[i + k]), f);
    } else {
      f->procs->WriteBlock(data.data() + i, 1, static_cast<int32_t>(n), f);
    }
    i += n;
    piece = piece * 2 + 1;
    if (piece > 5000) piece = 1;
  }
  int32_t r = f->procs->Close(f);
  if (closed) *closed = r;
  // Closing the sink's stream hands over what is still in its window, so the collected bytes are
  // complete only after this.
  sink.stream->procs->Close(sink.stream);
  return sink.bytes;
}

ReadResult DecodeThrough(const OpenFilterProc& open, const std::string& data, std::string* rest) {
  ByteSource src;
  OpenByteSource(&src, data);
  StreamRecord* f = open(LinkToStream(src.stream));
  if (!f) {
    ReadResult r;
    // A filter that did not open reads as an error with no bytes, and *rest is left as it was.
    r.error = true;
    return r;
  }
  ReadResult r = ReadToEnd(f);
  f->procs->Close(f);
  std::string left = RestOf(src.stream);
  if (rest) *rest = left;
  src.stream->procs->Close(src.stream);
  return r;
}

std::string RandomBytes(size_t n, uint32_t seed) {
  std::string out;
  // A xorshift state of zero would yield zeros forever; the 1 added here keeps seed 0 away from
  // that.
  uint32_t x = seed * 2654435761u + 1;
  for (size_t i = 0; i < n; ++i) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    out.push_back(static_cast<char>(x >> 24));
  }
  return out;
}

std::vector<NamedBytes> RoundTripInputs() {
  std::vector<NamedBytes> v;
  v.push_back({"empty", ""});
  v.push_back({"one byte", "A"});
  v.push_back({"one zero byte", std::string(1, '\0')});
  // The seed changes with the length, because with one seed each short input would be just the
  // beginning of the longer ones.
  for (size_t n : {2, 3, 5, 6, 7, 9}) v.push_back({"short " + std::to_string(n), RandomBytes(n, 7 + n)});
  v.push_back({"zeros", std::string(1000, '\0')});
  // This run is longer than 65535, so a 16-bit count can't hold its length.
  v.push_back({"long run", std::string(70000, 'x')});
  v.push_back({"runs of varying length", [] {
                 std::string s;
                 // Run lengths climb from 1 to 130, drop to 0 at 131 and climb again; the byte
                 // value wraps to 0 at 256.
                 for (int i = 1; i < 300; ++i) s += std::string(static_cast<size_t>(i % 131), static_cast<char>(i));
                 return s;
               }()});
  v.push_back({"random", RandomBytes(20000, 1)});
  v.push_back({"random, odd length", RandomBytes(4099, 2)});
  std::string text;
  for (int i = 0; i < 400; ++i) text += "the quick brown fox jumps over the lazy dog " + std::to_string(i) + "\n";
  v.push_back({"text", text});
  return v;
}

// ASCIIHex and ASCII85 filters: the stream classes over the ASCII coders.
#include "interp/stream/filters/ascii.h"

#include "codecs/ascii85.h"
#include "codecs/asciihex.h"
#include "interp/memory/heaps.h"
#include "interp/stream/filters/codecio.h"

namespace {

// Turns the ASCII coders into stream classes, with one set of templates serving both codings. On
// reading, the fill decodes up to 64 bytes from the source into the state's buffer and delivers
// them. On writing, bytes gather in that buffer, an overflow hands them to the encoder, and
// finishing completes the coded text. Coder, byte source or sink, and buffer form one state
// object: opening constructs it, and closing destroys it before the filter itself is closed.
constexpr int32_t kAsciiBuffer = 64;

// The decoder is built on the address of source, so source must be declared first and the state
// must stay where it was made.
template <class Decoder>
struct AsciiDecodeState {
  FilterByteSource source;
  Decoder decoder{&source};
  uint8_t room;  // the byte of room before the buffer
  uint8_t buffer[kAsciiBuffer];
};

// The stream's window gathers bytes for the encoder.
template <class Encoder>
struct AsciiEncodeState {
  FilterByteSink sink;
  Encoder encoder;
  uint8_t buffer[kAsciiBuffer];
  explicit AsciiEncodeState(StreamRecord* s) : sink(s), encoder(&sink) {}
};

// Damage found at the end of the data fails the read after the good bytes:
// the error flag set now is deferred by the delivery to the next fill.
template <class Decoder>
int32_t AsciiDecodeFill(StreamRecord* s) {
  FilterCommon* f = FilterOf(s);
  AsciiDecodeState<Decoder>* st = FilterState<AsciiDecodeState<Decoder>>(s);
  int32_t n = 0;
  if (!f->endOfData) {
    st->source.Bind(FilterSource(s));
    n = static_cast<int32_t>(st->decoder.Read(st->buffer, kAsciiBuffer));
    // Once set, endOfData keeps later fills from reading the source again, so the bytes after the
    // end mark stay there for the next reader.
    if (st->decoder.AtEnd() || st->decoder.Failed()) f->endOfData = 1;
  }
  // Good bytes at a clean end go out without a flag. If Read gives 3 bytes and meets the mark,
  // this fill delivers the 3 and the next one, with n at 0, sets the end flag. Damage is flagged
  // at once, even beside good bytes.
  if (f->endOfData && (n == 0 || st->decoder.Failed())) {
    if (st->decoder.Failed()) s->flags |= kStreamError;
    if (n == 0) s->flags |= kStreamEOF;
  }
  s->base = st->buffer;
  s->count = n;
  return FilterDeliver(s);
}

template <class Decoder>
int32_t AsciiDecodeClose(StreamRecord* s) {
  DestroyFilterState<AsciiDecodeState<Decoder>>(s);
  return FilterClose(s);
}

template <class Encoder>
int32_t AsciiEncodeReset(StreamRecord* s) {
  AsciiEncodeState<Encoder>* st = FilterState<AsciiEncodeState<Encoder>>(s);
  s->base = s->cursor = st->buffer;
  s->count = kAsciiBuffer;
  st->encoder.Reset();
  return 0;
}

template <class Encoder>
int32_t AsciiEncodeOut(StreamRecord* s) {
  AsciiEncodeState<Encoder>* st = FilterState<AsciiEncodeState<Encoder>>(s);
  if (!FilterCanWrite(s)) return StreamFailError(s);
  // The count may be zero, as when finishing an empty window. On failure the window keeps its
  // bytes, because it is emptied only after success.
  if (!st->encoder.Write(st->buffer, static_cast<size_t>(s->cursor - st->buffer))) return StreamFailError(s);
  s->cursor = s->base = st->buffer;
  s->count = kAsciiBuffer;
  return 0;
}

// Takes the byte that found the window full: the older bytes go out first, then this one opens the
// fresh window, which keeps the order.
template <class Encoder>
int32_t AsciiEncodeOverflow(int32_t byte, StreamRecord* s) {
  if (AsciiEncodeOut<Encoder>(s) < 0) return -1;
  return FilterStoreByte(byte, s);
}

template <class Encoder>
int32_t AsciiEncodeFinish(StreamRecord* s) {
  AsciiEncodeState<Encoder>* st = FilterState<AsciiEncodeState<Encoder>>(s);
  // The encoder's ending is written only after the last bytes got through; after a failed write
  // nothing more is added.
  if (AsciiEncodeOut<Encoder>(s) == 0 && !st->encoder.Finish()) s->flags |= kStreamError;
  return FilterFinishResult(s);
}

template <class Encoder>
int32_t AsciiEncodeClose(StreamRecord* s) {
  int32_t r = 0;
  // A stream that already carries the end flag is not finished again, which would write a second
  // end mark.
  if ((s->flags & kStreamWritable) && !(s->flags & kStreamEOF)) r = s->procs->FinishWrite(s);
  DestroyFilterState<AsciiEncodeState<Encoder>>(s);
  int32_t c = FilterClose(s);
  return r < 0 ? -1 : c;
}

using codecs::ASCII85Decoder;
using codecs::ASCII85Encoder;
using codecs::ASCIIHexDecoder;
using codecs::ASCIIHexEncoder;

const StreamProcs kHexDecodeProcs = WithDefaultProcs(
    {
        .FillBuffer = AsciiDecodeFill<ASCIIHexDecoder>,
        .Close = AsciiDecodeClose<ASCIIHexDecoder>,
        .name = "!ASCIIHexDecodeFilter",
    },
    kDecodeFilterProcs);

const StreamProcs kHexEncodeProcs = WithDefaultProcs(
    {
        .FlushBuffer = AsciiEncodeOverflow<ASCIIHexEncoder>,
        .Close = AsciiEncodeClose<ASCIIHexEncoder>,
        .Reset = AsciiEncodeReset<ASCIIHexEncoder>,
        .FinishWrite = AsciiEncodeFinish<ASCIIHexEncoder>,
        .name = "!ASCIIHexEncodeFilter",
    },
    kEncodeFilterProcs);

const StreamProcs kA85DecodeProcs = WithDefaultProcs(
    {
        .FillBuffer = AsciiDecodeFill<ASCII85Decoder>,
        .Close = AsciiDecodeClose<ASCII85Decoder>,
        .BytesAvailable = FilterNoBytesAvailable,
        .name = "!ASCII85DecodeFilter",
    },
    kDecodeFilterProcs);

const StreamProcs kA85EncodeProcs = WithDefaultProcs(
    {
        .FlushBuffer = AsciiEncodeOverflow<ASCII85Encoder>,
        .Close = AsciiEncodeClose<ASCII85Encoder>,
        .Reset = AsciiEncodeReset<ASCII85Encoder>,
        .FinishWrite = AsciiEncodeFinish<ASCII85Encoder>,
        .name = "!ASCII85EncodeFilter",
    },
    kEncodeFilterProcs);

StreamRecord* NewAsciiFilter(const StreamProcs* procs, int32_t bytes, const FilterLink& link, bool withPool) {
  StreamRecord* s = nullptr;
  if (withPool) {
    s = CreateFilter(procs, bytes, link);
  } else {
    // The storage classes are set up before their allocator is fetched. On this path the link is
    // attached by hand, after the null check.
    InitStorageClasses(nullptr);
    s = NewFilterStream(procs, bytes, GetStorageClassAllocator(kFilterStorageClass), nullptr);
    if (s) AttachFilterSource(s, link);
  }
  return s;
}

template <class Decoder>
StreamRecord* OpenDecoder(const StreamProcs* procs, const FilterLink& source, bool withPool) {
  StreamRecord* s = NewAsciiFilter(procs, sizeof(AsciiDecodeState<Decoder>), source, withPool);
  if (!s) return nullptr;
  AsciiDecodeState<Decoder>* st = MakeFilterState<AsciiDecodeState<Decoder>>(s);
  s->base = s->cursor = st->buffer;
  s->flags = kStreamReadable;
  return s;
}

template <class Encoder>
StreamRecord* OpenEncoder(const StreamProcs* procs, const FilterLink& target, bool withPool) {
  StreamRecord* s = NewAsciiFilter(procs, sizeof(AsciiEncodeState<Encoder>), target, withPool);
  if (!s) return nullptr;
  MakeFilterState<AsciiEncodeState<Encoder>>(s, s);
  s->flags = kStreamWritable;
  // Reset uses the buffer and the encoder, so it must follow the construction of the state.
  AsciiEncodeReset<Encoder>(s);
  return s;
}

}  // namespace

StreamRecord* OpenASCIIHexDecode(const FilterLink& source) {
  return OpenDecoder<ASCIIHexDecoder>(&kHexDecodeProcs, source, true);
}
StreamRecord* OpenASCIIHexEncode(const FilterLink& target) {
  return OpenEncoder<ASCIIHexEncoder>(&kHexEncodeProcs, target, true);
}
StreamRecord* OpenASCII85Decode(const FilterLink& source) {
  return OpenDecoder<ASCII85Decoder>(&kA85DecodeProcs, source, false);
}
StreamRecord* OpenASCII85Encode(const FilterLink& target) {
  return OpenEncoder<ASCII85Encoder>(&kA85EncodeProcs, target, false);
}

// RunLength filters: length byte followed by literal bytes or one repeated byte.
#include "interp/stream/filters/runlength.h"

#include "interp/base/bytes.h"

namespace {

constexpr int32_t kRunBuffer = 256;
constexpr int32_t kEndOfData = 128;
constexpr int32_t kLongestRun = 128;
constexpr int32_t kLongestLiteral = 128;

struct RunDecodeState {
  int32_t errorBit;
  uint8_t room;
  uint8_t buffer[kRunBuffer];
};

int32_t RunDecodeFill(StreamRecord* s) {
  FilterCommon* f = FilterOf(s);
  RunDecodeState* st = FilterState<RunDecodeState>(s);
  int32_t n = 0;
  if (f->endOfData) {
    if (st->errorBit) s->flags |= kStreamError;
    s->flags |= kStreamEOF;
  } else {
    StreamRecord* src = FilterSource(s);
    while (n < kRunBuffer) {
      int32_t length = StreamGetChar(src);
      if (length < 0) {
        if (src->flags & kStreamError) st->errorBit = 1;
        f->endOfData = 1;
        break;
      }
      if (length == kEndOfData) {
        f->endOfData = 1;
        break;
      }
      int32_t want = length < 128 ? length + 1 : 257 - length;
      if (kRunBuffer - n < want) {
        if (src->procs->UngetChar(length, src) < 0) {
          st->errorBit = 1;
          f->endOfData = 1;
        }
        break;
      }
      if (length < 128) {
        int32_t got = src->procs->ReadBlock(st->buffer + n, 1, want, src);
        if (got < 0) got = 0;
        n += got;
        if (got < want) {
          st->errorBit = 1;
          f->endOfData = 1;
          break;
        }
      } else {
        int32_t b = StreamGetChar(src);
        if (b < 0) {
          st->errorBit = 1;
          f->endOfData = 1;
          break;
        }
        FillBytes(st->buffer + n, want, b);
        n += want;
      }
    }
  }
  s->base = st->buffer;
  s->count = n;
  return FilterDeliver(s);
}

const StreamProcs kRunDecodeProcs = WithDefaultProcs(
    {
        .FillBuffer = RunDecodeFill,
        .name = "!RunLengthDecodeFilter",
    },
    kDecodeFilterProcs);

// The encoder keeps the unwritten tail as a pending literal followed by the
// current run of equal bytes.
struct RunEncodeState {
  int32_t recordSize;  // 0: no records
  int32_t recordLeft;  // bytes left in the current record
  int32_t literalLength;
  int32_t runLength;   // 0 before the first byte
  int32_t runByte;
  uint8_t literal[kLongestLiteral];
  uint8_t buffer[kRunBuffer];
};

int32_t WriteLiteral(StreamRecord* s, RunEncodeState* st) {
  if (st->literalLength == 0) return 0;
  uint8_t out[kLongestLiteral + 1];
  out[0] = static_cast<uint8_t>(st->literalLength - 1);
  MoveBytes(st->literal, out + 1, st->literalLength);
  int32_t r = FilterWrite(s, out, st->literalLength + 1);
  st->literalLength = 0;
  return r;
}

int32_t WriteRun(StreamRecord* s, RunEncodeState* st) {
  uint8_t out[2] = {static_cast<uint8_t>(257 - st->runLength), static_cast<uint8_t>(st->runByte)};
  st->runLength = 0;
  return FilterWrite(s, out, 2);
}

// A run of one byte becomes the literal's last byte.
void RunJoinsLiteral(RunEncodeState* st) {
  st->literal[st->literalLength++] = static_cast<uint8_t>(st->runByte);
  st->runLength = 0;
}

// Writes all that is pending: the literal, then the run (a one-byte run as
// part of the literal).
int32_t WritePending(StreamRecord* s, RunEncodeState* st) {
  if (st->runLength == 1) RunJoinsLiteral(st);
  if (WriteLiteral(s, st) < 0) return -1;
  if (st->runLength >= 2) return WriteRun(s, st);
  return 0;
}

int32_t EncodeByte(StreamRecord* s, RunEncodeState* st, int32_t b) {
  if (st->runLength == 0) {
    st->runByte = b;
    st->runLength = 1;
  } else if (b != st->runByte) {
    if (st->runLength >= 2 || st->literalLength > 126) {
      if (st->runLength == 1) RunJoinsLiteral(st);
      if (WriteLiteral(s, st) < 0) return -1;
      if (st->runLength >= 2 && WriteRun(s, st) < 0) return -1;
    } else {
      RunJoinsLiteral(st);
    }
    st->runByte = b;
    st->runLength = 1;
  } else if (st->runLength == kLongestRun) {
    if (WriteLiteral(s, st) < 0 || WriteRun(s, st) < 0) return -1;
    st->runByte = b;
    st->runLength = 1;
  } else {
    ++st->runLength;
  }
  if (st->recordSize > 0 && --st->recordLeft == 0) {
    st->recordLeft = st->recordSize;
    return WritePending(s, st);
  }
  return 0;
}

int32_t RunEncodeBuffer(StreamRecord* s) {
  RunEncodeState* st = FilterState<RunEncodeState>(s);
  if (!FilterCanWrite(s)) return StreamFailError(s);
  for (uint8_t* p = st->buffer; p < s->cursor; ++p) {
    if (EncodeByte(s, st, *p) < 0) return StreamFailError(s);
  }
  s->base = s->cursor = st->buffer;
  s->count = kRunBuffer;
  return 0;
}

int32_t RunEncodeOverflow(int32_t byte, StreamRecord* s) {
  if (RunEncodeBuffer(s) < 0) return -1;
  return FilterStoreByte(byte, s);
}

int32_t RunEncodeFinish(StreamRecord* s) {
  RunEncodeState* st = FilterState<RunEncodeState>(s);
  if (RunEncodeBuffer(s) == 0 && WritePending(s, st) == 0) FilterPut(s, kEndOfData);
  return FilterFinishResult(s);
}

const StreamProcs kRunEncodeProcs = WithDefaultProcs(
    {
        .FlushBuffer = RunEncodeOverflow,
        .FinishWrite = RunEncodeFinish,
        .name = "!RunLengthEncodeFilter",
    },
    kEncodeFilterProcs);

}  // namespace

StreamRecord* OpenRunLengthDecode(const FilterLink& source) {
  StreamRecord* s = CreateFilter(&kRunDecodeProcs, sizeof(RunDecodeState), source);
  if (!s) return nullptr;
  s->base = s->cursor = FilterState<RunDecodeState>(s)->buffer;
  s->flags = kStreamReadable;
  return s;
}

StreamRecord* OpenRunLengthEncode(const FilterLink& target, int32_t recordSize) {
  if (recordSize < 0 || recordSize > 65535) return nullptr;
  StreamRecord* s = CreateFilter(&kRunEncodeProcs, sizeof(RunEncodeState), target);
  if (!s) return nullptr;
  RunEncodeState* st = FilterState<RunEncodeState>(s);
  st->recordSize = recordSize;
  st->recordLeft = recordSize;
  s->base = s->cursor = st->buffer;
  s->count = kRunBuffer;
  s->flags = kStreamWritable;
  return s;
}

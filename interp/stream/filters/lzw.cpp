// LZW filters: LZWDecode and LZWEncode, with the TIFF predictor.
#include "interp/stream/filters/lzw.h"

#include "interp/base/bytes.h"
#include "interp/base/errors.h"
#include "interp/stream/filters/predictors.h"

namespace {

constexpr int32_t kClear = 256;
constexpr int32_t kEndCode = 257;
constexpr int32_t kFirstFree = 258;
constexpr int32_t kTableSize = 4096;
constexpr int32_t kMaxWidth = 12;

bool IsPowerOfTwo(int32_t v) { return v > 0 && (v & (v - 1)) == 0; }

// Start width for a table of `next` codes: widened as if each entry had been
// added in turn.
int32_t WidthFor(int32_t next, int32_t early) {
  int32_t w = 9;
  while (w < kMaxWidth && (1 << w) - early <= next) ++w;
  return w;
}

}  // namespace

// --- LZW parameters --------------------------------------------------------------------------

void DefaultLZWParams(LZWParams* p) {
  p->earlyChange = 1;
  p->keepFullTable = 0;
  p->predictor = 1;
  p->bitsPerComponent = 8;
  p->colors = 1;
  p->columns = 1;
  p->initialTable = nullptr;
  p->initialTableLength = 0;
}

// Codes of the preset table: N from its first two bytes.
static int32_t InitialTableCodes(const LZWParams* p) {
  if (!p->initialTable) return kFirstFree;
  return p->initialTable[0] << 8 | p->initialTable[1];
}

int32_t CheckLZWParams(const LZWParams* p) {
  if (p->earlyChange < 0 || p->earlyChange > 1) return kErrRangeCheck;
  if (p->predictor < 1 || p->predictor > 2) return kErrRangeCheck;
  if (p->bitsPerComponent < 1 || p->bitsPerComponent > 8 || !IsPowerOfTwo(p->bitsPerComponent)) return kErrRangeCheck;
  if (p->colors < 1 || p->colors > 4 || p->columns < 1 || p->columns > 25000) return kErrRangeCheck;
  if (p->initialTable) {
    if (p->initialTableLength < 2) return kErrRangeCheck;
    int32_t n = InitialTableCodes(p);
    if (n < kFirstFree || n > kTableSize || p->initialTableLength != 3 * n - 772) return kErrRangeCheck;
    // Each entry extends a code defined before it.
    for (int32_t code = kFirstFree; code < n; ++code) {
      const uint8_t* e = p->initialTable + 2 + 3 * (code - kFirstFree);
      int32_t prefix = e[0] << 8 | e[1];
      if (prefix >= code || prefix == kClear || prefix == kEndCode) return kErrRangeCheck;
    }
  }
  return 0;
}

// --- LZWDecode -----------------------------------------------------------------------------

namespace {

constexpr int32_t kDecodeFill = 2040;
constexpr int32_t kDecodeBuffer = 2048;

struct DecodeEntry {
  uint16_t prefix;
  uint16_t length;
  uint8_t suffix;
  uint8_t first;
  uint16_t unused;
};

struct LZWDecodeState {
  LZWParams params;
  int32_t presetCodes;  // N of the preset table
  int32_t width;
  int32_t next;
  int32_t previous;  // -1: the next code adds no entry
  int32_t owedCode;  // a string only partly written, -1 when none
  int32_t owedFrom;
  int32_t errorBit;
  BitSource bits;
  DecodeEntry* table;
  uint8_t* preset;  // copy of the preset table's entries
  TIFFPredictor tiff;
  uint32_t accumulators[4];
  uint8_t room;
  uint8_t buffer[kDecodeBuffer];
};

void DecodeReset(LZWDecodeState* st, bool withPreset) {
  for (int32_t c = 0; c < 256; ++c) st->table[c] = {0, 1, static_cast<uint8_t>(c), static_cast<uint8_t>(c), 0};
  st->next = kFirstFree;
  st->previous = -1;
  if (withPreset && st->preset) {
    for (int32_t code = kFirstFree; code < st->presetCodes; ++code) {
      const uint8_t* e = st->preset + 3 * (code - kFirstFree);
      int32_t prefix = e[0] << 8 | e[1];
      const DecodeEntry& pe = st->table[prefix];
      st->table[code] = {static_cast<uint16_t>(prefix), static_cast<uint16_t>(pe.length + 1), e[2], pe.first, 0};
    }
    st->next = st->presetCodes;
  }
  st->width = WidthFor(st->next, st->params.earlyChange);
}

// The next code, or -1 when the source ends first.
int32_t ReadCode(LZWDecodeState* st) {
  BitSource* b = &st->bits;
  StreamRecord* src = b->stream;
  while (b->bits < st->width) {
    if (b->bits <= 16 && src->count >= 2) {
      b->accumulator = b->accumulator << 16 | static_cast<uint32_t>(src->cursor[0]) << 8 | src->cursor[1];
      src->cursor += 2;
      src->count -= 2;
      b->handback += 2;
      b->bits += 16;
      continue;
    }
    bool inWindow = src->count > 0;
    int32_t c = StreamGetChar(src);
    if (c < 0) return -1;
    if (inWindow) {
      ++b->handback;
    } else {
      b->handback = 0;
    }
    b->accumulator = b->accumulator << 8 | static_cast<uint32_t>(c);
    b->bits += 8;
  }
  b->bits -= st->width;
  return static_cast<int32_t>((b->accumulator >> b->bits) & ((1u << st->width) - 1u));
}

// Writes bytes [from, to) of the code's string at out.
void WriteString(const LZWDecodeState* st, int32_t code, int32_t from, int32_t to, uint8_t* out) {
  int32_t i = st->table[code].length - 1;
  while (i >= to) {
    code = st->table[code].prefix;
    --i;
  }
  for (; i >= from; --i) {
    out[i - from] = st->table[code].suffix;
    code = st->table[code].prefix;
  }
}

int32_t LZWDecodeFill(StreamRecord* s) {
  FilterCommon* f = FilterOf(s);
  LZWDecodeState* st = FilterState<LZWDecodeState>(s);
  if (st->errorBit || (s->flags & kStreamError) || f->endOfData) {
    s->flags |= st->errorBit || (s->flags & kStreamError) ? kStreamError : kStreamEOF;
    s->base = st->buffer;
    s->count = 0;
    return FilterDeliver(s);
  }
  st->bits.stream = FilterSource(s);
  uint8_t* out = st->buffer;
  int32_t n = 0;
  if (st->owedCode >= 0) {
    int32_t length = st->table[st->owedCode].length;
    int32_t to = length - st->owedFrom <= kDecodeBuffer ? length : st->owedFrom + kDecodeBuffer;
    WriteString(st, st->owedCode, st->owedFrom, to, out);
    n = to - st->owedFrom;
    st->owedFrom = to;
    if (to == length) st->owedCode = -1;
  }
  while (n < kDecodeFill && st->owedCode < 0) {
    int32_t code = ReadCode(st);
    if (code < 0) {
      st->errorBit = 1;  // an LZW stream ends with its end code
      break;
    }
    if (code == kClear) {
      DecodeReset(st, false);
      continue;
    }
    if (code == kEndCode) {
      f->endOfData = 1;
      break;
    }
    if (code > st->next || (code == st->next && st->previous < 0)) {
      st->errorBit = 1;
      break;
    }
    if (st->previous >= 0 && st->next < kTableSize) {
      const DecodeEntry& pe = st->table[st->previous];
      uint8_t first = code == st->next ? pe.first : st->table[code].first;
      st->table[st->next] = {static_cast<uint16_t>(st->previous), static_cast<uint16_t>(pe.length + 1), first,
                             pe.first, 0};
      if (st->next == (1 << st->width) - 1 - st->params.earlyChange && st->width < kMaxWidth) ++st->width;
      ++st->next;
    }
    st->previous = code;
    int32_t length = st->table[code].length;
    if (length <= kDecodeBuffer - n) {
      WriteString(st, code, 0, length, out + n);
      n += length;
    } else {
      int32_t part = kDecodeBuffer - n;
      WriteString(st, code, 0, part, out + n);
      n += part;
      st->owedCode = code;
      st->owedFrom = part;
    }
  }
  if (st->params.predictor == 2) TIFFPredictorRun(out, n, &st->tiff, false);
  if (BitSourceGiveBack(&st->bits) < 0) st->errorBit = 1;
  st->bits.handback = 0;
  s->base = out;
  s->count = n;
  if (n == 0) s->flags |= st->errorBit ? kStreamError : kStreamEOF;
  return FilterDeliver(s);
}

const StreamProcs kLZWDecodeProcs = WithDefaultProcs(
    {
        .FillBuffer = LZWDecodeFill,
        .name = "!LZWDecodeFilter",
    },
    kDecodeFilterProcs);

// --- LZWEncode ------------------------------------------------------------------------------

constexpr int32_t kEncodeBuffer = 2048;
constexpr int32_t kHashSize = 8191;

struct LZWEncodeState {
  LZWParams params;
  int32_t hasPreset;  // no Clear code at the start
  int32_t presetCodes;
  int32_t width;
  int32_t next;     // -1 until the first Clear code is written
  int32_t current;  // code of the current string, -1 when none
  uint32_t bitBuffer;
  int32_t bitCount;
  uint16_t* prefix;
  uint8_t* suffix;
  uint16_t* hash;
  uint8_t* preset;
  TIFFPredictor tiff;
  uint32_t accumulators[4];
  uint8_t buffer[kEncodeBuffer];
};

int32_t HashFind(const LZWEncodeState* st, int32_t current, int32_t b, int32_t* slotOut) {
  int32_t slot = current + 8 * b;
  const int32_t step = 8091 - b - slot;
  for (;;) {
    int32_t code = st->hash[slot];
    if (code == 0 || (st->prefix[code] == current && st->suffix[code] == b)) {
      *slotOut = slot;
      return code;
    }
    slot += step;
    if (slot >= kHashSize) slot -= kHashSize;
  }
}

void EncodeTableReset(LZWEncodeState* st) {
  ZeroBytes(st->hash, kHashSize * 2);
  st->prefix[0] = kTableSize + 1;  // never matches
  st->next = kFirstFree;
  st->current = -1;
  st->width = 9;
}

void AddEntry(LZWEncodeState* st, int32_t current, int32_t b, int32_t slot) {
  st->prefix[st->next] = static_cast<uint16_t>(current);
  st->suffix[st->next] = static_cast<uint8_t>(b);
  st->hash[slot] = static_cast<uint16_t>(st->next);
  ++st->next;
}

void PresetTable(LZWEncodeState* st) {
  for (int32_t code = kFirstFree; code < st->presetCodes; ++code) {
    const uint8_t* e = st->preset + 3 * (code - kFirstFree);
    int32_t prefix = e[0] << 8 | e[1];
    int32_t slot = 0;
    if (HashFind(st, prefix, e[2], &slot) == 0) {
      AddEntry(st, prefix, e[2], slot);
    } else {
      st->prefix[code] = static_cast<uint16_t>(prefix);  // a duplicate entry is never found
      st->suffix[code] = e[2];
      st->next = code + 1;
    }
  }
  st->width = WidthFor(st->next, st->params.earlyChange);
}

void PutCode(StreamRecord* s, LZWEncodeState* st, int32_t code) {
  st->bitBuffer = st->bitBuffer << st->width | static_cast<uint32_t>(code);
  st->bitCount += st->width;
  while (st->bitCount > 16) {
    st->bitCount -= 8;
    FilterPut(s, static_cast<int32_t>((st->bitBuffer >> st->bitCount) & 0xFF));
  }
}

void EncodeBytes(StreamRecord* s, LZWEncodeState* st, const uint8_t* p, int32_t n) {
  const int32_t early = st->params.earlyChange;
  for (int32_t i = 0; i < n; ++i) {
    int32_t b = p[i];
    if (st->current < 0) {
      st->current = b;
      continue;
    }
    int32_t slot = 0;
    int32_t code = HashFind(st, st->current, b, &slot);
    if (code != 0) {
      st->current = code;
      continue;
    }
    int32_t previous = st->current;
    PutCode(s, st, previous);
    st->current = b;
    bool full = false;
    if (st->next >= (1 << st->width) - early) {
      if (st->next >= kTableSize - early) {
        full = true;
        if (!st->params.keepFullTable) {
          PutCode(s, st, b);
          PutCode(s, st, kClear);
          EncodeTableReset(st);
        }
      } else {
        ++st->width;
      }
    }
    if (!full) AddEntry(st, previous, b, slot);
  }
}

int32_t LZWEncodeBuffer(StreamRecord* s) {
  LZWEncodeState* st = FilterState<LZWEncodeState>(s);
  if (!FilterCanWrite(s)) return StreamFailError(s);
  int32_t n = static_cast<int32_t>(s->cursor - st->buffer);
  if (n > 0) {
    if (st->params.predictor == 2) TIFFPredictorRun(st->buffer, n, &st->tiff, true);
    if (st->next < kFirstFree) {
      EncodeTableReset(st);
      PutCode(s, st, kClear);
    }
    EncodeBytes(s, st, st->buffer, n);
  }
  s->base = s->cursor = st->buffer;
  s->count = kEncodeBuffer;
  return (s->flags & kStreamError) ? -1 : 0;
}

int32_t LZWEncodeOverflow(int32_t byte, StreamRecord* s) {
  if (LZWEncodeBuffer(s) < 0) return -1;
  return FilterStoreByte(byte, s);
}

int32_t LZWEncodeFinish(StreamRecord* s) {
  LZWEncodeState* st = FilterState<LZWEncodeState>(s);
  if (LZWEncodeBuffer(s) == 0) {
    if (st->current >= 0) {
      PutCode(s, st, st->current);
      if (st->next >= (1 << st->width) - st->params.earlyChange && st->width < kMaxWidth) ++st->width;
      st->current = -1;
    }
    PutCode(s, st, kEndCode);
    while (st->bitCount > 0) {
      int32_t shift = st->bitCount >= 8 ? st->bitCount - 8 : 0;
      uint32_t byte = st->bitCount >= 8 ? st->bitBuffer >> shift : st->bitBuffer << (8 - st->bitCount);
      FilterPut(s, static_cast<int32_t>(byte & 0xFF));
      st->bitCount = shift;
    }
  }
  return FilterFinishResult(s);
}

int32_t LZWEncodeReset(StreamRecord* s) {
  LZWEncodeState* st = FilterState<LZWEncodeState>(s);
  s->base = s->cursor = st->buffer;
  s->count = kEncodeBuffer;
  st->bitBuffer = 0;
  st->bitCount = 0;
  st->tiff.position = 0;
  EncodeTableReset(st);
  st->next = -1;
  if (st->hasPreset) {
    EncodeTableReset(st);
    PresetTable(st);
  }
  return 0;
}

const StreamProcs kLZWEncodeProcs = WithDefaultProcs(
    {
        .FlushBuffer = LZWEncodeOverflow,
        .Reset = LZWEncodeReset,
        .FinishWrite = LZWEncodeFinish,
        .name = "!LZWEncodeFilter",
    },
    kEncodeFilterProcs);

// Copies the preset entries into a block of the filter; false when it
// cannot be had.
bool CopyPreset(StreamRecord* s, const LZWParams* p, uint8_t** preset, int32_t* codes) {
  *preset = nullptr;
  *codes = InitialTableCodes(p);
  if (!p->initialTable || *codes == kFirstFree) return true;
  int32_t bytes = 3 * (*codes - kFirstFree);
  *preset = static_cast<uint8_t*>(FilterAlloc(bytes, s));
  if (!*preset) return false;
  MoveBytes(p->initialTable + 2, *preset, bytes);
  return true;
}

}  // namespace

StreamRecord* OpenLZWDecode(const FilterLink& source, const LZWParams* params) {
  if (CheckLZWParams(params) != 0) return nullptr;
  StreamRecord* s = CreateFilter(&kLZWDecodeProcs, sizeof(LZWDecodeState), source);
  if (!s) return nullptr;
  LZWDecodeState* st = FilterState<LZWDecodeState>(s);
  st->params = *params;
  st->params.initialTable = nullptr;
  st->table = static_cast<DecodeEntry*>(FilterAlloc(kTableSize * sizeof(DecodeEntry), s));
  if (!st->table || !CopyPreset(s, params, &st->preset, &st->presetCodes)) {
    FreeFilterRecord(s);
    return nullptr;
  }
  int32_t rowBytes = 0, samples = 0;
  PredictorRow(params->colors, params->bitsPerComponent, params->columns, &rowBytes, &samples);
  TIFFSetup(&st->tiff, params->colors, params->bitsPerComponent, rowBytes, samples, st->accumulators);
  st->owedCode = -1;
  DecodeReset(st, true);
  // With a preset table the first code adds no entry; without one the state
  // is that after a Clear code.
  s->base = s->cursor = st->buffer;
  s->flags = kStreamReadable;
  return s;
}

StreamRecord* OpenLZWEncode(const FilterLink& target, const LZWParams* params) {
  if (CheckLZWParams(params) != 0) return nullptr;
  StreamRecord* s = CreateFilter(&kLZWEncodeProcs, sizeof(LZWEncodeState), target);
  if (!s) return nullptr;
  LZWEncodeState* st = FilterState<LZWEncodeState>(s);
  st->params = *params;
  st->params.initialTable = nullptr;
  st->hasPreset = params->initialTable != nullptr;
  st->prefix = static_cast<uint16_t*>(FilterAlloc(kTableSize * 2, s));
  st->suffix = static_cast<uint8_t*>(FilterAlloc(kTableSize, s));
  st->hash = static_cast<uint16_t*>(FilterAlloc(kHashSize * 2, s));
  if (!st->prefix || !st->suffix || !st->hash || !CopyPreset(s, params, &st->preset, &st->presetCodes)) {
    FreeFilterRecord(s);
    return nullptr;
  }
  int32_t rowBytes = 0, samples = 0;
  PredictorRow(params->colors, params->bitsPerComponent, params->columns, &rowBytes, &samples);
  TIFFSetup(&st->tiff, params->colors, params->bitsPerComponent, rowBytes, samples, st->accumulators);
  s->flags = kStreamWritable;
  LZWEncodeReset(s);
  return s;
}

// eexec decryption streams and the "String" stream class.
#include "interp/stream/eexec.h"

#include "interp/base/bytes.h"
#include "interp/base/messages.h"
#include "interp/base/objects.h"
#include "interp/stream/fatalids.h"
#include "interp/stream/lfskip.h"
#include "interp/stream/stream.h"

// Decrypts eexec input as it is read and supplies a memory stream for strings. An eexec stream
// owns no input: its private data names a source file object, which Source turns into a stream
// through g_fileProcs. StartEexecDecryption picks the binary or hexadecimal class and leaves the
// key past four lead bytes. After that the fill and block procedures pull cipher bytes from the
// source and Decrypt advances the one key in the private data, so cipher bytes must pass through
// it once each and in order. A string stream has no key and reads a private copy.
static const EexecFileProcs* g_fileProcs = nullptr;

void SetEexecFileProcs(const EexecFileProcs* procs) { g_fileProcs = procs; }

static EexecStreamData* Data(StreamRecord* s) { return static_cast<EexecStreamData*>(StreamPrivate(s)); }

// Looks the source up anew from its tag and node, since the private data keeps no stream pointer;
// a source closed in the meantime shows at the next call. Null until the procedures are installed,
// which the reading procedures take as the end.
static StreamRecord* Source(StreamRecord* s) {
  if (!g_fileProcs || !g_fileProcs->sourceStream) return nullptr;
  return g_fileProcs->sourceStream(Data(s)->sourceTag, Data(s)->sourceNode);
}

// XORs the cipher byte with the high byte of the 16-bit key; the next key depends on the cipher
// byte, not on the plaintext. Key 55665 (0xD971) and cipher 0xD9 give 0, and the key becomes (217
// + 55665) * 52845 + 22719 cut to 16 bits, 54849. With the key masked first, the product is at
// most 65790 * 52845 and fits 32 bits.
static uint8_t Decrypt(uint8_t cipher, uint32_t* key) {
  uint32_t r = *key & 0xFFFF;
  uint8_t plain = static_cast<uint8_t>(cipher ^ (r >> 8));
  *key = ((cipher + r) * 52845u + 22719u) & 0xFFFF;
  return plain;
}

static int32_t HexValue(int32_t c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// The next hexadecimal digit's value, other bytes skipped; -1 at the end.
static int32_t NextHexDigit(StreamRecord* source) {
  for (;;) {
    int32_t c = StreamGetChar(source);
    if (c < 0) return -1;
    int32_t v = HexValue(c);
    if (v >= 0) return v;
  }
}

// Pairs of digits into buffer, other bytes skipped; an odd last digit gives
// a byte with that digit in its high half. The bytes stored.
static int32_t ReadHexBytes(StreamRecord* source, uint8_t* buffer, int32_t length) {
  int32_t n = 0;
  while (n < length) {
    int32_t high = NextHexDigit(source);
    if (high < 0) break;
    int32_t low = NextHexDigit(source);
    buffer[n++] = static_cast<uint8_t>((high << 4) | (low < 0 ? 0 : low));
    if (low < 0) break;
  }
  return n;
}

// The held byte is plaintext already, so handing it out leaves the key alone.
static int32_t TakeHeld(StreamRecord* s) {
  int32_t b = Data(s)->heldByte;
  Data(s)->heldByte = -1;
  return b;
}

static int32_t AtEnd(StreamRecord* s) {
  s->flags |= kStreamEOF;
  s->count = 0;
  return -1;
}

// One byte a call with count left at 0: nothing is buffered, so the source is read no further than
// the byte returned and the key fits the source's position.
static int32_t BinFill(StreamRecord* s) {
  s->count = 0;
  if (Data(s)->heldByte >= 0) return TakeHeld(s);
  StreamRecord* source = Source(s);
  int32_t c = source ? StreamGetChar(source) : -1;
  if (c < 0) return AtEnd(s);
  return Decrypt(static_cast<uint8_t>(c), &Data(s)->key);
}

static int32_t HexFill(StreamRecord* s) {
  s->count = 0;
  if (Data(s)->heldByte >= 0) return TakeHeld(s);
  StreamRecord* source = Source(s);
  int32_t high = source ? NextHexDigit(source) : -1;
  int32_t low = high < 0 ? -1 : NextHexDigit(source);
  // A lone digit at the end of the source yields no byte here, and the key stays as it was.
  if (low < 0) return AtEnd(s);
  return Decrypt(static_cast<uint8_t>((high << 4) | low), &Data(s)->key);
}

static int32_t ReadDecrypted(void* destination, int32_t size, int32_t items, StreamRecord* s, bool hex) {
  s->count = 0;
  if (size <= 0 || items <= 0) return 0;
  int64_t wanted = static_cast<int64_t>(size) * items;
  // The largest multiple of size that fits, so that whole items are still asked for: size 4 gives
  // 2147483647 - 3 = 2147483644.
  if (wanted > INT32_MAX) wanted = INT32_MAX - (INT32_MAX % size);
  uint8_t* d = static_cast<uint8_t*>(destination);
  int32_t stored = 0;
  // The held byte goes in first, and the loop below starts after it so that it is not decrypted a
  // second time.
  if (Data(s)->heldByte >= 0) d[stored++] = static_cast<uint8_t>(TakeHeld(s));
  StreamRecord* source = Source(s);
  int32_t want = static_cast<int32_t>(wanted) - stored;
  int32_t got = 0;
  if (source && want > 0) {
    // With an item size of 1 the source's result counts bytes, as that of ReadHexBytes does.
    got = hex ? ReadHexBytes(source, d + stored, want) : source->procs->ReadBlock(d + stored, 1, want, source);
    if (got < 0) got = 0;
    for (int32_t i = 0; i < got; ++i) d[stored + i] = Decrypt(d[stored + i], &Data(s)->key);
  }
  if (got < want) s->flags |= kStreamEOF;
  // Counts whole items only: 58 bytes of size 4 give 14, though the last 2 bytes are stored and
  // used up too.
  return (stored + got) / size;
}

static int32_t BinReadBlock(void* d, int32_t size, int32_t items, StreamRecord* s) {
  return ReadDecrypted(d, size, items, s, false);
}

static int32_t HexReadBlock(void* d, int32_t size, int32_t items, StreamRecord* s) {
  return ReadDecrypted(d, size, items, s, true);
}

// Holds one byte at most and refuses a second until the first is read or flushed. The end flag is
// cleared because there is something to read again.
static int32_t EexecUnget(int32_t byte, StreamRecord* s) {
  if (byte < 0 || Data(s)->heldByte >= 0) return -1;
  Data(s)->heldByte = byte & 0xFF;
  s->flags &= ~kStreamEOF;
  return byte & 0xFF;
}

static int32_t EexecFlush(StreamRecord* s) {
  Data(s)->heldByte = -1;
  StreamRecord* source = Source(s);
  return source ? source->procs->Flush(source) : 0;
}

static int32_t EexecClose(StreamRecord* s) {
  // A copy, because the tag, node and end flag are still needed after FreeStream has released the
  // stream.
  EexecStreamData d = *Data(s);
  StreamRecord* source = Source(s);
  // Only a source that was read to its end is closed; otherwise it stays open and can be read on
  // from where decryption stopped.
  bool sourceEnded = source && (source->flags & kStreamEOF);
  FreeStream(s);
  if (sourceEnded && g_fileProcs && g_fileProcs->closeSource) g_fileProcs->closeSource(d.sourceTag, d.sourceNode);
  if (d.endFlag && g_fileProcs && g_fileProcs->endSystemDict) g_fileProcs->endSystemDict();
  return 0;
}

static int32_t EexecBytesAvailable(StreamRecord*) { return -1; }

// Moves the source itself, so the offset counts cipher characters; the key and the held byte do
// not change.
static int32_t EexecSeek(StreamRecord* s, int32_t offset, int32_t origin) {
  StreamRecord* source = Source(s);
  return source ? source->procs->Seek(source, offset, origin) : -1;
}

static int32_t EexecTell(StreamRecord* s) {
  StreamRecord* source = Source(s);
  return source ? source->procs->Tell(source) : -1;
}

// What the two decryption classes share.
constexpr StreamProcs kEexecProcs = WithDefaultProcs(
    {
        .UngetChar = EexecUnget,
        .Flush = EexecFlush,
        .Close = EexecClose,
        .BytesAvailable = EexecBytesAvailable,
        .Seek = EexecSeek,
        .Tell = EexecTell,
    },
    kFailingStreamProcs);

const StreamProcs kCryptBinProcs = WithDefaultProcs(
    {
        .FillBuffer = BinFill,
        .ReadBlock = BinReadBlock,
        .name = "CryptBin",
    },
    kEexecProcs);

const StreamProcs kCryptHexProcs = WithDefaultProcs(
    {
        .FillBuffer = HexFill,
        .ReadBlock = HexReadBlock,
        .name = "CryptHex",
    },
    kEexecProcs);

StreamRecord* OpenEexecStream(uint32_t sourceTag, uint32_t sourceNode, int32_t mode) {
  if (mode != 0 && mode != 1) FatalSystemError(kFatalEexecMode);
  StreamRecord* s = NewStream(mode == 1 ? &kCryptBinProcs : &kCryptHexProcs, sizeof(EexecStreamData));
  if (!s) return nullptr;
  EexecStreamData* d = Data(s);
  d->sourceTag = sourceTag;
  d->sourceNode = sourceNode;
  d->heldByte = -1;
  d->key = 0;
  d->endFlag = 0;
  // Source reads the tag and node from the private data, so both must be stored before this call.
  StreamRecord* source = Source(s);
  s->flags = kStreamReadable | (source ? (source->flags & kStreamReopenable) : 0);
  return s;
}

int32_t EexecStreamMode(StreamRecord* s) {
  // The line-feed skip after a carriage return may stand in front of the class.
  const StreamProcs* procs = StreamClassProcs(s);
  if (procs == &kCryptBinProcs) return 1;
  if (procs == &kCryptHexProcs) return 0;
  FatalSystemError(kFatalNotEexec);
}

int32_t FileIsEexecStream(uint32_t tag, uint32_t node) {
  if (!g_fileProcs || !g_fileProcs->sourceStream) return 0;
  StreamRecord* s = g_fileProcs->sourceStream(tag, node);
  const StreamProcs* procs = s ? StreamClassProcs(s) : nullptr;
  return procs == &kCryptBinProcs || procs == &kCryptHexProcs ? 1 : 0;
}

void SetEexecKey(StreamRecord* s, uint32_t key) { Data(s)->key = key; }

uint32_t GetEexecKey(StreamRecord* s) { return Data(s)->key & 0xFFFF; }

static bool IsHexDigit(int32_t c) { return HexValue(c) >= 0; }

// The binary key runs along while the lead bytes are read. If all four are digits they are only
// half of the hexadecimal lead, so the key starts over from initialKey with the eight digits
// paired into four bytes. The decrypted lead is thrown away; only the key it leaves matters.
void StartEexecDecryption(StreamRecord* s, uint16_t initialKey) {
  StreamRecord* source = Source(s);
  uint32_t binaryKey = initialKey;
  Data(s)->key = binaryKey;
  if (!source) return;
  int32_t c;
  do {
    c = StreamGetChar(source);
  } while (c == ' ' || c == '\t' || c == '\n' || c == '\r');
  if (c < 0) return;
  // The loop has already taken the first byte that is not white space; it belongs to the lead and
  // goes back.
  source->procs->UngetChar(c, source);
  int32_t lead[4];
  bool hex = true;
  for (int32_t i = 0; i < 4; ++i) {
    lead[i] = StreamGetChar(source);
    if (lead[i] < 0) {
      // The source ended inside the lead bytes: the stream reads as ended.
      Data(s)->key = binaryKey;
      return;
    }
    Decrypt(static_cast<uint8_t>(lead[i]), &binaryKey);
    if (!IsHexDigit(lead[i])) hex = false;
  }
  if (!hex) {
    Data(s)->key = binaryKey;
    return;
  }
  // The class changes in place, so the caller's pointer stays good and later reads go through
  // HexFill.
  s->procs = &kCryptHexProcs;
  uint32_t hexKey = initialKey;
  int32_t digits[8] = {HexValue(lead[0]), HexValue(lead[1]), HexValue(lead[2]), HexValue(lead[3])};
  for (int32_t i = 4; i < 8; ++i) {
    // From the fifth digit on, line breaks are skipped; among the first four bytes they make the
    // data binary.
    digits[i] = NextHexDigit(source);
    if (digits[i] < 0) {
      Data(s)->key = hexKey;
      return;
    }
  }
  for (int32_t i = 0; i < 8; i += 2) Decrypt(static_cast<uint8_t>((digits[i] << 4) | digits[i + 1]), &hexKey);
  Data(s)->key = hexKey;
}

// --- the "String" class -----------------------------------------------------------------

static int32_t StringFill(StreamRecord* s) {
  // The whole string is in the buffer from the start, so a request to refill means the end.
  s->flags |= kStreamEOF;
  s->count = 0;
  return -1;
}

// Steps back over the copy without storing byte, so the next read gives the string's own byte
// again. Fails in front of the first byte.
static int32_t StringUnget(int32_t byte, StreamRecord* s) {
  if (byte < 0 || s->cursor <= s->base) return -1;
  if (s->count < 0) s->count = 0;
  --s->cursor;
  ++s->count;
  s->flags &= ~kStreamEOF;
  return byte & 0xFF;
}

// Serves as Flush and as Reset: the unread bytes are dropped, and the next read finds the end.
static int32_t StringSkip(StreamRecord* s) {
  if (s->count > 0) s->cursor += s->count;
  s->count = 0;
  return 0;
}

static int32_t StringClose(StreamRecord* s) {
  if (!(s->flags & kStreamReadable)) return -1;
  FreeStream(s);
  return 0;
}

static int32_t StringBytesAvailable(StreamRecord* s) { return s->count > 0 ? s->count : 0; }

const StreamProcs kStringStreamProcs = WithDefaultProcs(
    {
        .FillBuffer = StringFill,
        .ReadBlock = StreamReadBlock,
        .UngetChar = StringUnget,
        .Flush = StringSkip,
        .Close = StringClose,
        .BytesAvailable = StringBytesAvailable,
        .Reset = StringSkip,
        .name = "String",
    },
    kFailingStreamProcs);

StreamRecord* OpenEexecStringStream(uint32_t stringTag, const uint8_t* bytes) {
  // The stream reads its own copy: nothing in VM keeps the string alive
  // while the decrypted program runs, and a collection may reuse it.
  int32_t length = static_cast<int32_t>(LengthOrIndex(stringTag));
  StreamRecord* s = NewStream(&kStringStreamProcs, length);
  if (!s) return nullptr;
  uint8_t* copy = static_cast<uint8_t*>(StreamPrivate(s));
  MoveBytes(bytes, copy, length);
  s->base = copy;
  s->cursor = s->base;
  // All bytes count as buffered at once; an empty string is at its end from the first read.
  s->count = static_cast<int32_t>(LengthOrIndex(stringTag));
  s->flags = kStreamReadable;
  return s;
}

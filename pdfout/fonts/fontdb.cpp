// The font database reader: buffered input, compact encodings, Huffman trees, the name index, records and widths.
#include "pdfout/fonts/fontdb.h"

#include <cstring>
#include <initializer_list>

#include "interp/stream/hostfile.h"
#include "interp/stream/stream.h"
#include "pdfout/device/attach.h"
#include "pdfout/device/pdfalloc.h"
#include "pdfout/fonts/fontwriting.h"

namespace {

// Reads a binary font database through a small buffered reader and turns font names into records,
// glyph widths and glyph names. OpenFontDatabase checks the header and fills g_db; LookupNameIndex
// then leads from a name to a record offset, which ReadFontDBRecord and FontDBGetWidths take as
// their start. Huffman trees and the current glyph list stay in numbered slot buffers, so that
// fonts can share them. All state is global, including the read position and the returned record
// and widths, so a later call overwrites earlier results and nothing here can run concurrently.
// CloseFontDatabase releases the buffers and resets the reader.
constexpr uint32_t kMagic = 44478;
constexpr int32_t kInputBuffer = 1024;
constexpr int32_t kSlotLimit = 65516;
// Indexed by tree. A decoded value equal to its tree's entry is no value itself but announces a
// literal one in the bits that follow.
constexpr int32_t kTreeEscape[4] = {0, -1009, -154, 1048};
constexpr int32_t kMaxNodeEntries = 62;
// Bounds the descent through the name index, so that nodes pointing back at each other cannot loop
// forever.
constexpr int32_t kMaxIndexDepth = 32;

// The window on the file: buffer holds the bytes from bufferStart to bufferStart + held, and next
// is the index of the first unread one.
struct Input {
  StreamRecord* stream;
  // The logical read position. It may lie outside the buffer or even the file, since seeking only
  // changes this number.
  int32_t position;
  int32_t length;
  int32_t bufferStart;
  int32_t held;
  int32_t next;
  // Set when the stream's own position no longer follows the buffer, so the next refill has to
  // seek first.
  bool seek;
  uint8_t buffer[kInputBuffer];
};
Input g_in{};

// The unread bits sit at the low end of word; left tells how many there are.
struct BitInput {
  uint32_t word;
  int32_t left;
};

// Leaves and inner nodes share one numbering: 0 to leaves - 1 are leaves, and the inner nodes
// follow. The root is a number of that range.
struct TreeDescriptor {
  int32_t internal, leaves, root;
};

struct FontDatabase {
  uint32_t version;
  StreamRecord* stream;
  // File offsets of the parts. Used here are 0 to 3 for the trees, 4 for the glyph names, 6 for
  // the glyph lists, 8 for the vectors checked on opening, and 24 for the root of the name index.
  uint32_t slots[28];
  TreeDescriptor trees[4];
  uint16_t sections[9];
  int32_t glyphListSelector;
  int32_t pairListSelector;
  int32_t bufferSlots[6];  // glyph list, pair list, trees A to D
};

struct Slot {
  void* buffer;
  int32_t size;
};

bool g_open = false;
const char* g_pathOverride = nullptr;
FontDatabase* g_db = nullptr;
Slot* g_slots = nullptr;
int32_t g_slotCount = 0;
// Hands out slot numbers; it restarts at 0 on closing, so a reopened database gets the same
// numbers.
int32_t g_slotCounter = 0;
int16_t* g_widths = nullptr;
char* g_names = nullptr;
int32_t g_namesSize = 0;
int32_t g_listLoads = 0;
int32_t g_lastError = 0;
// True while the glyph list slot holds the list of the current selector.
bool g_glyphListCached = false;
FontDBRecord g_record;

// Stores the code and passes it on, so a caller can record an error and return in one statement.
int32_t Fail(int32_t code) {
  g_lastError = code;
  return code;
}

// The tree held in a slot: counts, then the child arrays and the values.
struct TreeView {
  int32_t internal, leaves, root;
  const uint16_t* first;
  const uint16_t* second;
  const int32_t* values;
};

// Lays a view over a slot without copying: 8 bytes of head, two 16-bit child arrays, then 32-bit
// values. The two child arrays together take 4 bytes per inner node, so 3 inner nodes and 4 leaves
// need 8 + 12 + 16 = 36 bytes. The view is valid only until the slot is resized or reloaded.
TreeView ViewTree(void* buffer) {
  auto* head = static_cast<int32_t*>(buffer);
  TreeView t{};
  auto packed = static_cast<uint32_t>(head[0]);
  t.internal = int32_t(packed & 0xffff);
  t.leaves = int32_t(packed >> 16);
  t.root = head[1];
  t.first = reinterpret_cast<const uint16_t*>(head + 2);
  t.second = t.first + t.internal;
  t.values = reinterpret_cast<const int32_t*>(head + 2) + t.internal;
  return t;
}

// Takes bits from the low end of big-endian 32-bit words. With 3 bits left and 5 wanted, the 3
// become the low part and 2 bits of the next word go above them. Callers ask for 1, 7 or 12 bits.
uint32_t ReadBits(StreamRecord* s, BitInput* bits, int32_t n) {
  if (n < bits->left) {
    uint32_t v = bits->word & ((1u << n) - 1);
    bits->word >>= n;
    bits->left -= n;
    return v;
  }
  // A request that exactly empties the word also comes here and already loads the next one, so the
  // file position can run one word ahead of the bits used.
  int32_t k = bits->left;
  uint32_t low = k ? bits->word & ((k == 32) ? 0xffffffffu : ((1u << k) - 1)) : 0;
  bits->word = ReadFontDBUInt32(s);
  bits->left = 32;
  int32_t more = n - k;
  uint32_t high = 0;
  if (more > 0) {
    high = bits->word & ((1u << more) - 1);
    bits->word >>= more;
    bits->left -= more;
  }
  return low | (high << k);
}

// One symbol; false when the walk passes more nodes than the tree has.
bool DecodeSymbol(StreamRecord* s, const TreeView& t, BitInput* bits, int32_t* value) {
  // A number below leaves is a leaf and ends the walk; a root that is itself a leaf uses up no
  // bits.
  int32_t index = t.root;
  for (int32_t steps = 0; index >= t.leaves; ++steps) {
    // Child numbers come from the file and could form a circle, which this count breaks.
    if (steps > t.internal) return false;
    int32_t node = index - t.leaves;
    // Bit 1 goes to the first child, bit 0 to the second.
    index = ReadBits(s, bits, 1) ? t.first[node] : t.second[node];
  }
  *value = t.values[index];
  return true;
}

// Answers from the slot when its counts and root match the descriptor; otherwise it reads the tree
// from the file into the slot. On success the file position is unspecified for the caller, because
// a cached tree moves nothing.
int32_t LoadHuffmanTree(StreamRecord* s, uint32_t offset, const TreeDescriptor& d, int32_t slot, TreeView* out) {
  if (slot < g_slotCount && g_slots[slot].buffer) {
    *out = ViewTree(g_slots[slot].buffer);
    if (out->internal == d.internal && out->leaves == d.leaves && out->root == d.root) return 0;
  }
  FontDBSeek(s, int32_t(offset), 0);
  // The descriptor stands in front of the tree data, so reading it again both checks it and moves
  // the position to the child arrays.
  if (ReadFontDBNumber(s) != d.internal || ReadFontDBNumber(s) != d.leaves || ReadFontDBNumber(s) != d.root)
    return Fail(kFontDBBadFile);
  int64_t bytes = int64_t(d.internal + d.leaves) * 4 + 8;
  if (bytes > kSlotLimit) return Fail(kFontDBNoMemory);
  void* buffer = FontDBSlotBuffer(slot, int32_t(bytes));
  if (!buffer) return Fail(kFontDBNoMemory);
  auto* head = static_cast<int32_t*>(buffer);
  head[0] = int32_t(uint32_t(d.internal) | (uint32_t(d.leaves) << 16));
  head[1] = d.root;
  auto* first = reinterpret_cast<uint16_t*>(head + 2);
  uint16_t* second = first + d.internal;
  int32_t* values = reinterpret_cast<int32_t*>(head + 2) + d.internal;
  const int32_t nodes = d.internal + d.leaves;
  // Child numbers are stored as differences, and each array starts anew with an absolute number:
  // 7, 2, -1 stands for 7, 9, 8.
  for (uint16_t* a : {first, second}) {
    int32_t v = 0;
    for (int32_t i = 0; i < d.internal; ++i) {
      v = i == 0 ? ReadFontDBNumber(s) : v + ReadFontDBNumber(s);
      // This range check is what lets DecodeSymbol index the arrays without checks of its own.
      if (v < 0 || v >= nodes) {
        // Zero counts match no accepted descriptor, as that has at least one leaf, so the
        // half-filled slot is not taken for a cached tree.
        head[0] = 0;
        return Fail(kFontDBBadFile);
      }
      a[i] = uint16_t(v);
    }
  }
  for (int32_t i = 0; i < d.leaves; ++i) values[i] = ReadFontDBNumber(s);
  *out = ViewTree(buffer);
  return 0;
}

// Starts with no bits held, so the coded data begins with a fresh word at the current file
// position.
int32_t DecodeHuffmanValues(StreamRecord* s, const TreeView& t, int32_t count, int32_t* values, int32_t escape) {
  BitInput bits{0, 0};
  for (int32_t i = 0; i < count; ++i) {
    int32_t v;
    if (!DecodeSymbol(s, t, &bits, &v)) return Fail(kFontDBBadFile);
    // After the escape come a sign bit and a 12-bit magnitude, which covers -4095 to 4095 for
    // values without a symbol of their own.
    if (v == escape) {
      uint32_t negative = ReadBits(s, &bits, 1);
      auto magnitude = int32_t(ReadBits(s, &bits, 12));
      v = negative ? -magnitude : magnitude;
    }
    values[i] = v;
  }
  return 0;
}

// Names until count have ended or capacity bytes are written; answers the names ended.
int32_t DecodeHuffmanText(StreamRecord* s, const TreeView& t, int32_t count, int32_t capacity, char* buffer) {
  // A result below count means that the capacity ran out first; -1 means a broken tree walk.
  BitInput bits{0, 0};
  int32_t ended = 0, written = 0;
  while (ended < count && written < capacity) {
    int32_t v;
    if (!DecodeSymbol(s, t, &bits, &v)) return -1;
    char c = char(v & 0x7f);
    // A tilde announces a literal 7-bit character, and a dollar sign ends a name. A name can thus
    // contain either of them only behind a tilde.
    if (c == '~') c = char(ReadBits(s, &bits, 7));
    else if (c == '$') {
      c = 0;
      ++ended;
    }
    buffer[written++] = c;
  }
  return ended;
}

bool ReadDescriptor(StreamRecord* s, uint32_t offset, TreeDescriptor* d) {
  FontDBSeek(s, int32_t(offset), 0);
  d->internal = ReadFontDBNumber(s);
  d->leaves = ReadFontDBNumber(s);
  d->root = ReadFontDBNumber(s);
  // Both counts must fit 16 bits because the slot head packs them into one word.
  return d->internal >= 0 && d->leaves >= 1 && d->internal < 0x10000 && d->leaves < 0x10000 && d->root >= 0 &&
         d->root < d->internal + d->leaves;
}

const char* DatabasePath() { return g_pathOverride ? g_pathOverride : PDFFontDatabasePath(); }

int32_t ParseHeader(StreamRecord* s) {
  FontDatabase* db = g_db;
  FontDBSeek(s, 0, 0);
  if (ReadFontDBUInt32(s) != kMagic) return Fail(kFontDBBadFile);
  db->version = ReadFontDBUInt32(s);
  if (db->version < 3) return Fail(kFontDBBadVersion);
  // Guards the fixed part, 132 bytes, before the slots are read.
  if (g_in.length < 4 + 16 + 28 * 4) return Fail(kFontDBBadFile);
  FontDBSeek(s, -4, 2);
  // The last four bytes hold their own offset: a file of 1000 bytes has to end with the number
  // 996. A truncated or extended file fails here.
  uint32_t trailer = ReadFontDBUInt32(s);
  if (trailer != uint32_t(g_in.length - 4)) return Fail(kFontDBBadFile);
  FontDBSeek(s, 16, 0);
  for (uint32_t& slot : db->slots) slot = ReadFontDBUInt32(s);
  for (int32_t i = 0; i < 4; ++i)
    if (!ReadDescriptor(s, db->slots[i], &db->trees[i])) return Fail(kFontDBBadFile);
  // 255 stands for no list chosen yet.
  db->glyphListSelector = db->pairListSelector = 255;
  for (int32_t& n : db->bufferSlots) n = g_slotCounter++;
  FontDBSeek(s, int32_t(db->slots[4]), 0);
  ReadFontDBUInt16(s);
  FontDBSeek(s, int32_t(db->slots[8]), 0);
  uint16_t vectors = ReadFontDBUInt16(s);
  if (vectors == 0) return Fail(kFontDBBadFile);
  // The vectors are only read through to check them; the values are dropped. Their offsets are
  // 16-bit and count from the start of the file.
  for (uint32_t v = 0; v < vectors; ++v) {
    FontDBSeek(s, int32_t(db->slots[8] + 2 + 2 * v), 0);
    FontDBSeek(s, ReadFontDBUInt16(s), 0);
    uint16_t n = ReadFontDBUInt16(s);
    if (n == 0 || n > 256) return Fail(kFontDBBadFile);
    int32_t entries[256] = {};
    entries[0] = ReadFontDBNumber(s);
    ReadFontDBRunArray(s, n - 1, entries + 1);
    // The read functions return no error but move the position on even when bytes are missing, so
    // a position behind the end is the sign of a short file.
    if (g_in.position > g_in.length) return Fail(kFontDBBadFile);
  }
  return 0;
}

// Glyph indexes of the list with the current selector, in its slot.
int32_t LoadGlyphList(StreamRecord* s, uint16_t** out) {
  // The slot gets the count first and the glyph indexes after it, which is why the callers start
  // at list[1].
  FontDatabase* db = g_db;
  const int32_t slot = db->bufferSlots[0];
  if (g_glyphListCached && slot < g_slotCount && g_slots[slot].buffer) {
    *out = static_cast<uint16_t*>(g_slots[slot].buffer);
    return 0;
  }
  FontDBSeek(s, int32_t(db->slots[6]), 0);
  uint16_t lists = ReadFontDBUInt16(s);
  if (db->glyphListSelector >= lists) return Fail(kFontDBNotFound);
  FontDBSeek(s, int32_t(db->slots[6] + 2 + 2 * uint32_t(db->glyphListSelector)), 0);
  FontDBSeek(s, ReadFontDBUInt16(s), 0);
  uint16_t n = ReadFontDBUInt16(s);
  // The bound protects the local array below, which has room for one value per known glyph.
  if (n == 0 || n > kFontDBGlyphCount) return Fail(kFontDBBadFile);
  auto* list = static_cast<uint16_t*>(FontDBSlotBuffer(slot, 2 + 2 * n));
  if (!list) return Fail(kFontDBNoMemory);
  int32_t values[kFontDBGlyphCount];
  values[0] = ReadFontDBNumber(s);
  ReadFontDBRunArray(s, n - 1, values + 1);
  list[0] = n;
  int32_t g = 0;
  for (int32_t i = 0; i < n; ++i) {
    // The first index is absolute and the others are steps: 5, 1, 3 gives 5, 6, 9.
    g = i == 0 ? values[0] : g + values[i];
    if (g < 0 || g >= kFontDBGlyphCount) return Fail(kFontDBBadFile);
    list[1 + i] = uint16_t(g);
  }
  ++g_listLoads;
  // Set only once the list is complete, so a load that fails midway is not taken for a hit next
  // time.
  g_glyphListCached = true;
  *out = list;
  return 0;
}

// A record starts with its own offset, which exposes an offset that points elsewhere. The position
// is left 4 bytes into the record, and the callers read on from there.
int32_t CheckSelf(StreamRecord* s, uint32_t offset) {
  FontDBSeek(s, int32_t(offset), 0);
  if (ReadFontDBUInt32(s) != offset) return Fail(kFontDBBadSelf);
  return 0;
}

int32_t ReadString(StreamRecord* s, uint8_t* buffer, int32_t capacity) {
  return ReadFontDBString(s, buffer, capacity) == 0 ? 0 : Fail(kFontDBBadFile);
}

}  // namespace

// --- buffered input -------------------------------------------------------------

void FontDBAttachStream(StreamRecord* stream) {
  g_in.stream = stream;
  g_in.held = g_in.next = 0;
  g_in.seek = true;
  int32_t length = 0;
  // Seeking to the end and asking for the position gives the length; a stream that cannot do this
  // counts as empty.
  if (stream && stream->procs->Seek && stream->procs->Seek(stream, 0, 2) >= 0 && stream->procs->Tell)
    length = stream->procs->Tell(stream);
  g_in.length = length < 0 ? 0 : length;
  // With the empty window placed at the end of the file, a first read from position 0 falls
  // outside it and forces a seek.
  g_in.bufferStart = g_in.length;
  g_in.position = 0;
}

int32_t FontDBRead(StreamRecord* stream, int32_t count, void* destination) {
  if (stream != g_in.stream) FontDBAttachStream(stream);
  if (!stream || count < 0) return kFontDBBadFile;
  auto* out = static_cast<uint8_t*>(destination);
  int32_t p = g_in.position;
  // Unless the whole request lies in the buffer, the buffer is dropped and refilled from the
  // position, even if the first bytes were there.
  if (p < g_in.bufferStart || int64_t(p) + count > int64_t(g_in.bufferStart) + g_in.held) {
    g_in.seek = true;
    g_in.held = g_in.next = 0;
  } else {
    g_in.next = p - g_in.bufferStart;
  }
  while (count > 0) {
    if (g_in.next >= g_in.held) {
      // Only the first refill seeks; further blocks of a long request follow on in the stream.
      if (g_in.seek) {
        if (p < 0 || stream->procs->Seek(stream, p, 0) < 0) return kFontDBBadFile;
        g_in.seek = false;
      }
      g_in.bufferStart = p;
      g_in.next = 0;
      g_in.held = stream->procs->ReadBlock(g_in.buffer, 1, kInputBuffer, stream);
      // At the end of the file the buffer is marked empty, so the next read seeks again. Bytes
      // copied before that stay copied, and the position has moved past them.
      if (g_in.held <= 0) {
        g_in.held = 0;
        g_in.seek = true;
        return kFontDBBadFile;
      }
    }
    int32_t n = g_in.held - g_in.next < count ? g_in.held - g_in.next : count;
    std::memcpy(out, g_in.buffer + g_in.next, size_t(n));
    out += n;
    g_in.next += n;
    count -= n;
    p += n;
    g_in.position = p;
  }
  return 0;
}

// Only moves the logical position: mode 0 counts from the start, 1 from the current position,
// others from the end. Nothing is checked until the next read.
void FontDBSeek(StreamRecord* stream, int32_t offset, int32_t mode) {
  if (stream != g_in.stream) FontDBAttachStream(stream);
  if (mode == 0) g_in.position = offset;
  else if (mode == 1) g_in.position += offset;
  else g_in.position = g_in.length + offset;
}

int32_t FontDBTell(StreamRecord*) { return g_in.position; }

uint8_t ReadFontDBByte(StreamRecord* s) {
  uint8_t b = 0;
  if (FontDBRead(s, 1, &b) != 0) {
    // Moves on despite the failure, so that the position ends up behind the file length, where the
    // callers look for it.
    g_in.position += 1;
    return 0;
  }
  return b;
}

uint16_t ReadFontDBUInt16(StreamRecord* s) {
  uint8_t b[2] = {};
  // Bytes that could not be read stay zero in the result.
  if (FontDBRead(s, 2, b) != 0) g_in.position += 2;
  return uint16_t((b[0] << 8) | b[1]);
}

int16_t ReadFontDBInt16(StreamRecord* s) { return int16_t(ReadFontDBUInt16(s)); }

uint32_t ReadFontDBUInt32(StreamRecord* s) {
  uint8_t b[4] = {};
  if (FontDBRead(s, 4, b) != 0) g_in.position += 4;
  return (uint32_t(b[0]) << 24) | (uint32_t(b[1]) << 16) | (uint32_t(b[2]) << 8) | b[3];
}

// One byte covers -118 to 118, two bytes reach 1142 either way, and 255 introduces a full 32-bit
// number. The bytes 248, 5 give 256 + 5 + 119 = 380, and 252, 5 give -380. First bytes below 10
// yield 0 here; ReadFontDBRunArray uses them as run codes.
int32_t ReadFontDBNumber(StreamRecord* s) {
  int32_t b = ReadFontDBByte(s);
  if (b >= 10 && b <= 246) return b - 128;
  if (b >= 247 && b <= 250) return (b - 247) * 256 + ReadFontDBByte(s) + 119;
  if (b >= 251 && b <= 254) return -119 - ((b - 251) * 256 + ReadFontDBByte(s));
  if (b == 255) return int32_t(ReadFontDBUInt32(s));
  return 0;
}

// Mixes plain numbers with runs: codes 0 to 5 are runs of zeros, 6 to 8 runs of ones, and 9 is
// followed by a length and a value. The bytes 3, 7, 130 give ten zeros, three ones and a 2. Behind
// the end of the file each byte reads as 0, a run of two zeros, so the loop still ends.
void ReadFontDBRunArray(StreamRecord* s, int32_t count, int32_t* values) {
  static const int32_t kZeros[6] = {2, 3, 5, 10, 20, 40};
  int32_t i = 0;
  while (i < count) {
    int32_t start = g_in.position;
    int32_t b = ReadFontDBByte(s);
    if (b >= 10) {
      // The byte already belongs to the number, so it has to be read again.
      FontDBSeek(s, start, 0);
      values[i++] = ReadFontDBNumber(s);
      continue;
    }
    int32_t n, v;
    if (b <= 5) {
      n = kZeros[b];
      v = 0;
    } else if (b <= 8) {
      n = b == 6 ? 2 : b == 7 ? 3 : 5;
      v = 1;
    } else {
      n = ReadFontDBNumber(s);
      v = ReadFontDBNumber(s);
    }
    // A run never passes the end of the array.
    for (int32_t k = 0; k < n && i < count; ++k) values[i++] = v;
  }
}

int32_t ReadFontDBString(StreamRecord* s, uint8_t* buffer, int32_t capacity) {
  uint8_t n = 0;
  if (FontDBRead(s, 1, &n) != 0) return kFontDBBadFile;
  // The buffer takes the length byte, the text and a closing zero, so a capacity of 64 admits 62
  // characters.
  if (int32_t(n) + 2 > capacity) return kFontDBBadFile;
  buffer[0] = n;
  if (n && FontDBRead(s, n, buffer + 1) != 0) return kFontDBBadFile;
  buffer[n + 1] = 0;
  return 0;
}

// Descends a tree of sorted nodes. Answers 0 with the entry's value, or 1 when the name is missing
// or a node is unreadable.
int32_t LookupNameIndex(StreamRecord* s, uint32_t rootSlotOffset, const uint8_t* name, uint32_t* value) {
  *value = 0;
  uint8_t folded[66] = {};
  int32_t length = name[0] > 63 ? 63 : name[0];
  folded[0] = uint8_t(length);
  // Only the searched name is folded to capitals, so the keys in the file have to be in capitals
  // to match.
  for (int32_t i = 1; i <= length; ++i) {
    uint8_t c = name[i];
    folded[i] = c >= 'a' && c <= 'z' ? uint8_t(c - 'a' + 'A') : c;
  }
  // Negative when the searched name sorts before the key. Of two names with the same beginning the
  // shorter comes first.
  auto compare = [&](const uint8_t* key) {
    int32_t n = key[0] < folded[0] ? key[0] : folded[0];
    for (int32_t i = 1; i <= n; ++i)
      if (folded[i] != key[i]) return folded[i] < key[i] ? -1 : 1;
    return folded[0] == key[0] ? 0 : folded[0] < key[0] ? -1 : 1;
  };
  FontDBSeek(s, int32_t(rootSlotOffset), 0);
  uint32_t node = ReadFontDBUInt32(s);
  struct Entry {
    uint32_t value;
    uint8_t key[66];
  };
  // Static and thus shared by all calls; each node read replaces the one before.
  static Entry entries[kMaxNodeEntries];
  for (int32_t depth = 0; depth < kMaxIndexDepth; ++depth) {
    FontDBSeek(s, int32_t(node), 0);
    int32_t count = ReadFontDBUInt16(s);
    int32_t leaf = ReadFontDBUInt16(s);
    if (count > kMaxNodeEntries) return 1;
    for (int32_t i = 0; i < count; ++i) {
      entries[i].value = ReadFontDBUInt32(s);
      if (ReadFontDBString(s, entries[i].key, 65) != 0) return 1;
      // Seven bytes behind each key are skipped to reach the next entry.
      ReadFontDBUInt32(s);
      ReadFontDBUInt16(s);
      ReadFontDBByte(s);
    }
    const int32_t childOffsets = g_in.position;
    int32_t position = 0, last = 1;
    // Small nodes are scanned, larger ones halved. Either way position ends at the first key that
    // does not sort before the name, or at count when there is none.
    if (count < 8) {
      while (position < count && (last = compare(entries[position].key)) > 0) ++position;
    } else {
      int32_t low = 0, high = count - 1, middle = 0;
      last = 1;
      while (low <= high && last != 0) {
        middle = (low + high) / 2;
        last = compare(entries[middle].key);
        if (last > 0) low = middle + 1;
        else high = middle - 1;
      }
      position = middle + (last > 0 ? 1 : 0);
    }
    if (position < count && compare(entries[position].key) == 0) {
      *value = entries[position].value;
      return 0;
    }
    if (leaf) return 1;
    FontDBSeek(s, childOffsets, 0);
    // Child i holds the names before entry i, and one more child follows the last entry. A name
    // behind all keys therefore takes child number count.
    FontDBSeek(s, 4 * position, 1);
    node = ReadFontDBUInt32(s);
    if (node == 0) return 1;
  }
  return 1;
}

// --- the database ----------------------------------------------------------------

void SetFontDatabasePath(const char* path) { g_pathOverride = path; }

// Returns the slot's buffer, enlarged when it is too small and never shrunk. Enlarging can move
// it, so pointers into the slot must be fetched again afterwards.
void* FontDBSlotBuffer(int32_t slot, int32_t size) {
  if (slot < 0 || size < 0 || size > kSlotLimit) return nullptr;
  if (slot >= g_slotCount) {
    int32_t grown = slot + 5;
    auto* table = static_cast<Slot*>(PDFResize(g_slots, uint32_t(grown) * sizeof(Slot)));
    if (!table) return nullptr;
    // New entries must start as null, since their buffers are later passed to PDFResize and
    // PDFFree.
    for (int32_t i = g_slotCount; i < grown; ++i) table[i] = Slot{nullptr, 0};
    g_slots = table;
    g_slotCount = grown;
  }
  Slot& e = g_slots[slot];
  if (e.size < size || !e.buffer) {
    void* b = PDFResize(e.buffer, uint32_t(size ? size : 1));
    if (!b) return nullptr;
    e.buffer = b;
    e.size = size;
  }
  return e.buffer;
}

bool OpenFontDatabase() {
  if (g_open) return true;
  // Set before anything can fail, because CloseFontDatabase does nothing while this is false and
  // has to clean up after a failed attempt. That cleanup resets it, so the next call tries again.
  g_open = true;
  g_lastError = 0;
  g_slots = static_cast<Slot*>(PDFAllocZeroed(5, sizeof(Slot)));
  g_slotCount = g_slots ? 5 : 0;
  const char* path = DatabasePath();
  StreamRecord* s = path && g_slots ? OpenOSFileStream(path, "r") : nullptr;
  int32_t code = kFontDBBadFile;
  if (s) {
    FontDBAttachStream(s);
    g_db = static_cast<FontDatabase*>(PDFAllocZeroed(1, sizeof(FontDatabase)));
    if (g_db) {
      g_db->stream = s;
      code = ParseHeader(s);
    } else {
      // Without g_db nothing owns the stream, so CloseFontDatabase could not close it.
      s->procs->Close(s);
      code = kFontDBNoMemory;
    }
  }
  if (code != 0) {
    CloseFontDatabase();
    return false;
  }
  return true;
}

void CloseFontDatabase() {
  if (!g_open) return;
  PDFFree(g_widths);
  g_widths = nullptr;
  FontDBFreeGlyphNames();
  if (g_db) {
    // The stream is reachable only through g_db, so it is closed before g_db is freed.
    if (g_db->stream) g_db->stream->procs->Close(g_db->stream);
    PDFFree(g_db);
    g_db = nullptr;
  }
  for (int32_t i = 0; i < g_slotCount; ++i) PDFFree(g_slots[i].buffer);
  PDFFree(g_slots);
  g_slots = nullptr;
  g_slotCount = 0;
  g_slotCounter = 0;
  g_listLoads = 0;
  g_glyphListCached = false;
  // Forgets the stream pointer: a later stream at the same address would otherwise pass for the
  // attached one and inherit its length and buffer.
  g_in = Input{};
  g_open = false;
}

void EndFontDatabaseJob() {
  FreeSubstFontCache();
  CloseFontDatabase();
}

int32_t FontDBLookupName(const uint8_t* name, uint32_t* recordOffset) {
  if (!g_db) return kFontDBNotFound;
  return LookupNameIndex(g_db->stream, g_db->slots[24], name, recordOffset) == 0 ? 0 : kFontDBNotFound;
}

bool FontDBHasFont(const char* name, uint32_t* recordOffset) {
  *recordOffset = 0;
  if (!g_open || !g_db) return false;
  size_t n = std::strlen(name);
  // 62 characters and a length byte fit the key, and it is also the longest name accepted by
  // FontDBFindFont.
  if (n > 62) return false;
  uint8_t key[64];
  key[0] = uint8_t(n);
  std::memcpy(key + 1, name, n);
  return FontDBLookupName(key, recordOffset) == 0;
}

// Tells by its code why a font is not available. The short result is optional and consists of a
// length byte, the name, a zero and a byte with two flags.
int32_t FontDBFindFont(const char* name, uint8_t* shortResult, int32_t capacity) {
  if (!g_open || !g_db) return kFontDBClosed;
  if (std::strlen(name) > 62) return kFontDBNameTooLong;
  uint32_t offset;
  if (!FontDBHasFont(name, &offset)) return kFontDBUnknown;
  FontDBRecord record{};
  if (ReadFontDBRecord(offset, &record) != 0) return kFontDBUnreadable;
  if (shortResult && capacity > 0) {
    int32_t n = record.thirdName[0];
    // Three bytes besides the name are needed, so a long name is cut; with a capacity below 3
    // nothing is written and the answer is still 0.
    if (n + 3 > capacity) n = capacity - 3;
    if (n < 0) return 0;
    shortResult[0] = uint8_t(n);
    std::memcpy(shortResult + 1, record.thirdName + 1, size_t(n));
    shortResult[n + 1] = 0;
    // Bits 6 and 14 of the flags become bits 0 and 1, so 0x4040 gives 3.
    shortResult[n + 2] = uint8_t(((record.flags >> 6) & 1) | (((record.flags >> 14) & 1) << 1));
  }
  return 0;
}

bool FontDBReadRecordAt(uint32_t recordOffset, FontDBRecord* record) {
  return g_open && g_db && ReadFontDBRecord(recordOffset, record) == 0;
}

// Opens the database on demand. The result points to a shared record that the next call
// overwrites.
FontDBRecord* FontDBGetFontRecord(const char* name, uint32_t* recordOffset) {
  if (!OpenFontDatabase()) return nullptr;
  if (FontDBFindFont(name, nullptr, 0) != 0) return nullptr;
  if (!FontDBHasFont(name, recordOffset)) return nullptr;
  // Cleared first: no value of the previous font stays behind.
  g_record = FontDBRecord{};
  return FontDBReadRecordAt(*recordOffset, &g_record) ? &g_record : nullptr;
}

// Reads the fields in file order, so no read can be moved or dropped without shifting those behind
// it. Section offsets count from r. Fields the file does not supply keep the caller's values, so
// the record should be cleared beforehand.
int32_t ReadFontDBRecord(uint32_t r, FontDBRecord* rec) {
  StreamRecord* s = g_db->stream;
  rec->version = uint16_t(g_db->version);
  rec->kind = 2;
  rec->offset = r;
  if (CheckSelf(s, r) != 0) return kFontDBBadSelf;
  for (int32_t i = 0; i < 9; ++i) g_db->sections[i] = rec->sections[i] = ReadFontDBUInt16(s);
  rec->further[0] = ReadFontDBUInt16(s);
  rec->further[1] = ReadFontDBUInt16(s);
  rec->glyphListSelector = ReadFontDBByte(s);
  rec->pairListSelector = ReadFontDBByte(s);
  rec->flags = ReadFontDBUInt32(s);
  rec->sharedPairs = ReadFontDBUInt32(s);
  if (ReadString(s, rec->firstName, 64) != 0) return kFontDBBadFile;
  rec->prefixLength = ReadFontDBByte(s);
  int32_t prefix = rec->prefixLength < rec->firstName[0] ? rec->prefixLength : rec->firstName[0];
  if (prefix > 30) prefix = 30;
  rec->namePrefix[0] = uint8_t(prefix);
  std::memcpy(rec->namePrefix + 1, rec->firstName + 1, size_t(prefix));
  if (ReadString(s, rec->secondName, 32) != 0 || ReadString(s, rec->thirdName, 33) != 0) return kFontDBBadFile;
  // Drops the last character: the length goes from n to n - 1 and the character at n becomes the
  // closing zero.
  if (rec->thirdName[0] > 0) rec->thirdName[rec->thirdName[0]--] = 0;
  if (ReadString(s, rec->fourthName, 6) != 0) return kFontDBBadFile;
  for (int16_t& v : rec->nameValues) v = ReadFontDBInt16(s);
  rec->nameWord = ReadFontDBUInt32(s);
  for (int16_t& v : rec->nameTail) v = ReadFontDBInt16(s);
  for (int16_t& v : rec->counts) v = ReadFontDBInt16(s);
  if (rec->flags & (1u << 7)) {
    if (ReadString(s, rec->optionalNames[0], 64) != 0 || ReadString(s, rec->optionalNames[1], 64) != 0)
      return kFontDBBadFile;
  }
  // Here, as with bits 21 to 23 below, a set flag means that the file omits the values and they
  // are filled in instead. Reading them anyway would misplace all that follows.
  if (rec->flags & (1u << 20)) {
    const uint8_t given[4] = {32, 255, 117, 0};
    std::memcpy(rec->fourBytes, given, 4);
  } else {
    for (uint8_t& b : rec->fourBytes) b = ReadFontDBByte(s);
  }
  for (int16_t& v : rec->threeBytes) v = ReadFontDBByte(s);
  for (int16_t& v : rec->bbox) v = ReadFontDBInt16(s);
  for (uint32_t& v : rec->sixValues) v = ReadFontDBUInt32(s);
  rec->capHeight = ReadFontDBInt16(s);
  rec->xHeight = ReadFontDBInt16(s);
  rec->ascent = ReadFontDBInt16(s);
  rec->descent = ReadFontDBInt16(s);
  for (int16_t& v : rec->afterDescent) v = ReadFontDBInt16(s);
  rec->italicAngle = ReadFontDBInt16(s);
  for (int16_t& v : rec->afterAngle) v = ReadFontDBInt16(s);
  rec->oneValue = ReadFontDBUInt16(s);
  if (g_in.position > g_in.length) return Fail(kFontDBBadFile);
  if (rec->flags & (1u << 12)) {
    // Multiple Master: the design sections, read through and checked.
    FontDBSeek(s, int32_t(r + rec->sections[6]) - 2, 0);
    rec->masterValues[0] = ReadFontDBInt16(s);
    rec->masterValues[1] = 0;
    rec->masterValues[2] = rec->masterValues[3] = 1000;
    int32_t m = rec->counts[0], a = rec->counts[1], n = rec->counts[2];
    // The counts come from the file and drive the skips and loops below, so they are bounded
    // first.
    if (m < 0 || m > 16 || a < 0 || a > 4 || n < 0 || n > 64) return Fail(kFontDBBadFile);
    FontDBSeek(s, int32_t(r + rec->sections[6]), 0);
    FontDBSeek(s, 4 * m + 4 * m * a + 2 * m * a, 1);
    FontDBSeek(s, int32_t(r + rec->sections[7]), 0);
    uint8_t text[66];
    for (int32_t i = 0; i < n; ++i)
      if (ReadString(s, text, 33) != 0) return kFontDBBadFile;
    FontDBSeek(s, 2 * n, 1);
    for (int32_t i = 0; i < a; ++i) {
      if (ReadFontDBByte(s) & 0x80)
        for (int32_t k = 0; k < 3; ++k)
          if (ReadString(s, text, 66) != 0) return kFontDBBadFile;
    }
    // Each byte tells how many 6-byte items follow; it is read before the relative seek takes
    // effect.
    for (int32_t i = 0; i < a; ++i) FontDBSeek(s, 6 * ReadFontDBByte(s), 1);
    return g_in.position > g_in.length ? Fail(kFontDBBadFile) : 0;
  }
  for (int16_t& v : rec->stems) v = ReadFontDBInt16(s);
  rec->furtherValue = ReadFontDBInt16(s);
  rec->constant = 341;
  for (int16_t& v : rec->twoValues) v = ReadFontDBInt16(s);
  rec->seven0 = ReadFontDBUInt16(s);
  rec->seven1 = ReadFontDBInt16(s);
  rec->seven2 = ReadFontDBByte(s);
  rec->seven3 = ReadFontDBInt16(s);
  rec->seven4 = ReadFontDBByte(s);
  rec->seven5 = ReadFontDBUInt16(s);
  rec->seven6 = ReadFontDBInt16(s);
  if (rec->flags & (1u << 23)) {
    // A capHeight of 700 and an afterAngle[2] of 100 give 300.
    rec->group1[0] = int16_t((rec->capHeight - rec->afterAngle[2]) / 2);
    rec->group1[1] = 100;
  } else {
    for (int16_t& v : rec->group1) v = ReadFontDBInt16(s);
  }
  if (rec->flags & (1u << 21)) {
    const int16_t given[4] = {-500, 250, 500, 500};
    std::memcpy(rec->group2, given, sizeof given);
  } else {
    for (int16_t& v : rec->group2) v = ReadFontDBInt16(s);
  }
  if (rec->flags & (1u << 22)) {
    int16_t p = rec->afterAngle[1], q = rec->afterAngle[2];
    rec->group3[0] = int16_t(p / 2);
    rec->group3[1] = p;
    rec->group3[2] = int16_t(q / 2);
    rec->group3[3] = int16_t(q / 2);
  } else {
    for (int16_t& v : rec->group3) v = ReadFontDBInt16(s);
  }
  rec->missingWidth = 250;
  FontDBSeek(s, int32_t(r + rec->sections[3]), 0);
  for (int16_t& v : rec->s3Values) v = ReadFontDBInt16(s);
  int32_t k = ReadFontDBByte(s);
  // Groups beyond the seventh may stay unread, because the next section is reached by an absolute
  // seek.
  rec->groupCount = uint8_t(k < 7 ? k : 7);
  for (int32_t i = 0; i < rec->groupCount; ++i)
    for (uint8_t& b : rec->groups[i]) b = ReadFontDBByte(s);
  FontDBSeek(s, int32_t(r + rec->sections[5]), 0);
  int32_t m = ReadFontDBByte(s);
  if (m > 64) return Fail(kFontDBBadFile);
  // A sparse table of index and value pairs; indexes that do not occur keep their value, and a
  // repeated index takes the last one.
  for (int32_t i = 0; i < m; ++i) {
    int32_t index = ReadFontDBByte(s);
    uint32_t value = ReadFontDBUInt32(s);
    if (index > 63) return Fail(kFontDBBadFile);
    rec->table[index] = value;
  }
  return g_in.position > g_in.length ? Fail(kFontDBBadFile) : 0;
}

// Fills a table indexed by glyph, in which glyphs outside the font's list have width 0. Answers
// the size of that table, not of the list, or 0 with a null pointer on failure. The table is
// reused by the next call.
int32_t FontDBGetWidths(uint32_t r, int16_t** widths) {
  *widths = nullptr;
  if (!g_open || !g_db) return 0;
  StreamRecord* s = g_db->stream;
  if (!g_widths) g_widths = static_cast<int16_t*>(PDFAllocZeroed(kFontDBGlyphCount, sizeof(int16_t)));
  if (!g_widths) return 0;
  // Cleared first: only the glyphs of this font's list get widths.
  std::memset(g_widths, 0, kFontDBGlyphCount * sizeof(int16_t));
  if (CheckSelf(s, r) != 0) return 0;
  uint16_t s0 = ReadFontDBUInt16(s);
  // Goes straight to the glyph list selector: 4 bytes of own offset, nine section offsets and two
  // further 16-bit values come to 26.
  FontDBSeek(s, int32_t(r + 26), 0);
  int32_t selector = ReadFontDBByte(s);
  // Fonts with the same selector share the loaded list; another selector makes it stale.
  if (selector != g_db->glyphListSelector) {
    g_glyphListCached = false;
    g_db->glyphListSelector = selector;
  }
  uint16_t* list;
  if (LoadGlyphList(s, &list) != 0) return 0;
  TreeView tree;
  if (LoadHuffmanTree(s, g_db->slots[1], g_db->trees[1], g_db->bufferSlots[3], &tree) != 0) return 0;
  int32_t count = list[0];
  int32_t coded[kFontDBGlyphCount];
  FontDBSeek(s, int32_t(r + s0), 0);
  int16_t first = ReadFontDBInt16(s);
  if (DecodeHuffmanValues(s, tree, count, coded, kTreeEscape[1]) != 0) return 0;
  if (g_in.position > g_in.length) {
    Fail(kFontDBBadFile);
    return 0;
  }
  g_widths[list[1]] = first;
  // Widths are steps along the list: a first width of 500 and the steps 20, -5 give 500, 520, 515.
  // list[k] is the glyph before list[1 + k], because list[0] is the count.
  for (int32_t k = 1; k < count; ++k) g_widths[list[1 + k]] = int16_t(g_widths[list[k]] + coded[k - 1]);
  *widths = g_widths;
  return kFontDBGlyphCount;
}

bool FontDBLoadGlyphNames() {
  if (!g_open || !g_db) return false;
  StreamRecord* s = g_db->stream;
  FontDBSeek(s, int32_t(g_db->slots[4]), 0);
  int32_t size = ReadFontDBUInt16(s);
  if (size == 0) return false;
  if (size > g_namesSize) {
    auto* b = static_cast<char*>(PDFResize(g_names, uint32_t(size)));
    if (!b) return false;
    g_names = b;
    g_namesSize = size;
  }
  TreeView tree;
  if (LoadHuffmanTree(s, g_db->slots[0], g_db->trees[0], g_db->bufferSlots[2], &tree) != 0) return false;
  // Loading the tree may have moved the position, so the size is read again to arrive at the start
  // of the coded text.
  FontDBSeek(s, int32_t(g_db->slots[4]), 0);
  size = ReadFontDBUInt16(s);
  if (size > g_namesSize) return false;
  // Every glyph must have its name ended within size bytes; an incomplete list is freed, so that
  // no caller sees part of it.
  if (DecodeHuffmanText(s, tree, kFontDBGlyphCount, size, g_names) != kFontDBGlyphCount) {
    FontDBFreeGlyphNames();
    return false;
  }
  return true;
}

const char* FontDBGlyphNames() { return g_names; }

void FontDBFreeGlyphNames() {
  PDFFree(g_names);
  g_names = nullptr;
  g_namesSize = 0;
}

void FontDBGetSubstMetrics(const FontDBRecord* r, SubstFontMetrics* m) {
  m->flags = r->flags;
  m->nameTail[0] = r->nameTail[0];
  m->nameTail[1] = r->nameTail[1];
  m->llx = r->bbox[0];
  m->ury = r->bbox[3];
  m->urx = r->bbox[2];
  m->lly = r->bbox[1];
  m->missingWidth = r->missingWidth;
  m->zero = 0;
  m->stemV = r->stems[0];
  m->stemH = r->stems[2];
  m->capHeight = r->capHeight;
  m->xHeight = r->xHeight;
  m->furtherValue = r->furtherValue;
  m->ascent = r->ascent;
  m->descent = r->descent;
  m->constant = 341;
  m->twoValues[0] = r->twoValues[0];
  m->twoValues[1] = r->twoValues[1];
  // The record holds the angle in 8.8 fixed point, the metrics in tenths of a degree.
  m->italicAngle = int16_t(Fixed88ToTenths(r->italicAngle));
  for (int32_t i = 0; i < 3; ++i) m->afterAngle[i] = r->afterAngle[i];
}

int32_t Fixed88ToTenths(int16_t value) {
  // The high byte rounds down and the fraction is added to it: -12.5 is stored as -13 and 128/256,
  // giving -130 + 5 = -125.
  int32_t whole = value >> 8;  // signed high byte
  int32_t fraction = value & 0xff;
  return whole * 10 + ((fraction * 10) >> 8);
}

// Counts lists read from the file since the database was opened; cached ones do not add to it.
int32_t FontDBGlyphListLoads() { return g_listLoads; }
// Survives closing, so the reason of a rejected header can still be asked for; the next opening
// clears it.
int32_t FontDBLastError() { return g_lastError; }

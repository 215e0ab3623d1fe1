// Font files and font data blocks: kinds, records, data recording and the "fontfile" and "outline" caches.
#include "interp/fonts/fontfiles.h"

#include <cstring>

#include "interp/access.h"
#include "interp/base/errors.h"
#include "interp/base/messages.h"
#include "interp/fonts/fatalids.h"
#include "interp/dictstack.h"
#include "interp/fonts/fontnames.h"
#include "interp/fonts/fontwatch.h"
#include "interp/memory/arbiter.h"
#include "interp/memory/caches.h"
#include "interp/memory/heaps.h"
#include "interp/memory/params.h"
#include "interp/stacks.h"
#include "interp/stream/ops/files.h"
#include "interp/stream/stream.h"
#include "interp/vm/vm.h"

namespace {

// --- the eexec cipher over raw file bytes -------------------------------------------------

uint8_t Decrypt(uint8_t cipher, uint16_t* key) {
  // The key chains on cipher bytes, so a byte decrypts correctly only after those before it have
  // passed through in order. From key 0, cipher 0x41 gives plain 0x41 and leaves the key at (65 +
  // 0) * 52845 + 22719 modulo 65536 = 49772.
  uint8_t plain = uint8_t(cipher ^ (*key >> 8));
  *key = uint16_t((cipher + *key) * 52845u + 22719u);
  return plain;
}

// The value of a hexadecimal digit, or -1 for other input. A negative end-of-stream result also
// gives -1, so callers can pass StreamGetChar's result straight in.
int32_t HexDigit(int32_t c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// A zero byte counts as white space too, so the hexadecimal readers skip it between digits.
bool IsWhite(int32_t c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == 0; }

// --- "fontfile": open font files ---------------------------------------------------------------

struct FileEntryKey {
  // The serial is part of the identity: two records that name the same file get separate entries
  // and separate streams.
  uint32_t serial;
  const char* name;
};

// Allocated with room for the whole name behind the struct; the one char declared in nameCopy
// already pays for the closing zero.
struct FileEntry {
  FileEntryKey key;  // the name points at nameCopy
  int32_t uses;
  StreamRecord* stream;
  uint32_t format;
  uint16_t cipher;  // running eexec key while reading
  char nameCopy[1];
};

// Both caches are null until start-up creates them and again after shutdown, so the code tests
// them before use.
NamedCache* g_files = nullptr;
NamedCache* g_outlines = nullptr;
// Last serial given to a record; cache keys carry it to tell records apart.
uint32_t g_serial = 0;
FontFileKind* g_kinds = nullptr;

// FNV-1a over the bytes up to the zero. The empty string gives the start value 2166136261.
uint32_t HashText(const char* t) {
  uint32_t h = 2166136261u;
  for (; *t; ++t) h = (h ^ uint8_t(*t)) * 16777619u;
  return h;
}

// Must agree with FileEqual: equal serials and equal text give equal hashes wherever the two name
// pointers lead.
uint32_t FileHash(uintptr_t key) {
  const FileEntryKey* k = reinterpret_cast<const FileEntryKey*>(key);
  return k->serial ^ HashText(k->name);
}

// Compares the name's text, since a lookup key points into the record's string and a stored key at
// the entry's own copy.
int32_t FileEqual(uintptr_t key, uintptr_t entryKey) {
  const FileEntryKey* a = reinterpret_cast<const FileEntryKey*>(key);
  const FileEntryKey* b = reinterpret_cast<const FileEntryKey*>(entryKey);
  return a->serial == b->serial && std::strcmp(a->name, b->name) == 0;
}

// Closes the stream before freeing the entry that holds the only pointer to it here.
void FileRelease(uintptr_t value, int32_t) {
  FileEntry* e = reinterpret_cast<FileEntry*>(value);
  if (e->stream) e->stream->procs->Close(e->stream);
  DefaultFree(e);
}

int32_t FileBusy(uintptr_t value) { return reinterpret_cast<FileEntry*>(value)->uses > 0; }

const NamedCacheOps kFileOps = {FileHash, FileEqual, nullptr, FileRelease, nullptr, FileBusy};

// The open font file of a record, with one use taken; ioerror when it cannot
// be entered, undefinedfilename (or the access policy's error) when it does
// not open.
FileEntry* TakeFontFile(const FontFileRecordView& v) {
  // The lookup key borrows the name from the record; it is replaced by one pointing at nameCopy
  // before anything is stored.
  FileEntryKey key{v.header.serial, v.fileName};
  uintptr_t value = 0;
  if (g_files && CacheLookup(g_files, reinterpret_cast<uintptr_t>(&key), &value, nullptr)) {
    FileEntry* e = reinterpret_cast<FileEntry*>(value);
    // The use taken here must be given back with DropFontFile, on the error path as well, or the
    // entry stays busy.
    ++e->uses;
    return e;
  }
  if (!g_files) RaiseError(kErrIOError);
  size_t nameLength = std::strlen(v.fileName);
  // sizeof already counts one name byte, so adding nameLength leaves space for the text and its
  // zero.
  FileEntry* e = static_cast<FileEntry*>(DefaultAllocZeroed(uint32_t(sizeof(FileEntry) + nameLength)));
  if (!e) RaiseError(kErrIOError);
  std::memcpy(e->nameCopy, v.fileName, nameLength + 1);
  // The stored key must not point into the record's string, because the entry can outlive it.
  e->key = {v.header.serial, e->nameCopy};
  e->format = v.header.format;
  // Until the insertion below, nothing but this function knows the entry, so a failed open has to
  // free it here.
  RunGuarded([&] { e->stream = OpenNamedFile(e->nameCopy, "r"); }, [&] { DefaultFree(e); });
  // Set before the insertion so that the entry already reports itself busy when the cache first
  // sees it.
  e->uses = 1;
  if (!CacheInsert(g_files, reinterpret_cast<uintptr_t>(&e->key), reinterpret_cast<uintptr_t>(e), 1))
    RaiseError(kErrIOError);  // the release procedure closed and freed it
  return e;
}

// Leaves the file open and cached for the next taker; at zero uses the entry merely stops being
// busy.
void DropFontFile(FileEntry* e) { --e->uses; }

// Positions the raw file at pos; for an eexec item the cipher starts at state.
void SeekFontFile(FileEntry* e, uint32_t position, uint16_t state) {
  // Origin 0 makes the position absolute, counted in raw file bytes and not in decoded ones.
  if (e->stream->procs->Seek(e->stream, int32_t(position), 0) != 0) RaiseError(kErrIOError);
  e->cipher = state;
}

// Picks bits 8-15; the cast cuts off the flags above them, so 0x04000201 gives 2.
uint8_t DataFormat(uint32_t format) { return uint8_t(format >> 8); }

// Reads n decoded bytes (hexadecimal text decoded, eexec decrypted); ioerror when short.
void ReadFontFile(FileEntry* e, uint8_t* out, uint32_t n) {
  // Reads from the current position and advances both the stream and the running key, so
  // successive calls continue one another. SeekFontFile has to come first.
  StreamRecord* s = e->stream;
  uint8_t format = DataFormat(e->format);
  bool hex = format == kFontDataHex || format == kFontDataEexecHex;
  bool eexec = format == kFontDataEexecHex || format == kFontDataEexecBinary;
  if (!hex) {
    if (n && StreamReadBlock(out, 1, int32_t(n), s) != int32_t(n)) RaiseError(kErrIOError);
  } else {
    // White space may stand before either digit: "4 1" gives 0x41. End of file or a foreign
    // character ends the skipping and fails the digit test below, so a short read cannot return
    // half a byte.
    for (uint32_t i = 0; i < n; ++i) {
      int32_t high, low;
      do high = StreamGetChar(s);
      while (high >= 0 && HexDigit(high) < 0 && IsWhite(high));
      do low = high < 0 ? -1 : StreamGetChar(s);
      while (low >= 0 && HexDigit(low) < 0 && IsWhite(low));
      if (HexDigit(high) < 0 || HexDigit(low) < 0) RaiseError(kErrIOError);
      out[i] = uint8_t(HexDigit(high) << 4 | HexDigit(low));
    }
  }
  // Decryption comes after the hexadecimal decoding because the cipher works on the decoded bytes.
  // Each one updates e->cipher for the next call.
  if (eexec)
    for (uint32_t i = 0; i < n; ++i) out[i] = Decrypt(out[i], &e->cipher);
}

// --- "outline": data read from font files -------------------------------------------------------

struct OutlineKey {
  // Serves as both lookup key and stored key. A lookup by index has length 0, while the stored key
  // holds the real length.
  uint32_t serial;
  uint32_t fileWord;  // name hash, bit 0 set for an item by index
  uint32_t where;     // offset or item index
  uint32_t length;    // 0 for an item
};
// Four 32-bit words without padding.
static_assert(sizeof(OutlineKey) == 16);

// One allocation holds the header and the data; blocks point straight into data, so the entry must
// stay in place while uses is above zero.
struct OutlineEntry {
  OutlineKey key;
  uint32_t uses;
  uint32_t length;
  uint8_t data[1];
};

// Length is left out on purpose: OutlineEqual accepts a longer entry, and that entry must hash the
// same as the shorter request.
uint32_t OutlineHash(uintptr_t key) {
  const OutlineKey* k = reinterpret_cast<const OutlineKey*>(key);
  return k->serial * 31u + k->fileWord * 7u + k->where;
}

// An entry at the same place whose length is at least the one asked for.
int32_t OutlineEqual(uintptr_t key, uintptr_t entryKey) {
  // An entry of 200 bytes at offset 1000 serves a request for 150 bytes there, but not one for 300
  // bytes or one starting at 1010. An item lookup asks for length 0, so the length test passes for
  // it.
  const OutlineKey* a = reinterpret_cast<const OutlineKey*>(key);
  const OutlineKey* b = reinterpret_cast<const OutlineKey*>(entryKey);
  return a->serial == b->serial && a->fileWord == b->fileWord && a->where == b->where && b->length >= a->length;
}

void OutlineRelease(uintptr_t value, int32_t) { DefaultFree(reinterpret_cast<OutlineEntry*>(value)); }

// Counts the blocks still showing the entry's bytes; releasing it under them would leave their
// data pointers dangling.
int32_t OutlineBusy(uintptr_t value) { return reinterpret_cast<OutlineEntry*>(value)->uses > 0; }

const NamedCacheOps kOutlineOps = {OutlineHash, OutlineEqual, nullptr, OutlineRelease, nullptr, OutlineBusy};

// Data shown straight from a file's stream hold this entry.
OutlineEntry g_directEntry{};

// Reads an outline entry's data from the font file of the record.
void FillOutlineEntry(const FontFileRecordView& v, OutlineEntry* o, bool byIndex, uint32_t where, uint32_t length) {
  // The file use is held for the whole read and dropped once on either path: by the guard's second
  // procedure on an error, by the last line otherwise.
  FileEntry* f = TakeFontFile(v);
  RunGuarded(
      [&] {
        if (byIndex) {
          FontFileRecordEntry item = FontFileRecordEntryAt(v, where);
          bool eexec = DataFormat(v.header.format) == kFontDataEexecHex ||
                       DataFormat(v.header.format) == kFontDataEexecBinary;
          // An eexec item starts in the middle of the encrypted text, so its recorded cipher state
          // stands in for the bytes before it.
          SeekFontFile(f, item.position, eexec ? item.state : 0);
          ReadFontFile(f, o->data, length);
          return;
        }
        // The segment holding the offset, by binary search over the cumulative lengths.
        uint32_t count = v.header.count ? v.header.count - 1u : 0u;  // the closing entry
        // Finds the first segment whose end lies beyond the offset. With ends 512, 1024 and 1100
        // and offset 600, mid 1 sets hi to 1, then mid 0 sets lo to 1: segment 1, which covers 512
        // to 1023.
        uint32_t lo = 0, hi = count;
        while (lo < hi) {
          uint32_t mid = (lo + hi) / 2;
          if (SegmentEnd(FontFileRecordEntryAt(v, mid)) <= where)
            lo = mid + 1;
          else
            hi = mid;
        }
        // Continuing that example with length 500: segment 1 supplies 1024 - 600 = 424 bytes, then
        // segment 2 starts at 1024 and supplies the other 76.
        uint32_t done = 0;
        uint32_t at = where;
        bool encoded = DataFormat(v.header.format) != kFontDataPlain;
        for (uint32_t i = lo; done < length; ++i) {
          // Reached when the closing entry promises more bytes than the segments before it hold.
          if (i >= count) RaiseInvalidFont();
          FontFileRecordEntry seg = FontFileRecordEntryAt(v, i);
          // Ends are cumulative, so a segment starts where the one before it ends, and the first
          // starts at 0.
          uint32_t start = i ? SegmentEnd(FontFileRecordEntryAt(v, i - 1)) : 0;
          uint32_t end = SegmentEnd(seg);
          uint32_t inside = at - start;
          if (encoded) {
            // A decoded offset does not tell the raw position in encoded text, where white space
            // may be mixed in. Reading therefore starts at the segment's beginning, and the bytes
            // before the offset are decoded and thrown away.
            SeekFontFile(f, seg.position, 0);
            uint8_t scratch[128];
            // Skips in pieces that fit scratch: 300 bytes go as 128, 128 and 44.
            for (uint32_t skip = inside; skip;) {
              uint32_t piece = skip < 128 ? skip : 128;
              ReadFontFile(f, scratch, piece);
              skip -= piece;
            }
          } else {
            SeekFontFile(f, seg.position + inside, 0);
          }
          // The smaller of what the segment has left and what the request still needs, which keeps
          // the copy inside o->data.
          uint32_t piece = end - at < length - done ? end - at : length - done;
          ReadFontFile(f, o->data + done, piece);
          done += piece;
          at += piece;
        }
      },
      [&] { DropFontFile(f); });
  DropFontFile(f);
}

uint8_t ReadU8(const uint8_t* p) { return *p; }

}  // namespace

// --- blocks ---------------------------------------------------------------------------------

FontDataBlock* NewFontDataBlock(uint32_t length, const uint8_t* buffer) {
  // Zeroed memory leaves flags and source clear, so a new block shows no cache entry until the
  // caller sets source.
  FontDataBlock* b = static_cast<FontDataBlock*>(DefaultAllocZeroed(sizeof(FontDataBlock)));
  if (!b) RaiseLimitCheck();
  b->length = length;
  if (buffer || length == 0) {
    b->data = buffer;
    return b;
  }
  uint8_t* own = static_cast<uint8_t*>(DefaultAllocZeroed(length));
  if (!own) {
    // Raising does not return here, so the block has to be freed first.
    DefaultFree(b);
    RaiseLimitCheck();
  }
  b->data = own;
  b->flags = kFontDataOwnsBuffer;
  return b;
}

// Null is accepted. A block holds its bytes in one of three ways: from an outline entry, whose use
// is given back; in its own buffer, which is freed; or borrowed, where just the block goes.
void ReleaseFontFileBlock(FontDataBlock* block) {
  if (!block) return;
  if (block->source && block->source != &g_directEntry) {
    OutlineEntry* o = static_cast<OutlineEntry*>(block->source);
    // The entry itself stays in the cache for later requests.
    if (o->uses) --o->uses;
  } else if (block->flags & kFontDataOwnsBuffer) {
    DefaultFree(const_cast<uint8_t*>(block->data));
  }
  DefaultFree(block);
}

FontDataBlock* GetFontFileBlock(const PSObject& fontFile, uint32_t offsetOrIndex, uint32_t length) {
  FontFileRecordView v;
  // The view points into the record's string, so the string's bytes must stay put until this
  // function is done with v.
  if (!ReadFontFileRecord(fontFile, &v)) RaiseInvalidFont();
  bool segments = (v.header.format & kFontFormatSegments) != 0;
  bool byIndex = length == 0;
  if (byIndex) {
    // Access by index belongs to item records and access by range to segment records; the wrong
    // pairing is invalidfont.
    if (segments || offsetOrIndex >= v.header.count) RaiseInvalidFont();
    length = FontFileRecordEntryAt(v, offsetOrIndex).length;
  } else {
    if (!segments) RaiseInvalidFont();
    // Added in 64 bits, because in 32 bits 0xFFFFFFF0 + 0x20 would wrap to 0x10 and pass the range
    // test.
    uint64_t end = uint64_t(offsetOrIndex) + length;
    if (end > FontFileRecordTotal(v)) RaiseInvalidFont();
    // Direct access: the bytes in place when they lie inside one segment.
    if (v.header.format & kFontFormatDirect) {
      uint32_t count = v.header.count ? v.header.count - 1u : 0u;
      // Looks for the segment holding the first byte. A range running past that segment's end is
      // not contiguous in the file, so it leaves the loop and goes through the outline cache.
      for (uint32_t i = 0; i < count; ++i) {
        uint32_t start = i ? SegmentEnd(FontFileRecordEntryAt(v, i - 1)) : 0;
        uint32_t segEnd = SegmentEnd(FontFileRecordEntryAt(v, i));
        if (offsetOrIndex < start || offsetOrIndex >= segEnd) continue;
        if (end > segEnd) break;
        FileEntry* f = TakeFontFile(v);
        uint32_t at = FontFileRecordEntryAt(v, i).position + (offsetOrIndex - start);
        uint8_t* direct = f->stream->procs->GetDataAt(f->stream, int32_t(at), int32_t(length));
        DropFontFile(f);
        // Without a direct pointer the request falls through to the cached copy below.
        if (direct) {
          FontDataBlock* b = NewFontDataBlock(length, direct);
          b->source = &g_directEntry;
          return b;
        }
        break;
      }
    }
  }
  // Bit 0 of the name hash is given up to mark the access type, so item 5 and offset 5 of one file
  // cannot share an entry.
  OutlineKey key{v.header.serial, (HashText(v.fileName) & ~1u) | (byIndex ? 1u : 0u), offsetOrIndex,
                 byIndex ? 0u : length};
  uintptr_t value = 0;
  OutlineEntry* o = nullptr;
  if (g_outlines && CacheLookup(g_outlines, reinterpret_cast<uintptr_t>(&key), &value, nullptr)) {
    o = reinterpret_cast<OutlineEntry*>(value);
  } else {
    if (!g_outlines) RaiseError(kErrIOError);
    o = static_cast<OutlineEntry*>(DefaultAllocZeroed(uint32_t(sizeof(OutlineEntry) + length)));
    if (!o) RaiseLimitCheck();
    // The lookup length of 0 for an item is replaced by the real length, so the stored key
    // describes the data held.
    o->key = key;
    o->key.length = length;
    o->length = length;
    // The entry is filled before it is inserted, so a failed read leaves nothing half-read in the
    // cache.
    RunGuarded([&] { FillOutlineEntry(v, o, byIndex, offsetOrIndex, length); }, [&] { DefaultFree(o); });
    // Charged by its data length, which makes the cache's limit a number of data bytes; the header
    // is not counted.
    if (!CacheInsert(g_outlines, reinterpret_cast<uintptr_t>(&o->key), reinterpret_cast<uintptr_t>(o),
                     int32_t(length)))
      RaiseError(kErrIOError);
  }
  ++o->uses;
  FontDataBlock* b = nullptr;
  // The use is taken before the block is allocated and given back if that fails; otherwise the
  // entry would stay busy with no block to release it.
  RunGuarded([&] { b = NewFontDataBlock(length, o->data); }, [&] { --o->uses; });
  b->length = length;
  b->source = o;
  return b;
}

// --- records ---------------------------------------------------------------------------------

PSObject FontFileRecordKey() { return FontName(FName::FontFile); }

// Checks the layout before giving out pointers; out->header is already overwritten when a later
// check fails, so use the view only after true.
bool ReadFontFileRecord(const PSObject& record, FontFileRecordView* out) {
  if (!IsType(record, PSObjectType::String)) return false;
  uint32_t size = ObjLength(record);
  // Twelve header bytes and at least the zero of an empty file name.
  if (size < sizeof(FontFileRecordHeader) + 1) return false;
  const uint8_t* p = ObjectText(record);
  std::memcpy(&out->header, p, sizeof out->header);
  // With 3 entries this is 12 + 24 = 36. The header's own length must agree, and at least one byte
  // must follow for the name.
  uint32_t entriesEnd = sizeof(FontFileRecordHeader) + 8u * out->header.count;
  if (out->header.length != entriesEnd || entriesEnd >= size) return false;
  // The file name must end with its zero inside the string.
  if (p[size - 1] != 0 || std::memchr(p + entriesEnd, 0, size - entriesEnd) != p + size - 1) return false;
  out->entries = p + sizeof(FontFileRecordHeader);
  out->fileName = reinterpret_cast<const char*>(p + entriesEnd);
  (void)ReadU8;
  return true;
}

// Copied out because string bytes need not be aligned for the struct. The index is not checked, so
// callers keep it below count.
FontFileRecordEntry FontFileRecordEntryAt(const FontFileRecordView& view, uint32_t index) {
  FontFileRecordEntry e;
  std::memcpy(&e, view.entries + 8u * index, sizeof e);
  return e;
}

// A segment record without its closing entry totals 0, which makes GetFontFileBlock refuse any
// range in it. Totals use both 16-bit fields: 70000 is stored as length 4464 and state 1.
uint32_t FontFileRecordTotal(const FontFileRecordView& view) {
  if (!(view.header.format & kFontFormatSegments) || view.header.count == 0) return 0;
  FontFileRecordEntry last = FontFileRecordEntryAt(view, view.header.count - 1u);
  return last.position == kSegmentClosePosition ? SegmentEnd(last) : 0;
}

PSObject MakeFontFileRecord(uint32_t format, const FontFileRecordEntry* entries, uint32_t count, const char* fileName) {
  // Where the name begins: 3 entries and a 5-character name give head 36 and a string of 42 bytes.
  uint32_t head = sizeof(FontFileRecordHeader) + 8u * count;
  size_t nameLength = std::strlen(fileName);
  // The header keeps its length in 16 bits: 8190 entries give 12 + 65520 = 65532, and one more
  // would give 65540.
  if (count > 8190 || nameLength > 65535) RaiseLimitCheck();
  PSObject s;
  NewString(uint32_t(head + nameLength + 1), &s);
  uint8_t* p = static_cast<uint8_t*>(ObjectPointer(s));
  FontFileRecordHeader h{++g_serial, uint16_t(head), uint16_t(count), format};
  // After the counter wraps, serial 0 is skipped.
  if (g_serial == 0) h.serial = ++g_serial;
  std::memcpy(p, &h, sizeof h);
  if (count) std::memcpy(p + sizeof h, entries, 8u * count);
  // Copies the zero as well; ReadFontFileRecord demands it as the string's last byte.
  std::memcpy(p + head, fileName, nameLength + 1);
  return s;
}

// --- kinds -------------------------------------------------------------------------------------

void RegisterFontFileKind(FontFileKind* kind) {
  // The caller's object itself is linked in, so it must outlive the list. Adding one that is
  // already on the list would close it into a loop and MatchFontFileHeader might not end.
  kind->next = g_kinds;
  g_kinds = kind;
}

// Compares a prefix: once the pattern is used up, the rest of the line does not matter. Pattern
// "Font-# x" matches "Font-1.0   xyz", with "#" taking "1.0" and the space taking all three
// blanks.
bool FontHeaderMatches(const char* pattern, const char* line) {
  const char* l = line;
  for (const char* p = pattern; *p; ++p) {
    if (*p == ' ') {
      if (*l != ' ' && *l != '\t') return false;
      while (*l == ' ' || *l == '\t') ++l;
    } else if (*p == '#') {
      // Takes the whole run without backing up, so a digit or "." directly after "#" in a pattern
      // could not match.
      if (*l != '.' && !(*l >= '0' && *l <= '9')) return false;
      while (*l == '.' || (*l >= '0' && *l <= '9')) ++l;
    } else {
      if (*l != *p) return false;
      ++l;
    }
  }
  return true;
}

// A kind may have no header lines at all; the null test on h passes over it.
const FontFileKind* MatchFontFileHeader(const char* line) {
  for (const FontFileKind* k = g_kinds; k; k = k->next)
    for (const char* const* h = k->headerLines; h && *h; ++h)
      if (FontHeaderMatches(*h, line)) return k;
  return nullptr;
}

void DetectFontFileKind(WatcherRecord* w) {
  StreamRecord* s = FileObjectStream(w->watchedFile);
  // Header patterns can be compared with no more of the line than fits here beside the closing
  // zero.
  char line[36] = {};
  const FontFileKind* kind = nullptr;
  if (s->procs->Tell(s) >= 0 && StreamReadLine(line, sizeof line, s)) {
    kind = MatchFontFileHeader(line);
    // The rest of a long first line is comment too.
    size_t n = std::strlen(line);
    // Without a line end in the buffer the line was cut short; reading on leaves the stream at the
    // start of the next line.
    if (n && line[n - 1] != '\n' && line[n - 1] != '\r')
      for (int32_t c = StreamGetChar(s); c >= 0 && c != '\n' && c != '\r'; c = StreamGetChar(s)) {
      }
  }
  if (!kind) {
    w->flags &= ~kWatchKeepWatching;
    return;
  }
  w->kind = kind;
}

// Cuts down and does not extend: a stack already at or below its depth is left as it is.
void RestoreStackDepths(uint32_t operands, uint32_t dictionaries) {
  if (StackDepth(g_operandStack) > operands) SetStackDepth(g_operandStack, operands);
  while (StackDepth(g_dictStack) > dictionaries) EndDict();
}

// --- data recording ---------------------------------------------------------------------------------

void FreeFontDataSegments(FontDataSegment* head) {
  while (head) {
    // Read before the node is freed. The caller's own head and tail still hold the old addresses
    // afterwards.
    FontDataSegment* next = head->next;
    DefaultFree(head);
    head = next;
  }
}

namespace {

// Head and tail must both start out null, as a null tail is what marks the list as empty. The new
// segment has length 0 until the caller sets it.
FontDataSegment* AppendSegment(FontDataSegment** head, FontDataSegment** tail, uint32_t position) {
  FontDataSegment* s = static_cast<FontDataSegment*>(DefaultAllocZeroed(sizeof(FontDataSegment)));
  if (!s) RaiseLimitCheck();
  s->position = position;
  if (*tail)
    (*tail)->next = s;
  else
    *head = s;
  *tail = s;
  return s;
}

// Up to n decoded hexadecimal bytes; *ended when ">" closed the text.
// -1 for a character that is neither a digit, white space nor ">".
int32_t ReadHexPiece(StreamRecord* s, uint8_t* out, uint32_t n, bool* ended) {
  // Stops after n bytes without looking further, so a ">" right behind them stays in the stream
  // and *ended is untouched.
  uint32_t got = 0;
  int32_t high = -1;
  while (got < n) {
    int32_t c = StreamGetChar(s);
    if (c < 0) return -1;
    if (c == '>') {
      // A lone last digit counts as if followed by 0: "4>" gives 0x40. The loop condition has
      // already made sure there is room for it.
      if (high >= 0) out[got++] = uint8_t(high << 4);
      *ended = true;
      break;
    }
    int32_t d = HexDigit(c);
    if (d < 0) {
      if (IsWhite(c)) continue;
      return -1;
    }
    if (high < 0) {
      high = d;
    } else {
      out[got++] = uint8_t(high << 4 | d);
      high = -1;
    }
  }
  return int32_t(got);
}

}  // namespace

// Segments added before a failure stay on the list, which the caller frees. With hexadecimal text
// the result can be below n when ">" comes early.
uint32_t RecordFontData(StreamRecord* s, uint32_t n, bool hex, bool canSeek, bool evenLengths,
                        FontDataSegment** head, FontDataSegment** tail) {
  if (n == 0) return 0;
  // Plain bytes in a seekable stream need no reading: one segment covers them and the stream moves
  // past.
  if (!hex && canSeek) {
    int32_t here = s->procs->Tell(s);
    if (here < 0 || s->procs->Seek(s, int32_t(n), 1) != 0) return 0;
    AppendSegment(head, tail, uint32_t(here))->length = n;
    return n;
  }
  uint8_t scratch[128];
  uint32_t recorded = 0;
  bool ended = false;
  FontDataSegment* first = nullptr;
  while (recorded < n && !ended) {
    int32_t here = s->procs->Tell(s);
    if (here < 0) return 0;
    FontDataSegment* seg = AppendSegment(head, tail, uint32_t(here));
    // Remembers where this item starts, because the list may already hold segments of earlier
    // items that must not be extended.
    if (!first) first = seg;
    uint32_t segLength = 0;
    // Segments of at most 512 decoded bytes limit how much FillOutlineEntry must decode and
    // discard to reach an offset.
    uint32_t segLimit = n - recorded < 512 ? n - recorded : 512;
    while (segLength < segLimit) {
      uint32_t want = segLimit - segLength < 128 ? segLimit - segLength : 128;
      int32_t got;
      if (hex) {
        got = ReadHexPiece(s, scratch, want, &ended);
        if (got < 0) return 0;
        if (uint32_t(got) < want && !ended) return 0;
      } else {
        got = StreamReadBlock(scratch, 1, int32_t(want), s);
        if (got <= 0) return 0;
      }
      segLength += uint32_t(got);
      if (ended || uint32_t(got) < want) break;
    }
    // Drops an odd last byte: 101 becomes 100.
    if (evenLengths) segLength &= ~1u;
    recorded += segLength;
    // A short tail joins the segment before it and ends the item.
    if (seg != first && segLength < 128) {
      // The list has no back links, so the predecessor is found from the head. For n = 600 the
      // pieces are 512 and 88; 88 is under 128, so one segment of 600 remains. For n = 1200 the
      // last piece is 176 and keeps its own segment.
      FontDataSegment* prev = *head;
      while (prev->next != seg) prev = prev->next;
      prev->length += segLength;
      prev->next = nullptr;
      *tail = prev;
      DefaultFree(seg);
      break;
    }
    seg->length = segLength;
    // An empty segment would mean no progress, so it counts as failure.
    if (segLength == 0) return 0;
  }
  return recorded;
}

// --- parameters, memory and start-up ------------------------------------------------------------

int32_t OutlineCacheLimit() {
  // Reports 0 while there is no cache.
  int32_t limit = 0, total = 0;
  if (g_outlines) GetCacheUsage(g_outlines, &limit, &total);
  return limit;
}

int32_t OutlineCacheUsage() {
  int32_t limit = 0, total = 0;
  if (g_outlines) GetCacheUsage(g_outlines, &limit, &total);
  return total;
}

// Clamped to 0 through 65536: -5 becomes 0 and 100000 becomes 65536.
void SetOutlineCacheLimit(int32_t limit) {
  if (limit < 0) limit = 0;
  if (limit > kMaxOutlineCacheDefault) limit = kMaxOutlineCacheDefault;
  if (g_outlines) SetCacheLimit(g_outlines, limit);
}

void PurgeFontFileCaches() {
  if (g_outlines) CachePurge(g_outlines, 0, nullptr);
  if (g_files) CachePurge(g_files, 0, nullptr);
}

namespace {

// Setting MaxOutlineCache writes the limit actually in force back into value, so a request for
// 100000 reads 65536 afterwards.
void OutlineParam(const ParamDescriptor* d, const char*, int32_t op, ParamValue* value, intptr_t) {
  if (d->selector == 0) {
    if (op == 1) SetOutlineCacheLimit(value->integer);
    value->integer = OutlineCacheLimit();
  } else if (op == 0) {
    value->integer = OutlineCacheUsage();  // read only
  }
}

const ParamDescriptor kOutlineParams[] = {
    {"MaxOutlineCache", kParamInteger, kMaxOutlineCacheDefault, nullptr, OutlineParam, 0},
    {"CurOutlineCache", kParamInteger, 0, nullptr, OutlineParam, 1},
    {nullptr, 0, 0, nullptr, nullptr, 0},
};

// Can be called after shutdown as well, since PurgeFontFileCaches passes over null caches.
void FontFileMemoryPressure(int32_t op, void*) {
  if (op == kMemOpReclaim || op == kMemOpReclaimHard) PurgeFontFileCaches();
}

bool g_paramsRegistered = false;

}  // namespace

void InitFontFiles(InitReason reason) {
  InitFontWatcher(reason);
  if (reason == InitReason::ResetStatics) {
    // The list is emptied before the kinds register, so that running this step again cannot link a
    // kind that is still listed.
    g_kinds = nullptr;
    RegisterType1FontFileKind();
    RegisterCIDFontFileKind();
    // Memory start-up forgot the old caches with their memory.
    g_files = FindNamedCache("fontfile");
    if (g_files) DestroyNamedCache(g_files);
    g_outlines = FindNamedCache("outline");
    if (g_outlines) DestroyNamedCache(g_outlines);
    g_files = g_outlines = nullptr;
    // Without an allocator both caches stay null, and font file access that needs them then raises
    // ioerror.
    if (!DefaultAllocator()) return;
    // Files are inserted with size 1 each, so the limit of 3 counts open files, whereas the
    // outline limit counts bytes.
    g_files = CreateNamedCache("fontfile", &kFileOps, 3, 7);
    g_outlines = CreateNamedCache("outline", &kOutlineOps, kMaxOutlineCacheDefault, 127);
    if (!g_files || !g_outlines) FatalSystemError(kFatalFontFileCaches);
    PageArbiterOps* a = PageArbiter();
    a->AddReclaimObserver(a, kDefaultStorageClass, FontFileMemoryPressure, nullptr);
    g_paramsRegistered = false;
  } else if (reason == InitReason::LateSetUp) {
    // The flag keeps a repeated late set-up from registering the same table twice.
    if (!g_paramsRegistered) {
      RegisterParams("system", nullptr, kOutlineParams, nullptr);
      g_paramsRegistered = true;
    }
  } else if (reason == InitReason::ShutDown) {
    if (g_files) DestroyNamedCache(g_files);
    if (g_outlines) DestroyNamedCache(g_outlines);
    // Cleared so that later calls see no cache instead of a destroyed one.
    g_files = g_outlines = nullptr;
    if (g_paramsRegistered) UnregisterParams("system", kOutlineParams);
    g_paramsRegistered = false;
  }
}

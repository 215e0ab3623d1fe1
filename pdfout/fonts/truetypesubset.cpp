// TrueType subsets: the glyphs a job shows, with .notdef and the parts of composites, written as a new TrueType font with rebuilt glyf, loca, cmap, post, name and checksums.
#include "pdfout/fonts/truetypesubset.h"

#include <cstdio>
#include <cstring>

#include "interp/access.h"
#include "interp/base/errors.h"
#include "interp/stream/stream.h"
#include "pdfout/device/nametable.h"
#include "pdfout/device/params.h"
#include "pdfout/device/pdfalloc.h"
#include "pdfout/device/pdferrors.h"
#include "pdfout/device/tempstreams.h"
#include "interp/clock.h"
#include "pdfout/fonts/bigendian.h"
#include "pdfout/fonts/cidprograms.h"
#include "pdfout/fonts/fontprogram.h"
#include "pdfout/fonts/fontwriting.h"
#include "pdfout/fonts/sfnts.h"
#include "pdfout/fonts/truetypeprograms.h"
#include "pdfout/resources/objhash.h"

namespace {

// Builds a TrueType subset in two stages, with all state kept in the TrueTypeWriter attached to a
// font program. The first glyph added runs Initialise, which plans the merged table directory,
// copies the unchanged tables to a temporary stream and keeps head and maxp in memory. Each glyph
// then goes with its components into a hash table keyed by glyph index, and its code into the cmap
// map, so the caller must set currentCode beforehand. WriteTrueTypeFont builds the remaining
// tables in a second stream and joins directory, copied tables, late tables and head in a third.
// An error in either entry point discards the writer and is raised again.
constexpr int32_t kTrueTypeGlyphTableSize = 53;
// Bounds the recursion of WalkGlyph on long chains of nested composites. Cycles end earlier,
// because a glyph is in the table before its components are visited.
constexpr int32_t kMaxCompositeDepth = 32;
constexpr uint16_t kMoreComponents = 0x20;

using bigendian::Put16;
using bigendian::Put32;
using bigendian::S16;
using bigendian::Tag;
using bigendian::U16;
using bigendian::U32;

TrueTypeWriter* StateOf(FontProgramRecord* program) { return TrueTypeWriterOf(program); }

// The kind is checked before the cast, so callers get null for other programs and must test for
// it.
TrueTypeProgram* TrueTypeOf(FontProgramRecord* program) {
  return program->head.kind == kTrueTypeProgramKind ? reinterpret_cast<TrueTypeProgram*>(program) : nullptr;
}

// --- sfnts data -------------------------------------------------------------------------

// Copies length bytes at offset of the sfnts data, across its strings; invalidfont past the end.
void ReadSfnts(const PSObject& sfnts, uint32_t offset, uint32_t length, uint8_t* out) {
  // Each pass copies what is left of the string holding the offset. If 12 bytes are wanted and 5
  // remain in that string, 5 are copied, then 7 from the next.
  while (length > 0) {
    uint32_t available = 0;
    const uint8_t* p = SfntsByteAt(sfnts, offset, &available);
    // An empty run must raise as well, since a pass that copies nothing would never end the loop.
    if (!p || available == 0) PDFRaiseInvalidFont();
    uint32_t n = available < length ? available : length;
    std::memcpy(out, p, n);
    out += n;
    offset += n;
    length -= n;
  }
}

struct SourceTable {
  uint32_t tag, checksum, offset, length;
};

// The source directory entry of a tag; false when absent.
bool FindSourceTable(const PSObject& sfnts, uint32_t tag, SourceTable* out) {
  uint8_t offsetTable[12];
  ReadSfnts(sfnts, 0, 12, offsetTable);
  uint32_t count = U16(offsetTable + 4);
  // Entries are 16 bytes each after the 12-byte header. The search is linear and does not rely on
  // sorted tags; the first match wins.
  for (uint32_t i = 0; i < count; ++i) {
    uint8_t e[16];
    ReadSfnts(sfnts, 12 + 16 * i, 16, e);
    if (U32(e) != tag) continue;
    *out = SourceTable{tag, U32(e + 4), U32(e + 8), U32(e + 12)};
    // Added in 64 bits so the sum cannot wrap. Later 32-bit offsets inside the table then stay in
    // range.
    if (static_cast<uint64_t>(out->offset) + out->length > 0xFFFFFFFFull) PDFRaiseInvalidFont();
    return true;
  }
  return false;
}

// --- writing tables ---------------------------------------------------------------------

// A stream that tables are written to, with the running position and the
// current table's checksum.
struct TableOut {
  StreamRecord* stream;
  // Moves only through WriteTableBytes. Bytes sent straight to the stream are not counted here,
  // which WriteFont allows for in its length.
  uint32_t position;
  TableChecksum checksum;
};

// Keeps stream, checksum and position in step, so table data with a directory entry should go
// through here. An empty or negative length writes nothing.
void WriteTableBytes(TableOut* t, const uint8_t* data, int32_t length) {
  if (length <= 0) return;
  if (static_cast<uint64_t>(t->position) + static_cast<uint32_t>(length) > 0x7FFFFFFFull) PDFRaiseLimitCheck();
  if (StreamWriteBlock(data, 1, length, t->stream) != length) PDFRaiseIOError();
  AddTableChecksum(&t->checksum, data, length);
  t->position += static_cast<uint32_t>(length);
}

// Brings the position to a multiple of four: at 10 it writes two zeros, at 12 none.
void PadTable(TableOut* t) {
  static const uint8_t zeros[4] = {};
  if (t->position % 4) WriteTableBytes(t, zeros, static_cast<int32_t>(4 - t->position % 4));
}

// Starts a table at the stream's position; EndTable fills in its entry.
void BeginTable(TableOut* t, SubsetTableEntry* e) {
  ResetTableChecksum(&t->checksum);
  e->position = t->position;
}
// Length and checksum are taken before padding, so the entry gives the table's true length while
// the next table still starts on a four-byte boundary.
void EndTable(TableOut* t, SubsetTableEntry* e) {
  e->length = t->position - e->position;
  e->checksum = TableChecksumValue(&t->checksum);
  PadTable(t);
}

// Appends a closed temporary stream's bytes.
void CopyTempStreamInto(int32_t index, StreamRecord* to) {
  // Read back by name through a separate file handle, so the stream has to be closed first for its
  // bytes to be on disk.
  std::FILE* f = std::fopen(TempStreamName(index), "rb");
  if (!f) PDFRaiseIOError();
  uint8_t buffer[8192];
  bool ok = true;
  for (;;) {
    size_t n = std::fread(buffer, 1, sizeof buffer, f);
    if (n > 0 && StreamWriteBlock(buffer, 1, static_cast<int32_t>(n), to) != static_cast<int32_t>(n)) ok = false;
    // A short read means either the end or an error; ferror below tells them apart. The file is
    // closed before anything is raised.
    if (n < sizeof buffer || !ok) break;
  }
  ok = ok && !std::ferror(f);
  std::fclose(f);
  if (!ok) PDFRaiseIOError();
}

// Temporary streams made while writing, removed unless kept.
struct StreamGuard {
  int32_t index = -1;
  // Runs when a raise unwinds WriteFont too, so half-written streams do not outlive the error.
  ~StreamGuard() {
    if (index >= 0 && TempStreamAt(index)) RemoveTempFile(index);
  }
  // Hands the stream to the caller; the destructor then does nothing.
  int32_t Release() {
    int32_t i = index;
    index = -1;
    return i;
  }
};

// --- the writer state -------------------------------------------------------------------

void ResetWriter(TrueTypeWriter* w) {
  // Everything the writer owns is freed and each pointer or index put back to its empty value, so
  // resetting twice is harmless.
  FreeBlockTable(&w->glyphs);
  PDFFree(w->cidToGlyph);
  w->cidToGlyph = nullptr;
  w->cidCount = w->cidCapacity = 0;
  PDFFree(w->directory);
  w->directory = nullptr;
  if (w->tableStream >= 0 && TempStreamAt(w->tableStream)) RemoveTempFile(w->tableStream);
  w->tableStream = -1;
  w->tableStreamLength = 0;
  w->glyphBytes = 0;
  // With kWriterLoaded cleared, the next glyph runs Initialise again and starts a new subset.
  w->head.flags &= ~(kWriterLoaded | kWriterSubset);
}

// Empties the writer but leaves it attached to the program, ready for another subset.
void ResetSlot(FontProgramRecord* program) {
  if (TrueTypeWriter* w = StateOf(program)) ResetWriter(w);
}

// Unlike ResetSlot this frees the writer too. The program's pointer is cleared so StateOf cannot
// find the freed memory.
void DiscardSlot(FontProgramRecord* program) {
  TrueTypeWriter* w = StateOf(program);
  if (!w) return;
  ForgetWriterProgram(program);
  ResetWriter(w);
  PDFFree(w);
  program->writer = nullptr;
}

// Does nothing before Initialise has finished. WriteGlyphTables calls ReloadBlock on each block
// before using its data.
void SpillSlot(FontProgramRecord* program) {
  TrueTypeWriter* w = StateOf(program);
  if (!w || !(w->head.flags & kWriterLoaded) || !w->glyphs) return;
  SpillBlockTable(w->glyphs);
}

// The different non-zero glyphs of the program's codes (0 to 31 for a companion).
int32_t PresenceCount(FontProgramRecord* program) {
  TrueTypeProgram* p = TrueTypeOf(program);
  if (!p || !p->glyphs) return 0;
  int32_t codes = p->isCompanion ? 32 : 256;
  int32_t count = 0;
  for (int32_t i = 0; i < codes; ++i) {
    int16_t g = p->glyphs[i];
    if (g == 0) continue;
    bool seen = false;
    // A glyph counts at its first code only, so glyphs 5, 0, 5, 7 give 2.
    for (int32_t j = 0; j < i && !seen; ++j) seen = p->glyphs[j] == g;
    if (!seen) ++count;
  }
  return count;
}

// The merged directory of the new font: the source's tables in order with
// the required ones, each required table in its place.
void Initialise(FontProgramRecord* program, TrueTypeWriter* w, const PSObject& font) {
  MakeWriterCurrent(program);
  w->head.flags |= kWriterSubset;
  if (w->cid) program->subsetStamp = MillisecondClock() & 0xffffff;
  w->presenceCount = PresenceCount(program);
  // Stays 0 when subsetting is off, so the first glyph counted already exceeds it and brings in
  // all the others. With 40 glyphs and a fraction of 0.35 the limit is 14, and the 15th new glyph
  // does so.
  w->subsetLimit = 0;
  if (g_pdfFileParams.subsetFonts)
    w->subsetLimit = static_cast<int32_t>(static_cast<float>(w->presenceCount) * g_pdfFileParams.subsetFraction + 0.5f);
  w->added = 0;
  w->addingAll = 0;
  w->map = SubsetGlyphMap{};
  // An inverted range stands for no codes; the first code entered in AddGlyph sets both ends.
  w->map.lowCode = 65535;
  w->map.highCode = 0;
  // Low above high marks that no glyph but 0 is present. WalkGlyph tests for this, and
  // WriteGlyphTables relies on it to skip its middle loop.
  w->lowGlyph = 1;
  w->highGlyph = 0;
  w->glyphBytes = 0;
  for (int32_t& e : w->late) e = -1;

  PSObject sfnts;
  if (!DictFind(font, PDFName(pdfname::sfnts), &sfnts) || !IsArrayLike(sfnts)) PDFRaiseInvalidFont();
  uint8_t offsetTable[12];
  ReadSfnts(sfnts, 0, 12, offsetTable);
  std::memcpy(w->sfntVersion, offsetTable, 4);
  uint32_t sourceCount = U16(offsetTable + 4);

  // Must stay in ascending tag order, because the merge below walks it alongside the source
  // directory. Upper case sorts before lower case, which puts OS/2 first.
  static const uint32_t kRequired[] = {Tag("OS/2"), Tag("cmap"), Tag("glyf"), Tag("head"), Tag("hhea"),
                                       Tag("hmtx"), Tag("loca"), Tag("maxp"), Tag("name"), Tag("post")};
  constexpr int32_t kRequiredCount = 10;
  // Room for the worst case, where every source table is kept and every required one has to be
  // added.
  w->directory = static_cast<SubsetTableEntry*>(PDFAllocZeroed(sourceCount + kRequiredCount, sizeof(SubsetTableEntry)));
  if (!w->directory) PDFRaiseLimitCheck();
  w->tableStream = CreateTempStream('Z');
  TableOut out{TempStreamStream(w->tableStream), 0, {}};
  int32_t count = 0;
  int32_t next = 0;  // the next required tag

  // A slot means the table is written later. hhea and hmtx are required but have no slot, so they
  // are copied from the source.
  auto lateSlot = [](uint32_t tag) -> int32_t {
    if (tag == Tag("loca")) return kLateLoca;
    if (tag == Tag("glyf")) return kLateGlyf;
    if (tag == Tag("cmap")) return kLateCmap;
    if (tag == Tag("post")) return kLatePost;
    if (tag == Tag("name")) return kLateName;
    if (tag == Tag("maxp")) return kLateMaxp;
    if (tag == Tag("head")) return kLateHead;
    if (tag == Tag("OS/2")) return kLateOS2;
    return -1;
  };
  auto present = [&](uint32_t tag) {
    for (int32_t i = 0; i < count; ++i)
      if (w->directory[i].tag == tag) return true;
    return false;
  };
  // A required table the source lacks: written later, or undefined.
  auto missing = [&](uint32_t tag) {
    // These four cannot be made up from the glyphs, so their absence is an error. The others get
    // an empty entry that is filled when the font is written.
    if (tag == Tag("head") || tag == Tag("hhea") || tag == Tag("hmtx") || tag == Tag("maxp")) PDFRaiseUndefined();
    w->late[lateSlot(tag)] = count;
    w->directory[count++] = SubsetTableEntry{tag, 0, 0, 0, 0};
  };
  // Read in full before merging, so that inSource can look ahead. At least one element is
  // allocated, even for an empty directory.
  auto* source = static_cast<SourceTable*>(PDFAllocZeroed(sourceCount ? sourceCount : 1, sizeof(SourceTable)));
  if (!source) PDFRaiseLimitCheck();
  struct Free {
    void* p;
    ~Free() { PDFFree(p); }
  } freeSource{source};
  for (uint32_t i = 0; i < sourceCount; ++i) {
    uint8_t e[16];
    ReadSfnts(sfnts, 12 + 16 * i, 16, e);
    source[i] = SourceTable{U32(e), U32(e + 4), U32(e + 8), U32(e + 12)};
  }
  // Guards against a source directory that is out of order: a required tag already passed may
  // still turn up later and must not be entered twice.
  auto inSource = [&](uint32_t tag) {
    for (uint32_t i = 0; i < sourceCount; ++i)
      if (source[i].tag == tag) return true;
    return false;
  };
  for (uint32_t i = 0; i < sourceCount; ++i) {
    const SourceTable& t = source[i];
    // Enters the required tags that sort before this one and are absent. If the source starts with
    // "cvt ", OS/2 and cmap are handled here first.
    while (next < kRequiredCount && kRequired[next] < t.tag) {
      if (!inSource(kRequired[next])) missing(kRequired[next]);
      ++next;
    }
    if (next < kRequiredCount && kRequired[next] == t.tag) ++next;
    // These three tags are left out of the new font, and of a repeated tag only the first entry is
    // kept.
    if (t.tag == Tag("gdir") || t.tag == Tag("glyx") || t.tag == Tag("locx") || present(t.tag)) continue;
    if (static_cast<uint64_t>(t.offset) + t.length > 0xFFFFFFFFull) PDFRaiseInvalidFont();
    int32_t slot = lateSlot(t.tag);
    SubsetTableEntry& d = w->directory[count];
    d = SubsetTableEntry{t.tag, 0, 0, 0, 0};
    // Only the first 54 bytes of head and 32 of maxp are kept; both are written from these copies
    // later, so a shorter table is refused.
    if (t.tag == Tag("head")) {
      if (t.length < 54) PDFRaiseInvalidFont();
      ReadSfnts(sfnts, t.offset, 54, w->headCopy);
    } else if (t.tag == Tag("maxp")) {
      if (t.length < 32) PDFRaiseInvalidFont();
      ReadSfnts(sfnts, t.offset, 32, w->maxpCopy);
    }
    if (slot >= 0 && slot != kLateOS2) {
      w->late[slot] = count++;
      continue;
    }
    // Copied as it stands.
    BeginTable(&out, &d);
    uint8_t buffer[4096];
    for (uint32_t done = 0; done < t.length;) {
      uint32_t n = t.length - done < sizeof buffer ? t.length - done : static_cast<uint32_t>(sizeof buffer);
      ReadSfnts(sfnts, t.offset + done, n, buffer);
      WriteTableBytes(&out, buffer, static_cast<int32_t>(n));
      done += n;
    }
    EndTable(&out, &d);
    d.copied = 1;
    ++count;
  }
  // Required tags that sort after the last source table, or all of them when the source has none.
  for (; next < kRequiredCount; ++next)
    if (!inSource(kRequired[next])) missing(kRequired[next]);
  // Bytes 18 and 19 of head hold unitsPerEm, which may not be zero.
  if (U16(w->headCopy + 18) == 0) PDFRaiseInvalidFont();

  w->tableCount = count;
  // Finds the largest power of two not above the table count, for the header's search fields. For
  // 12 tables range ends at 8 and selector at 3, giving a searchRange of 128 and a rangeShift of
  // 192 - 128 = 64.
  int32_t range = 32768, selector = 15;
  while (count < range && range > 1) {
    range /= 2;
    --selector;
  }
  w->searchRange = range * 16;
  w->entrySelector = selector;
  w->rangeShift = count * 16 - w->searchRange;
  w->glyphs = ObjHashCreate(kTrueTypeGlyphTableSize, sizeof(FontBlock));
  // Closed before its length is taken, as that length later places the late tables. The loaded
  // flag is set last, once everything it promises exists.
  CloseTempStream(w->tableStream);
  w->tableStreamLength = TempStreamLength(w->tableStream);
  w->head.flags |= kWriterLoaded;
}

// --- glyphs -----------------------------------------------------------------------------

struct GlyphSource {
  PSObject sfnts;
  PSObject directory;  // GlyphDirectory, or null
  // True only when both loca and glyf were found, since neither is of use alone.
  bool haveGlyf;
  bool longLoca;
  SourceTable loca, glyf;
  uint32_t numGlyphs;
};

void TakeGlyphSource(const TrueTypeWriter* w, const PSObject& font, GlyphSource* s) {
  *s = GlyphSource{};
  // A GlyphDirectory that is neither array nor dictionary is treated as absent.
  if (!DictFind(font, PDFName(pdfname::GlyphDirectory), &s->directory) ||
      (!IsArrayLike(s->directory) && ObjType(s->directory) != PSObjectType::Dictionary))
    s->directory = PSObject{};
  s->numGlyphs = U16(w->maxpCopy + 4);
  if (!DictFind(font, PDFName(pdfname::sfnts), &s->sfnts) || !IsArrayLike(s->sfnts)) PDFRaiseInvalidFont();
  SourceTable head;
  if (!FindSourceTable(s->sfnts, Tag("head"), &head) || head.length < 54) PDFRaiseInvalidFont();
  uint8_t format[2];
  ReadSfnts(s->sfnts, head.offset + 50, 2, format);
  s->longLoca = S16(format) != 0;
  s->haveGlyf = FindSourceTable(s->sfnts, Tag("loca"), &s->loca) && FindSourceTable(s->sfnts, Tag("glyf"), &s->glyf);
  // Glyph data must come from somewhere: glyf with loca, or a GlyphDirectory.
  if (!s->haveGlyf && ObjType(s->directory) == PSObjectType::Null) PDFRaiseInvalidFont();
}

// The data of glyph g: false when the font has none for it.
bool FetchGlyph(const GlyphSource& s, uint32_t g, FontBlock* out) {
  *out = FontBlock{nullptr, 0, 0};
  // An index outside the font is an error, unlike a glyph that merely has no data, which gives
  // false.
  if (g >= s.numGlyphs) PDFRaiseInvalidFont();
  PSObject entry;
  bool found = false;
  // GlyphDirectory is tried first, by position in an array or by integer key in a dictionary. An
  // entry that is missing or not a string falls back to glyf.
  if (IsArrayLike(s.directory)) {
    if (g < ObjectLength(s.directory)) {
      ArrayGet(s.directory, g, &entry);
      found = ObjType(entry) == PSObjectType::String;
    }
  } else if (ObjType(s.directory) == PSObjectType::Dictionary) {
    found = DictFind(s.directory, MakeInteger(static_cast<int32_t>(g)), &entry) &&
            ObjType(entry) == PSObjectType::String;
  }
  if (found) {
    uint32_t n = ObjectLength(entry);
    if (n > 0x7FFFFFF0u) PDFRaiseLimitCheck();
    out->length = static_cast<int32_t>(n);
    // An empty string still gets a block, so a glyph without an outline is entered like any other.
    out->data = static_cast<uint8_t*>(PDFAlloc(n ? n : 1));
    if (!out->data) return false;
    if (n) std::memcpy(out->data, ObjectText(entry), n);
    return true;
  }
  if (!s.haveGlyf) return false;
  uint32_t step = s.longLoca ? 4 : 2;
  // Entries g and g + 1 are both needed, as the second marks the end. In short form glyph 3 needs
  // (3 + 2) * 2 = 10 bytes of loca.
  if ((static_cast<uint64_t>(g) + 2) * step > s.loca.length) PDFRaiseInvalidFont();
  uint8_t entries[8];
  ReadSfnts(s.sfnts, s.loca.offset + g * step, 2 * step, entries);
  // Short entries hold half the offset, so 50 stands for byte 100.
  uint32_t start = s.longLoca ? U32(entries) : 2u * U16(entries);
  uint32_t end = s.longLoca ? U32(entries + 4) : 2u * U16(entries + 2);
  // Equal offsets are valid and mean an empty glyph.
  if (end < start || end > s.glyf.length) PDFRaiseInvalidFont();
  uint32_t n = end - start;
  if (n > 0x7FFFFFF0u) PDFRaiseLimitCheck();
  out->data = static_cast<uint8_t*>(PDFAlloc(n ? n : 1));
  if (!out->data) return false;
  out->length = static_cast<int32_t>(n);
  ReadSfnts(s.sfnts, s.glyf.offset + start, n, out->data);
  return true;
}

// Enters glyph g and, for a composite, its components.
void WalkGlyph(TrueTypeWriter* w, const GlyphSource& s, uint32_t g, int32_t depth) {
  if (depth > kMaxCompositeDepth) PDFRaiseLimitCheck();
  PSObject key = MakeInteger(static_cast<int32_t>(g));
  // Lets composites share a component without storing it twice, and ends a composite that refers
  // back to itself.
  if (ObjHashContains(w->glyphs, key)) return;
  FontBlock block;
  if (!FetchGlyph(s, g, &block)) return;
  try {
    ObjHashInsert(w->glyphs, key, &block);
  } catch (...) {
    // The insert failed, so the table does not hold the block and it has to be freed here.
    FreeBlockData(&block);
    throw;
  }
  w->glyphBytes += block.length;
  auto gi = static_cast<int32_t>(g);
  // Glyph 0 stays out of the range because WriteGlyphTables writes it separately.
  if (gi != 0 && w->lowGlyph > w->highGlyph) {
    w->lowGlyph = w->highGlyph = gi;
  } else if (gi != 0) {
    if (gi < w->lowGlyph) w->lowGlyph = gi;
    if (gi > w->highGlyph) w->highGlyph = gi;
  }
  // The header is 10 bytes and starts with the contour count, negative for a composite. Empty and
  // simple glyphs stop here.
  if (block.length < 10 || S16(block.data) >= 0) return;
  // Component records after the header; the block stays in the table while its parts go in.
  const uint8_t* data = block.data;
  int32_t length = block.length;
  for (int32_t at = 10;;) {
    if (at + 4 > length) PDFRaiseInvalidFont();
    uint16_t flags = U16(data + at);
    uint16_t part = U16(data + at + 2);
    // Glyphs keep their source indexes in the new font, so component records need no rewriting;
    // the parts only have to be present.
    WalkGlyph(w, s, part, depth + 1);
    if (!(flags & kMoreComponents)) break;
    // Steps over flags and index, the arguments, then any scale. Flags 0x29 mean word arguments,
    // one scale and more to come, so the step is 4 + 4 + 2 = 10 bytes.
    at += 4 + ((flags & 0x1) ? 4 : 2);
    if (flags & 0x8) at += 2;
    else if (flags & 0x40) at += 4;
    else if (flags & 0x80) at += 8;
  }
}

// Enters the code in the glyph map and the glyph (with .notdef first) in the subset.
// Answers whether the glyph is new to the subset.
bool AddGlyph(FontProgramRecord* program, TrueTypeWriter* w, const PSObject& font, uint32_t g) {
  if (w->currentCode > 255) PDFRaiseUndefined();
  // The code is mapped before the test for a known glyph, so several codes can lead to one glyph.
  // A negative code leaves the map untouched.
  if (w->currentCode >= 0) {
    w->map.glyphs[w->currentCode] = static_cast<uint16_t>(g);
    if (g > 255) w->map.wide = 1;
    if (w->currentCode < w->map.lowCode) w->map.lowCode = w->currentCode;
    if (w->currentCode > w->map.highCode) w->map.highCode = w->currentCode;
  }
  // Saves looking up the source tables again for a glyph already stored.
  if (ObjHashContains(w->glyphs, MakeInteger(static_cast<int32_t>(g)))) return false;
  MakeWriterCurrent(program);
  GlyphSource s;
  TakeGlyphSource(w, font, &s);
  if (!ObjHashContains(w->glyphs, MakeInteger(0))) WalkGlyph(w, s, 0, 0);
  WalkGlyph(w, s, g, 0);
  return true;
}

// The glyph index of an integer, or of a name through CharStrings; false when there is none.
bool ResolveGlyph(const PSObject& font, const PSObject& glyph, uint32_t* g) {
  PSObject index = glyph;
  if (ObjType(glyph) == PSObjectType::Name) {
    PSObject charStrings;
    if (!DictFind(font, PDFName(pdfname::CharStrings), &charStrings) ||
        ObjType(charStrings) != PSObjectType::Dictionary || !DictFind(charStrings, glyph, &index))
      return false;
    // A name missing from CharStrings is merely ignored, but an entry that is not an integer makes
    // the font invalid.
    if (ObjType(index) != PSObjectType::Integer) PDFRaiseInvalidFont();
  }
  if (ObjType(index) != PSObjectType::Integer) return false;
  // Glyph indexes are stored in 16 bits in the code and CID maps.
  if (ObjInt(index) < 0 || ObjInt(index) > 65535) PDFRaiseInvalidFont();
  *g = static_cast<uint32_t>(ObjInt(index));
  return true;
}

// A CID's glyph in the CIDToGIDMap.
void EnterCID(TrueTypeWriter* w, int32_t cid, uint32_t g) {
  if (cid < 0 || cid > 0xFFFF) PDFRaiseRangeCheck();
  if (cid >= w->cidCapacity) {
    // Grows by doubling from 256: CID 1000 leads to 1024 entries. The new part is cleared because
    // 0 stands for a CID not shown.
    int32_t capacity = w->cidCapacity ? w->cidCapacity : 256;
    while (capacity <= cid) capacity *= 2;
    if (capacity > 0x10000) capacity = 0x10000;
    auto* grown = static_cast<uint16_t*>(PDFResize(w->cidToGlyph, static_cast<uint32_t>(capacity) * 2u));
    if (!grown) PDFRaiseLimitCheck();
    std::memset(grown + w->cidCapacity, 0, static_cast<size_t>(capacity - w->cidCapacity) * 2u);
    w->cidToGlyph = grown;
    w->cidCapacity = capacity;
  }
  w->cidToGlyph[cid] = static_cast<uint16_t>(g);
  if (cid >= w->cidCount) w->cidCount = cid + 1;
}

// Past the subset limit every glyph of the program's codes goes in.
void CountAddedGlyph(FontProgramRecord* program, TrueTypeWriter* w, const PSObject& font) {
  TrueTypeProgram* p = TrueTypeOf(program);
  // Symbolic and always-tagged programs stay subsets however many glyphs they use. Once addingAll
  // is set there is nothing left to count.
  if (!p || w->addingAll || (program->state & (kProgramSymbolic | kProgramAlwaysTagged))) return;
  if (++w->added <= w->subsetLimit) return;
  w->addingAll = 1;
  int32_t codes = p->isCompanion ? 32 : 256;
  for (int32_t i = 0; i < codes; ++i) {
    if (p->glyphs[i] == 0) continue;
    // Replaces the caller's currentCode, which is why it has to be set again before the next
    // glyph. The loop calls AddGlyph directly, so these glyphs are not counted.
    w->currentCode = p->codeMap && i < p->codeMapLength ? p->codeMap[i] : i;
    // The program holds glyphs as signed 16-bit values; the cast restores indexes above 32767, so
    // -25536 becomes 40000.
    AddGlyph(program, w, font, static_cast<uint16_t>(p->glyphs[i]));
  }
  // The font now holds all glyphs of its codes, so SubsetFontName drops the tag unless the program
  // is always tagged.
  w->head.flags &= ~kWriterSubset;
}

// --- the font file ----------------------------------------------------------------------

// The PDF font name: the subset tag when tagged, the name, "+%d" of the duplicate.
void SubsetFontName(const FontProgramRecord* program, const TrueTypeWriter* w, char* out, size_t size) {
  // Remains an empty string when no tag applies, so a program named Name with duplicate 2 becomes
  // "Name+2".
  char tag[8] = {};
  if ((w->head.flags & kWriterSubset) || (program->state & kProgramAlwaysTagged))
    MakeSubsetTag(tag, program->subsetStamp);
  const char* name = program->fontName ? program->fontName : "";
  if (program->duplicate) std::snprintf(out, size, "%s%s+%d", tag, name, program->duplicate);
  else std::snprintf(out, size, "%s%s", tag, name);
}

// An explicit Mac script wins over one derived from the Windows character set; with neither the
// answer is 0.
int32_t MacScriptOf(FontProgramRecord* program) {
  TrueTypeProgram* p = TrueTypeOf(program);
  if (!p) return 0;
  if (p->macScriptPresent) return p->macScript;
  if (p->winCharSetPresent) return MacScriptOfCharset(p->winCharSet);
  return 0;
}

// glyf and loca, the glyphs in index order, glyph 0 first.
void WriteGlyphTables(TrueTypeWriter* w, TableOut* out) {
  uint32_t numGlyphs = U16(w->maxpCopy + 4);
  bool longLoca = S16(w->headCopy + 50) != 0;
  // One entry more than there are glyphs, the last giving the end of glyf. Zeroed, which already
  // makes entry 0 right.
  auto* loca = static_cast<uint32_t*>(PDFAllocZeroed(numGlyphs + 1, sizeof(uint32_t)));
  if (!loca) PDFRaiseLimitCheck();
  struct Free {
    void* p;
    ~Free() { PDFFree(p); }
  } freeLoca{loca};
  SubsetTableEntry& glyf = w->directory[w->late[kLateGlyf]];
  BeginTable(out, &glyf);
  uint32_t start = out->position;
  auto writeGlyph = [&](uint32_t g) {
    void* value = nullptr;
    // A glyph outside the subset writes nothing, so its loca entry equals the next and it reads as
    // empty.
    if (!ObjHashLookup(w->glyphs, MakeInteger(static_cast<int32_t>(g)), &value)) return;
    auto* block = static_cast<FontBlock*>(value);
    if (!ReloadBlock(block)) PDFRaiseLimitCheck();
    WriteTableBytes(out, block->data, block->length);
    // Short loca counts in words.
    static const uint8_t zero = 0;
    if (!longLoca && (out->position - start) % 2) WriteTableBytes(out, &zero, 1);
  };
  writeGlyph(0);
  uint32_t end = out->position - start;
  uint32_t g = 1;
  // Glyphs below the lowest one used are empty and point to the end of glyph 0. With 100 bytes of
  // .notdef and only glyph 5 of 40 bytes, entries 1 to 5 are 100 and those from 6 on are 140.
  for (; g < static_cast<uint32_t>(w->lowGlyph) && g <= numGlyphs; ++g) loca[g] = end;
  for (; static_cast<int32_t>(g) <= w->highGlyph && g < numGlyphs; ++g) {
    loca[g] = out->position - start;
    writeGlyph(g);
  }
  uint32_t total = out->position - start;
  for (; g <= numGlyphs; ++g) loca[g] = total;
  // Short entries hold half the offset in 16 bits, so glyf may be at most 131070 bytes.
  if (!longLoca && total > 2u * 65535u) PDFRaiseLimitCheck();
  EndTable(out, &glyf);

  SubsetTableEntry& locaEntry = w->directory[w->late[kLateLoca]];
  BeginTable(out, &locaEntry);
  for (uint32_t i = 0; i <= numGlyphs; ++i) {
    uint8_t b[4];
    if (longLoca) {
      Put32(b, loca[i]);
      WriteTableBytes(out, b, 4);
    } else {
      Put16(b, loca[i] / 2);
      WriteTableBytes(out, b, 2);
    }
  }
  EndTable(out, &locaEntry);
}

// Fills the late stream in an order of its own; directory entries record positions in that stream,
// so the order of tags is unaffected. Glyphs come first and head last.
void WriteLateTables(FontProgramRecord* program, TrueTypeWriter* w, TableOut* out) {
  bool symbolic = (program->state & kProgramSymbolic) != 0;
  int32_t script = MacScriptOf(program);
  WriteGlyphTables(w, out);
  // Shared by the tables built below, so each one has to be written out before the next is built.
  uint8_t buffer[kMaxSubsetName > kMaxSubsetCmap ? kMaxSubsetName : kMaxSubsetCmap];
  auto table = [&](int32_t slot, const uint8_t* data, int32_t length) {
    SubsetTableEntry& e = w->directory[w->late[slot]];
    BeginTable(out, &e);
    WriteTableBytes(out, data, length);
    EndTable(out, &e);
  };
  table(kLateCmap, buffer, BuildSubsetCmap(&w->map, symbolic, script, buffer));
  BuildSubsetPost(program->italicAngle, buffer);
  table(kLatePost, buffer, kSubsetPostLength);
  char name[300];
  SubsetFontName(program, w, name, sizeof name);
  table(kLateName, buffer, BuildSubsetName(name, symbolic, script, buffer));
  // Goes out unchanged, since glyph indexes and the glyph count stay those of the source.
  table(kLateMaxp, w->maxpCopy, 32);
  // The source's OS/2 was copied; without one a stand-in.
  if (w->late[kLateOS2] >= 0) {
    BuildStandInOS2(w->headCopy, symbolic, &w->map, buffer);
    table(kLateOS2, buffer, kSubsetOS2Length);
  }
  // Only the entry is filled here; WriteFont appends the bytes once the checksum of the whole font
  // is known. The position is right because EndTable padded the table before it.
  SubsetTableEntry& head = w->directory[w->late[kLateHead]];
  head.position = out->position;
  head.length = 54;
  // The checksum adjustment field must be zero while head is summed. It may still hold the value
  // of an earlier write.
  Put32(w->headCopy + 8, 0);
  TableChecksum c{};
  AddTableChecksum(&c, w->headCopy, 54);
  head.checksum = TableChecksumValue(&c);
}

int32_t WriteFont(FontProgramRecord* program, TrueTypeWriter* w) {
  MakeWriterCurrent(program);
  StreamGuard lateStream;
  lateStream.index = CreateTempStream('Z');
  TableOut late{TempStreamStream(lateStream.index), 0, {}};
  WriteLateTables(program, w, &late);
  CloseTempStream(lateStream.index);

  StreamGuard finalStream;
  finalStream.index = CreateTempStream('Z');
  TableOut out{TempStreamStream(finalStream.index), 0, {}};
  ResetTableChecksum(&out.checksum);
  uint8_t offsetTable[12];
  std::memcpy(offsetTable, w->sfntVersion, 4);
  Put16(offsetTable + 4, static_cast<uint32_t>(w->tableCount));
  Put16(offsetTable + 6, static_cast<uint32_t>(w->searchRange));
  Put16(offsetTable + 8, static_cast<uint32_t>(w->entrySelector));
  Put16(offsetTable + 10, static_cast<uint32_t>(w->rangeShift));
  WriteTableBytes(&out, offsetTable, 12);
  // Table data starts after the 12-byte header and the directory, at 204 for 12 tables.
  uint32_t tablesAt = 12 + 16 * static_cast<uint32_t>(w->tableCount);
  uint32_t sum = 0;
  for (int32_t i = 0; i < w->tableCount; ++i) {
    const SubsetTableEntry& e = w->directory[i];
    // Copied tables come first in the file, late ones after them. With 12 tables and 5000 copied
    // bytes, a late table at 300 starts at 204 + 5000 + 300 = 5504.
    uint32_t offset = tablesAt + e.position + (e.copied ? 0 : static_cast<uint32_t>(w->tableStreamLength));
    uint8_t entry[16];
    Put32(entry, e.tag);
    Put32(entry + 4, e.checksum);
    Put32(entry + 8, offset);
    Put32(entry + 12, e.length);
    WriteTableBytes(&out, entry, 16);
    sum += e.checksum;
  }
  // Adds the header and directory to the table sums, giving the checksum of the whole font without
  // reading it back.
  sum += TableChecksumValue(&out.checksum);
  // The order must match the offsets computed above: copied tables, late tables, then head.
  CopyTempStreamInto(w->tableStream, out.stream);
  CopyTempStreamInto(lateStream.index, out.stream);
  RemoveTempFile(lateStream.Release());
  // Unsigned arithmetic wraps as the format expects. Done after the sum, which counted this field
  // as zero.
  Put32(w->headCopy + 8, kTrueTypeChecksumConstant - sum);
  static const uint8_t pad[2] = {};
  if (StreamWriteBlock(w->headCopy, 1, 54, out.stream) != 54 || StreamWriteBlock(pad, 1, 2, out.stream) != 2)
    PDFRaiseIOError();
  // out.position covers only header and directory, since the copies went straight to the stream.
  // The 56 is head's 54 bytes and two of padding.
  int64_t length = static_cast<int64_t>(out.position) + w->tableStreamLength + late.position + 56;
  if (length > 0x7FFFFFFF) PDFRaiseLimitCheck();
  w->fontLength = static_cast<int32_t>(length);
  CloseTempStream(finalStream.index);
  // The guard takes over the returned index, which may be another stream. fontLength was set
  // before and is the length without encoding.
  finalStream.index = FinishFontFileStream(&w->head.flags, finalStream.index);
  return finalStream.Release();
}

}  // namespace

// The address of this table also identifies TrueType writers: TrueTypeWriterOf passes it to tell
// them from other kinds.
const EmbeddingWriter kTrueTypeWriterProcs = {
    AddTrueTypeGlyph,
    WriteTrueTypeFont,
    nullptr,
    ResetSlot,
    DiscardSlot,
    SpillSlot,
    nullptr,
};

TrueTypeWriter* NewTrueTypeWriter() {
  auto* w = static_cast<TrueTypeWriter*>(PDFAllocZeroed(1, sizeof(TrueTypeWriter)));
  if (!w) PDFRaiseLimitCheck();
  w->head.procs = &kTrueTypeWriterProcs;
  // Zeroed memory will not do for these two, as 0 would be a valid stream index and a valid code.
  w->tableStream = -1;
  w->currentCode = -1;
  return w;
}

TrueTypeWriter* NewCIDTrueTypeWriter() {
  TrueTypeWriter* w = NewTrueTypeWriter();
  w->cid = 1;
  return w;
}

TrueTypeWriter* TrueTypeWriterOf(const FontProgramRecord* program) {
  // The cast needs head to remain the first member of TrueTypeWriter.
  return reinterpret_cast<TrueTypeWriter*>(ProgramWriterOfKind(program, &kTrueTypeWriterProcs));
}

void AddTrueTypeGlyph(FontProgramRecord* program, const PSObject& font, const PSObject& glyph) {
  TrueTypeWriter* w = StateOf(program);
  if (!w) return;
  HandlerFrame f;
  bool ok = RunProtected(f, [&] {
    // Source tables are read only when a first glyph is shown, so a program without glyphs creates
    // no stream.
    if (!(w->head.flags & kWriterLoaded)) Initialise(program, w, font);
    uint32_t g = 0;
    if (w->cid) {
      // The CID's glyph through CIDMap; the cmap takes no code.
      if (ObjType(glyph) != PSObjectType::Integer) return;
      g = static_cast<uint32_t>(CIDType2GlyphIndex(font, ObjInt(glyph)));
      EnterCID(w, ObjInt(glyph), g);
      // CIDs are reached through cidToGlyph instead of the cmap. They are not counted against the
      // subset limit either.
      w->currentCode = -1;
      AddGlyph(program, w, font, g);
      return;
    }
    if (!ResolveGlyph(font, glyph, &g)) return;
    // Only glyphs new to the subset count, so showing one repeatedly does not bring the limit
    // closer.
    if (AddGlyph(program, w, font, g)) CountAddedGlyph(program, w, font);
  });
  if (!ok) {
    // A failure may leave a glyph without its components, so the whole writer is dropped before
    // the error goes on.
    DiscardSlot(program);
    Reraise(f);
  }
}

int32_t WriteTrueTypeFont(FontProgramRecord* program) {
  TrueTypeWriter* w = StateOf(program);
  // Without a loaded writer there is no font to write, which is not an error.
  if (!w || !(w->head.flags & kWriterLoaded) || w->tableStream < 0) return -1;
  int32_t index = -1;
  HandlerFrame f;
  if (!RunProtected(f, [&] { index = WriteFont(program, w); })) {
    DiscardSlot(program);
    Reraise(f);
  }
  return index;
}

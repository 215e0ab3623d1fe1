// The CIDFontType 0 font-file writer: the CIDs a job shows, collected with their charstrings as stored, written as a CID-keyed font file (text part, CIDMap, Subrs maps, Subrs and charstrings) and its CIDSet.
#include "pdfout/fonts/cidfontwriter.h"

#include <cmath>
#include <cstdio>
#include <cstdint>
#include <cstring>
#include <initializer_list>

#include "interp/access.h"
#include "interp/base/errors.h"
#include "interp/clock.h"
#include "interp/fonts/charstrings.h"
#include "interp/stream/format.h"
#include "interp/stream/stream.h"
#include "pdfout/device/attach.h"
#include "pdfout/device/nametable.h"
#include "pdfout/device/params.h"
#include "pdfout/device/pdfalloc.h"
#include "pdfout/device/pdferrors.h"
#include "pdfout/device/tempstreams.h"
#include "pdfout/fonts/cidprograms.h"
#include "pdfout/fonts/fontlookup.h"
#include "pdfout/fonts/fontwriting.h"
#include "pdfout/fonts/programservices.h"
#include "pdfout/fonts/type1embed.h"
#include "pdfout/resources/objhash.h"

namespace {

// Collects the CIDs a job shows and writes them out as a subset font file and as a CID bitmap. The
// first glyph noted loads the record: the text part goes to a temporary stream with gaps left for
// values filled in later, the Subrs are copied, and CID 0 is collected. Each further glyph adds
// its charstring to a table and a bit to the bitmap. WriteCIDFontFile then lays out the binary
// part, fills the gaps and rebases the offsets. Blocks may be spilled between calls, so their
// bytes must be reloaded before they are read.
constexpr int32_t kGlyphTableSize = 10;
// Lengths in the glyph table include this prefix, so it is subtracted wherever the size of the
// written charstring counts.
constexpr int32_t kFDPrefix = 4;  // the FD index before each stored charstring
// "(Binary) " and the number field before "StartData " belong to the data.
constexpr int32_t kStartDataText = 30;

CIDWriterRecord* CIDWriterStateOf(const FontProgramRecord* program) { return CIDWriterOf(program); }
CIDProgram* CIDOf(FontProgramRecord* program) { return reinterpret_cast<CIDProgram*>(program); }

using fontlookup::Name;

// False when the first argument is no dictionary. A null out makes it a plain test for presence,
// as ReadFDSubrs uses it.
bool FindEntry(const PSObject& dict, const char* key, PSObject* out) {
  return ObjType(dict) == PSObjectType::Dictionary && DictFind(dict, Name(key), out);
}

// An integer entry: undefined when missing, typecheck when no integer.
int32_t FontInteger(const PSObject& font, const char* key) {
  PSObject v;
  if (!FindEntry(font, key, &v)) PDFRaiseUndefined();
  if (ObjType(v) != PSObjectType::Integer) PDFRaiseTypeCheck();
  return ObjInt(v);
}

// A PostScript string literal of a text: parentheses and backslashes escaped.
void WriteStringLiteral(StreamRecord* s, const char* text) {
  StreamPutChar('(', s);
  for (const char* c = text; *c; ++c) {
    if (*c == '(' || *c == ')' || *c == '\\') StreamPutChar('\\', s);
    StreamPutChar(static_cast<uint8_t>(*c), s);
  }
  StreamPutChar(')', s);
}

// The big-endian number in width bytes; limitcheck when it does not fit.
void PutNumber(uint8_t* at, int32_t width, int64_t value) {
  // A width of 2 holds values up to 65535; 300 is stored as 01 2C. A width of 0 accepts just the
  // value 0 and writes nothing, which suits fonts with zero FDBytes.
  if (value < 0 || (width < 8 && value >= (int64_t{1} << (8 * width)))) PDFRaiseLimitCheck();
  for (int32_t i = width - 1; i >= 0; --i) {
    at[i] = static_cast<uint8_t>(value & 0xFF);
    value >>= 8;
  }
}

FontBlock CopyToBlock(const uint8_t* data, uint32_t length, const uint8_t* prefix, int32_t prefixLength) {
  // Added in 64 bits, so that a length near the 32-bit limit cannot wrap past the check below.
  uint64_t total = static_cast<uint64_t>(length) + static_cast<uint64_t>(prefixLength);
  if (total > static_cast<uint64_t>(kMaxFontBlock)) PDFRaiseLimitCheck();
  FontBlock b{nullptr, 0, static_cast<int32_t>(total)};
  // An empty block has no memory behind it: null data with length 0.
  if (total == 0) return b;
  b.data = static_cast<uint8_t*>(PDFAllocOrLimit(static_cast<uint32_t>(total)));
  if (prefixLength) std::memcpy(b.data, prefix, static_cast<size_t>(prefixLength));
  if (length) std::memcpy(b.data + prefixLength, data, length);
  return b;
}

// Releases the font file block when the scope is left, whichever way that happens.
struct HeldBlock {
  FontDataBlock* block = nullptr;
  ~HeldBlock() {
    if (block) ReleaseFontFileBlock(block);
  }
};

// Drops everything LoadRecord built but keeps the record itself, so that the next noted glyph can
// load it again. It must also cope with a load that stopped halfway, when some of the members are
// still unset.
void FreeLoaded(CIDWriterRecord* w) {
  PDFFree(w->cidSet);
  w->cidSet = nullptr;
  if (w->headerStream >= 0 && TempStreamAt(w->headerStream)) RemoveTempFile(w->headerStream);
  w->headerStream = -1;
  FreeBlockTable(&w->glyphs);
  // The count is set before the array is allocated, so a failed allocation leaves a count with no
  // array; hence the test for null.
  for (int32_t i = 0; i < w->fdCount && w->fds; ++i) {
    FreeBlockData(&w->fds[i].map);
    FreeBlockData(&w->fds[i].data);
  }
  PDFFree(w->fds);
  w->fds = nullptr;
  w->fdCount = 0;
  w->glyphCount = 0;
  // Clearing the loaded flag is what makes NoteCIDGlyphUsed load afresh. The compressed flag is
  // left alone.
  w->head.flags &= ~(kWriterLoaded | kWriterSubset);
}

void DestroyRecord(FontProgramRecord* program) {
  CIDWriterRecord* w = CIDWriterStateOf(program);
  if (!w) return;
  ForgetWriterProgram(program);
  FreeLoaded(w);
  PDFFree(w);
  // With the writer cleared, later calls for this program find no record and return early.
  program->writer = nullptr;
}

// CID 10 is bit 2 of byte 1. The range is not checked here, so callers must pass a CID from 0 to
// cidCount - 1.
bool CIDBit(const CIDWriterRecord* w, int32_t cid) { return (w->cidSet[cid >> 3] & (1 << (cid & 7))) != 0; }

// The CID's charstring as stored, behind its FD index, in the glyph table.
void CollectCID(FontProgramRecord* program, CIDWriterRecord* w, const PSObject& font, int32_t cid) {
  // CIDs outside the font's CIDCount, and those already collected, are passed over, so each
  // charstring is fetched and counted once.
  if (cid < 0 || cid >= w->cidCount || CIDBit(w, cid)) return;
  MakeWriterCurrent(program);
  int32_t fd = 0;
  HeldBlock glyph;
  glyph.block = GetCIDGlyphData(font, cid, &fd);
  // A CID without a glyph block gets no table entry but is still marked below, so it is not looked
  // up again. The font file then gives it an empty charstring.
  if (glyph.block) {
    uint8_t prefix[kFDPrefix];
    PutNumber(prefix, kFDPrefix, fd);
    FontBlock b = CopyToBlock(glyph.block->data, glyph.block->length, prefix, kFDPrefix);
    ObjHashInsert(w->glyphs, MakeInteger(cid), &b);
    ++w->glyphCount;
  }
  // Marked last: if fetching or storing the charstring raises an error, the CID stays unmarked.
  w->cidSet[cid >> 3] = static_cast<uint8_t>(w->cidSet[cid >> 3] | (1 << (cid & 7)));
}

// The Subrs map and data of an FD, as the font stores them. An FD whose
// Private names no SubrMap has none.
void ReadFDSubrs(const PSObject& font, const PSObject& fd, const PSObject& priv, CIDFDInfo* info) {
  bool any = false;
  // One of the three keys is enough to take the FD as having Subrs. With none of them the zeroed
  // info stands and the FD is written with a SubrCount of 0.
  for (const char* key : {"SubrMapOffset", "SubrCount", "SDBytes"}) any = any || FindEntry(priv, key, nullptr);
  if (!any) return;
  HeldBlock map, data;
  int32_t count = 0, width = 0;
  GetCIDSubrsBlock(font, fd, &map.block, &data.block, &count, &width);
  if (count < 0 || width < 0 || width > 4) PDFRaiseInvalidFont();
  // The map has one entry more than there are Subrs, as the last marks the end of the data: 2
  // Subrs at a width of 2 take 6 bytes.
  uint64_t mapLength = (static_cast<uint64_t>(count) + 1) * static_cast<uint64_t>(width);
  if (mapLength > static_cast<uint64_t>(kMaxFontBlock)) PDFRaiseLimitCheck();
  if (!map.block || map.block->length < mapLength) PDFRaiseInvalidFont();
  // The entries must rise, or the rewritten map would not keep the lengths.
  for (int32_t i = 0; width > 0 && i < count; ++i)
    if (ReadBigEndian(map.block->data + i * width, width) > ReadBigEndian(map.block->data + (i + 1) * width, width))
      PDFRaiseInvalidFont();
  info->subrCount = count;
  info->sdBytes = width;
  info->map = CopyToBlock(map.block->data, static_cast<uint32_t>(mapLength), nullptr, 0);
  uint32_t dataLength = data.block ? data.block->length : 0;
  // The data must span exactly the range the map describes. Entries 100, 110 and 125 call for 25
  // bytes; the offsets are rebased by the first entry when the file is written.
  if (width > 0 && dataLength != ReadBigEndian(map.block->data + count * width, width) -
                                      ReadBigEndian(map.block->data, width))
    PDFRaiseInvalidFont();
  info->data = CopyToBlock(data.block ? data.block->data : nullptr, dataLength, nullptr, 0);
}

void WritePrivate(StreamRecord* s, const PSObject& font, const PSObject& fd, CIDFDInfo* info) {
  PSObject priv;
  if (!FindEntry(fd, "Private", &priv) || ObjType(priv) != PSObjectType::Dictionary) PDFRaiseUndefined();
  WriteText("%ADOBeginPrivateDict\n", s);
  WriteText("/Private 25 dict dup begin\n", s);
  // Must run before the loop below, which prints the count and width it stores in info.
  ReadFDSubrs(font, fd, priv, info);
  for (const char* key : {"MinFeature", "lenIV", "LanguageGroup", "BlueValues", "BlueScale", "BlueFuzz", "BlueShift",
                          "StdHW", "StdVW", "StemSnapH", "StemSnapV", "password", "SDBytes", "SubrCount",
                          "ExpansionFactor"}) {
    // The map as written follows these two, whatever the font said.
    if (std::strcmp(key, "SDBytes") == 0) {
      StreamPrintf(s, "/SDBytes %d def\n", info->sdBytes);
    } else if (std::strcmp(key, "SubrCount") == 0) {
      StreamPrintf(s, "/SubrCount %d def\n", info->subrCount);
    } else {
      WriteFontKeyLine(s, priv, key);
    }
  }
  WriteText("/SubrMapOffset ", s);
  // Only the position is kept, because the offset depends on all FDs, including those not read
  // yet. WriteCIDFontFile puts the number here, between the two texts.
  info->mapOffsetAt = StreamOffset(s);
  WriteText(" def\n", s);
  PSObject others, first;
  if (FindEntry(priv, "OtherSubrs", &others) && IsArrayLike(others)) {
    bool hintOnly = false;
    if (ObjectLength(others) > 0) {
      ArrayGet(others, 0, &first);
      // An empty procedure as the first entry selects the hint-only form of the published
      // procedures.
      hintOnly = IsArrayLike(first) && ObjectLength(first) == 0;
    }
    WritePublishedOtherSubrs(s, hintOnly);
    // The font's entries 0 to 3 are not copied; later ones follow the published procedures in the
    // same array, which is closed after the loop.
    for (uint32_t i = 4; i < ObjectLength(others); ++i) {
      PSObject e;
      ArrayGet(others, i, &e);
      WriteFontValueText(s, e);
      WriteText("\n", s);
    }
    WriteText("] noaccess def\n", s);
  }
  WriteText("end def\n", s);
  WriteText("%ADOEndPrivateDict\n", s);
}

void WriteFD(StreamRecord* s, FontProgramRecord* program, const PSObject& font, const PSObject& fd, CIDFDInfo* info) {
  if (ObjType(fd) != PSObjectType::Dictionary) PDFRaiseTypeCheck();
  WriteText("%ADOBeginFontDict\n", s);
  WriteText("14 dict dup begin\n", s);
  Matrix fdMatrix, inverse, m;
  FontMatricesFromDict(fd, &fdMatrix, &inverse);
  // The FD's matrix is combined with the font's, since the font's own is written as the identity.
  ConcatMatrices(&fdMatrix, &program->fontMatrix, &m);
  // Enough digits for matrices of any units per em.
  StreamPrintf(s, "/FontMatrix [%^1.8f %^1.8f %^1.8f %^1.8f %^1.8f %^1.8f] def\n", static_cast<double>(m.a),
               static_cast<double>(m.b), static_cast<double>(m.c), static_cast<double>(m.d), static_cast<double>(m.tx),
               static_cast<double>(m.ty));
  for (const char* key : {"FontName", "FontType", "PaintType"}) WriteFontKeyLine(s, fd, key);
  WritePrivate(s, font, fd, info);
  WriteText("end\n", s);
  WriteText("%ADOEndFontDict\n", s);
}

// The text part: everything before the binary data but the names and FontBBox.
void WriteTextPart(FontProgramRecord* program, CIDWriterRecord* w, const PSObject& font) {
  CIDProgram* p = CIDOf(program);
  w->headerStream = CreateTempStream('Z');
  StreamRecord* s = TempStreamStream(w->headerStream);
  // From here to headerEnd the text is written without the font name and its subset tag, which
  // WriteCIDFontFile puts in front.
  StreamPrintf(s, "/CIDFontType %d def\n", p->cidFontType);
  // The FDs' matrices carry the font's own.
  WriteText("/FontMatrix [1 0 0 1 0 0] def\n", s);
  WriteText("/CIDSystemInfo 3 dict dup begin\n", s);
  WriteText("/Registry ", s);
  WriteStringLiteral(s, p->registry ? p->registry : "");
  WriteText(" def\n/Ordering ", s);
  WriteStringLiteral(s, p->ordering ? p->ordering : "");
  StreamPrintf(s, " def\n/Supplement %d def\n", p->supplement);
  WriteText("end def\n", s);
  // The FontBBox line is inserted at this point when the file is written, from the program's box
  // as it stands then.
  w->headerSplit = StreamOffset(s);
  WriteText("/FontInfo 2 dict dup begin\n", s);
  PSObject info;
  if (FindEntry(font, "FontInfo", &info) && ObjType(info) == PSObjectType::Dictionary) {
    WriteFontKeyLine(s, info, "Notice");
    WriteFontKeyLine(s, info, "FullName");
  }
  WriteText("end def\n", s);
  // Offsets count from the start of the binary part, and the CIDMap comes first there.
  WriteText("/CIDMapOffset 0 def\n", s);
  w->fdBytes = FontInteger(font, "FDBytes");
  w->gdBytes = FontInteger(font, "GDBytes");
  // Four bytes is the widest number the map fields use here; zero is allowed and leaves the field
  // out of the entry.
  if (w->fdBytes < 0 || w->fdBytes > 4 || w->gdBytes < 0 || w->gdBytes > 4) PDFRaiseRangeCheck();
  StreamPrintf(s, "/FDBytes %d def\n/GDBytes %d def\n/CIDCount %d def\n", w->fdBytes, w->gdBytes, w->cidCount);
  PSObject fds;
  if (!FindEntry(font, "FDArray", &fds)) PDFRaiseUndefined();
  if (!IsArrayLike(fds)) PDFRaiseTypeCheck();
  w->fdCount = static_cast<int32_t>(ObjectLength(fds));
  // Zeroed, so that FDs not reached after an error can still be released. At least one element is
  // allocated even for an empty FDArray.
  w->fds = static_cast<CIDFDInfo*>(PDFAllocZeroedOrLimit(static_cast<uint32_t>(w->fdCount ? w->fdCount : 1),
                                                         sizeof(CIDFDInfo)));
  StreamPrintf(s, "/FDArray %d array", w->fdCount);
  for (int32_t i = 0; i < w->fdCount; ++i) {
    PSObject fd;
    ArrayGet(fds, static_cast<uint32_t>(i), &fd);
    StreamPrintf(s, "\ndup %d\n", i);
    WriteFD(s, program, font, fd, &w->fds[i]);
    WriteText("put", s);
    CIDFDInfo& f = w->fds[i];
    // One FD whose width differs from the first is enough to give every Subrs map its own end
    // entry.
    if (f.sdBytes != w->fds[0].sdBytes) w->sameSDBytes = 0;
    // Totals past what a file offset holds are refused, not wrapped.
    int64_t maps = static_cast<int64_t>(w->subrMapTotal) + static_cast<int64_t>(f.subrCount + 1) * f.sdBytes;
    int64_t subrs = static_cast<int64_t>(w->subrsTotal) + f.data.length;
    // Keeping each total within half the 32-bit range means that their sum fits too.
    if (maps > INT32_MAX / 2 || subrs > INT32_MAX / 2) PDFRaiseLimitCheck();
    w->subrMapTotal = static_cast<int32_t>(maps);
    w->subrsTotal = static_cast<int32_t>(subrs);
    if (i == 0) {
      Matrix fdMatrix, fdInverse, m;
      FontMatricesFromDict(fd, &fdMatrix, &fdInverse);
      ConcatMatrices(&fdMatrix, &program->fontMatrix, &m);
      // The box is converted with the first FD's combined matrix, replacing the default LoadRecord
      // took from the font's matrix alone.
      InvertMatrix(&m, &w->boxToGlyphs);
    }
  }
  // With equal widths the maps run together: the end entry of one FD is the first entry of the
  // next, so all but one are saved. For 3 and 5 Subrs at a width of 3, the maps shrink from 30 to
  // 27 bytes, which is 9 entries.
  if (w->sameSDBytes && w->fdCount > 0) w->subrMapTotal -= (w->fdCount - 1) * w->fds[0].sdBytes;
  WriteText(" def\n", s);
  w->headerEnd = StreamOffset(s);
  CloseTempStream(w->headerStream);
}

void LoadRecord(FontProgramRecord* program, CIDWriterRecord* w, const PSObject& font) {
  program->subsetStamp = MillisecondClock() & 0xffffff;
  // Set before anything is allocated, keeping just the compressed flag from an earlier load. If a
  // later step fails, NoteCIDGlyphUsed destroys the record.
  w->head.flags = (w->head.flags & kWriterCompressed) | kWriterLoaded | kWriterSubset;
  w->fdCount = 0;
  w->subrMapTotal = w->subrsTotal = 0;
  w->sameSDBytes = 1;
  w->glyphCount = 0;
  // Marks the stream as not made yet; release relies on the negative value.
  w->headerStream = -1;
  SetIdentityMatrix(&w->boxToGlyphs);
  InvertMatrix(&program->fontMatrix, &w->boxToGlyphs);
  w->cidCount = FontInteger(font, "CIDCount");
  if (w->cidCount < 1) PDFRaiseRangeCheck();
  if (w->cidCount > kMaxCIDCount) PDFRaiseLimitCheck();
  // One bit for each CID, rounded up to whole bytes: 8 CIDs take 1 byte and 9 take 2.
  w->cidSetBytes = (w->cidCount - 1) / 8 + 1;
  w->cidSet = static_cast<uint8_t*>(PDFAllocZeroedOrLimit(static_cast<uint32_t>(w->cidSetBytes), 1));
  MakeWriterCurrent(program);
  WriteTextPart(program, w, font);
  w->glyphs = ObjHashCreate(kGlyphTableSize, sizeof(FontBlock));
  // CID 0 goes into the file even if the job does not show it; it is the glyph shown for missing
  // ones.
  CollectCID(program, w, font, 0);
}

// Null when no charstring was stored for the CID. The bytes may be spilled, so ReloadOrLimit must
// come before reading them; the length can be read without it.
FontBlock* StoredGlyph(CIDWriterRecord* w, int32_t cid) {
  void* value = nullptr;
  if (!ObjHashLookup(w->glyphs, MakeInteger(cid), &value)) return nullptr;
  return static_cast<FontBlock*>(value);
}

void ReloadOrLimit(FontBlock* b) {
  if (!ReloadBlock(b)) PDFRaiseLimitCheck();
}

}  // namespace

// The address of this table also identifies a CID writer record, see CIDWriterOf. The entries are
// positional; the fourth drops the collected data but keeps the record, while DestroyRecord
// removes both.
const EmbeddingWriter kCIDWriterProcs = {
    NoteCIDGlyphUsed,
    WriteCIDFontFile,
    [](FontProgramRecord*) {},
    [](FontProgramRecord* program) {
      if (CIDWriterRecord* w = CIDWriterStateOf(program)) FreeLoaded(w);
    },
    DestroyRecord,
    [](FontProgramRecord* program) {
      CIDWriterRecord* w = CIDWriterStateOf(program);
      if (!w || !(w->head.flags & kWriterLoaded)) return;
      if (w->glyphs) SpillBlockTable(w->glyphs);
      for (int32_t i = 0; i < w->fdCount; ++i) {
        // The map and Subrs data come back through ReloadOrLimit when the file is written.
        SpillBlock(&w->fds[i].map, true);
        SpillBlock(&w->fds[i].data, true);
      }
    },
    [](FontProgramRecord* program, PDFMarkProc mark, GCState* state) {
      CIDWriterRecord* w = CIDWriterStateOf(program);
      if (!w || !(w->head.flags & kWriterLoaded) || !w->glyphs) return;
      struct Marking {
        PDFMarkProc mark;
        GCState* state;
      } m{mark, state};
      // Only the table's keys are objects; its values are blocks of plain bytes with nothing for
      // the collector to follow.
      ObjHashEnumRefs(
          w->glyphs,
          [](const PSObject& o, void* data) {
            auto* mm = static_cast<Marking*>(data);
            mm->mark(o, mm->state);
          },
          &m);
    },
};

CIDWriterRecord* CreateCIDFontRecord() {
  auto* w = static_cast<CIDWriterRecord*>(PDFAllocZeroed(1, sizeof(CIDWriterRecord)));
  if (!w) return nullptr;
  w->head.procs = &kCIDWriterProcs;
  // Zero would pass the tests for an open stream, so the zeroed field needs this value.
  w->headerStream = -1;
  return w;
}

// Null when the program has no writer or one of another kind; callers test for it before using the
// record.
CIDWriterRecord* CIDWriterOf(const FontProgramRecord* program) {
  return reinterpret_cast<CIDWriterRecord*>(ProgramWriterOfKind(program, &kCIDWriterProcs));
}

void NoteCIDGlyphUsed(FontProgramRecord* program, const PSObject& font, const PSObject& cid) {
  CIDWriterRecord* w = CIDWriterStateOf(program);
  if (!w || ObjType(cid) != PSObjectType::Integer) return;
  // The record is filled at the first glyph, so a font that shows none costs no copies.
  if (!(w->head.flags & kWriterLoaded)) {
    HandlerFrame f;
    if (!RunProtected(f, [&] { LoadRecord(program, w, font); })) {
      PDFMessage("%%%%[Warning: unable to embed font /%s. Out of memory.]%%%%\n",
                 program->fontName ? program->fontName : "");
      // The half-loaded record is destroyed before the error goes on, leaving the program without
      // a writer and not with a partial one.
      DestroyRecord(program);
      Reraise(f);
    }
  }
  CollectCID(program, w, font, ObjInt(cid) & 0xFFFF);
}

int32_t WriteCIDFontFile(FontProgramRecord* program) {
  CIDWriterRecord* w = CIDWriterStateOf(program);
  if (!w || !(w->head.flags & kWriterLoaded) || w->headerStream < 0) return -1;
  CIDProgram* p = CIDOf(program);
  const int64_t entry = w->fdBytes + w->gdBytes;
  // One entry more than there are CIDs, as the last gives the end of the final charstring. With
  // entries of 4 bytes and 1000 CIDs the map takes 4004 bytes.
  const int64_t mapSize = entry * (static_cast<int64_t>(w->cidCount) + 1);
  MakeWriterCurrent(program);
  TempStreamHead text;
  ReadTempStreamHead(w->headerStream, w->headerEnd, &text);
  // The recorded positions cut the text into pieces below. They must rise and lie within the text
  // read back, or a piece would get a negative length.
  for (int32_t i = 0; i < w->fdCount; ++i)
    if (w->fds[i].mapOffsetAt > text.length || (i > 0 && w->fds[i].mapOffsetAt < w->fds[i - 1].mapOffsetAt))
      PDFRaiseIOError();
  if (w->headerSplit > text.length || (w->fdCount > 0 && w->fds[0].mapOffsetAt < w->headerSplit)) PDFRaiseIOError();

  // The binary part's layout: the CIDMap, the Subrs maps, the Subrs, the charstrings.
  int64_t charStringsStart = mapSize + w->subrMapTotal + w->subrsTotal;
  int64_t charStringsTotal = 0;
  ObjHashForEach(
      w->glyphs,
      [](const PSObject&, void* value, void* data) -> int32_t {
        *static_cast<int64_t*>(data) += static_cast<FontBlock*>(value)->length - kFDPrefix;
        return 1;
      },
      &charStringsTotal);
  int64_t binaryLength = charStringsStart + charStringsTotal;
  // Past this check the sizes and offsets below fit 32 bits, so the narrowing casts keep their
  // values.
  if (binaryLength > INT32_MAX - kStartDataText) PDFRaiseLimitCheck();

  // The CIDMap: a used CID points at its charstring, every other CID at the
  // offset of the next one, so that the offsets rise throughout.
  struct Owned {
    uint8_t* data;
    ~Owned() { PDFFree(data); }
  } map{static_cast<uint8_t*>(PDFAllocOrLimit(static_cast<uint32_t>(mapSize > 0 ? mapSize : 1)))};
  // If the charstrings start at 100 and CIDs 0 and 2 of 3 have lengths 5 and 7, the offsets
  // written are 100, 105, 105 and 112. CID 1 thus has length 0.
  int64_t offset = charStringsStart;
  for (int32_t cid = 0; cid < w->cidCount; ++cid) {
    uint8_t* e = map.data + cid * entry;
    FontBlock* b = CIDBit(w, cid) ? StoredGlyph(w, cid) : nullptr;
    int64_t fd = 0;
    if (b) {
      ReloadOrLimit(b);
      fd = ReadBigEndian(b->data, kFDPrefix);
    }
    PutNumber(e, w->fdBytes, fd);
    // Limitcheck is raised here when an offset outgrows the font's own GDBytes; the width is not
    // enlarged.
    PutNumber(e + w->fdBytes, w->gdBytes, offset);
    if (b) offset += b->length - kFDPrefix;
  }
  PutNumber(map.data + static_cast<int64_t>(w->cidCount) * entry, w->fdBytes, 0);
  // The end entry: its offset closes the last charstring, and its FD index is 0.
  PutNumber(map.data + static_cast<int64_t>(w->cidCount) * entry + w->fdBytes, w->gdBytes, offset);

  int32_t index = CreateTempStream('Z');
  bool written = false;
  // Removes the unfinished stream if the scope is left before written is set.
  struct Cleanup {
    int32_t* index;
    bool* written;
    ~Cleanup() {
      if (!*written && *index >= 0 && TempStreamAt(*index)) RemoveTempFile(*index);
    }
  } cleanup{&index, &written};
  StreamRecord* s = TempStreamStream(index);
  char tag[8] = {};
  // The tag comes from the stamp set at loading, so the resource comment, title and CIDFontName
  // below agree.
  MakeSubsetTag(tag, program->subsetStamp);
  const char* name = program->fontName ? program->fontName : "";
  const char* registry = p->registry ? p->registry : "";
  const char* ordering = p->ordering ? p->ordering : "";
  WriteText("%!PS-Adobe-3.0 Resource-CIDFont\n", s);
  WriteText("%%DocumentNeededResources: procset CIDInit\n", s);
  WriteText("%%IncludeResource: procset CIDInit\n", s);
  StreamPrintf(s, "%%%%BeginResource: CIDFont %.7s%s\n", tag, name);
  StreamPrintf(s, "%%%%Title: (%.7s%s %s %s %d)\n", tag, name, registry, ordering, p->supplement);
  WriteText("/CIDInit /ProcSet findresource begin\n", s);
  WriteText("20 dict begin\n", s);
  StreamPrintf(s, "/CIDFontName /%.7s%s def\n", tag, name);
  WriteBytes(text.bytes, w->headerSplit, s);
  // The box in the charstrings' units, corners ordered and rounded outwards.
  FloatPoint a, b;
  // The matrix may turn or mirror the box, so the transformed corners are put in order again
  // before they are written.
  TransformPoint(program->fontBox[0], program->fontBox[1], &w->boxToGlyphs, &a);
  TransformPoint(program->fontBox[2], program->fontBox[3], &w->boxToGlyphs, &b);
  float lx = std::fmin(a.x, b.x), ly = std::fmin(a.y, b.y), ux = std::fmax(a.x, b.x), uy = std::fmax(a.y, b.y);
  StreamPrintf(s, "/FontBBox [%d %d %d %d] readonly def\n", static_cast<int32_t>(lx - 0.5f),
               static_cast<int32_t>(ly - 0.5f), static_cast<int32_t>(ux + 0.5f), static_cast<int32_t>(uy + 0.5f));
  // Walks through the stored text: each round copies up to the next gap and puts an FD's map
  // offset there, and the remainder follows after the loop.
  int32_t at = w->headerSplit;
  int64_t mapOffset = mapSize;
  for (int32_t i = 0; i < w->fdCount; ++i) {
    WriteBytes(text.bytes + at, w->fds[i].mapOffsetAt - at, s);
    at = w->fds[i].mapOffsetAt;
    StreamPrintf(s, "%d", static_cast<int32_t>(mapOffset));
    // Moves on by the entries this FD writes, leaving out its end entry when the widths agree.
    // This must match the entry count used when the maps are written below.
    mapOffset += static_cast<int64_t>(w->fds[i].subrCount + (w->sameSDBytes ? 0 : 1)) * w->fds[i].sdBytes;
  }
  WriteBytes(text.bytes + at, text.length - at, s);
  // The announced length covers the StartData text as well as the binary data, while the number in
  // the next line covers the data alone.
  StreamPrintf(s, "%%%%BeginData: %-11dBinary Bytes\n", static_cast<int32_t>(binaryLength + kStartDataText));
  StreamPrintf(s, "(Binary) %-11dStartData ", static_cast<int32_t>(binaryLength));

  WriteBytes(map.data, static_cast<int32_t>(mapSize), s);
  // The Subrs maps, moved to where the Subrs now start.
  int64_t subrAt = mapSize + w->subrMapTotal;
  uint8_t number[4];
  for (int32_t i = 0; i < w->fdCount; ++i) {
    CIDFDInfo& f = w->fds[i];
    if (f.sdBytes == 0) continue;
    ReloadOrLimit(&f.map);
    int64_t first = ReadBigEndian(f.map.data, f.sdBytes);
    int32_t entries = f.subrCount + (w->sameSDBytes ? 0 : 1);
    for (int32_t k = 0; k < entries; ++k) {
      // Takes off the offset the Subrs had in the source font and adds the new one. Entries 100,
      // 110 and 125 become 5000, 5010 and 5025 when the data now starts at 5000.
      PutNumber(number, f.sdBytes, subrAt + ReadBigEndian(f.map.data + k * f.sdBytes, f.sdBytes) - first);
      WriteBytes(number, f.sdBytes, s);
    }
    subrAt += f.data.length;
  }
  // The single end entry for all the maps when the widths agree; subrAt has by now passed the last
  // FD's data.
  if (w->sameSDBytes && w->fdCount > 0 && w->fds[0].sdBytes > 0) {
    PutNumber(number, w->fds[0].sdBytes, subrAt);
    WriteBytes(number, w->fds[0].sdBytes, s);
  }
  // The same FD order as in the maps above, since their offsets were summed up in that order.
  for (int32_t i = 0; i < w->fdCount; ++i) {
    CIDFDInfo& f = w->fds[i];
    ReloadOrLimit(&f.data);
    WriteBytes(f.data.data, f.data.length, s);
  }
  // Charstrings follow in rising CID order, as the CIDMap loop counted them. The FD index in front
  // of each is left out, being in the map already.
  for (int32_t cid = 0; cid < w->cidCount; ++cid) {
    FontBlock* g = CIDBit(w, cid) ? StoredGlyph(w, cid) : nullptr;
    if (!g) continue;
    ReloadOrLimit(g);
    WriteBytes(g->data + kFDPrefix, g->length - kFDPrefix, s);
  }
  WriteText("\n%%EndData\n%%EndResource\n%%EOF", s);
  // Write errors gather in the stream's flags, so one test after the last write covers them.
  if (s->flags & kStreamError) PDFRaiseIOError();
  CloseTempStream(index);
  index = FinishFontFileStream(&w->head.flags, index);
  // Set after finishing, so that an error in that step still removes the stream.
  written = true;
  return index;
}

// Writes the bitmap of used CIDs, not the font file, and returns the index of its temporary
// stream, or -1 when nothing is loaded. CIDs marked without a charstring are included.
int32_t WriteFontProgramStream(FontProgramRecord* program) {
  CIDWriterRecord* w = CIDWriterStateOf(program);
  if (!w || !(w->head.flags & kWriterLoaded) || !w->cidSet) return -1;
  int32_t index = CreateTempStream('Z');
  bool done = false;
  struct Cleanup {
    int32_t index;
    bool* done;
    ~Cleanup() {
      if (!*done && TempStreamAt(index)) RemoveTempFile(index);
    }
  } cleanup{index, &done};
  if (g_pdfFileParams.ascii85) PushTempStreamFilter(index, pdfname::ASCII85Encode, nullptr);
  // Taken after the filter has been pushed, so that the bytes written go through it.
  StreamRecord* s = TempStreamStream(index);
  // A PDF CIDSet names CID 0 by the high-order bit of its first byte.
  for (int32_t i = 0; i < w->cidSetBytes; ++i) {
    // The record keeps CID 0 in the lowest bit, so each byte is mirrored: 0x05, for CIDs 0 and 2,
    // becomes 0xA0.
    uint8_t b = w->cidSet[i], flipped = 0;
    for (int32_t k = 0; k < 8; ++k)
      if (b & (1 << k)) flipped = static_cast<uint8_t>(flipped | (0x80 >> k));
    StreamPutChar(flipped, s);
  }
  CloseTempStream(index);
  done = true;
  return index;
}

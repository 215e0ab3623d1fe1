// Composite font object writers: the Type0 font and its descendant CIDFont with DW and W, and the FontDescriptor of a CID-keyed program with its CIDSet and font file.
#include "pdfout/resources/compositewriters.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "interp/stream/stream.h"
#include "pdfout/device/params.h"
#include "pdfout/device/pdfalloc.h"
#include "pdfout/device/pdferrors.h"
#include "pdfout/device/syntax.h"
#include "pdfout/device/tempstreams.h"
#include "pdfout/fonts/cidfontwriter.h"
#include "pdfout/fonts/cidprograms.h"
#include "pdfout/fonts/embedding.h"
#include "pdfout/fonts/truetypesubset.h"
#include "pdfout/resources/fontwriters.h"
#include "pdfout/resources/objhash.h"
#include "pdfout/resources/pools.h"

namespace {

// Written as DW; a glyph of this width gets no entry in W.
constexpr int32_t kDefaultWidth = 1000;

// A width in 1/1000 em; rounded, so that a float just below a whole unit keeps it.
int32_t WidthOf(const GlyphMetrics& m) { return static_cast<int32_t>(std::floor(m.values[0] * 1000.0 + 0.5)); }

void WriteType0Encoding(const CIDProgram* p, bool vertical) {
  // A CIDFontType 2 program may name a CMap for its character set. Other types, and character sets
  // that yield no name, fall back to the identity CMap for the writing direction.
  const char* cmap = p->cidFontType == 2 ? CharSetCMapName(CharSetClass(p->charSet), vertical) : nullptr;
  if (!cmap) cmap = vertical ? "Identity-V" : "Identity-H";
  WritePDFKey("Encoding", kPDFName, PDFValueOf(cmap));
}

void WriteType0Font(int32_t number, const CIDProgram* p, int32_t descendant, bool vertical) {
  char name[320];
  // The name may take 300 of the 320 bytes. At most 299 characters come back, which leaves room
  // for the 11 characters of the suffix and the closing zero.
  int32_t n = FontNameText(&p->common, name, 300);
  // For type 0 programs the suffix matches the Encoding entry, because WriteType0Encoding gives
  // them an identity CMap too.
  if (p->cidFontType == 0) std::snprintf(name + n, sizeof name - static_cast<size_t>(n), "-%s", vertical ? "Identity-V" : "Identity-H");
  BeginPDFObject(number);
  BeginPDFDict();
  WritePDFKey("Type", kPDFName, PDFValueOf("Font"));
  WritePDFKey("Subtype", kPDFName, PDFValueOf("Type0"));
  WritePDFKey("BaseFont", kPDFName, PDFValueOf(name));
  WriteType0Encoding(p, vertical);
  // The descendant is written after this object, so its number has to be allocated beforehand.
  WritePDFKeyArray("DescendantFonts", kPDFReference, &descendant, 1);
  EndPDFDict();
  EndPDFObject();
  CheckPDFFileError();
}

// The widths that differ from DW, by CID.
void WriteWidths(const FontProgramRecord* p) {
  StreamRecord* out = PDFOutputStream();
  // DW comes before the test for a glyph table, so a font without one still states its default
  // width.
  WritePDFKey("DW", kPDFInteger, kDefaultWidth);
  if (!p->glyphTable) return;
  uint32_t count = ObjHashCount(p->glyphTable);
  // The table's size is an upper bound, since Collect skips entries. An empty table still asks for
  // one pair rather than for zero bytes.
  auto* pairs = static_cast<WidthPair*>(PDFAllocOrLimit((count ? count : 1) * static_cast<uint32_t>(sizeof(WidthPair))));
  struct Collect {
    WidthPair* pairs;
    int32_t n;
  } c{pairs, 0};
  ObjHashForEach(
      p->glyphTable,
      [](const PSObject& key, void* value, void* data) -> int32_t {
        auto* cc = static_cast<Collect*>(data);
        int32_t w = WidthOf(*static_cast<GlyphMetrics*>(value));
        // A metric of 0.5 is kept as 500, while 1.0 gives 1000 and is left to DW. Keys that are
        // not integers are no CIDs and are skipped.
        if (ObjType(key) == PSObjectType::Integer && w != kDefaultWidth) cc->pairs[cc->n++] = WidthPair{ObjInt(key), w};
        return 1;
      },
      &c);
  // The last index is inclusive. With no pairs it is -1 and the sort returns at once, leaving an
  // empty W array.
  SortWidthPairs(pairs, 0, c.n - 1);
  StreamPutString("/W [\r\n", out);
  for (int32_t i = 0; i < c.n; ++i) {
    char line[48];
    // Each CID gets an array of one width: CID 5 of width 500 is written as 5 [500].
    std::snprintf(line, sizeof line, "%d [%d]\r\n", pairs[i].cid, pairs[i].width);
    StreamPutString(line, out);
  }
  StreamPutString("]\r\n", out);
  PDFFree(pairs);
}

// The CIDToGIDMap of an embedded CIDFontType 2 program: /Identity when
// every CID shown is its own glyph, else the object number of a stream to
// write (given once, shared by both writing directions), 0 when none.
int32_t CIDToGIDMapObject(const CIDProgram* p, bool* identity) {
  *identity = false;
  TrueTypeWriter* w = p->cidFontType == 2 ? TrueTypeWriterOf(&p->common) : nullptr;
  // A map is considered only when the writer is CID-keyed, is flagged as loaded and has a glyph
  // table.
  if (!w || !w->cid || !(w->head.flags & kWriterLoaded) || !w->cidToGlyph) return 0;
  // A positive answer means that the stream has already been taken care of, so the second writing
  // direction just refers to it.
  if (w->cidMapObject) return w->cidMapObject;
  bool same = true;
  // Entries of 0 do not break the identity: 0, 1, 0, 3 still counts as one, but 0, 2 does not.
  for (int32_t c = 0; c < w->cidCount && same; ++c) same = w->cidToGlyph[c] == 0 || w->cidToGlyph[c] == c;
  if (same) {
    *identity = true;
    return 0;
  }
  w->cidMapObject = AllocPDFObjectNumber();
  // The negative sign tells WriteCIDFont that it has to write the stream. The positive number is
  // kept in the writer for later calls.
  return -w->cidMapObject;
}

// The map's stream: a big-endian glyph index per CID, from CID 0 to the
// highest shown.
void WriteCIDToGIDMap(int32_t number, const CIDProgram* p) {
  TrueTypeWriter* w = TrueTypeWriterOf(&p->common);
  int32_t index = CreateTempStream('Z');
  // Removes the temp stream when the function is left. It holds the address of the index, not its
  // value, because the index is replaced further down and the new one is what must be removed.
  struct Cleanup {
    int32_t* index;
    ~Cleanup() {
      if (*index >= 0 && TempStreamAt(*index)) RemoveTempFile(*index);
    }
  } cleanup{&index};
  StreamRecord* s = TempStreamStream(index);
  for (int32_t c = 0; c < w->cidCount; ++c) {
    // Glyph 0x0123 goes out as the bytes 01 and 23, two per CID, so the position in the stream
    // gives the CID.
    StreamPutChar(w->cidToGlyph[c] >> 8, s);
    StreamPutChar(w->cidToGlyph[c] & 0xFF, s);
  }
  CloseTempStream(index);
  uint32_t flags = 0;
  // The answer is the index to use from here on, and the flags say whether the data was
  // compressed. Filter and Length depend on both, so this comes before the dictionary.
  index = FinishFontFileStream(&flags, index);
  BeginPDFObject(number);
  BeginPDFDict();
  bool compressed = (flags & kWriterCompressed) != 0;
  if (compressed && g_pdfFileParams.ascii85) {
    // PDF lists filters in decoding order: ASCII85 is undone first, then Flate.
    const char* filters[2] = {"ASCII85Decode", "FlateDecode"};
    WritePDFKeyArray("Filter", kPDFName, filters, 2);
  } else if (compressed) {
    WritePDFKey("Filter", kPDFName, PDFValueOf("FlateDecode"));
  } else if (g_pdfFileParams.ascii85) {
    WritePDFKey("Filter", kPDFName, PDFValueOf("ASCII85Decode"));
  }
  WritePDFKey("Length", kPDFInteger, TempStreamLength(index) + 2);
  EndPDFDict();
  CopyTempStreamToPDF(index, 0, true);
  EndPDFObject();
  CheckPDFFileError();
}

void WriteCIDFont(int32_t number, const CIDProgram* p, bool vertical) {
  const FontProgramRecord* c = &p->common;
  char name[300];
  FontNameText(c, name, sizeof name);
  BeginPDFObject(number);
  BeginPDFDict();
  WritePDFKey("Type", kPDFName, PDFValueOf("Font"));
  // A font class without a subtype procedure, or no class at all, counts as CIDFontType0.
  const char* subtype = c->fontClass && c->fontClass->subtype ? c->fontClass->subtype(c) : "CIDFontType0";
  WritePDFKey("Subtype", kPDFName, PDFValueOf(subtype));
  WritePDFKey("BaseFont", kPDFName, PDFValueOf(name));
  if (p->cidFontType == 2 && p->charSet != 0) WritePDFKey("WinCharSet", kPDFInteger, p->charSet);
  if (c->state & kProgramDescriptor)
    WritePDFKey("FontDescriptor", kPDFReference, ResourceObjectNumber(&c->head, true));
  StreamRecord* out = PDFOutputStream();
  StreamPutString("/CIDSystemInfo ", out);
  // This dictionary is the value of the key just written as raw text, so it must follow directly.
  BeginPDFDict();
  WritePDFKey("Registry", kPDFString, PDFValueOf(p->registry ? p->registry : ""));
  WritePDFKey("Ordering", kPDFString, PDFValueOf(p->ordering ? p->ordering : ""));
  WritePDFKey("Supplement", kPDFInteger, p->supplement);
  EndPDFDict();
  // The vertical font gets neither DW nor W, since WriteWidths writes both.
  if (!vertical) WriteWidths(c);
  bool identity = false;
  // The map's number is needed while this dictionary is open, but its stream is an object of its
  // own and has to wait until this one has ended.
  int32_t map = CIDToGIDMapObject(p, &identity);
  if (identity) WritePDFKey("CIDToGIDMap", kPDFName, PDFValueOf("Identity"));
  else if (map) WritePDFKey("CIDToGIDMap", kPDFReference, map < 0 ? -map : map);
  EndPDFDict();
  EndPDFObject();
  CheckPDFFileError();
  if (map < 0) WriteCIDToGIDMap(-map, p);
}

// Writes one temp stream as a PDF stream object and then removes the temp stream, so the caller
// must not use the index afterwards. A null subtype and a negative length1 leave out their keys.
// Without programFilters the ASCII85 setting alone decides the Filter entry.
void WriteStreamObject(int32_t number, int32_t index, const FontProgramRecord* p, const char* subtype,
                       int32_t length1, bool programFilters) {
  BeginPDFObject(number);
  BeginPDFDict();
  if (subtype) WritePDFKey("Subtype", kPDFName, PDFValueOf(subtype));
  if (programFilters) {
    WriteFontFileFilterEntry(p);
  } else if (g_pdfFileParams.ascii85) {
    WritePDFKey("Filter", kPDFName, PDFValueOf("ASCII85Decode"));
  }
  // The line end after a CIDSet is no part of its bits.
  WritePDFKey("Length", kPDFInteger, TempStreamLength(index) + (programFilters ? 2 : 0));
  if (length1 >= 0) WritePDFKey("Length1", kPDFInteger, length1);
  EndPDFDict();
  CopyTempStreamToPDF(index, 0, true);
  EndPDFObject();
  RemoveTempFile(index);
  CheckPDFFileError();
}

}  // namespace

void SortWidthPairs(WidthPair* pairs, int32_t first, int32_t last) {
  if (last <= first) return;
  // The last index is inclusive here, but std::sort wants one past the end.
  std::sort(pairs + first, pairs + last + 1, [](const WidthPair& a, const WidthPair& b) { return a.cid < b.cid; });
}

void WriteCompositeFontResource(PDFResource* r) {
  auto* cr = reinterpret_cast<CIDFontResource*>(r);
  FontProgramRecord* program = cr->font.program;
  // A font that has lost its program writes nothing and takes no object number for the descendant.
  if (!program) return;
  auto* p = reinterpret_cast<CIDProgram*>(program);
  bool vertical = cr->font.variant == 1;
  int32_t descendant = AllocPDFObjectNumber();
  WriteType0Font(ResourceObjectNumber(r, true), p, descendant, vertical);
  WriteCIDFont(descendant, p, vertical);
}

void WriteCIDProgramResource(PDFResource* r) {
  auto* p = reinterpret_cast<CIDProgram*>(r);
  FontProgramRecord* c = &p->common;
  if (!(c->state & kProgramDescriptor)) return;
  EmbeddingWriterHead* w = ProgramWriter(c);
  // Without a writer or a font file procedure the answer is -1. The descriptor is still written
  // then, just without a font file entry.
  int32_t program = w && w->procs && w->procs->writeFontFile ? w->procs->writeFontFile(c) : -1;
  // Removes a temp stream that is still held when the function is left. An index of -1 means that
  // there is nothing to remove.
  struct Cleanup {
    int32_t* index;
    ~Cleanup() {
      if (*index >= 0 && TempStreamAt(*index)) RemoveTempFile(*index);
    }
  } keepProgram{&program};
  // A CIDSet is made only for a type 0 program whose font file came out.
  int32_t cidSet = program >= 0 && p->cidFontType == 0 ? WriteFontProgramStream(c) : -1;
  Cleanup keepSet{&cidSet};
  int32_t setNumber = -1, fileNumber = -1;
  BeginPDFObject(ResourceObjectNumber(r, true));
  BeginPDFDict();
  WriteFontDescriptorKeys(c);
  if (cidSet >= 0) {
    setNumber = AllocPDFObjectNumber();
    // The descriptor refers to the set and the font file by number; both streams are written once
    // this object is closed.
    WritePDFKey("CIDSet", kPDFReference, setNumber);
  }
  if (program >= 0) {
    fileNumber = AllocPDFObjectNumber();
    WritePDFKey(p->cidFontType == 2 ? "FontFile2" : "FontFile3", kPDFReference, fileNumber);
  }
  EndPDFDict();
  EndPDFObject();
  CheckPDFFileError();
  if (cidSet >= 0) {
    int32_t index = cidSet;
    // From here WriteStreamObject removes the temp stream, so the guard is disarmed first.
    cidSet = -1;
    WriteStreamObject(setNumber, index, c, nullptr, -1, false);
    // The writer and its procedures cannot be null here: a CIDSet exists only when the font file
    // procedure gave a program.
    if (w->procs->fontFileCopied) w->procs->fontFileCopied(c);
  }
  if (program < 0) return;
  int32_t index = program;
  program = -1;
  if (p->cidFontType == 2) {
    TrueTypeWriter* tw = TrueTypeWriterOf(c);
    // Length1 is the font's length in bytes; with no TrueType writer the -1 leaves the key out.
    WriteStreamObject(fileNumber, index, c, nullptr, tw ? tw->fontLength : -1, true);
  } else {
    const char* subtype = c->fontClass && c->fontClass->subtype ? c->fontClass->subtype(c) : "CIDFontType0";
    WriteStreamObject(fileNumber, index, c, subtype, -1, true);
  }
  if (w->procs->fontFileCopied) w->procs->fontFileCopied(c);
}

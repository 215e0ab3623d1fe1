// Font resource object writers: the Font dictionaries of simple fonts and the FontDescriptors of their programs.
#include "pdfout/resources/fontwriters.h"

#include <cstdio>
#include <cstring>

#include "interp/access.h"
#include "interp/stream/stream.h"
#include "pdfout/content/encodings.h"
#include "pdfout/device/syntax.h"
#include "pdfout/fonts/descriptors.h"
#include "pdfout/device/params.h"
#include "pdfout/device/tempstreams.h"
#include "pdfout/fonts/embedding.h"
#include "pdfout/fonts/fontresources.h"
#include "pdfout/fonts/fontwriting.h"
#include "pdfout/fonts/truetypeprograms.h"
#include "pdfout/fonts/truetypesubset.h"
#include "pdfout/fonts/type1embed.h"

namespace {

// The cast cuts off the fraction, so 499.6 plus a half gives 500.
int32_t Rounded(double v) { return static_cast<int32_t>(v + 0.5); }

// Whether the Font dictionary names its encoding: only one that differs
// from the program's built-in encoding, or a described one of its own.
bool WritesEncoding(const FontResource* fr, const EncodingResource** e) {
  const FontProgramRecord* p = fr->font.program;
  // Choice 0 takes the font's own encoding and choice 1 the alternative; any other value means no
  // Encoding entry. The pointer may be set even when the answer is false, so the caller uses it
  // only after true.
  if (fr->encodingChoice == 0) *e = fr->encoding;
  else if (fr->encodingChoice == 1) *e = fr->alternative;
  else return false;
  if (!*e) return false;
  // An encoding other than the built-in one is written when it can go by name or needs an object
  // of its own.
  if (&(*e)->head != p->baseEncoding) return ((*e)->encodingFlags & kEncodingByName) || EncodingNeedsObject(*e);
  if ((*e)->encodingFlags & kEncodingStandard) return false;
  // The built-in encoding itself is written only when it is neither standard nor known by name,
  // has no base and needs an object.
  return !((*e)->encodingFlags & kEncodingByName) && !(*e)->base && EncodingNeedsObject(*e);
}

}  // namespace

int32_t FontNameText(const FontProgramRecord* p, char* buffer, int32_t size) {
  const char* name = p->fontName ? p->fontName : "";
  // The zeroed tag prints as nothing when no subset tag is made.
  char tag[8] = {};
  const EmbeddingWriterHead* w = ProgramWriter(p);
  // Without an embedding writer there is no tag, even for a program marked as always tagged.
  if (w && ((w->flags & kWriterSubset) || (p->state & kProgramAlwaysTagged))) MakeSubsetTag(tag, p->subsetStamp);
  // A duplicate number is added at the end, as in Name+2, and 0 adds nothing.
  int32_t n = p->duplicate ? std::snprintf(buffer, static_cast<size_t>(size), "%s%s+%d", tag, name, p->duplicate)
                           : std::snprintf(buffer, static_cast<size_t>(size), "%s%s", tag, name);
  // snprintf answers the length it wanted, not what it stored. A 310-character name in a buffer of
  // 300 therefore gives 299, and callers can append at that offset.
  if (n >= size) n = size - 1;
  return n;
}

void WriteFontDescriptorKeys(const FontProgramRecord* p) {
  char name[300];
  // FontName and the fonts' BaseFont both come from FontNameText, which keeps them equal as PDF
  // expects.
  FontNameText(p, name, sizeof name);
  WritePDFKey("Type", kPDFName, PDFValueOf("FontDescriptor"));
  WritePDFKey("Ascent", kPDFInteger, p->ascent);
  WritePDFKey("CapHeight", kPDFInteger, p->capHeight);
  WritePDFKey("Descent", kPDFInteger, p->descent);
  WritePDFKey("Flags", kPDFInteger, p->descriptorFlags & kDescriptorFlagMask);
  // The corners are put in order first, so a box stored with its sides swapped still gives lower
  // left, then upper right.
  float lx = p->fontBox[0] < p->fontBox[2] ? p->fontBox[0] : p->fontBox[2];
  float ux = p->fontBox[0] < p->fontBox[2] ? p->fontBox[2] : p->fontBox[0];
  float ly = p->fontBox[1] < p->fontBox[3] ? p->fontBox[1] : p->fontBox[3];
  float uy = p->fontBox[1] < p->fontBox[3] ? p->fontBox[3] : p->fontBox[1];
  // The cast cuts towards zero, so the half is subtracted for the lower edges and added for the
  // upper ones. A left edge of -0.2076 gives -208.1 and then -208; a right edge of 0.7504 gives
  // 750.9 and then 750.
  int32_t box[4] = {static_cast<int32_t>(lx * 1000.0f - 0.5f), static_cast<int32_t>(ly * 1000.0f - 0.5f),
                    static_cast<int32_t>(ux * 1000.0f + 0.5f), static_cast<int32_t>(uy * 1000.0f + 0.5f)};
  WritePDFKeyArray("FontBBox", kPDFInteger, box, 4);
  WritePDFKey("FontName", kPDFName, PDFValueOf(name));
  // In PDF a font that leans to the right has a negative angle, so 12 is written as -12.
  float angle = p->italicAngle > 0 ? -p->italicAngle : p->italicAngle;
  WritePDFKey("ItalicAngle", kPDFReal, PDFValueOf(&angle));
  WritePDFKey("StemV", kPDFReal, PDFValueOf(&p->stemV));
  // XHeight is written only when the state says that the program has one.
  if (p->state & kProgramXHeight) WritePDFKey("XHeight", kPDFInteger, p->xHeight);
}

void WriteSimpleFontResource(PDFResource* r) {
  auto* fr = reinterpret_cast<FontResource*>(r);
  FontProgramRecord* p = fr->font.program;
  if (!p) return;
  StreamRecord* out = PDFOutputStream();
  BeginPDFObject(ResourceObjectNumber(r, true));
  BeginPDFDict();
  WritePDFKey("Type", kPDFName, PDFValueOf("Font"));
  // With no font class to ask, the font is written as Type1.
  const char* subtype = p->fontClass && p->fontClass->subtype ? p->fontClass->subtype(p) : "Type1";
  WritePDFKey("Subtype", kPDFName, PDFValueOf(subtype));
  char own[24];
  std::snprintf(own, sizeof own, "%s%d", r->kind->prefix, r->index);
  WritePDFKey("Name", kPDFName, PDFValueOf(own));
  // Widths are written only for a program with a descriptor and a font with an encoding. Other
  // fonts go out without FirstChar, LastChar and Widths.
  if ((p->state & kProgramDescriptor) && fr->encoding) {
    int32_t widths[256] = {};
    bool has[256] = {};
    int32_t first = 0, last = 0;
    EncodingResource* names = fr->encoding;
    bool mapped = false;
    if (p->head.kind == kTrueTypeProgramKind) {
      auto* tt = reinterpret_cast<const TrueTypeProgram*>(p);
      // With a code map, the alternative encoding is read with its codes as they stand. In the
      // remaining mapped cases the names come from the font's own encoding and each code is
      // translated below.
      if (tt->codeMap && fr->encodingChoice == 1 && fr->alternative) {
        // The codes written are the alternative encoding's own.
        names = fr->alternative;
      } else {
        mapped = tt->codeMap != nullptr;
      }
      EncodingCodeRange(names, &first, &last);
      // A program with a companion writes codes 32 to 255; the companion 0 to 31.
      if (tt->companion && first < 32) first = 32;
      if (tt->isCompanion && last > 31) last = 31;
    } else {
      EncodingCodeRange(names, &first, &last);
    }
    // A lo of -1 means that no code with a width has been found yet.
    int32_t lo = -1, hi = -1;
    for (int32_t i = first; i <= last; ++i) {
      PSObject name = EncodingItem(names, i);
      // The width stays 0 for an entry that is no name and for a glyph whose metrics cannot be
      // found.
      int32_t w = 0;
      if (ObjType(name) == PSObjectType::Name) {
        GlyphMetrics m{};
        if (p->fontClass && p->fontClass->glyphMetrics && p->fontClass->glyphMetrics(p, name, &m))
          w = Rounded(static_cast<double>(m.values[0]) * 1000.0);
      }
      // The code indexes tables of 256 entries, so the translated code must lie between 0 and 255.
      int32_t code = mapped ? TrueTypeWrittenCode(p, i) : i;
      // Two entries may translate to the same code. The first one settles the width, even when
      // that width is 0.
      if (has[code]) continue;
      has[code] = true;
      widths[code] = w;
      // Only codes with a width stretch the range. If code 32 has width 0 and codes 65 and 66 have
      // widths, FirstChar is 65 and LastChar 66.
      if (w != 0) {
        if (lo < 0 || code < lo) lo = code;
        if (code > hi) hi = code;
      }
    }
    // When no code has a width the range becomes 0 to 0, so the array still holds one number, a
    // zero.
    if (lo < 0) lo = hi = 0;
    WritePDFKey("FirstChar", kPDFInteger, lo);
    WritePDFKey("LastChar", kPDFInteger, hi);
    StreamPutString("/Widths ", out);
    WritePDFNumberArray(kPDFInteger, widths + lo, hi - lo + 1);
  }
  const EncodingResource* e = nullptr;
  if (WritesEncoding(fr, &e)) {
    int32_t index = -1;
    const char* name = nullptr;
    EncodingForFont(e, &index, &name);
    // A name takes precedence over an object reference; when neither applies, no Encoding entry is
    // written.
    if (name) WritePDFKey("Encoding", kPDFName, PDFValueOf(name));
    else if (index > 0 || EncodingNeedsObject(e))
      WritePDFKey("Encoding", kPDFReference, ResourceObjectNumber(&e->head, true));
  }
  char base[300];
  FontNameText(p, base, sizeof base);
  WritePDFKey("BaseFont", kPDFName, PDFValueOf(base));
  if (p->state & kProgramDescriptor) WritePDFKey("FontDescriptor", kPDFReference, ResourceObjectNumber(&p->head, true));
  EndPDFDict();
  EndPDFObject();
  CheckPDFFileError();
}

void WriteFontFileFilterEntry(const FontProgramRecord* p) {
  const EmbeddingWriterHead* w = ProgramWriter(p);
  bool compressed = w && (w->flags & kWriterCompressed);
  bool ascii85 = g_pdfFileParams.ascii85 != 0;
  if (compressed && ascii85) {
    // The order is that of decoding, so ASCII85 stands before Flate.
    const char* filters[2] = {"ASCII85Decode", "FlateDecode"};
    WritePDFKeyArray("Filter", kPDFName, filters, 2);
  } else if (compressed) {
    WritePDFKey("Filter", kPDFName, PDFValueOf("FlateDecode"));
  } else if (ascii85) {
    WritePDFKey("Filter", kPDFName, PDFValueOf("ASCII85Decode"));
  }
}

// Writes the font file object from a finished temp stream and removes that stream at the end, so
// the index is spent when this returns.
void WriteTrueTypeFontFile(const FontProgramRecord* p, int32_t program, int32_t fileNumber, int32_t length1) {
  BeginPDFObject(fileNumber);
  BeginPDFDict();
  WriteFontFileFilterEntry(p);
  // The line end before endstream is no part of the font.
  WritePDFKey("Length", kPDFInteger, TempStreamLength(program));
  WritePDFKey("Length1", kPDFInteger, length1);
  EndPDFDict();
  CopyTempStreamToPDF(program, 0, true);
  EndPDFObject();
  RemoveTempFile(program);
  CheckPDFFileError();
}

namespace {

// A TrueType program's descriptor and its FontFile2.
void WriteTrueTypeProgramResource(FontProgramRecord* p, TrueTypeWriter* w) {
  // The font file is built before the descriptor is opened, because its result decides whether
  // there is a FontFile2 entry.
  int32_t program = w->head.procs->writeFontFile(p);
  int32_t fileNumber = program >= 0 ? AllocPDFObjectNumber() : -1;
  BeginPDFObject(ResourceObjectNumber(&p->head, true));
  BeginPDFDict();
  WriteFontDescriptorKeys(p);
  if (program >= 0) WritePDFKey("FontFile2", kPDFReference, fileNumber);
  EndPDFDict();
  EndPDFObject();
  CheckPDFFileError();
  // The descriptor is complete at this point and stands without an embedded font.
  if (program < 0) return;
  WriteTrueTypeFontFile(p, program, fileNumber, w->fontLength);
  if (w->head.procs->fontFileCopied) w->head.procs->fontFileCopied(p);
}

}  // namespace

void WriteFontProgramResource(PDFResource* r) {
  auto* p = reinterpret_cast<FontProgramRecord*>(r);
  // Nothing refers to the program's descriptor unless this flag is set; the font writers test the
  // same flag before they write the reference.
  if (!(p->state & kProgramDescriptor)) return;
  // A program with a TrueType writer ends here; what follows handles Type 1 and CFF data.
  if (TrueTypeWriter* w = TrueTypeWriterOf(p)) {
    WriteTrueTypeProgramResource(p, w);
    return;
  }
  Type1EmbedState* t1 = Type1WriterOf(p);
  int32_t program = t1 ? t1->head.procs->writeFontFile(p) : -1;
  int32_t fileNumber = -1;
  BeginPDFObject(ResourceObjectNumber(r, true));
  BeginPDFDict();
  WriteFontDescriptorKeys(p);
  if (program >= 0) {
    // CharSet is written under the same conditions that make FontNameText add a tag, provided that
    // the writer has collected the names.
    if (((t1->head.flags & kWriterSubset) || (p->state & kProgramAlwaysTagged)) && t1->charSet) {
      // The key is written as a name and the value as bytes with a given length, so the text need
      // not end in a zero.
      WritePDFValue(kPDFName, PDFValueOf("CharSet"), kSpaceAfter);
      WritePDFBytes(reinterpret_cast<const uint8_t*>(t1->charSet), t1->charSetLength, kNewLineAfter);
    }
    fileNumber = AllocPDFObjectNumber();
    // CFF data goes under FontFile3 and needs the Subtype written below; a Type 1 program goes
    // under FontFile and needs its three section lengths.
    WritePDFKey(t1->cff ? "FontFile3" : "FontFile", kPDFReference, fileNumber);
  }
  EndPDFDict();
  EndPDFObject();
  CheckPDFFileError();
  if (program < 0) return;
  BeginPDFObject(fileNumber);
  BeginPDFDict();
  WriteFontFileFilterEntry(p);
  // Two bytes more than the temp stream are counted here, unlike in WriteTrueTypeFontFile.
  WritePDFKey("Length", kPDFInteger, TempStreamLength(program) + 2);
  if (t1->cff) {
    WritePDFKey("Subtype", kPDFName, PDFValueOf("Type1C"));
  } else {
    WritePDFKey("Length1", kPDFInteger, t1->length1);
    WritePDFKey("Length2", kPDFInteger, t1->length2);
    // A Length3 of 0 tells the reader that the closing section of zeros is not included.
    WritePDFKey("Length3", kPDFInteger, 0);
  }
  EndPDFDict();
  CopyTempStreamToPDF(program, 0, true);
  EndPDFObject();
  RemoveTempFile(program);
  CheckPDFFileError();
  // The writer is told last, once the file has been copied and its temp stream removed.
  if (t1->head.procs->fontFileCopied) t1->head.procs->fontFileCopied(p);
}

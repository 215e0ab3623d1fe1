// The faux-font writer and the substitution lookup over the font database.
#include "pdfout/fonts/fauxfonts.h"

#include <cstdlib>
#include <cstring>

#include "interp/stream/fontdevice.h"
#include "interp/stream/format.h"
#include "pdfout/device/pdfalloc.h"
#include "pdfout/fonts/fontdb.h"
#include "pdfout/fonts/fontwriting.h"

namespace {

// Writes a PostScript Type 3 font that stands in for a missing one by drawing boxes with the right
// widths. WriteSubstituteFont finds the font in the database, loads its metrics, widths and glyph
// names, and passes them to WriteSubstGlyphEntries. That writes head, glyph entries and tail in
// this order, since the head leaves a dictionary open that the entries fill and the tail closes.
// InstallSubstFontLookup registers this path with the font code.
constexpr uint32_t kBias = 32768;
// A record with this flag or kSharedPairs is refused by WriteSubstituteFont.
constexpr uint32_t kMultipleMaster = 1u << 12;
constexpr uint32_t kSharedPairs = 1u << 13;
constexpr uint32_t kSerif = 0x2;

// Counts every faux font of the run; never reset.
int64_t g_fauxFontCounter = 0;

// The conversions must stay in the order of the arguments in WriteFauxFontHead. FontMatrix takes
// the sine of ItalicAngle minus the same angle written as a number, which is 0 until ItalicAngle
// in FontInfo is changed. BuildGlyph rebuilds each value from two bytes: 129 and 244 give 33268,
// less 32768 is 500, and divided by 1000 is 0.5. Glyphs not in InfoDict draw nothing.
const char* const kHeadFormat =
    "\n"
    "12 dict begin\n"
    "/VaprillerFauxFont true def\n"
    "/FontName /%s def\n"
    "/FontType 3 def\n"
    "/FauxFontID %ld def\n"
    "/SubstMaster /%s findfont def\n"
    "/CharStrings SubstMaster /CharStrings get def\n"
    "/FontBBox [%f %f %f %f] def\n"
    "/FontInfo 3 dict def FontInfo begin\n"
    "  /FamilyName (%s) def\n"
    "  /FullName (%s-Faux) def\n"
    "  /ItalicAngle %s def\n"
    "end\n"
    "/FontMatrix [1 0 FontInfo /ItalicAngle get %s sub sin 1 0 0] def\n"
    "/PaintType 0 def\n"
    "/BuildGlyph {\n"
    "  exch begin\n"
    "  dup InfoDict exch known {\n"
    "    %%%% InfoDict entries contain a string with bytes:\n"
    "    %%%%    1-2 ==> char width + %hu\n"
    "    %%%%    3-4 ==> min height + %hu\n"
    "    %%%%    5-6 ==> max height + %hu\n"
    "    InfoDict exch get 0 exch\n"
    "    dup          1 get 256 mul exch\n"
    "    dup 3 1 roll 2 get add %hu sub 1000 div exch\n"
    "    dup          3 get 256 mul exch\n"
    "    dup 3 1 roll 4 get add %hu sub 1000 div exch\n"
    "    dup          5 get 256 mul exch\n"
    "                 6 get add %hu sub 1000 div\n"
    "    3 1 roll exch 3 -1 roll 4 copy\n"
    "    exch dup 0 6 2 roll exch\n"
    "    setcachedevice rectstroke\n"
    "  } {\n"
    "    pop\n"
    "  } ifelse\n"
    "  end\n"
    "} bind def\n"
    "/Encoding StandardEncoding def\n"
    "/InfoDict %hu dict def InfoDict begin\n";

}  // namespace

// The sign is written on its own because integer division would lose it: -5 tenths gives 0 whole
// degrees but must become -0.5. Likewise -125 becomes -12.5, and 120 becomes 12 without a
// fraction.
void ItalicAngleText(int32_t tenths, char* buffer, int32_t size) {
  int32_t k = 0;
  if (tenths < 0) {
    k = SPrintf(buffer, size, "-");
    tenths = -tenths;
  }
  k += SPrintf(buffer + k, size - k, "%d", tenths / 10);
  if (tenths % 10 != 0) SPrintf(buffer + k, size - k, ".%d", tenths % 10);
}

void WriteFauxFontHead(StreamRecord* s, const char* fontName, const SubstFontMetrics* m, int32_t entries) {
  // Raised before use, so the first font gets ID 1 and each later one a new number.
  ++g_fauxFontCounter;
  char angle[24];
  ItalicAngleText(m->italicAngle, angle, sizeof angle);
  StreamPrintf(s, kHeadFormat, fontName, g_fauxFontCounter, (m->flags & kSerif) ? "TessalySerifMM" : "TessalySansMM",
               m->llx * 0.001, m->lly * 0.001, m->urx * 0.001, m->ury * 0.001, fontName, fontName, angle, angle, kBias,
               kBias, kBias, kBias, kBias, kBias, uint32_t(entries) & 0xffff);
}

// Adding the bias keeps negative values within an unsigned 16-bit field: width 500 becomes 81f4
// and low -250 becomes 7f06. Values must lie between -32768 and 32767, or the mask wraps them. The
// leading 00 fills byte 0, as BuildGlyph reads from byte 1.
void WriteFauxGlyphEntry(StreamRecord* s, const char* glyphName, int32_t width, int32_t low, int32_t high) {
  StreamPrintf(s, "  /%s <00%04hx%04hx%04hx> def\n", glyphName, (uint32_t(width) + kBias) & 0xffff,
               (uint32_t(low) + kBias) & 0xffff, (uint32_t(high) + kBias) & 0xffff);
}

// The first end closes InfoDict, and the second takes the font dictionary off the dictionary stack
// for definefont. The name must be the one given to the head.
void WriteFauxFontTail(StreamRecord* s, const char* fontName) {
  StreamPrintf(s, "end\ncurrentdict end\n/%s exch definefont pop\n", fontName);
}

void WriteSubstGlyphEntries(StreamRecord* s, const char* fontName, const SubstFontMetrics* m, int32_t count,
                            const int16_t* widths, const char* glyphNames) {
  // Starts at 1 for .notdef, which is written without a width from the table. Widths 500, 0 and
  // 250 therefore give 3 entries, the size declared for InfoDict.
  int32_t entries = 1;
  for (int32_t i = 0; i < count; ++i) entries += widths[i] != 0;
  WriteFauxFontHead(s, fontName, m, entries);
  WriteFauxGlyphEntry(s, ".notdef", 0, 0, 0);
  const char* name = glyphNames;
  for (int32_t i = 0; i < count; ++i) {
    if (widths[i] != 0) WriteFauxGlyphEntry(s, name, widths[i], m->lly, m->ury);
    // The names lie one after another, each ended by a NUL. The step is taken for zero widths too,
    // or later names would get the wrong widths.
    name += std::strlen(name) + 1;
  }
  WriteFauxFontTail(s, fontName);
}

bool WriteSubstituteFont(const char* fontName, StreamRecord* s) {
  uint32_t offset;
  const FontDBRecord* record = FontDBGetFontRecord(fontName, &offset);
  if (!record) return false;
  auto* metrics = static_cast<SubstFontMetrics*>(PDFAllocZeroed(1, sizeof(SubstFontMetrics)));
  if (!metrics) return false;
  FontDBGetSubstMetrics(record, metrics);
  bool written = false;
  // The flags are tested first, so names are loaded only for a usable record and are freed in this
  // same branch.
  if (!(metrics->flags & (kMultipleMaster | kSharedPairs)) && FontDBLoadGlyphNames()) {
    int16_t* widths = nullptr;
    int32_t count = FontDBGetWidths(offset, &widths);
    if (count > 0) {
      // Copies the full size of the metrics array whatever count is, so the source must be at
      // least that large.
      std::memcpy(metrics->widths, widths, sizeof metrics->widths);
      WriteSubstGlyphEntries(s, fontName, metrics, count, metrics->widths, FontDBGlyphNames());
      written = true;
    }
    FontDBFreeGlyphNames();
  }
  PDFFree(metrics);
  return written;
}

void InstallSubstFontLookup() {
  SetSubstProgramWriter(WriteSubstituteFont);
  SetFontOutlineResolver(SubstFontStream);
}

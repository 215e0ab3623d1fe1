// The TrueType data of a Type 42 font: bytes and tables of its sfnts strings, the font box and glyph metrics.
#include "pdfout/fonts/sfnts.h"

#include "interp/access.h"
#include "pdfout/device/nametable.h"
#include "pdfout/device/pdferrors.h"
#include "pdfout/fonts/bigendian.h"
#include "pdfout/fonts/fontprogram.h"

namespace {

using bigendian::S16;
using bigendian::Tag;
using bigendian::U16;
using bigendian::U32;

// Reads TrueType tables out of an array of strings as if they were one run of bytes, and derives
// the font box and glyph metrics from them. SfntsByteAt maps an offset to a string, SfntsBytes
// adds the demand that the bytes lie in one string, and FindTable and TableBytes build on that
// with the table directory's limits. The metrics code takes outlines from glyf or GlyphDirectory
// and advances from hmtx. Absent glyphs give false, while broken tables raise invalidfont.
bool SfntIsArray(const PSObject& o) { return ObjType(o) == PSObjectType::Array || ObjType(o) == PSObjectType::PackedArray; }

// A table's offset and length from the directory; false when absent.
bool FindTable(const PSObject& sfnts, uint32_t tag, uint32_t* offset, uint32_t* length) {
  // The 12-byte header holds the table count at byte 4, and 16-byte entries follow. The header and
  // an entry must each lie within one string. A count larger than the data raises invalidfont once
  // the search runs off the end, instead of answering false.
  const uint8_t* head = SfntsBytes(sfnts, 0, 12);
  uint32_t count = U16(head + 4);
  for (uint32_t i = 0; i < count; ++i) {
    const uint8_t* e = SfntsBytes(sfnts, 12 + 16 * i, 16);
    if (U32(e) == tag) {
      *offset = U32(e + 8);
      *length = U32(e + 12);
      return true;
    }
  }
  return false;
}

// need bytes at pos of a table: within the table, from one string.
const uint8_t* TableBytes(const PSObject& sfnts, uint32_t offset, uint32_t length, uint32_t pos, uint32_t need) {
  // Testing pos first keeps length - pos from wrapping, and the subtraction avoids an overflow
  // that pos + need could have.
  if (pos > length || need > length - pos) PDFRaiseInvalidFont();
  return SfntsBytes(sfnts, offset + pos, need);
}

bool FontSfnts(const PSObject& font, PSObject* sfnts) {
  return DictFind(font, PDFName(pdfname::sfnts), sfnts) && SfntIsArray(*sfnts);
}

}  // namespace

const uint8_t* SfntsByteAt(const PSObject& sfnts, uint32_t offset, uint32_t* available) {
  if (!SfntIsArray(sfnts)) return nullptr;
  uint32_t n = ObjectLength(sfnts);
  // Subtracting the used bytes makes offset relative to the next string. With strings of 5, 4 and
  // 7 bytes, offset 6 passes the first string's 4 data bytes and lands at 2 in the second, with 2
  // bytes available.
  for (uint32_t i = 0; i < n; ++i) {
    PSObject s;
    ArrayGet(sfnts, i, &s);
    // Elements are checked only as the walk reaches them, so a non-string after the wanted byte
    // does no harm.
    if (ObjType(s) != PSObjectType::String) PDFRaiseInvalidFont();
    uint32_t length = ObjectLength(s);
    // An odd string carries one padding byte at its end.
    uint32_t used = (length & 1) ? length - 1 : length;
    if (offset < used) {
      if (available) *available = used - offset;
      return ObjectText(s) + offset;
    }
    offset -= used;
  }
  return nullptr;
}

const uint8_t* SfntsBytes(const PSObject& sfnts, uint32_t offset, uint32_t need) {
  uint32_t available = 0;
  const uint8_t* p = SfntsByteAt(sfnts, offset, &available);
  if (!p || available < need) PDFRaiseInvalidFont();
  return p;
}

// The wider signed result keeps -1 distinct from any 32-bit table offset.
int64_t SfntsTableOffset(const PSObject& sfnts, uint32_t tag) {
  uint32_t offset, length;
  return FindTable(sfnts, tag, &offset, &length) ? static_cast<int64_t>(offset) : -1;
}

const uint8_t* SfntsTable(const PSObject& sfnts, uint32_t tag, uint32_t* available) {
  int64_t offset = SfntsTableOffset(sfnts, tag);
  if (offset < 0) return nullptr;
  // The available count is what remains in the string, not in the table; the directory's length is
  // not applied here.
  return SfntsByteAt(sfnts, static_cast<uint32_t>(offset), available);
}

void SetFontBBoxFromHead(const PSObject& font, FontProgramRecord* program, const int32_t* databaseBox) {
  float* box = program->fontBox;
  if (databaseBox) {
    for (int32_t i = 0; i < 4; ++i) box[i] = static_cast<float>(databaseBox[i]) * 0.001f;
  } else {
    PSObject sfnts;
    uint32_t offset, length;
    if (!FontSfnts(font, &sfnts) || !FindTable(sfnts, Tag("head"), &offset, &length)) PDFRaiseInvalidFont();
    // The 44 bytes reach from the table's start through the four box values at 36 to 43, with
    // unitsPerEm at 18.
    const uint8_t* head = TableBytes(sfnts, offset, length, 0, 44);
    uint16_t unitsPerEm = U16(head + 18);
    if (unitsPerEm == 0) PDFRaiseInvalidFont();
    for (int32_t i = 0; i < 4; ++i) box[i] = static_cast<float>(S16(head + 36 + 2 * i)) / unitsPerEm;
  }
  // A box of four zeros counts as unknown. Both bits are cleared first so that an earlier call's
  // result does not linger.
  bool known = box[0] != 0 || box[1] != 0 || box[2] != 0 || box[3] != 0;
  program->state &= ~(kProgramBoxKnown | kProgramBoxCopy);
  if (known) program->state |= kProgramBoxKnown | kProgramBoxCopy;
}

bool TrueTypeGlyphMetrics(const PSObject& font, int32_t glyph, float advance[2], float box[4]) {
  PSObject sfnts;
  if (glyph < 0 || !FontSfnts(font, &sfnts)) return false;
  uint32_t headAt, headLength;
  if (!FindTable(sfnts, Tag("head"), &headAt, &headLength)) PDFRaiseInvalidFont();
  const uint8_t* head = TableBytes(sfnts, headAt, headLength, 0, 54);
  uint16_t unitsPerEm = U16(head + 18);
  if (unitsPerEm == 0) PDFRaiseInvalidFont();
  auto g = static_cast<uint32_t>(glyph);

  // The glyph's data and its length.
  const uint8_t* data = nullptr;
  uint32_t dataLength = 0;
  uint32_t at, length;
  // A gdir entry in the table directory means the outlines come from the font's GlyphDirectory, an
  // array indexed by glyph or a dictionary with integer keys. The table's own contents are not
  // read.
  if (FindTable(sfnts, Tag("gdir"), &at, &length)) {
    PSObject directory, entry;
    if (!DictFind(font, PDFName(pdfname::GlyphDirectory), &directory)) return false;
    if (SfntIsArray(directory)) {
      if (g >= ObjectLength(directory)) return false;
      ArrayGet(directory, g, &entry);
    } else if (ObjType(directory) == PSObjectType::Dictionary) {
      PSObject key;
      MakeIntegerObject(&key, glyph);
      if (!DictFind(directory, key, &entry)) return false;
    } else {
      return false;
    }
    if (ObjType(entry) != PSObjectType::String) return false;
    dataLength = ObjectLength(entry);
    data = dataLength ? ObjectText(entry) : nullptr;
  } else {
    uint32_t locaAt, locaLength, glyfAt, glyfLength;
    if (!FindTable(sfnts, Tag("loca"), &locaAt, &locaLength) || !FindTable(sfnts, Tag("glyf"), &glyfAt, &glyfLength))
      PDFRaiseInvalidFont();
    bool wide = S16(head + 50) == 1;
    uint32_t step = wide ? 4 : 2;
    // A glyph needs its own loca entry and the next one, which marks its end. With 5 entries,
    // glyph 3 passes and glyph 4 does not. The 64-bit sum cannot wrap.
    if (static_cast<uint64_t>(g) + 1 >= locaLength / step) return false;  // no such glyph
    const uint8_t* entries = TableBytes(sfnts, locaAt, locaLength, g * step, 2 * step);
    // Short entries hold half the byte offset, hence the doubling.
    uint32_t start = wide ? U32(entries) : 2u * U16(entries);
    uint32_t end = wide ? U32(entries + 4) : 2u * U16(entries + 2);
    if (end < start || end > glyfLength) PDFRaiseInvalidFont();
    dataLength = end - start;
    // Only the 10-byte glyph header has to lie in one string; the rest of the outline may run into
    // the next.
    if (dataLength) data = SfntsBytes(sfnts, glyfAt + start, dataLength < 10 ? dataLength : 10);
  }
  if (dataLength == 0) {
    box[0] = box[1] = box[2] = box[3] = 0;  // an empty glyph has no outline
  } else {
    if (dataLength < 10) PDFRaiseInvalidFont();
    // The first two bytes are the contour count, so the box values start at byte 2.
    for (int32_t i = 0; i < 4; ++i) box[i] = static_cast<float>(S16(data + 2 + 2 * i)) / unitsPerEm;
  }

  uint32_t hheaAt, hheaLength, hmtxAt, hmtxLength;
  if (!FindTable(sfnts, Tag("hhea"), &hheaAt, &hheaLength) || !FindTable(sfnts, Tag("hmtx"), &hmtxAt, &hmtxLength))
    PDFRaiseInvalidFont();
  uint16_t metrics = U16(TableBytes(sfnts, hheaAt, hheaLength, 34, 2));
  if (metrics == 0) PDFRaiseInvalidFont();
  // Glyphs past the last full hmtx entry share its advance. The zero test above keeps metrics - 1
  // from wrapping.
  uint32_t entry = g < metrics ? g : metrics - 1u;
  advance[0] = static_cast<float>(U16(TableBytes(sfnts, hmtxAt, hmtxLength, entry * 4, 2))) / unitsPerEm;
  advance[1] = 0;
  return true;
}

bool TrueTypeNamedGlyphMetrics(const PSObject& font, const PSObject& name, float advance[2], float box[4]) {
  PSObject charStrings, index;
  if (!DictFind(font, PDFName(pdfname::CharStrings), &charStrings) || ObjType(charStrings) != PSObjectType::Dictionary ||
      !DictFind(charStrings, name, &index) || ObjType(index) != PSObjectType::Integer)
    return false;
  return TrueTypeGlyphMetrics(font, ObjInt(index), advance, box);
}

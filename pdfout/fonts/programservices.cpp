// What the font program records need of the font descriptors and font names: the name tests, matrices and box, and
// the database metrics (none until the font database arrives).
#include "pdfout/fonts/programservices.h"

#include "pdfout/fonts/fontdb.h"

#include <cctype>
#include <cmath>
#include <cstring>

#include "interp/access.h"
#include "interp/clock.h"
#include "interp/graphics/matrixops.h"
#include "interp/stream/format.h"
#include "pdfout/device/nametable.h"
#include "pdfout/device/outputdevice.h"
#include "pdfout/device/params.h"
#include "pdfout/device/pdfalloc.h"
#include "pdfout/fonts/fontprogram.h"
#include "pdfout/fonts/standardnames.h"
#include "pdfout/resources/objhash.h"

namespace {

// Supplies the font program records with name tests, matrices, a font box, descriptor values and
// glyph metrics. Names are matched against the writer parameters' lists or rewritten into a
// caller's buffer. For the geometry the order matters: FontBoxFromDict transforms the box with the
// record's fontMatrix, so that must be filled first, and the state bits it sets decide whether
// WidenFontBox may later grow the box from glyphs. Boxes in the record are in text space, about 1
// for an em, while database boxes come in thousandths.
bool IsSubsetLetter(char c) { return (c >= 'A' && c <= 'P') || (c >= 'a' && c <= 'p'); }

bool NameIn(const PSObject& list, const char* name, uint32_t length) {
  PSObject key;
  NameFromText(name, length, &key);
  // In a dictionary the key's presence is enough and its value is ignored; in an array only name
  // elements can match, so a string with the same letters doesn't.
  if (ObjType(list) == PSObjectType::Dictionary) return DictFind(list, key, nullptr);
  if (ObjType(list) != PSObjectType::Array && ObjType(list) != PSObjectType::PackedArray) return false;
  for (uint32_t i = 0; i < ObjectLength(list); ++i) {
    PSObject e;
    ArrayGet(list, i, &e);
    if (ObjType(e) == PSObjectType::Name && NamesEqual(e, key)) return true;
  }
  return false;
}

// A standard font is listed by either of its names (Times-Roman or
// NimbusRoman-Regular), whoever wrote the list.
bool NameOrPartnerIn(const PSObject& list, const char* name, uint32_t length) {
  if (NameIn(list, name, length)) return true;
  const char* partner = StandardNamePartner(name, length);
  // The partner is null for a name that has none, and then the first answer stands.
  return partner && NameIn(list, partner, static_cast<uint32_t>(std::strlen(partner)));
}

}  // namespace

bool IsMacSystemFontName(const char* name) {
  return std::strcmp(name, "Monaco") == 0 || std::strcmp(name, "Chicago") == 0 || std::strcmp(name, "Geneva") == 0 ||
         std::strcmp(name, "NewYork") == 0;
}

bool EmbedAllFontsSet() {
  PSObject v;
  // A parameter that is missing or not a boolean counts as false.
  return FindWriterParam(pdfname::EmbedAllFonts, &v) && ObjType(v) == PSObjectType::Boolean && ObjBool(v);
}

bool InEmbedList(const char* name, int32_t listKey) {
  PSObject list;
  if (!FindWriterParam(listKey, &list)) return false;
  auto n = static_cast<uint32_t>(std::strlen(name));
  if (NameOrPartnerIn(list, name, n)) return true;
  // "_Base_rest": the base name once more.
  if (n >= 2 && name[0] == '_') {
    // For "_Times-Roman_300" the second underscore is at index 12, so the 11 characters of
    // Times-Roman are looked up. Without a second underscore there is no base name to try.
    const char* end = std::strchr(name + 1, '_');
    if (end) return NameOrPartnerIn(list, name + 1, static_cast<uint32_t>(end - name - 1));
  }
  return false;
}

// Builds a name in three steps: drop a subset tag or leading underscore, copy the rest with its
// underscores treated as cut asks, then append the design values. "_Gara_300_600" becomes "Gara"
// with cut and "Gara.300.600" without; the values 300 and 600 then add "_300_600_" with separator
// set, or "-300-600-".
void NormalizeFontName(const PSObject& name, const int32_t* designValues, int32_t count, int32_t separator,
                       int32_t* subsetFlag, int32_t cut, char* buffer, int32_t size) {
  *subsetFlag = 0;
  if (size < 1) return;
  int32_t k = 0;
  auto put = [&](char c) {
    // One byte is held back for the terminator; characters that don't fit are dropped silently.
    if (k < size - 1) buffer[k++] = c;
  };
  if (ObjType(name) != PSObjectType::Name) {
    // An object that is no name gets one made from the clock, so the result differs from one
    // moment to another.
    k = SPrintf(buffer, size, "N%08x", static_cast<uint32_t>(MillisecondClock()));
  } else {
    uint32_t n = ObjectLength(name);
    const char* chars = n ? reinterpret_cast<const char*>(ObjectText(name)) : "";
    uint32_t from = 0;
    // More than seven characters are required so that something remains after the tag. Letters
    // beyond P don't count, since a tag spells 4-bit groups: "ABCDEF+Gara" is stripped,
    // "XYZABC+Gara" is not.
    if (n > 7 && chars[6] == '+') {
      bool tagged = true;
      for (int32_t i = 0; i < 6; ++i) tagged = tagged && IsSubsetLetter(chars[i]);
      if (tagged) {
        from = 7;
        *subsetFlag = 1;
      }
    }
    // Dropped only when no tag was, and a lone "_" stays as it is.
    if (!from && n >= 2 && chars[0] == '_') from = 1;
    const char* underscore = static_cast<const char*>(std::memchr(chars + from, '_', n - from));
    bool digitAfter = false;
    if (underscore) {
      for (const char* p = underscore; p < chars + n; ++p) digitAfter = digitAfter || std::isdigit(static_cast<unsigned char>(*p));
    }
    bool digit = false;
    // Looks at the whole remaining name, unlike digitAfter: "F2_Bold" becomes "F2.Bold" without
    // cut, but is left whole with cut because no digit follows its underscore.
    for (uint32_t i = from; i < n; ++i) digit = digit || std::isdigit(static_cast<unsigned char>(chars[i]));
    uint32_t end = n;
    if (cut && underscore && digitAfter) end = static_cast<uint32_t>(underscore - chars);
    for (uint32_t i = from; i < end; ++i) {
      char c = chars[i];
      if (c == ' ') continue;
      if (!cut && c == '_' && underscore && digit) c = '.';
      put(c);
    }
  }
  char sep = separator ? '_' : '-';
  for (int32_t i = 0; i < count; ++i) {
    char digits[16];
    // Sixteen bytes hold the separator, the longest 32-bit integer with its sign (11 characters)
    // and the terminator.
    SPrintf(digits, sizeof digits, "%c%d", sep, designValues[i]);
    for (const char* p = digits; *p; ++p) put(*p);
  }
  if (count > 0) put(sep);
  buffer[k] = 0;
}

// Both lookups come before the first write, so a false answer leaves the record and the box
// untouched.
bool DescriptorFromFontDB(FontProgramRecord* program, int32_t box[4]) {
  if (!program->fontName) return false;
  uint32_t offset;
  const FontDBRecord* r = FontDBGetFontRecord(program->fontName, &offset);
  if (!r) return false;
  program->state |= kProgramDatabaseBits;
  for (int32_t i = 0; i < 4; ++i) box[i] = r->bbox[i];
  program->stemH = r->stems[2];
  program->stemV = r->stems[0];
  // The angle passes through tenths of a degree, so it keeps one decimal.
  program->italicAngle = static_cast<float>(Fixed88ToTenths(r->italicAngle)) * 0.1f;
  program->descriptorFlags = static_cast<int32_t>(r->flags);
  program->xHeight = r->xHeight;
  program->capHeight = r->capHeight;
  program->ascent = r->ascent;
  program->descent = r->descent;
  program->missingWidth = r->missingWidth;
  return true;
}

void FontMatricesFromDict(const PSObject& font, Matrix* matrix, Matrix* inverse) {
  PSObject m;
  if (DictFind(font, PDFName(pdfname::FontMatrix), &m)) {
    ArrayToMatrix(m, matrix);
  } else {
    // Without a FontMatrix the usual 1000 units to the em are assumed; the inverse is taken from
    // whichever matrix was chosen.
    MakeScaleMatrix(0.001f, 0.001f, matrix);
  }
  InvertMatrix(matrix, inverse);
}

void FontBoxFromDict(const PSObject& font, FontProgramRecord* program, const int32_t* databaseBox) {
  float* box = program->fontBox;
  // Starts from zeros, so a missing or rejected FontBBox leaves the box empty.
  box[0] = box[1] = box[2] = box[3] = 0;
  if (databaseBox) {
    for (int32_t i = 0; i < 4; ++i) box[i] = static_cast<float>(databaseBox[i]) * 0.001f;
  } else {
    PSObject b;
    if (DictFind(font, PDFName(pdfname::FontBBox), &b) &&
        (ObjType(b) == PSObjectType::Array || ObjType(b) == PSObjectType::PackedArray) && ObjectLength(b) == 4) {
      float v[4];
      bool numbers = true;
      for (uint32_t i = 0; i < 4; ++i) {
        PSObject e;
        ArrayGet(b, i, &e);
        numbers = numbers && (ObjType(e) == PSObjectType::Integer || ObjType(e) == PSObjectType::Real);
        // Reading stops at the first element that is no number; v is then incomplete and is not
        // used.
        if (numbers) ObjectFloatValue(e, &v[i]);
      }
      if (numbers) {
        FloatPoint lo, hi;
        TransformPoint(v[0], v[1], &program->fontMatrix, &lo);
        TransformPoint(v[2], v[3], &program->fontMatrix, &hi);
        // The corners must stay in order and within 2 ems of the origin, or the box is thrown
        // away. With a 0.001 matrix, [0 -200 1000 900] becomes 0, -0.2, 1, 0.9 and passes; a
        // matrix that mirrors the box fails.
        bool inside = hi.x > lo.x && hi.y > lo.y && lo.x >= -2 && lo.y >= -2 && hi.x <= 2 && hi.y <= 2;
        if (inside) {
          box[0] = lo.x, box[1] = lo.y, box[2] = hi.x, box[3] = hi.y;
        }
      }
    }
  }
  bool known = box[0] != 0 || box[1] != 0 || box[2] != 0 || box[3] != 0;
  // Both bits are cleared first so that a second call can't keep stale ones. When set, they stop
  // WidenFontBox from changing the box.
  program->state &= ~(kProgramBoxKnown | kProgramBoxCopy);
  if (known) program->state |= kProgramBoxKnown | kProgramBoxCopy;
}

void ProgramUse(FontProgramRecord* program, void* device) {
  if ((program->state & kProgramDescriptor) && device) MarkResourceUsed(static_cast<PDFDevice*>(device), &program->head);
}

void MarkProgramGlyphs(FontProgramRecord* program, PDFMarkProc mark, GCState* state) {
  if (!program->glyphTable) return;
  struct Walk {
    PDFMarkProc mark;
    GCState* state;
  } walk{mark, state};
  // The callback is a plain function pointer, so the mark procedure and its state travel through
  // the data pointer.
  ObjHashEnumRefs(program->glyphTable, [](const PSObject& o, void* data) {
    auto* w = static_cast<Walk*>(data);
    w->mark(o, w->state);
  }, &walk);
}

bool LookupProgramGlyph(FontProgramRecord* program, const PSObject& glyphKey, GlyphMetrics* out) {
  void* value;
  if (!program->glyphTable || !ObjHashLookup(program->glyphTable, glyphKey, &value)) return false;
  // Copied out, so the caller holds no pointer into the table; on a miss the output is left alone.
  std::memcpy(out, value, sizeof *out);
  return true;
}

void TextSpaceMetrics(const Matrix& m, const float advance[2], const float box[4], GlyphMetrics* out) {
  FloatPoint a, c[4];
  // The advance is a distance and takes no translation, while the box corners are points and do.
  DTransformPoint(advance[0], advance[1], &m, &a);
  TransformPoint(box[0], box[1], &m, &c[0]);
  TransformPoint(box[2], box[1], &m, &c[1]);
  TransformPoint(box[0], box[3], &m, &c[2]);
  TransformPoint(box[2], box[3], &m, &c[3]);
  float* v = out->values;
  v[0] = a.x;
  v[1] = a.y;
  v[2] = v[4] = c[0].x;
  v[3] = v[5] = c[0].y;
  // All four corners are compared because a rotation can make any of them the extreme: a quarter
  // turn takes the box 0 0 2 1 to -1 0 0 2.
  for (const FloatPoint& k : c) {
    v[2] = std::fmin(v[2], k.x);
    v[3] = std::fmin(v[3], k.y);
    v[4] = std::fmax(v[4], k.x);
    v[5] = std::fmax(v[5], k.y);
  }
}

void WidenFontBox(FontProgramRecord* program, const GlyphMetrics& m) {
  if (program->state & kProgramBoxCopy) return;
  float* box = program->fontBox;
  const float* g = m.values + 2;
  // A glyph with an all-zero box, such as a space, says nothing about the font's extent.
  if (g[0] == 0 && g[1] == 0 && g[2] == 0 && g[3] == 0) return;
  // The first real glyph box replaces the zeros whole; otherwise a left edge of 0.1 would lose to
  // the initial 0.
  bool empty = box[0] == 0 && box[1] == 0 && box[2] == 0 && box[3] == 0;
  if (empty || g[0] < box[0]) box[0] = g[0];
  if (empty || g[1] < box[1]) box[1] = g[1];
  if (empty || g[2] > box[2]) box[2] = g[2];
  if (empty || g[3] > box[3]) box[3] = g[3];
}

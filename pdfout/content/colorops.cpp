// Colour operators in content: PDF colour values of the current colour, the colour-space and colour operators written for them, and the resources they use.
#include "pdfout/content/colorops.h"

#include <cstring>

#include "interp/graphics/color.h"
#include "interp/graphics/colorspace.h"
#include "interp/graphics/forms.h"
#include "interp/pdfdevice.h"
#include "interp/stream/format.h"
#include "interp/stream/stream.h"
#include "pdfout/device/outputdevice.h"
#include "pdfout/device/params.h"
#include "pdfout/device/pdfalloc.h"
#include "pdfout/device/pdferrors.h"
#include "pdfout/images/colorspaces.h"
#include "pdfout/resources/functions.h"
#include "pdfout/resources/pools.h"

namespace {

// Turns the colour of a mark into a PDF colour value and writes the operators that select it.
// MakePDFColorValue pairs a colour-space record with converted components, and WritePDFColorValue
// compares that value with the previous one to leave out what has not changed. A colour key lets a
// caller find an unchanged colour before any value is made. A pattern colour depends on its
// pattern being a resource: without one it has no name to write, and the writer, the paint test
// and the usage marking all check for that.
char g_nameText[48];

const PDFResource* PatternResourceOf(const void* pattern) { return CheckPDFResource(kPatternKind, pattern); }

// Below level 1.2 the pattern and separation operators go between BX and EX, which tell a reader
// to ignore operators it does not know.
bool Level11() { return !IsLevel12OrLater(); }

}  // namespace

// The value is built on the stack and copied to its own memory last, so a failed conversion raises
// before that memory is taken. The caller releases it with FreePDFColorValue.
PDFColorValue* MakePDFColorValue(PDFDevice*, const ColorRecord* color) {
  PDFColorSpaceRecord* record = MakePDFColorSpaceRecord(color, nullptr, IsLevel12OrLater() ? 1 : 0);
  PDFColorValue v{};
  v.colorSpace = record;
  int32_t n = ConvertPDFColor(record, color, v.components);
  // A negative count reports a failed conversion.
  if (n < 0 || n > kMaxColorComponents) PDFRaiseLimitCheck();
  v.count = n;
  if (record->flags & kColorSpacePattern) {
    // Without a pattern resource there is nothing to name: the marks that
    // would use the colour are not written (PDFColorPaintsNothing).
    v.pattern = GetColorPattern(color);
    if (!PatternResourceOf(v.pattern)) v.pattern = nullptr;
  }
  auto* value = static_cast<PDFColorValue*>(PDFAlloc(sizeof(PDFColorValue)));
  if (!value) PDFRaiseLimitCheck();
  *value = v;
  return value;
}

// Frees the value alone; the colour-space record and the pattern it points to are left as they
// are.
void FreePDFColorValue(PDFColorValue* value) { PDFFree(value); }

bool PDFColorPaintsNothing(const PDFPaintOperands* paint) {
  const ColorRecord* c = paint ? paint->color : nullptr;
  if (!c || !c->space || !c->space->pattern) return false;
  const PDFColorSpaceRecord* record = MakePDFColorSpaceRecord(c, nullptr, IsLevel12OrLater() ? 1 : 0);
  // A pattern in the space is not enough, because the record can come out without the pattern
  // flag: an uncoloured pattern over DeviceRGB at level 1.1 is written as a plain gray.
  return (record->flags & kColorSpacePattern) && !PatternResourceOf(GetColorPattern(c));
}

void ReadPDFColorKey(const PDFPaintOperands* paint, PDFColorKey* out) {
  *out = PDFColorKey{};
  const ColorRecord* c = paint ? paint->color : nullptr;
  // The key was cleared above, so leaving here gives one with valid 0 that matches no colour.
  if (!c || !c->space || c->space->pattern) return;
  out->space = c->space;
  out->spaceId = c->space->id;
  std::memcpy(out->components, c->components, sizeof out->components);
  out->index = c->index;
  std::memcpy(&out->tint, &c->tint, sizeof out->tint);
  out->transferId = paint->transferId;
  out->tables = paint->transferTables;
  out->paramsSerial = WriterColorParamsSerial();
  out->valid = 1;
}

// The paint must not be null when the key is valid. Components and tint are compared as bits, so 0
// and -0 count as different, which costs a new value but never keeps a stale one.
bool PDFColorKeyCurrent(const PDFColorKey& key, const PDFPaintOperands* paint) {
  if (!key.valid) return false;
  const ColorRecord* c = paint->color;
  // A valid key holds a non-null space, so a null space already fails the pointer comparison and
  // is not dereferenced. The identifier catches a new space at an old address.
  if (!c || c->space != key.space || c->space->id != key.spaceId || c->space->pattern) return false;
  return std::memcmp(key.components, c->components, sizeof key.components) == 0 && key.index == c->index &&
         std::memcmp(&key.tint, &c->tint, sizeof key.tint) == 0 && key.transferId == paint->transferId &&
         key.tables == paint->transferTables && key.paramsSerial == WriterColorParamsSerial();
}

const char* ColorSpaceNameText(const PDFColorSpaceRecord* record) {
  if (ColorSpaceWrittenByName(record)) {
    SPrintf(g_nameText, sizeof g_nameText, "/%s%d", record->head.kind->prefix, record->head.index);
    return g_nameText;
  }
  return ColorSpaceFamilyText(record);
}

bool WritePDFColorValue(StreamRecord* s, const PDFColorValue* value, const PDFColorValue* previous, bool fill) {
  if (previous && previous->colorSpace == value->colorSpace && PDFColorValuesEqual(*previous, *value)) return false;
  const PDFColorSpaceRecord* r = value->colorSpace;
  bool pattern = (r->flags & kColorSpacePattern) != 0;
  // Leaves before BX or a space operator is written, so nothing half-finished reaches the stream.
  if (pattern && !PatternResourceOf(value->pattern)) return false;
  bool separation = (r->flags & kColorSpaceSeparation) != 0;
  bool bracket = (pattern || separation) && Level11();
  bool named = ColorSpaceWrittenByName(r);
  if (bracket) StreamPutString("BX ", s);
  // A space operator is needed only when the record changes. Device spaces get none here, since g,
  // rg and k select their space themselves.
  if (!previous || previous->colorSpace != r) {
    if (r->family == kFamilyPattern) {
      StreamPrintf(s, "/Pattern %s ", fill ? "cs" : "CS");
    } else if (named) {
      StreamPrintf(s, "/%s%d %s ", r->head.kind->prefix, r->head.index, fill ? "cs" : "CS");
    }
  }
  if (pattern) {
    // An uncoloured pattern takes its underlying colour's components ahead of the pattern name;
    // with a count of 0 only the name is written.
    for (int32_t i = 0; i < value->count; ++i) WritePDFReal(s, value->components[i], 3);
    const PDFResource* p = PatternResourceOf(value->pattern);
    StreamPrintf(s, "/%s%d %s", p->kind->prefix, p->index, fill ? "scn" : "SCN");
  } else if (r->palette && IsLevel12OrLater() && !(r->flags & (kColorSpaceIndexedGray | kColorSpaceIndexedLarge))) {
    // The operand is the palette index as an integer: colour 1 of a two-entry palette gives 1 sc.
    // Gray and large palettes, and levels below 1.2, go to the branches below instead.
    WritePDFInteger(s, static_cast<int32_t>(value->components[0]));
    StreamPutString(separation ? (fill ? "scn" : "SCN") : (fill ? "sc" : "SC"), s);
  } else if (separation) {
    WritePDFReal(s, value->components[0], 3);
    StreamPutString(fill ? "scn" : "SCN", s);
  } else {
    for (int32_t i = 0; i < value->count; ++i) WritePDFReal(s, value->components[i], 3);
    // A named space uses the general operator, and a device space the one of its family; k serves
    // whatever is neither gray nor RGB.
    const char* op = named                              ? (fill ? "sc" : "SC")
                     : r->family == kFamilyDeviceGray ? (fill ? "g" : "G")
                     : r->family == kFamilyDeviceRGB  ? (fill ? "rg" : "RG")
                                                      : (fill ? "k" : "K");
    StreamPutString(op, s);
  }
  if (bracket) StreamPutString(" EX", s);
  StreamPutString("\r\n", s);
  return true;
}

bool WritePDFColor(PDFDevice* device, const PDFColorValue* value, const PDFColorValue* previous, bool fill) {
  return WritePDFColorValue(PDFDeviceContentStream(device), value, previous, fill);
}

void MarkResourceUsedHere(PDFDevice* device, const PDFColorValue* value) {
  if (!value || !value->colorSpace) return;
  auto* r = const_cast<PDFColorSpaceRecord*>(value->colorSpace);
  if (ColorSpaceWrittenByName(r)) MarkResourceUsed(device, &r->head);
  // A negative predefinedName means the tint function is not a predefined one, and only then is it
  // marked as a resource of its own.
  if ((r->flags & kColorSpaceSeparation) && r->tintFunction &&
      reinterpret_cast<FunctionResource*>(r->tintFunction)->predefinedName < 0)
    MarkResourceUsed(device, r->tintFunction);
  if (r->flags & kColorSpacePattern)
    if (const PDFResource* p = PatternResourceOf(value->pattern)) MarkResourceUsed(device, const_cast<PDFResource*>(p));
}

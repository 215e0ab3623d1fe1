// PDF colour-space records: the PDF colour space of a colour or an image, kept as resources of kind 8.
#include "pdfout/images/colorspaces.h"

#include <cmath>
#include <cstring>

#include "interp/access.h"
#include "interp/base/errors.h"
#include "interp/base/messages.h"
#include "interp/graphics/color.h"
#include "interp/graphics/colorspace.h"
#include "interp/graphics/forms.h"
#include "interp/graphics/gstate.h"
#include "interp/graphics/transfertables.h"
#include "interp/names.h"
#include "interp/vm/save.h"
#include "pdfout/content/tokens.h"
#include "pdfout/device/nametable.h"
#include "pdfout/device/outputdevice.h"
#include "pdfout/device/params.h"
#include "pdfout/device/pdfalloc.h"
#include "pdfout/device/pdferrors.h"
#include "pdfout/device/sampling.h"
#include "pdfout/fatalids.h"
#include "pdfout/resources/functions.h"

// Calibration values for records that take none from their source, set by SetCIEDefaults and
// SetCalRGBDefaults.
const float kDefaultWhitePoint[3] = {0.9505f, 1.0f, 1.089f};
const float kDefaultCalRGBMatrix[9] = {0.449673f, 0.24458f, 0.025166f, 0.31632f, 0.672002f,
                                       0.141156f, 0.18454f, 0.083325f, 0.922709f};
// Lowest and highest a, then lowest and highest b. A Lab record keeps these four in the first
// elements of its matrix field.
const float kDefaultLabRange[4] = {-500.0f, 500.0f, -200.0f, 200.0f};

namespace {

constexpr int32_t kTintSamples = 257;
// An absolute difference, not a relative one. Near applies it to values and FitGamma to exponents.
constexpr float kTolerance = 0.001f;

// The cache: every record made in the job, in order of making.
PDFColorSpaceRecord* g_cacheHead = nullptr;
PDFColorSpaceRecord* g_cacheTail = nullptr;

// The static device records.
PDFColorSpaceRecord g_staticGray, g_staticRGB, g_staticCMYK, g_staticPattern;
bool g_staticsMade = false;

// A NaN fails the comparison, so it never counts as near anything.
bool Near(float a, float b) { return std::fabs(a - b) <= kTolerance; }

bool Level12() { return IsLevel12OrLater(); }

// Lengths are compared first, so a name that merely begins with the text does not match.
bool NameIs(const PSObject& o, const char* text) {
  if (!IsType(o, PSObjectType::Name)) return false;
  uint32_t n = ObjectLength(o);
  return n == std::strlen(text) && std::memcmp(ObjectText(o), text, n) == 0;
}

// The space array without a Pattern wrapper.
PSObject SpaceArrayOf(const ColorSpaceRecord* s) {
  // For a Pattern array with an underlying space, element 1 is that space. If it is not an array,
  // for example a plain device name, the outer array is returned.
  PSObject a = *GetColorSpaceArray(s);
  if (IsPatternColorSpace(s) && IsArrayLike(a) && ObjLength(a) >= 2) {
    PSObject under;
    ArrayGet(a, 1, &under);
    if (IsArrayLike(under)) return under;
  }
  return a;
}

// A Separation array reached through Pattern and Indexed arrays, else null.
PSObject SeparationArrayOf(const ColorSpaceRecord* s) {
  // Two rounds are enough for a Separation directly or as the base of an Indexed space. The length
  // test lets callers read the name at 1 and the tint transform at 3 without checking again.
  PSObject a = SpaceArrayOf(s);
  for (int32_t depth = 0; depth < 2 && IsArrayLike(a) && ObjLength(a) >= 1; ++depth) {
    PSObject family;
    ArrayGet(a, 0, &family);
    if (NameIs(family, "Separation") && ObjLength(a) >= 4) return a;
    if (!NameIs(family, "Indexed") || ObjLength(a) < 2) break;
    // The base may be a plain name. The loop condition then ends the search and null is returned.
    ArrayGet(a, 1, &a);
  }
  return MakeNull();
}

// Whether a Separation keeps its colorant: at 1.2, and at 1.1 (in BX/EX
// brackets) unless it is "None", whose marks are invisible there.
bool KeepsColorant(const PSObject& separation) {
  // Null is accepted so that the result of SeparationArrayOf can be passed on directly.
  if (IsType(separation, PSObjectType::Null)) return false;
  if (IsLevel12OrLater()) return true;
  PSObject name;
  ArrayGet(separation, 1, &name);
  bool none = (IsType(name, PSObjectType::Name) || IsType(name, PSObjectType::String)) && ObjectLength(name) == 4 &&
              std::memcmp(ObjectText(name), "None", 4) == 0;
  return !none;
}

// The Indexed array (through a Pattern), else null.
PSObject IndexedArrayOf(const ColorSpaceRecord* s) {
  // An array is returned only with four elements or more, so callers may read the highest index at
  // 2 and the lookup at 3.
  PSObject a = SpaceArrayOf(s);
  if (!IsArrayLike(a) || ObjLength(a) < 4) return MakeNull();
  PSObject family;
  ArrayGet(a, 0, &family);
  return NameIs(family, "Indexed") ? a : MakeNull();
}

// Counts the components on the PostScript side. The record can differ: a CIEBasedDEFG colour has 4
// here, but Fallback writes it with 3. Kinds without a fixed count give -1.
int32_t ComponentsOf(int32_t kind) {
  switch (kind) {
    case kSpaceDeviceCMYK:
    case kSpaceCIEBasedDEFG: return 4;
    case kSpaceDeviceRGB:
    case kSpaceCIEBasedABC:
    case kSpaceCIEBasedDEF: return 3;
    case kSpaceDeviceGray:
    case kSpaceCIEBasedA: return 1;
    default: return -1;
  }
}

// Its address doubles as a mark: code that compares colorConverter with it learns whether values
// still need a CIE conversion.
int32_t PlainConverter(const void* colour, float* out) {
  return PDFColorComponents(static_cast<const ColorRecord*>(colour), out);
}

// Converts in place, so out must have room for the source components, up to 4, although 3 come
// back. Zero and negative counts from PDFColorComponents pass through unconverted.
int32_t ConvertTo(const void* colour, float* out, int32_t target) {
  auto* c = static_cast<const ColorRecord*>(colour);
  int32_t n = PDFColorComponents(c, out);
  if (n <= 0) return n;
  ConvertCIEColors(GetColorSpaceRecord(c), target, 1, out, out);
  return 3;
}
// A converter pointer has no argument for the target, so each target gets its own function.
// Fallback pairs target 0 with DeviceRGB and CalRGB, and target 1 with Lab.
int32_t ConverterTarget0(const void* colour, float* out) { return ConvertTo(colour, out, 0); }
int32_t ConverterTarget1(const void* colour, float* out) { return ConvertTo(colour, out, 1); }

void SamplesTarget0(const void* colour, int32_t count, const uint8_t* in, uint8_t* out) {
  ConvertCIESamples(GetColorSpaceRecord(static_cast<const ColorRecord*>(colour)), 0, count, in, out);
}
void SamplesTarget1(const void* colour, int32_t count, const uint8_t* in, uint8_t* out) {
  ConvertCIESamples(GetColorSpaceRecord(static_cast<const ColorRecord*>(colour)), 1, count, in, out);
}

void MakeStatics() {
  if (g_staticsMade) return;
  struct {
    PDFColorSpaceRecord* record;
    int32_t family;
    uint8_t components;
  } const table[] = {{&g_staticGray, kFamilyDeviceGray, 1},
                     {&g_staticRGB, kFamilyDeviceRGB, 3},
                     {&g_staticCMYK, kFamilyDeviceCMYK, 4},
                     {&g_staticPattern, kFamilyPattern, 0}};
  for (const auto& t : table) {
    // Clearing also leaves the links null: the static records never join the cache list, and
    // IsStatic knows them by address.
    std::memset(static_cast<void*>(t.record), 0, sizeof *t.record);
    t.record->head.index = 0;
    t.record->head.tempStream = -1;
    t.record->family = t.family;
    t.record->components = t.components;
    t.record->colorConverter = PlainConverter;
  }
  g_staticPattern.flags = kColorSpacePattern;
  g_staticsMade = true;
}

PDFColorSpaceRecord* Static(PDFColorSpaceRecord* r) {
  // Set anew at each request because the parameter can change between calls. The record is shared,
  // so the flag follows the latest request.
  if (CheckColorConversionParam()) {
    r->flags |= kColorSpaceTransfers;
  } else {
    r->flags &= ~kColorSpaceTransfers;
  }
  return r;
}

bool IsStatic(const PDFColorSpaceRecord* r) {
  return r == &g_staticGray || r == &g_staticRGB || r == &g_staticCMYK || r == &g_staticPattern;
}

// Appending at the tail keeps the list in order of making, so searches from the head meet the
// oldest match first.
void LinkRecord(PDFColorSpaceRecord* r) {
  r->previous = g_cacheTail;
  r->next = nullptr;
  if (g_cacheTail) {
    g_cacheTail->next = r;
  } else {
    g_cacheHead = r;
  }
  g_cacheTail = r;
}

void AddId(PDFColorSpaceRecord* r, int32_t id) {
  // The ids form a ring of eight: the ninth, with idCount at 8, goes to slot 0 and replaces the
  // oldest.
  r->ids[r->idCount % 8] = id;
  // The count stops at its maximum instead of overflowing. RingHolds only needs to know whether it
  // has reached 8.
  if (r->idCount < INT32_MAX) ++r->idCount;
}

bool RingHolds(const PDFColorSpaceRecord* r, int32_t id) {
  // Slots beyond idCount were never filled and must not be compared. A record with count 0, such
  // as a fresh copy, matches no id.
  int32_t n = r->idCount < 8 ? r->idCount : 8;
  for (int32_t i = 0; i < n; ++i)
    if (r->ids[i] == id) return true;
  return false;
}

void SetCIEDefaults(PDFColorSpaceRecord* r) {
  std::memcpy(r->whitePoint, kDefaultWhitePoint, sizeof r->whitePoint);
  std::memset(r->blackPoint, 0, sizeof r->blackPoint);
}

// Leaves the white and black points alone, so callers pair it with SetCIEDefaults.
void SetCalRGBDefaults(PDFColorSpaceRecord* r) {
  r->family = kFamilyCalRGB;
  r->components = 3;
  for (float& g : r->gamma) g = kDefaultGamma;
  std::memcpy(r->matrix, kDefaultCalRGBMatrix, sizeof kDefaultCalRGBMatrix);
}

// The five sample points of a decoding procedure over its range.
void SampleDecode(const PSObject& procedure, float low, float high, float* xs, float* ys) {
  for (int32_t j = 0; j < 5; ++j) {
    // The points are evenly spaced and include both ends: a range of 0..100 gives 0, 25, 50, 75
    // and 100.
    xs[j] = low + static_cast<float>(j) * (high - low) / 4.0f;
    // The procedure works in place on ys[j], so the input is copied there first and xs keeps it
    // for the comparison.
    ys[j] = xs[j];
    RunCIEProcedure(&ys[j], procedure);
  }
}

bool IsNullObject(const PSObject& o) { return IsType(o, PSObjectType::Null); }

// A calibrated family for CIEBasedA and CIEBasedABC within the tolerance;
// false sends the space to the fallback.
bool TryCalibrated(PDFColorSpaceRecord* r, int32_t kind, const CIEParams* p) {
  bool isA = kind == kSpaceCIEBasedA;
  int32_t n = isA ? 1 : 3;
  static const float kUnitRanges[6] = {0, 1, 0, 1, 0, 1};
  // A calibrated gamma space needs the ranges 0..1, while Lab needs 0..100 for the first
  // component. At most one candidate survives this, and the samples below can only rule it out.
  bool cal = RangesEqual(n, p->rangeABC, kUnitRanges);
  bool lab = !isA && IsLabRangeL(p->rangeABC);
  if (!cal && !lab) return false;
  // An exponent of 1 leaves values unchanged, and it stays where a decoding procedure is null.
  float gammaABC[3] = {1, 1, 1};
  float gammaLMN[3] = {1, 1, 1};
  float xs[5], ys[5];
  for (int32_t i = 0; i < n; ++i) {
    if (IsNullObject(p->decodeABC[i])) continue;
    SampleDecode(p->decodeABC[i], p->rangeABC[2 * i], p->rangeABC[2 * i + 1], xs, ys);
    cal = cal && FitGamma(5, xs, ys, &gammaABC[i]);
    lab = lab && IsLabDecodeABC(i, 5, xs, ys);
    if (!cal && !lab) return false;
  }
  for (int32_t i = 0; i < 3; ++i) {
    if (IsNullObject(p->decodeLMN[i])) continue;
    SampleDecode(p->decodeLMN[i], p->rangeLMN[2 * i], p->rangeLMN[2 * i + 1], xs, ys);
    cal = cal && FitGamma(5, xs, ys, &gammaLMN[i]);
    lab = lab && IsLabDecodeLMN(5, xs, ys, p->whitePoint[i]);
    if (!cal && !lab) return false;
  }
  if (lab) {
    // The decodings alone do not make a space Lab: the first matrix must also be the fixed Lab one
    // and the second the identity.
    if (!IsLabMatrixABC(p->matrixABC) || !IsIdentityMatrixN(3, p->matrixLMN)) return false;
    r->family = kFamilyLab;
    r->components = 3;
    // The ranges of a and b follow that of L, so elements 2..5 of rangeABC become matrix[0..3].
    for (int32_t i = 0; i < 4; ++i) r->matrix[i] = p->rangeABC[2 + i];
    return true;
  }
  bool m1 = isA ? AllNearOne(3, p->matrixABC) : IsIdentityMatrixN(3, p->matrixABC);
  bool g = AllNearOne(3, gammaLMN);
  // The record holds one exponent per component and one matrix. The two decodings merge only if
  // the matrix between them is the identity, or if the second decoding is linear and the matrices
  // can be multiplied.
  if (!(m1 || g)) return false;
  if (isA) {
    // CalGray has a single exponent, so the three LMN exponents must agree exactly.
    if (!m1 || !IsIdentityMatrixN(3, p->matrixLMN) || gammaLMN[0] != gammaLMN[1] || gammaLMN[1] != gammaLMN[2])
      return false;
    r->family = kFamilyCalGray;
    r->components = 1;
    // Powers applied in sequence multiply: exponents of 2 and 1.1 act as 2.2.
    r->gamma[0] = gammaLMN[0] * gammaABC[0];
    return true;
  }
  r->family = kFamilyCalRGB;
  r->components = 3;
  for (int32_t i = 0; i < 3; ++i) r->gamma[i] = gammaLMN[i] * gammaABC[i];
  // The first matrix is the left factor, since colours are row vectors here and pass through
  // matrixABC before matrixLMN.
  MultiplyMatrixN(3, p->matrixABC, p->matrixLMN, r->matrix);
  return true;
}

// For spaces that cannot be described directly, colours are converted instead. Each branch sets a
// family and the two converters that produce its values; they must change together, and all give 3
// components.
void Fallback(PDFColorSpaceRecord* r, int32_t strategy) {
  r->components = 3;
  if (strategy == 1) {
    r->family = kFamilyDeviceRGB;
    r->colorConverter = ConverterTarget0;
    r->sampleConverter = SamplesTarget0;
    return;
  }
  // Replaces the points that ChooseFamily may have copied from the source space, since the values
  // written are converted ones.
  SetCIEDefaults(r);
  if (Level12()) {
    r->family = kFamilyLab;
    std::memcpy(r->matrix, kDefaultLabRange, sizeof kDefaultLabRange);
    r->colorConverter = ConverterTarget1;
    r->sampleConverter = SamplesTarget1;
  } else {
    SetCalRGBDefaults(r);
    r->colorConverter = ConverterTarget0;
    r->sampleConverter = SamplesTarget0;
  }
}

// The family of the record from the PostScript kind; true for the device
// records that transfer functions may apply to.
bool ChooseFamily(PDFColorSpaceRecord* r, const ColorRecord* c, int32_t kind, int32_t strategy) {
  switch (kind) {
    case kSpaceNone:
      r->family = kFamilyPattern;
      r->components = 0;
      return true;
    case kSpaceDeviceCMYK:
      r->family = kFamilyDeviceCMYK;
      r->components = 4;
      return true;
    case kSpaceDeviceRGB:
      // Strategy 2 turns device RGB and gray into calibrated spaces. The answer is still true, but
      // TablesMatter refuses the calibrated families, so no transfer flag follows.
      if (strategy == 2) {
        SetCIEDefaults(r);
        SetCalRGBDefaults(r);
      } else {
        r->family = kFamilyDeviceRGB;
        r->components = 3;
      }
      return true;
    case kSpaceDeviceGray:
      r->components = 1;
      if (strategy == 2) {
        SetCIEDefaults(r);
        r->family = kFamilyCalGray;
        r->gamma[0] = kDefaultGamma;
      } else {
        r->family = kFamilyDeviceGray;
      }
      return true;
    default: break;
  }
  // Only the CIE kinds and unknown ones get here. CIEBasedDEFG skips the next block and goes
  // straight to Fallback.
  const CIEParams* p = GetCIEParams(c);
  if (kind == kSpaceCIEBasedABC || kind == kSpaceCIEBasedA || kind == kSpaceCIEBasedDEF) {
    std::memcpy(r->whitePoint, p->whitePoint, sizeof r->whitePoint);
    std::memcpy(r->blackPoint, p->blackPoint, sizeof r->blackPoint);
    r->components = kind == kSpaceCIEBasedA ? 1 : 3;
    // TryCalibrated writes to the record only after its last test has passed, so a refusal leaves
    // nothing that Fallback must undo beyond the component count, which it sets itself.
    if (kind != kSpaceCIEBasedDEF && strategy != 1 && TryCalibrated(r, kind, p)) return false;
  }
  Fallback(r, strategy);
  return false;
}

// A null table leaves its component unchanged, so a space whose tables are all null needs no
// transfer flag. RGB ignores the gray table, while CMYK uses all four.
bool TablesMatter(const TransferTables* t, int32_t family) {
  if (!t) return false;
  switch (family) {
    case kFamilyDeviceGray: return t->gray != nullptr;
    case kFamilyDeviceRGB: return t->red || t->green || t->blue;
    case kFamilyDeviceCMYK: return t->red || t->green || t->blue || t->gray;
    default: return false;
  }
}

uint8_t Through(const uint8_t* table, uint8_t b) { return table ? table[b] : b; }
// Ink values run opposite to the tables, so the byte is complemented before and after the lookup.
// Ink 255 reads entry 0, and an entry of 0 there gives 255 again.
uint8_t Inverted(const uint8_t* table, uint8_t b) { return table ? static_cast<uint8_t>(255 - table[255 - b]) : b; }

// Bytes of n-component colours through the transfer tables.
void TransferBytes(const TransferTables* t, int32_t n, uint8_t* v, int32_t count) {
  for (int32_t k = 0; k < count; ++k, v += n) {
    if (n == 1) {
      v[0] = Through(t->gray, v[0]);
    } else if (n == 3) {
      v[0] = Through(t->red, v[0]);
      v[1] = Through(t->green, v[1]);
      v[2] = Through(t->blue, v[2]);
    } else if (n == 4) {
      // Each ink uses the table of its complement: cyan red, magenta green, yellow blue, and black
      // gray.
      v[0] = Inverted(t->red, v[0]);
      v[1] = Inverted(t->green, v[1]);
      v[2] = Inverted(t->blue, v[2]);
      v[3] = Inverted(t->gray, v[3]);
    }
  }
}

uint8_t ByteOf(float v) {
  float b = v * 255.0f + 0.5f;
  // Written as a negated test so that NaN gives 0 as well as negative values. Casting either to a
  // byte would be undefined or wrong.
  if (!(b >= 0.0f)) return 0;
  if (b >= 255.0f) return 255;
  return static_cast<uint8_t>(b);
}

// Builds the lookup table in the record's final colour values. Conversion and transfer are both
// applied here, so each is switched off on the record afterwards.
void MakePalette(PDFColorSpaceRecord* r, const ColorRecord* c, const PSObject& indexed, int32_t psComponents) {
  PSObject hivalObject, lookup;
  ArrayGet(indexed, 2, &hivalObject);
  ArrayGet(indexed, 3, &lookup);
  int32_t hival = CheckIntegerRange(hivalObject, 0, 4095);
  r->hival = static_cast<uint16_t>(hival);
  if (hival > 255) r->flags |= kColorSpaceIndexedLarge;
  r->flags |= kColorSpaceIndexed;
  // The highest index is inclusive: 15 with 3 components means 16 entries and 48 bytes.
  int32_t entries = hival + 1;
  int32_t bytes = entries * psComponents;
  // The memory is zeroed because a lookup string may be shorter than the table; the entries it
  // does not reach stay 0.
  r->palette = static_cast<uint8_t*>(PDFAllocZeroedOrLimit(static_cast<uint32_t>(bytes), 1));
  if (IsType(lookup, PSObjectType::String)) {
    int32_t have = ObjLength(lookup) < bytes ? ObjLength(lookup) : bytes;
    std::memcpy(r->palette, ObjectText(lookup), static_cast<size_t>(have));
  } else {
    SampleProcedure(0, hival, psComponents, lookup, r->palette);
  }
  if (r->family == kFamilyDeviceGray || r->family == kFamilyCalGray) r->flags |= kColorSpaceIndexedGray;
  // The table holds source components and the family expects converted ones. The new table has 3
  // bytes per entry, whatever the source had, because Fallback gives 3 components.
  if (r->colorConverter != PlainConverter) {
    auto* converted = static_cast<uint8_t*>(PDFAllocZeroedOrLimit(static_cast<uint32_t>(entries * 3), 1));
    // The new table does not belong to the record yet, so it is freed here if the conversion
    // raises an error. The old one is still the record's and goes with it.
    RunGuarded([&] { r->sampleConverter(c, entries, r->palette, converted); }, [&] { PDFFree(converted); });
    PDFFree(r->palette);
    r->palette = converted;
    r->colorConverter = PlainConverter;
    r->sampleConverter = nullptr;
  }
  // Must come after the conversion, as the tables apply to the final components. Clearing the flag
  // keeps ConvertPDFColor from applying them a second time.
  if (r->flags & kColorSpaceTransfers) {
    if (const TransferTables* t = GetRenderedTransferTables()) TransferBytes(t, r->components, r->palette, entries);
    r->flags &= ~kColorSpaceTransfers;
  }
}

// Replaces the tint procedure by a table of converted colours, because the procedure yields
// components of the source space and the record's family needs others.
void SampleTint(PDFColorSpaceRecord* r, const ColorRecord* c, int32_t psComponents) {
  // Room for 4 components a sample, the largest count that ComponentsOf returns.
  auto* in = static_cast<float*>(PDFAllocZeroedOrLimit(static_cast<uint32_t>(kTintSamples * 4), sizeof(float)));
  RunGuarded(
      [&] {
        SampleProcedureRange(0.0f, 1.0f, kTintSamples, psComponents, r->tintTransform, in);
        r->tintSamples =
            static_cast<float*>(PDFAllocZeroedOrLimit(static_cast<uint32_t>(kTintSamples * 3), sizeof(float)));
        // The target must match the one Fallback chose: 1 for Lab, 0 for the RGB families.
        ConvertCIEColors(GetColorSpaceRecord(c), r->family == kFamilyLab ? 1 : 0, kTintSamples, in, r->tintSamples);
      },
      [&] { PDFFree(in); });
  PDFFree(in);
  r->tintSampleCount = kTintSamples;
  // With the samples made, the procedure is no longer held. The null reference makes the restore
  // and collection hooks skip this record.
  r->tintTransformRef = nullptr;
  r->tintTransform = MakeNull();
  // The colour itself is now a bare tint, which must be written as it stands; only the function's
  // output is converted.
  r->colorConverter = PlainConverter;
  r->sampleConverter = nullptr;
}

void FreeRecordNow(PDFColorSpaceRecord* r) { FreePDFResourceAndShrink(&r->head); }

bool SameText(const char* a, const char* b) {
  // Two missing names are equal, but a missing one never equals a present one.
  if (!a || !b) return a == b;
  return std::strcmp(a, b) == 0;
}

bool RecordsEqual(const PDFColorSpaceRecord* a, const PDFColorSpaceRecord* b) {
  constexpr uint32_t kCompared = 0xF | kColorSpaceStaysIndexed | kColorSpaceTransfers | kColorSpaceInvisible;
  // The tint functions are compared by address, so two Separation records are equal only when they
  // share one function resource.
  if (a->family != b->family || a->components != b->components || a->tintFunction != b->tintFunction ||
      a->hival != b->hival || (a->flags & kCompared) != (b->flags & kCompared) ||
      a->colorConverter != b->colorConverter || a->sampleConverter != b->sampleConverter)
    return false;
  // For a space that is not Indexed the caller's wish to keep Indexed changes nothing, so it must
  // not separate two records.
  if ((a->flags & kColorSpaceIndexed) && (a->flags & kColorSpaceKeepsIndexed) != (b->flags & kColorSpaceKeepsIndexed))
    return false;
  if ((a->palette != nullptr) != (b->palette != nullptr)) return false;
  if (a->palette) {
    // Both palettes have this size because hival and components were found equal above. A count of
    // 0 is taken as 1.
    int32_t n = (a->hival + 1) * (a->components ? a->components : 1);
    if (std::memcmp(a->palette, b->palette, static_cast<size_t>(n)) != 0) return false;
  }
  // Compares tag and value of the object, not the content of the procedure: two equal procedures
  // stored separately keep the records apart.
  if ((a->flags & kColorSpaceToAlternate) &&
      !(a->tintTransform.tag == b->tintTransform.tag && a->tintTransform.value == b->tintTransform.value))
    return false;
  if (!SameText(a->colorant, b->colorant)) return false;
  // Device and Pattern families do not use the CIE fields. The test relies on the calibrated
  // families being numbered above kFamilyDeviceCMYK.
  if (a->family > kFamilyDeviceCMYK) {
    for (int32_t i = 0; i < 3; ++i)
      if (a->whitePoint[i] != b->whitePoint[i] || a->blackPoint[i] != b->blackPoint[i]) return false;
    int32_t gammas = a->family == kFamilyCalGray ? 1 : a->family == kFamilyLab ? 0 : 3;
    for (int32_t i = 0; i < gammas; ++i)
      if (a->gamma[i] != b->gamma[i]) return false;
    // Only the four range values count for Lab; the other matrix elements are not part of that
    // family.
    if (a->family == kFamilyLab)
      for (int32_t i = 0; i < 4; ++i)
        if (a->matrix[i] != b->matrix[i]) return false;
    if (a->family == kFamilyCalRGB)
      for (int32_t i = 0; i < 9; ++i)
        if (a->matrix[i] != b->matrix[i]) return false;
  }
  return true;
}

// The current colour's components through the rendered transfer tables; a
// component whose table is absent stays as it is.
void ApplyTransfer(int32_t n, float* v) {
  const TransferTables* t = GetRenderedTransferTables();
  if (!t) return;
  const uint8_t* tables[4] = {};
  // Four components are inks, which need the complement before and after the lookup, as in
  // Inverted.
  bool inverted = n == 4;
  if (n == 1) {
    tables[0] = t->gray;
  } else if (n == 3 || n == 4) {
    tables[0] = t->red;
    tables[1] = t->green;
    tables[2] = t->blue;
    tables[3] = t->gray;
  } else {
    return;
  }
  for (int32_t i = 0; i < n; ++i) {
    if (!tables[i]) continue;
    // The tables have byte entries, so the value is rounded to a byte and scaled back: 0.5 reads
    // entry 128, and a result of 64 returns as about 0.251.
    uint8_t b = ByteOf(v[i]);
    uint8_t m = inverted ? static_cast<uint8_t>(255 - tables[i][255 - b]) : tables[i][b];
    v[i] = static_cast<float>(m) * (1.0f / 255.0f);
  }
}

}  // namespace

const PDFColorSpaceRecord* StaticColorSpaceRecord(int32_t family) {
  MakeStatics();
  switch (family) {
    case kFamilyDeviceGray: return Static(&g_staticGray);
    case kFamilyDeviceRGB: return Static(&g_staticRGB);
    case kFamilyDeviceCMYK: return Static(&g_staticCMYK);
    case kFamilyPattern: return Static(&g_staticPattern);
    default: return nullptr;
  }
}

PDFColorSpaceRecord* ColorSpaceRecordOfCurrent(PDFColorSpaceRecord** out, int32_t keepsIndexed) {
  return MakePDFColorSpaceRecord(GetCurrentColor(), out, keepsIndexed);
}

// Tries the cheapest answer first: a static record, then a cached one that knows the space's id.
// Otherwise a record is built and merged with an equal one, so equal spaces share one record and
// can be compared by pointer.
PDFColorSpaceRecord* MakePDFColorSpaceRecord(const ColorRecord* c, PDFColorSpaceRecord** out, int32_t keepsIndexed) {
  MakeStatics();
  const ColorSpaceRecord* s = GetColorSpaceRecord(c);
  bool pattern = IsPatternColorSpace(s) != 0;
  PSObject indexedArray = IndexedArrayOf(s);
  PSObject separationArray = SeparationArrayOf(s);
  bool indexed = !IsNullObject(indexedArray);
  bool separation = !IsNullObject(separationArray);
  int32_t strategy = ColorConversionStrategyCode();
  if (strategy < 0) PDFRaiseLimitCheck();
  int32_t kind = GetColorSpaceKind(c);
  bool level12 = Level12();
  PDFColorSpaceRecord* answer = nullptr;
  // Static records carry no palette, colorant or calibration, so Indexed, Separation and strategy
  // 2 must take the longer path.
  if (!indexed && !separation && strategy != 2) {
    if (!pattern) {
      if (kind == kSpaceDeviceGray) answer = Static(&g_staticGray);
      if (kind == kSpaceDeviceRGB) answer = Static(&g_staticRGB);
      if (kind == kSpaceDeviceCMYK) answer = Static(&g_staticCMYK);
    } else if (!level12) {
      // Patterns at 1.1 are represented by gray; PDFColorComponents gives the matching single
      // value of 0.5.
      answer = Static(&g_staticGray);
    } else if (kind == kSpaceNone) {
      answer = Static(&g_staticPattern);
    }
  }
  if (answer) {
    if (out) *out = answer;
    return answer;
  }
  if (pattern && !level12) kind = kSpaceDeviceGray;
  auto id = static_cast<int32_t>(GetColorSpaceID(s));
  for (PDFColorSpaceRecord* r = g_cacheHead; r; r = r->next) {
    // A caller that wants Indexed kept must not receive a record made without that wish, since its
    // StaysIndexed flag was never set.
    if (keepsIndexed && !(r->flags & kColorSpaceKeepsIndexed)) continue;
    if (RingHolds(r, id)) {
      if (out) *out = r;
      return r;
    }
  }
  auto* r = reinterpret_cast<PDFColorSpaceRecord*>(AllocZeroedPDFResource(kColorSpaceKind));
  if (!r) PDFRaiseLimitCheck();
  // Linked before it is filled, so the failure path below can free it like any finished record,
  // and freeing takes it off the list.
  LinkRecord(r);
  r->ids[0] = id;
  r->idCount = 1;
  // Set before the steps below, which compare the converter with PlainConverter to see whether
  // Fallback has replaced it.
  r->colorConverter = PlainConverter;
  r->tintTransform = MakeNull();
  RunGuarded(
      [&] {
        if (pattern && level12) r->flags |= kColorSpacePattern;
        if (keepsIndexed) r->flags |= kColorSpaceKeepsIndexed;
        if (separation) {
          r->flags |= KeepsColorant(separationArray) ? kColorSpaceSeparation : kColorSpaceToAlternate;
          PSObject name;
          ArrayGet(separationArray, 1, &name);
          if (IsType(name, PSObjectType::Name) || IsType(name, PSObjectType::String)) {
            // The record owns this copy, so the name no longer depends on PostScript memory.
            // FreePDFColorSpaceRecord releases it.
            r->colorant = PDFCopyText(reinterpret_cast<const char*>(ObjectText(name)), ObjectLength(name));
            if (!level12 && std::strcmp(r->colorant, "None") == 0) r->flags |= kColorSpaceInvisible;
          }
          ArrayGet(separationArray, 3, &r->tintTransform);
          // A non-null reference tells the restore and collection hooks that the record holds a
          // PostScript object.
          r->tintTransformRef = &r->tintTransform;
        }
        int32_t psComponents = ComponentsOf(kind);
        // Family and converters must be known first: SampleTint and MakePalette both decide by
        // them what to convert.
        bool device = ChooseFamily(r, c, kind, strategy);
        if ((r->flags & kColorSpaceSeparation) && r->colorConverter != PlainConverter)
          SampleTint(r, c, psComponents);
        // Has to precede MakePalette, which reads this flag to run the palette through the tables
        // and then clears it.
        if (device && CheckColorConversionParam() && r->family != kFamilyPattern &&
            TablesMatter(GetRenderedTransferTables(), r->family))
          r->flags |= kColorSpaceTransfers;
        r->flags &= ~(kColorSpaceIndexed | kColorSpaceIndexedGray | kColorSpaceIndexedLarge);
        // A kind without a component count gives -1, which would make the palette size negative; 1
        // is used instead.
        if (indexed) MakePalette(r, c, indexedArray, psComponents > 0 ? psComponents : 1);
        // A colour at 1.1 is written in the base space: Indexed stays only
        // for a use that keeps it.
        if ((r->flags & kColorSpaceIndexed) && (r->flags & kColorSpaceKeepsIndexed) &&
            !(r->flags & (kColorSpaceIndexedGray | kColorSpaceIndexedLarge)))
          r->flags |= kColorSpaceStaysIndexed;
        if (r->flags & kColorSpaceSeparation) {
          // A sample count exists only after SampleTint has run. Otherwise the function is made
          // from the tint procedure itself.
          FunctionResource* f = r->tintSampleCount
                                    ? MakeSampledFunctionResource(r->components, r->tintSampleCount, r->tintSamples)
                                    : MakeFunctionResource(r->tintTransform, r->components);
          r->tintFunction = &f->head;
        }
      },
      [&] { FreeRecordNow(r); });
  // If an equal record exists, r is freed by this call, so only found may be used from here on.
  PDFColorSpaceRecord* found = FindEqualPDFColorSpace(r, 1);
  if (out) *out = found;
  return found;
}

PDFColorSpaceRecord* FindEqualPDFColorSpace(PDFColorSpaceRecord* record, int32_t freeNew) {
  for (PDFColorSpaceRecord* r = g_cacheHead; r; r = r->next) {
    if (r == record || !RecordsEqual(r, record)) continue;
    // The older record learns the new id, so the next request for this space is answered by the id
    // search without building a record.
    if (record->idCount > 0) AddId(r, record->ids[0]);
    // After this the argument is a dangling pointer; callers must continue with the returned
    // record.
    if (freeNew) FreeRecordNow(record);
    return r;
  }
  return record;
}

// Makes an independent record with its own palette, name and samples. The tint function pointer is
// shared with the source.
PDFColorSpaceRecord* CopyPDFColorSpaceRecord(const PDFColorSpaceRecord* from) {
  auto* r = reinterpret_cast<PDFColorSpaceRecord*>(AllocZeroedPDFResource(kColorSpaceKind));
  if (!r) PDFRaiseLimitCheck();
  // The resource header belongs to the new allocation and must survive the copy of the whole
  // structure.
  PDFResource head = r->head;
  std::memcpy(static_cast<void*>(r), from, sizeof *r);
  r->head = head;
  // The copied pointers still belong to the source. They are cleared before any allocation can
  // fail, or the failure path would free the source's memory.
  r->palette = nullptr;
  r->colorant = nullptr;
  r->tintSamples = nullptr;
  // Without ids the copy is never returned by the id search in MakePDFColorSpaceRecord, though
  // FindEqualPDFColorSpace can still meet it in the list.
  r->idCount = 0;
  std::memset(r->ids, 0, sizeof r->ids);
  // Also replaces the previous and next links that were copied from the source.
  LinkRecord(r);
  RunGuarded(
      [&] {
        if (from->palette) {
          auto n = static_cast<uint32_t>((from->hival + 1) * (from->components ? from->components : 1));
          r->palette = static_cast<uint8_t*>(PDFAllocOrLimit(n));
          std::memcpy(r->palette, from->palette, n);
        }
        if (from->colorant) r->colorant = PDFCopyText(from->colorant, static_cast<uint32_t>(std::strlen(from->colorant)));
        if (from->tintSamples) {
          auto n = static_cast<uint32_t>(from->tintSampleCount * (from->components ? from->components : 1));
          r->tintSamples = static_cast<float*>(PDFAllocOrLimit(n * sizeof(float)));
          std::memcpy(r->tintSamples, from->tintSamples, n * sizeof(float));
        }
      },
      [&] { FreeRecordNow(r); });
  // Must point at the copy's own tintTransform; the value copied with the structure refers to
  // another record's field.
  r->tintTransformRef = from->tintTransformRef ? &r->tintTransform : nullptr;
  return r;
}

bool ColorSpaceWrittenByName(const PDFColorSpaceRecord* r) {
  if (!r || IsStatic(r)) return false;
  if (r->family == kFamilyLab || r->family == kFamilyCalGray || r->family == kFamilyCalRGB) return true;
  if (r->flags & kColorSpaceSeparation) return true;
  // A Pattern with an underlying space needs a resource to name both; a plain Pattern has the
  // family kFamilyPattern.
  if ((r->flags & kColorSpacePattern) && r->family != kFamilyPattern) return true;
  return r->palette && (r->flags & kColorSpaceStaysIndexed) && !(r->flags & kColorSpaceIndexedGray);
}

// Returns the number of values written to out, 0 for a pattern that carries no components, and -1
// when the colour cannot be expressed.
int32_t PDFColorComponents(const ColorRecord* c, float* out) {
  const ColorSpaceRecord* s = GetColorSpaceRecord(c);
  int32_t kind = GetColorSpaceKind(c);
  bool level12 = Level12();
  if (IsPatternColorSpace(s)) {
    if (!level12) {
      out[0] = 0.5f;
      return 1;
    }
    if (kind == kSpaceNone) return 0;
    // Paint type 1 marks a coloured pattern, which brings its own colours. An uncoloured one goes
    // on to deliver the components of its underlying space.
    PSObject pattern = c->pattern, paintType;
    if (IsType(pattern, PSObjectType::Dictionary) &&
        DictFind(pattern, PDFName(pdfname::PaintType), &paintType) && IsType(paintType, PSObjectType::Integer) &&
        ObjInt(paintType) == 1)
      return 0;
  }
  PSObject indexed = IndexedArrayOf(s);
  int32_t n = ComponentsOf(kind);
  if (IsNullObject(indexed)) {
    // A colorant that is kept is written as its single tint; otherwise the components of the
    // alternate space follow.
    if (KeepsColorant(SeparationArrayOf(s))) {
      out[0] = GetColorTint(c);
      return 1;
    }
    if (n < 0) return -1;
    float v[4];
    GetColorComponents(c, v);
    for (int32_t i = 0; i < n; ++i) out[i] = v[i];
    return n;
  }
  PSObject hivalObject, lookup;
  ArrayGet(indexed, 2, &hivalObject);
  ArrayGet(indexed, 3, &lookup);
  // A highest index that is not an integer becomes -1, which makes the range test below refuse
  // every index.
  int32_t hival = IsType(hivalObject, PSObjectType::Integer) ? ObjInt(hivalObject) : -1;
  int32_t index = GetColorIndex(c);
  // At 1.2 the index itself is the value, if it fits a byte and the base is not gray. Other cases
  // look up the base components.
  if (level12 && hival >= 0 && hival <= 255 && kind != kSpaceDeviceGray && kind != kSpaceCIEBasedA) {
    out[0] = static_cast<float>(index);
    return 1;
  }
  if (n < 0 || index < 0 || index > hival) return -1;
  if (IsType(lookup, PSObjectType::String)) {
    int32_t at = index * n;
    // A lookup string may be too short. Index 2 with 3 components reads bytes 6..8 and needs a
    // length of at least 9.
    if (at + n > ObjLength(lookup)) return -1;
    const uint8_t* bytes = ObjectText(lookup);
    for (int32_t i = 0; i < n; ++i) out[i] = static_cast<float>(bytes[at + i]) * (1.0f / 255.0f);
    return n;
  }
  HandlerFrame f;
  float v[4];
  // The lookup is a PostScript procedure that may fail. The error is caught here and reported as
  // -1 instead of being raised to the caller.
  if (!RunProtected(f, [&] { EvalProcOneToN(lookup, static_cast<float>(index), n, v); })) return -1;
  for (int32_t i = 0; i < n; ++i) out[i] = v[i] < 0.0f ? 0.0f : v[i] > 1.0f ? 1.0f : v[i];
  return n;
}

int32_t CurrentPDFColorComponents(float* out) {
  const ColorRecord* c = GetCurrentColor();
  int32_t n = PDFColorComponents(c, out);
  if (n <= 0 || !CheckColorConversionParam()) return n;
  const ColorSpaceRecord* s = GetColorSpaceRecord(c);
  if (IsPatternColorSpace(s) || !IsNullObject(IndexedArrayOf(s))) return n;
  int32_t kind = GetColorSpaceKind(c);
  PSObject separation = SeparationArrayOf(s);
  bool device = kind == kSpaceDeviceGray || kind == kSpaceDeviceRGB || kind == kSpaceDeviceCMYK;
  // A plain space takes the transfer tables only if it is a device space, a Separation only if its
  // colorant is kept. The tint is then one component and uses the gray table.
  if (IsNullObject(separation) ? !device : !KeepsColorant(separation)) return n;
  ApplyTransfer(n, out);
  return n;
}

int32_t ConvertCurrentColor(const PDFColorSpaceRecord* record, float* out) {
  return ConvertPDFColor(record, GetCurrentColor(), out);
}

int32_t ConvertPDFColor(const PDFColorSpaceRecord* record, const ColorRecord* colour, float* out) {
  int32_t n = record->colorConverter(colour, out);
  if (n < 0) return n;
  // The range test relies on the Pattern and device families being numbered next to each other,
  // with DeviceCMYK last.
  if (record->family >= kFamilyPattern && record->family <= kFamilyDeviceCMYK && (record->flags & kColorSpaceTransfers))
    ApplyTransfer(n, out);
  return n;
}

bool ColorValueMatchesCurrent(const PDFColorValue* value) {
  if (!value) return false;
  bool match = false;
  HandlerFrame f;
  // An error while making the record or converting the colour counts as no match, so the
  // comparison itself never raises one.
  bool ok = RunProtected(f, [&] {
    PDFColorSpaceRecord* r = ColorSpaceRecordOfCurrent(nullptr, Level12() ? 1 : 0);
    // Comparing addresses is enough because equal spaces are merged into one record.
    if (r != value->colorSpace) return;
    float v[kMaxColorComponents];
    int32_t n = ConvertCurrentColor(r, v);
    if (n != value->count) return;
    for (int32_t i = 0; i < n; ++i)
      if (v[i] != value->components[i]) return;
    // Equal components do not settle a pattern colour; the pattern must be the same one too.
    if (!(r->flags & kColorSpacePattern)) {
      match = value->pattern == nullptr;
    } else {
      match = value->pattern == GetColorPattern(GetCurrentColor());
    }
  });
  return ok && match;
}

void ImageRenderingIntent(int32_t* out) {
  *out = 0;
  const PSObject* crd = GetColorRenderingDict();
  if (!crd || !IsType(*crd, PSObjectType::Dictionary)) return;
  PSObject intent;
  if (!DictFind(*crd, PDFName(pdfname::RenderingIntent), &intent)) return;
  // The position in this table plus 1 is the code, so Saturation gives 3. RenderingIntentName has
  // the same table, and the two must keep the same order.
  static const int32_t kIntents[4] = {pdfname::AbsoluteColorimetric, pdfname::RelativeColorimetric,
                                      pdfname::Saturation, pdfname::Perceptual};
  for (int32_t i = 0; i < 4; ++i)
    if (IsPDFName(intent, kIntents[i]) || (IsType(intent, PSObjectType::Name) && NameIs(intent, PDFNameText(kIntents[i]))))
      *out = i + 1;
}

PSObject RenderingIntentName(int32_t code) {
  static const int32_t kIntents[4] = {pdfname::AbsoluteColorimetric, pdfname::RelativeColorimetric,
                                      pdfname::Saturation, pdfname::Perceptual};
  if (code == 0) return MakeNull();
  if (code < 1 || code > 4) FatalSystemError(kFatalRenderingIntent);
  return PDFName(kIntents[code - 1]);
}

// Frees what the record owns and takes it off the list. The tint function is a resource of its own
// and is not freed here.
void FreePDFColorSpaceRecord(PDFResource* res) {
  auto* r = reinterpret_cast<PDFColorSpaceRecord*>(res);
  PDFFree(r->colorant);
  PDFFree(r->tintSamples);
  PDFFree(r->palette);
  r->colorant = nullptr;
  r->tintSamples = nullptr;
  r->palette = nullptr;
  // A record without a predecessor is not necessarily the head: after ResetPDFColorSpaceCache it
  // may be on no list at all, hence the comparison before the head moves.
  if (r->previous) {
    r->previous->next = r->next;
  } else if (g_cacheHead == r) {
    g_cacheHead = r->next;
  }
  if (r->next) {
    r->next->previous = r->previous;
  } else if (g_cacheTail == r) {
    g_cacheTail = r->previous;
  }
  r->previous = r->next = nullptr;
}

void UsePDFColorSpace(PDFResource* res, PDFDevice* device) {
  auto* r = reinterpret_cast<PDFColorSpaceRecord*>(res);
  // The tint function is written as a separate resource, so using the space must mark it too,
  // unless it is already finished.
  if ((r->flags & kColorSpaceSeparation) && r->tintFunction && !(r->tintFunction->flags & kResourceFinished))
    MarkResourceUsed(device, r->tintFunction);
}

void RestorePDFColorSpace(PDFResource* res, const VMEvent* event) {
  auto* r = reinterpret_cast<PDFColorSpaceRecord*>(res);
  // When the tracker reports true, the reference is dropped and the collection hook no longer
  // marks the object.
  if (r->tintTransformRef && TrackHeldObject(&r->tintTransform, event)) r->tintTransformRef = nullptr;
}

void CollectPDFColorSpace(PDFResource* res, PDFMarkProc mark, GCState* state) {
  auto* r = reinterpret_cast<PDFColorSpaceRecord*>(res);
  // Marking keeps the tint procedure alive for as long as the record refers to it.
  if (r->tintTransformRef) mark(r->tintTransform, state);
}

// Forgets the list without freeing a record. The static records are not on it and stay valid.
void ResetPDFColorSpaceCache() {
  g_cacheHead = nullptr;
  g_cacheTail = nullptr;
}

const char* ColorSpaceFamilyText(const PDFColorSpaceRecord* record) {
  switch (record->family) {
    case kFamilyDeviceGray: return "/DeviceGray";
    case kFamilyDeviceRGB: return "/DeviceRGB";
    case kFamilyDeviceCMYK: return "/DeviceCMYK";
    case kFamilyLab: return "/Lab";
    case kFamilyCalGray: return "/CalGray";
    case kFamilyCalRGB: return "/CalRGB";
    case kFamilyCalCMYK: return "/CalCMYK";
    default: return "";
  }
}

// --- matrix and decode tests ------------------------------------------------------------------------

bool IsIdentityMatrixN(int32_t n, const float* m) {
  // Matrices are stored row by row, so element (i, j) is at i * n + j.
  for (int32_t i = 0; i < n; ++i)
    for (int32_t j = 0; j < n; ++j)
      if (!Near(m[i * n + j], i == j ? 1.0f : 0.0f)) return false;
  return true;
}

void MultiplyMatrixN(int32_t n, const float* a, const float* b, float* out) {
  // The product is collected here so that out may be the same array as a or b. The size limits n
  // to 4.
  float t[16];
  for (int32_t i = 0; i < n; ++i)
    for (int32_t j = 0; j < n; ++j) {
      double s = 0;
      for (int32_t k = 0; k < n; ++k) s += static_cast<double>(a[i * n + k]) * b[k * n + j];
      t[i * n + j] = static_cast<float>(s);
    }
  std::memcpy(out, t, sizeof(float) * static_cast<size_t>(n * n));
}

bool AllNearOne(int32_t n, const float* v) {
  for (int32_t i = 0; i < n; ++i)
    if (!(v[i] >= 0.999f && v[i] <= 1.001f)) return false;
  return true;
}

bool RangesEqual(int32_t n, const float* a, const float* b) {
  for (int32_t i = 0; i < 2 * n; ++i)
    if (!Near(a[i], b[i])) return false;
  return true;
}

// Finds one exponent g with y = x^g for all samples, or fails. The samples at 0 and 1 say nothing
// about g and are only checked to map to themselves.
bool FitGamma(int32_t n, const float* xs, const float* ys, float* out) {
  double sum = 0;
  int32_t found = 0;
  for (int32_t i = 0; i < n; ++i) {
    float x = xs[i], y = ys[i];
    if (Near(x, 0.0f)) {
      if (!Near(y, 0.0f)) return false;
      continue;
    }
    // Besides checking the end point, this keeps log(1), which is 0, out of the divisor below.
    if (x >= 0.999f && x <= 1.001f) {
      if (!(y >= 0.999f && y <= 1.001f)) return false;
      continue;
    }
    if (!(y > 0.0f)) return false;
    // The exponent is the ratio of the logarithms: x 0.5 and y 0.25 give 2.
    double g = x > 0 ? std::log(static_cast<double>(y)) / std::log(static_cast<double>(x))
                     : std::log(1.0 / y) / std::log(-static_cast<double>(x));
    if (!std::isfinite(g)) return false;
    // Each exponent is held against the mean of those before it, so a curve that is not a pure
    // power is refused at the first clear deviation.
    if (found > 0 && std::fabs(g - sum / found) > kTolerance) return false;
    sum += g;
    ++found;
  }
  // Without a sample strictly between the end points there is nothing to derive an exponent from.
  if (found == 0) return false;
  *out = static_cast<float>(sum / found);
  return true;
}

bool IsLabDecodeABC(int32_t i, int32_t n, const float* xs, const float* ys) {
  // Offset and divisor for each component: L is (x + 16) / 116, so 100 gives 1; a is x / 500 and b
  // is x / 200.
  static const float kA[3] = {16, 0, 0};
  static const float kB[3] = {116, 500, 200};
  for (int32_t j = 0; j < n; ++j)
    if (!Near(ys[j], (xs[j] + kA[i]) / kB[i])) return false;
  return true;
}

bool IsLabDecodeLMN(int32_t n, const float* xs, const float* ys, float white) {
  for (int32_t j = 0; j < n; ++j) {
    float x = xs[j];
    // The inverse Lab function: a cube above the threshold and a straight line below it, meeting
    // at about 0.00886. An x of 1 gives the white point's component.
    float f = x >= 0.20689656f ? x * x * x : (x - 0.13793103f) * 0.12841855f;
    if (!Near(ys[j], white * f)) return false;
  }
  return true;
}

// Only L has a fixed range. Those of a and b may be anything, as TryCalibrated stores them in the
// record.
bool IsLabRangeL(const float* range) { return Near(range[0], 0.0f) && Near(range[1], 100.0f); }

bool IsLabMatrixABC(const float* m) {
  // By rows: the first component adds to all three results, the second to the first result, and
  // the third is subtracted from the last.
  static const float kLab[9] = {1, 1, 1, 1, 0, 0, 0, 0, -1};
  for (int32_t i = 0; i < 9; ++i)
    if (!Near(m[i], kLab[i])) return false;
  return true;
}

// Colour spaces: the parsed record, the parser, setcolorspace and setcolor, overprint, colour rendering and the form cache's colour comparison.
#include "interp/graphics/colorspace.h"

#include <cstring>

#include "interp/access.h"
#include "interp/arrays.h"
#include "interp/base/errors.h"
#include "interp/entries.h"
#include "interp/exec.h"
#include "interp/graphics/cie.h"
#include "interp/graphics/color.h"
#include "interp/graphics/device.h"
#include "interp/graphics/forms.h"
#include "interp/graphics/gnames.h"
#include "interp/graphics/gstate.h"
#include "interp/memory/arbiter.h"
#include "interp/memory/heaps.h"
#include "interp/memory/pools.h"
#include "interp/names.h"
#include "interp/stacks.h"
#include "interp/vm/save.h"
#include "interp/vm/vm.h"

namespace {

// The highest accepted hival, so an Indexed space has at most 4096 entries; a hival of 4096 raises
// rangecheck.
constexpr int32_t kMaxHival = 4095;
constexpr double kByteScale = 0.00392156862745098;  // 1/255

// Both pools are null until InitColorSpacePools has run, and the two allocating functions raise
// limitcheck while they are.
RecordPool* g_spacePool = nullptr;
RecordPool* g_renderingPool = nullptr;

void CheckSpaceOutsideCacheDevice() {
  if (g_gstate->flags & kGSCacheDevice) RaiseUndefined();
}


bool IsCIEFamily(const PSObject& family) {
  return IsGraphicsName(family, GName::CIEBasedA) || IsGraphicsName(family, GName::CIEBasedABC) ||
         IsGraphicsName(family, GName::CIEBasedDEF) || IsGraphicsName(family, GName::CIEBasedDEFG);
}

// The last return takes whatever is left over, so callers test IsCIEFamily first; another name
// would come out as CIEBasedDEFG.
int32_t CIEKindOf(const PSObject& family) {
  if (IsGraphicsName(family, GName::CIEBasedA)) return kSpaceCIEBasedA;
  if (IsGraphicsName(family, GName::CIEBasedABC)) return kSpaceCIEBasedABC;
  if (IsGraphicsName(family, GName::CIEBasedDEF)) return kSpaceCIEBasedDEF;
  return kSpaceCIEBasedDEFG;
}

// The initial colour of a CIE family: the low ends of its ranges, at least 0.
void CIEInitialColor(int32_t kind, const CIEParams& cie, float out[4]) {
  // A and ABC spaces take colour values in their ABC range, DEF and DEFG spaces in their DEFG
  // range. The ranges are low and high pairs, so component i starts at ranges[2 * i]. With -1 1
  // 0.25 1 0 2 the colour is 0, 0.25, 0.
  const float* ranges = kind == kSpaceCIEBasedA || kind == kSpaceCIEBasedABC ? cie.rangeABC : cie.rangeDEFG;
  int32_t n = kind == kSpaceCIEBasedA ? 1 : kind == kSpaceCIEBasedDEFG ? 4 : 3;
  for (int32_t i = 0; i < 4; ++i) out[i] = 0.0f;
  for (int32_t i = 0; i < n; ++i) out[i] = ranges[2 * i] < 0.0f ? 0.0f : ranges[2 * i];
}

// Element i of a space given by name (one element) or array.
void SpaceElement(const PSObject& space, uint32_t i, PSObject* out) {
  // A bare name behaves as a one-element array, which lets the parser treat /DeviceRGB and
  // [/DeviceRGB] alike; an index other than 0 is a rangecheck, as it would be past the end of an
  // array.
  if (ObjType(space) == PSObjectType::Name) {
    if (i != 0) RaiseRangeCheck();
    *out = space;
    return;
  }
  ArrayGetChecked(space, i, out);
}

uint32_t SpaceLength(const PSObject& space) { return ObjType(space) == PSObjectType::Name ? 1 : ObjLength(space); }

// Returns null for an absent or empty table and raises limitcheck when the allocation fails. The
// references are copied but not the strings they name, so both tables go on naming the same
// strings.
Ref* DuplicateTable(const Ref* table, uint32_t count) {
  if (!table || count == 0) return nullptr;
  auto* copy = static_cast<Ref*>(DefaultAllocZeroed(count * sizeof(Ref)));
  if (!copy) RaiseLimitCheck();
  std::memcpy(copy, table, count * sizeof(Ref));
  return copy;
}

// One block holds nh row references followed by nh x ni string references. With nh 2 and ni 3 that
// is 2 + 6 = 8 words, which is 2 * (3 + 1).
uint32_t DefgTableWords(const CIEParams& cie) {
  return static_cast<uint32_t>(cie.nh) * static_cast<uint32_t>(cie.ni + 1);
}

// Frees the tables of a record that the parse replaced.
void FreeReplacedTables(ColorSpaceRecord* s, const CIEParams& next) {
  // The parse starts from a copy of the record, so an equal pointer means the table was left alone
  // and is still in use. It must be compared while s still holds the old pointers.
  if (s->cie.defTable && s->cie.defTable != next.defTable) DefaultFree(s->cie.defTable);
  if (s->cie.defgTable && s->cie.defgTable != next.defgTable) DefaultFree(s->cie.defgTable);
}

// Pushes the entry's bytes as reals in 0 to 1, first component lowest on the stack, for
// PopColorComponents to take back. In an RGB table (abcdef), index 1 starts at byte 3, and d, e, f
// (100, 101, 102) become 0.392157, 0.396078 and 0.4.
void PushLookupComponents(const ColorSpaceRecord* s, const PSObject& lookup, int32_t index, int32_t hival) {
  int32_t n = ComponentsOfKind(s->kind);
  // Clamping keeps the read inside the string, whose length the parser matched to hival + 1
  // entries.
  if (index < 0) index = 0;
  if (index > hival) index = hival;
  if (!HasReadAccess(lookup)) CheckSuperExecAccess();
  const auto* bytes = RefTo<const uint8_t>(lookup.value);
  for (int32_t i = 0; i < n; ++i) PushOperand(MakeReal(static_cast<float>(bytes[n * index + i] * kByteScale)));
}

// The PaintType of a pattern dictionary (1 coloured, 2 uncoloured).
int32_t PatternPaintType(const PSObject& pattern) {
  if (ObjType(pattern) != PSObjectType::Dictionary) RaiseTypeCheck();
  int32_t paintType = 0;
  // A dictionary in which the lookup finds no PaintType is refused with typecheck rather than
  // given a default.
  if (!LookupIntEntry(pattern, GraphicsName(GName::PaintType), &paintType, 1, 2)) RaiseTypeCheck();
  return paintType;
}

bool SameObject(const PSObject& a, const PSObject& b) { return a.tag == b.tag && a.value == b.value; }
// Looser than SameObject: type, value and length must agree, but the tags as a whole need not.
bool SameValue(const PSObject& a, const PSObject& b) {
  return ObjType(a) == ObjType(b) && a.value == b.value && ObjLength(a) == ObjLength(b);
}

// The comparison is exact, with no tolerance, and a count of 0 compares equal.
bool FloatsEqual(const float* a, const float* b, int32_t n) {
  for (int32_t i = 0; i < n; ++i)
    if (a[i] != b[i]) return false;
  return true;
}

// Compares the parameters that the kind uses, so leftovers in fields of other kinds do not matter.
// Procedures are compared as objects, not by their contents, while lookup tables are compared down
// to their bytes.
bool CIEParamsEqual(int32_t kind, const CIEParams& a, const CIEParams& b) {
  if (!FloatsEqual(a.whitePoint, b.whitePoint, 3) || !FloatsEqual(a.blackPoint, b.blackPoint, 3)) return false;
  for (int i = 0; i < 3; ++i)
    if (!SameObject(a.decodeLMN[i], b.decodeLMN[i])) return false;
  if (kind == kSpaceCIEBasedDEF || kind == kSpaceCIEBasedDEFG) {
    int32_t n = kind == kSpaceCIEBasedDEF ? 3 : 4;
    if (!FloatsEqual(a.rangeDEFG, b.rangeDEFG, 2 * n) || !FloatsEqual(a.rangeHIJK, b.rangeHIJK, 2 * n)) return false;
    for (int32_t i = 0; i < n; ++i)
      if (!SameObject(a.decodeDEFG[i], b.decodeDEFG[i])) return false;
    // The dimensions must agree before the tables are read, because the string count and the byte
    // count below are taken from a alone and used for both.
    if (a.nh != b.nh || a.ni != b.ni || a.nj != b.nj || a.nk != b.nk) return false;
    // Every table byte: the strings the tables name.
    uint32_t strings = kind == kSpaceCIEBasedDEF ? uint32_t(a.nh) : uint32_t(a.nh) * uint32_t(a.ni);
    // A DEFG table begins with its nh row references, so the strings start nh words in. With nh 2
    // and ni 3 the loop compares 6 strings from word 2 on.
    const Ref* ta = kind == kSpaceCIEBasedDEF ? a.defTable : (a.defgTable ? a.defgTable + a.nh : nullptr);
    const Ref* tb = kind == kSpaceCIEBasedDEF ? b.defTable : (b.defgTable ? b.defgTable + b.nh : nullptr);
    uint32_t bytes = kind == kSpaceCIEBasedDEF ? uint32_t(a.ni) * uint32_t(a.nj) * 3 : uint32_t(a.nj) * uint32_t(a.nk) * 3;
    if ((ta == nullptr) != (tb == nullptr)) return false;
    // Equal references name the same string, so memcmp runs just for those that differ.
    for (uint32_t i = 0; ta && i < strings; ++i)
      if (ta[i] != tb[i] && std::memcmp(RefToPtr(ta[i]), RefToPtr(tb[i]), bytes) != 0) return false;
  }
  if (!FloatsEqual(a.rangeLMN, b.rangeLMN, 6) || !FloatsEqual(a.matrixLMN, b.matrixLMN, 9)) return false;
  // From here on DEF and DEFG spaces are compared like ABC ones, with three components; CIEBasedA
  // has one decoding procedure, one range pair and three matrix values.
  int32_t n = kind == kSpaceCIEBasedA ? 1 : 3;
  for (int32_t i = 0; i < n; ++i)
    if (!SameObject(a.decodeABC[i], b.decodeABC[i])) return false;
  return FloatsEqual(a.rangeABC, b.rangeABC, 2 * n) && FloatsEqual(a.matrixABC, b.matrixABC, 3 * n);
}

// The record comes back cleared with a refCount of 0; the caller sets the count when it installs
// the record.
ColorRenderingRecord* AllocRendering() {
  if (!g_renderingPool) RaiseLimitCheck();
  auto* r = static_cast<ColorRenderingRecord*>(g_renderingPool->ops->Alloc(g_renderingPool));
  *r = ColorRenderingRecord{};
  r->dict = MakeNull();
  return r;
}

}  // namespace

// --- records ----------------------------------------------------------------------------------------

int32_t ComponentsOfKind(int32_t kind) {
  // Kinds from 1 up are the numbers a device returns for a separation it renders itself, and those
  // take a single tint.
  if (kind >= 1) return 1;
  switch (kind) {
    case kSpaceDeviceRGB:
    case kSpaceCIEBasedABC:
    case kSpaceCIEBasedDEF: return 3;
    case kSpaceDeviceGray:
    case kSpaceCIEBasedA: return 1;
    // CMYK and CIEBasedDEFG end here. There is no case for kSpaceNone, so a caller that can meet
    // it must test for it first, as currentcolor does.
    default: return 4;
  }
}

ColorSpaceRecord* AllocColorSpaceRecord() {
  if (!g_spacePool) RaiseLimitCheck();
  auto* s = static_cast<ColorSpaceRecord*>(g_spacePool->ops->Alloc(g_spacePool));
  *s = ColorSpaceRecord{};
  s->spaceArray = MakeNull();
  return s;
}

// Gives back the record alone. Its tables and conversion cell are separate allocations, so
// FreeCIEData has to run before this.
void FreeColorSpaceRecord(ColorSpaceRecord* s) { g_spacePool->ops->Free(g_spacePool, s); }

ColorSpaceRecord* CopyColorSpaceRecord(const ColorSpaceRecord* from) {
  ColorSpaceRecord* s = AllocColorSpaceRecord();
  if (!from) return s;
  *s = *from;
  // The plain copy has brought over pointers that belong to the source. They are cleared before
  // anything can fail, or the cleanup below would free the source's tables. The reference count
  // and id stay as copied.
  s->cieCell = nullptr;
  s->cie.defTable = nullptr;
  s->cie.defgTable = nullptr;
  RunGuarded(
      [&] {
        s->cie.defTable = DuplicateTable(from->cie.defTable, static_cast<uint32_t>(from->cie.nh));
        s->cie.defgTable = DuplicateTable(from->cie.defgTable, DefgTableWords(from->cie));
      },
      [&] {
        FreeCIEData(s);
        FreeColorSpaceRecord(s);
      });
  return s;
}

// The pointers are cleared after freeing so that the record, which itself stays allocated, does
// not keep dangling ones.
void FreeCIEData(ColorSpaceRecord* s) {
  DefaultFree(s->cieCell);
  DefaultFree(s->cie.defTable);
  DefaultFree(s->cie.defgTable);
  s->cieCell = nullptr;
  s->cie.defTable = nullptr;
  s->cie.defgTable = nullptr;
}

void MakeFamilyArray(const PSObject& name, PSObject* out) {
  NewArray(1, out);
  PSObject n = name;
  // The name is made literal on a copy, so the caller's object keeps its own attribute.
  SetExecutable(n, false);
  StoreIntoComposite(out->tag, out->value, 0, &n);
  // An array made in the scratch region is moved to lasting storage, since the colour space record
  // will go on referring to it.
  if (IsScratchObj(*out)) PersistScratchRegion(out, nullptr);
}

void GetIntegerElement(const PSObject& o, int32_t* out) {
  // Reals are not converted: a hival of 1.0 is a typecheck.
  if (ObjType(o) != PSObjectType::Integer) RaiseTypeCheck();
  *out = ObjInt(o);
}

void ColorSpaceArrayElement(const ColorSpaceRecord* s, uint32_t i, PSObject* out) {
  // For a Pattern space the index counts within the underlying space. In [/Pattern [/Indexed
  // /DeviceRGB 1 s]] element 2 is the 1. The space must have an underlying one, which setcolor
  // makes sure of by refusing kSpaceNone first.
  if (s->pattern) {
    PSObject under;
    ArrayGetElement(s->spaceArray, 1, &under);
    SpaceElement(under, i, out);
    return;
  }
  ArrayGetElement(s->spaceArray, i, out);
}

// --- the parser ---------------------------------------------------------------------------------------

void ParseColorSpace(ColorRecord* c, ColorSpaceRecord* s, const PSObject& space, bool separation, bool indexed) {
  if (ObjType(space) != PSObjectType::Name) {
    if (!IsArrayLike(space)) RaiseTypeCheck();
    if (ObjLength(space) == 0) RaiseRangeCheck();
  }
  // Set on entry, so the innermost parse decides the final flags: an Indexed space ends with
  // indexed at 1 because its base is parsed last.
  s->separation = separation ? 1 : 0;
  s->indexed = indexed ? 1 : 0;
  PSObject family;
  SpaceElement(space, 0, &family);
  if (ObjType(family) != PSObjectType::Name) RaiseTypeCheck();
  uint32_t length = SpaceLength(space);
  // The initial colour is zero unless the family says otherwise below; for CMYK, black starts at
  // 1.
  for (float& v : c->components) v = 0.0f;
  if (IsGraphicsName(family, GName::DeviceGray) || IsGraphicsName(family, GName::DeviceRGB) ||
      IsGraphicsName(family, GName::DeviceCMYK)) {
    if (length != 1) RaiseRangeCheck();
    s->kind = IsGraphicsName(family, GName::DeviceGray)  ? kSpaceDeviceGray
              : IsGraphicsName(family, GName::DeviceRGB) ? kSpaceDeviceRGB
                                                         : kSpaceDeviceCMYK;
    if (s->kind == kSpaceDeviceCMYK) c->components[3] = 1.0f;
  } else if (IsCIEFamily(family)) {
    if (length != 2) RaiseRangeCheck();
    PSObject dict;
    SpaceElement(space, 1, &dict);
    if (ObjType(dict) != PSObjectType::Dictionary) RaiseTypeCheck();
    int32_t kind = CIEKindOf(family);
    ReadCIESpaceDict(kind, dict, &s->cie);
    s->kind = kind;
    CIEInitialColor(kind, s->cie, c->components);
  } else if (IsGraphicsName(family, GName::Indexed)) {
    // A set flag means this space is already the base or alternate of another, and neither Indexed
    // nor Separation may be nested there.
    if (separation || indexed) RaiseUndefined();
    if (length != 4) RaiseRangeCheck();
    PSObject base, hivalObj, lookup;
    SpaceElement(space, 1, &base);
    // The base goes first because its kind gives the component count that the string check below
    // needs.
    ParseColorSpace(c, s, base, false, true);
    SpaceElement(space, 2, &hivalObj);
    int32_t hival;
    GetIntegerElement(hivalObj, &hival);
    if (hival < 0 || hival > kMaxHival) RaiseRangeCheck();
    SpaceElement(space, 3, &lookup);
    if (ObjType(lookup) == PSObjectType::String) {
      // The string must fit exactly: an RGB base with hival 1 needs 3 * 2 = 6 bytes. A procedure
      // has no size to check.
      if (ObjLength(lookup) != ComponentsOfKind(s->kind) * (hival + 1)) RaiseRangeCheck();
    } else if (!IsArrayLike(lookup)) {
      RaiseTypeCheck();
    }
    c->index = 0;
  } else if (IsGraphicsName(family, GName::Separation)) {
    if (separation || indexed) RaiseUndefined();
    if (length != 4) RaiseRangeCheck();
    PSObject colorant, alternate, tint;
    SpaceElement(space, 1, &colorant);
    SpaceElement(space, 2, &alternate);
    SpaceElement(space, 3, &tint);
    const uint8_t* text;
    int32_t textLength;
    if (ObjType(colorant) == PSObjectType::Name) {
      NameRecord* n = NameOf(colorant);
      text = NameText(n);
      textLength = static_cast<int32_t>(NameLength(n));
    } else if (ObjType(colorant) == PSObjectType::String) {
      text = RefTo<const uint8_t>(colorant.value);
      textLength = ObjLength(colorant);
    } else {
      RaiseTypeCheck();
    }
    if (ObjType(alternate) != PSObjectType::Name && !IsArrayLike(alternate)) RaiseTypeCheck();
    if (!IsArrayLike(tint) || !IsExecutable(tint)) RaiseTypeCheck();
    DeviceRecord* d = g_gstate->device;
    // The device is asked whether it renders this colorant itself. A result of 1 or more becomes
    // the kind and the alternate is not parsed; below 1, the alternate is parsed with the
    // separation flag set.
    int32_t kind = d->procs->separation(d, text, textLength, &s->cie, &g_gstate->hostWord);
    if (kind < 1) {
      ParseColorSpace(c, s, alternate, true, false);
    } else {
      s->kind = kind;
    }
    c->tint = 1.0f;
    c->components[0] = 1.0f;
  } else {
    RaiseUndefined();
  }
  ClearCheckedEntry();
}

// --- setcolorspace and setcolor ---------------------------------------------------------------------------

void SetColorSpaceOperator() {
  CheckSpaceOutsideCacheDevice();
  PSObject operand = PopOperand();
  PSObject space = operand;
  PSObject family;
  if (ObjType(operand) == PSObjectType::Name) {
    // Only families that need no parameters may be given by bare name; /Indexed or /CIEBasedA
    // alone is undefined.
    if (!IsGraphicsName(operand, GName::DeviceGray) && !IsGraphicsName(operand, GName::DeviceRGB) &&
        !IsGraphicsName(operand, GName::DeviceCMYK) && !IsGraphicsName(operand, GName::Pattern))
      RaiseUndefined();
    MakeFamilyArray(operand, &space);
  } else if (IsArrayLike(operand)) {
    if (ObjLength(operand) == 0) RaiseRangeCheck();
  } else {
    RaiseTypeCheck();
  }
  SpaceElement(space, 0, &family);
  if (ObjType(family) != PSObjectType::Name) RaiseTypeCheck();

  GState* g = g_gstate;
  ColorSpaceRecord* current = g->color->space;
  // Only a well-formed array may skip the parse.
  if (IsCIEFamily(family) && ObjLength(space) == 2 && IsArrayLike(current->spaceArray) &&
      ObjLength(current->spaceArray) >= 2) {
    PSObject currentFamily, dict, currentDict;
    ArrayGetElement(current->spaceArray, 0, &currentFamily);
    SpaceElement(space, 1, &dict);
    ArrayGetElement(current->spaceArray, 1, &currentDict);
    // The same CIE dictionary is already parsed in the current space, so the record is kept and
    // just the colour goes back to its initial value. The length test above sends an array with
    // extra elements to the parser, which raises rangecheck.
    if (IsCIEFamily(currentFamily) && ObjType(dict) == PSObjectType::Dictionary && SameValue(dict, currentDict)) {
      ColorRecord* c = UnshareColorRecord();
      CIEInitialColor(CIEKindOf(currentFamily), c->space->cie, c->components);
      InstallColor(c);
      return;
    }
  }

  ColorRecord* c = NewColorRecord();
  // The parse works on these copies, so an error leaves the colour and space records as they were.
  ColorRecord cc = *c;
  ColorSpaceRecord sc = *c->space;
  bool pattern = IsGraphicsName(family, GName::Pattern);
  sc.pattern = pattern ? 1 : 0;
  if (pattern) {
    uint32_t length = ObjLength(space);
    if (length == 2) {
      PSObject under;
      SpaceElement(space, 1, &under);
      ParseColorSpace(&cc, &sc, under, false, false);
    } else if (length == 1) {
      sc.kind = kSpaceNone;
      // The copy still carries the previous space's flags; left set, they would make setcolor
      // expect an index or a tint.
      sc.separation = sc.indexed = 0;
    } else {
      RaiseRangeCheck();
    }
  } else {
    ParseColorSpace(&cc, &sc, space, false, false);
  }
  if (IsScratchObj(space)) PersistScratchRegion(&space, nullptr);
  ColorSpaceRecord* s = c->space;
  // This must come before s is overwritten, since s holds the last pointers to the tables being
  // replaced.
  FreeReplacedTables(s, sc.cie);
  cc.space = s;
  *c = cc;
  *s = sc;
  s->spaceArray = space;
  c->pattern = MakeNull();
  InstallColor(c);
}

void CurrentColorSpaceOperator() { PushOperand(g_gstate->color->space->spaceArray); }

void SetColorOperator() {
  CheckSpaceOutsideCacheDevice();
  ColorRecord* c = UnshareColorRecord();
  ColorSpaceRecord* s = c->space;
  PSObject pattern = MakeNull();
  if (s->pattern) {
    // The pattern lies on top of the stack, above the components an uncoloured one needs. Null and
    // coloured patterns take no components and finish here.
    pattern = PopOperand();
    if (ObjType(pattern) != PSObjectType::Null) CheckPatternDict(pattern);
    if (ObjType(pattern) == PSObjectType::Null || PatternPaintType(pattern) == 1) {
      c->pattern = pattern;
      InstallColor(c);
      return;
    }
    // An uncoloured pattern needs colour values, and a Pattern space without an underlying space
    // cannot interpret any.
    if (s->kind == kSpaceNone) RaiseRangeCheck();
  }
  if (s->indexed) {
    PSObject indexObj = PopOperand();
    int32_t index;
    if (ObjType(indexObj) == PSObjectType::Integer) {
      index = ObjInt(indexObj);
    } else if (ObjType(indexObj) == PSObjectType::Real) {
      // A real index is accepted and turned into an integer: 1.9 selects entry 1.
      index = ObjectIntValue(indexObj);
    } else {
      RaiseTypeCheck();
    }
    PSObject hivalObj, lookup;
    ColorSpaceArrayElement(s, 2, &hivalObj);
    ColorSpaceArrayElement(s, 3, &lookup);
    if (ObjType(lookup) == PSObjectType::String) {
      // The string path and the procedure path both leave components on the operand stack, so one
      // PopColorComponents call serves both.
      PushLookupComponents(s, lookup, index, ObjInt(hivalObj));
    } else {
      PushOperand(MakeInteger(index));
      // A nonzero result ends the operator before the new colour is stored or installed. The
      // procedure receives the index unclamped.
      if (ExecuteObject(lookup) != 0) return;
    }
    PopColorComponents(s, c->components);
    c->index = index < 0 ? 0 : index > ObjInt(hivalObj) ? ObjInt(hivalObj) : index;
    // With a procedure, currentcolor reports the index as it was given; with a string, as clamped
    // to 0 to hival.
    if (ObjType(lookup) != PSObjectType::String) c->index = index;
  } else if (s->separation) {
    float tint = PopClamped01();
    PSObject transform;
    ColorSpaceArrayElement(s, 3, &transform);
    PushOperand(MakeReal(tint));
    if (ExecuteObject(transform) != 0) return;
    // Stored after the transform has succeeded, so a failing one leaves the old tint for
    // currentcolor.
    c->tint = tint;
    PopColorComponents(s, c->components);
  } else if (s->kind >= 1) {
    // The device renders this separation itself, so the tint is the one component and no transform
    // runs.
    c->tint = c->components[0] = PopClamped01();
  } else {
    PopColorComponents(s, c->components);
  }
  InstallColor(c);
  if (s->pattern) c->pattern = pattern;
}

void CurrentColorOperator() {
  const ColorRecord* c = g_gstate->color;
  const ColorSpaceRecord* s = c->space;
  // Pushes what setcolor would take, in the same order. A null or coloured pattern stands alone;
  // an uncoloured one goes on top of its components. The dictionary test comes first because
  // PatternPaintType raises typecheck on other types.
  if (s->pattern &&
      (ObjType(c->pattern) == PSObjectType::Null || (ObjType(c->pattern) == PSObjectType::Dictionary &&
                                                      PatternPaintType(c->pattern) == 1))) {
    PushOperand(c->pattern);
    return;
  }
  if (s->indexed) {
    PushOperand(MakeInteger(c->index));
  } else if (s->separation || s->kind >= 1) {
    PushOperand(MakeReal(c->tint));
  } else {
    int32_t n = s->kind == kSpaceNone ? 0 : ComponentsOfKind(s->kind);
    for (int32_t i = 0; i < n; ++i) PushOperand(MakeReal(c->components[i]));
  }
  if (s->pattern) PushOperand(c->pattern);
}

void SetOverprintOperator() {
  if (PopBoolean())
    g_gstate->flags |= kGSOverprint;
  else
    g_gstate->flags &= ~kGSOverprint;
}

void CurrentOverprintOperator() { PushOperand(MakeBool((g_gstate->flags & kGSOverprint) != 0)); }

// --- colour rendering -------------------------------------------------------------------------------------

ColorRenderingRecord* UnshareColorRendering() {
  CheckSpaceOutsideCacheDevice();
  GState* g = g_gstate;
  ColorRenderingRecord* old = g->colorRendering;
  // A record with a single reference is already private and can be changed in place.
  if (old && old->refCount == 1) return old;
  ColorRenderingRecord* r = AllocRendering();
  if (old) {
    *r = *old;
    // Sharing the block would have both records free it when their last references go.
    r->parsed = nullptr;  // the copy gets a parse of its own
    --old->refCount;
  }
  // The copy brought the old record's count with it, so it is set afresh.
  r->refCount = 1;
  g->colorRendering = r;
  return r;
}

void ReleaseColorRendering(ColorRenderingRecord* r) {
  // A null record or one with no references is ignored, which also keeps the unsigned count from
  // wrapping below 0.
  if (!r || r->refCount == 0 || --r->refCount != 0) return;
  FreeColorRenderingBlock(r->parsed);
  g_renderingPool->ops->Free(g_renderingPool, r);
}

void SetColorRenderingOperator() {
  PSObject dict = PopOperand();
  if (ObjType(dict) != PSObjectType::Dictionary) RaiseTypeCheck();
  // Parsing comes before any change, so a bad dictionary leaves the current rendering alone.
  ColorRenderingBlock* parsed = ParseColorRendering(dict);
  ColorRenderingRecord* r = nullptr;
  // Unsharing can raise, inside a cache device or when no record can be had, and the new block has
  // no owner yet.
  RunGuarded([&] { r = UnshareColorRendering(); }, [&] { FreeColorRenderingBlock(parsed); });
  if (r->parsed != parsed) FreeColorRenderingBlock(r->parsed);
  if (IsScratchObj(dict)) PersistScratchRegion(&dict, nullptr);
  r->dict = dict;
  r->parsed = parsed;
  // The current colour is installed again now that the rendering dictionary has changed.
  InstallColor(UnshareColorRecord());
}

void CurrentColorRenderingOperator() {
  const ColorRenderingRecord* r = g_gstate->colorRendering;
  PushOperand(r ? r->dict : MakeNull());
}

// --- comparison --------------------------------------------------------------------------------------------

bool ColorsEqual(const ColorRecord* a, const ColorRecord* b) {
  // The colour values are compared first and the costlier space contents last, and two colours
  // sharing one space record never reach that second part.
  if (a == b) return true;
  const ColorSpaceRecord* sa = a->space;
  const ColorSpaceRecord* sb = b->space;
  if (sa->separation && a->tint != b->tint) return false;
  if (sa->indexed && a->index != b->index) return false;
  if (sa->pattern && !SameObject(a->pattern, b->pattern)) return false;
  if (sa->kind != sb->kind && !(sa->kind >= 1 && sb->kind >= 1)) return false;
  int32_t n = 0;
  switch (sa->kind) {
    case kSpaceDeviceCMYK:
    case kSpaceCIEBasedDEFG: n = 4; break;
    case kSpaceDeviceRGB:
    case kSpaceCIEBasedABC:
    case kSpaceCIEBasedDEF: n = 3; break;
    case kSpaceDeviceGray:
    case kSpaceCIEBasedA: n = 1; break;
    default: break;
  }
  if (!FloatsEqual(a->components, b->components, n)) return false;
  if (sa == sb) return true;
  if (sa->separation != sb->separation || sa->indexed != sb->indexed || sa->pattern != sb->pattern) return false;
  if (sa->kind <= kSpaceCIEBasedABC && !CIEParamsEqual(sa->kind, sa->cie, sb->cie)) return false;
  if (sa->indexed) {
    PSObject ha, hb, la, lb;
    ColorSpaceArrayElement(sa, 2, &ha);
    ColorSpaceArrayElement(sb, 2, &hb);
    ColorSpaceArrayElement(sa, 3, &la);
    ColorSpaceArrayElement(sb, 3, &lb);
    // The lookup is compared by reference, not by bytes, so two separately made strings with equal
    // contents count as different.
    if (!SameValue(ha, hb) || !SameValue(la, lb)) return false;
  }
  if (sa->separation) {
    PSObject na, nb, ta, tb;
    ColorSpaceArrayElement(sa, 1, &na);
    ColorSpaceArrayElement(sb, 1, &nb);
    ColorSpaceArrayElement(sa, 3, &ta);
    ColorSpaceArrayElement(sb, 3, &tb);
    // The colorant and the tint transform are compared here; the alternate space is covered by the
    // kind and CIE checks above.
    if (!SameValue(na, nb) || !SameValue(ta, tb)) return false;
  }
  return true;
}

// Has to run before the first space or rendering record is allocated.
void InitColorSpacePools() {
  g_spacePool = CreateRecordPool(PageArbiter(), DefaultAllocator(), sizeof(ColorSpaceRecord), 3, 0, 0, 0);
  g_renderingPool = CreateRecordPool(PageArbiter(), DefaultAllocator(), sizeof(ColorRenderingRecord), 2, 0, 0, 0);
}

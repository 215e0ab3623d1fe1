// Type 1 font descriptions: what the Type 1 engine reads of a font and its Private dictionary, and the glyph program it runs.
#include "interp/fonts/type1desc.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <initializer_list>

#include "interp/access.h"
#include "interp/base/errors.h"
#include "interp/dicts.h"
#include "interp/fonts/charstrings.h"
#include "interp/fonts/cidglyphs.h"
#include "interp/fonts/fontids.h"
#include "interp/fonts/fontinstances.h"
#include "interp/fonts/fontnames.h"
#include "interp/fonts/glyphcache.h"
#include "interp/fonts/madefonts.h"
#include "interp/fonts/technologies.h"
#include "interp/graphics/matrixops.h"
#include "interp/memory/heaps.h"
#include "interp/operands.h"
#include "interp/stacks.h"
#include "interp/fonts/type1fonts.h"

namespace {

// Reads the dictionaries of a Type 1-family font into one allocated description that hangs on the
// font descriptor, checking types and counts and turning numbers into fixed point.
// DescribeType1Font drives this: small readers fetch entries, ReadSubrs or ReadCIDSubrs gather
// sources for BuildSubrTable, and FillEngineDescription copies the results into the engine's part
// last. When a reader raises, the half-built description is released before the error goes on.
// SetWeightVectorOperator later stores new weights in the dictionaries, purges built glyphs and
// updates descriptions already made. The descriptor keeps pointers into the description, so both
// must be cleared together.
constexpr float kHalfRootTwo = 0.707106782373095f;
// 16.16 values for absent entries: 2597 / 65536 is about 0.0396 here, and 3932 / 65536 below is
// about 0.06.
constexpr Fixed kDefaultBlueScale = 2597;
constexpr Fixed kDefaultExpansion = 3932;
// The largest scaled magnitude a matrix coefficient may have before DescribeType1Font falls back
// to a plain matrix.
constexpr Frac kFracLimit = 0x3FFFFFFF;

PSObject Key(FName n) { return FontName(n); }
PSObject TextKey(const char* text) {
  PSObject name;
  NameFromText(text, uint32_t(std::strlen(text)), &name);
  return name;
}

// A wrong type in a font dictionary is the font's fault, so it raises invalidfont and not
// typecheck.
float NumberOrRaise(const PSObject& o) {
  if (!IsNumber(o)) RaiseInvalidFont();
  return NumberValue(o);
}

// Anything that is not a dictionary reads as one without the key, so callers that need the
// dictionary itself must check its type.
bool FindIn(const PSObject& dict, const PSObject& key, PSObject* out) {
  return IsType(dict, PSObjectType::Dictionary) && DictFindNoCheck(dict, key, out);
}

// An optional number entry as 16.16.
Fixed FixedEntry(const PSObject& dict, const PSObject& key, Fixed dflt) {
  // dflt is already 16.16 and is returned as it stands; an entry that is there but is no number
  // raises and does not fall back.
  PSObject v;
  if (!FindIn(dict, key, &v)) return dflt;
  return FloatToFixed(NumberOrRaise(v));
}

// Reals are refused, even whole ones. present lets a caller tell a given value from an equal
// default; it becomes true after the type check has passed.
int32_t IntEntry(const PSObject& dict, const PSObject& key, int32_t dflt, bool* present = nullptr) {
  PSObject v;
  if (present) *present = false;
  if (!FindIn(dict, key, &v)) return dflt;
  if (!IsType(v, PSObjectType::Integer)) RaiseInvalidFont();
  if (present) *present = true;
  return ObjectIntValue(v);
}

// A number array of at most max entries (an even count when paired) into out; answers the count.
uint32_t NumberArray(const PSObject& dict, const PSObject& key, Fixed* out, uint32_t max, bool paired) {
  // A missing key and an empty array both answer 0. The length is checked before the first write,
  // so out needs room for max values and entries past the count keep what they held.
  PSObject a, e;
  if (!FindIn(dict, key, &a)) return 0;
  if (!IsArrayLike(a)) RaiseInvalidFont();
  uint32_t n = ObjLength(a);
  if (n > max || (paired && (n & 1))) RaiseInvalidFont();
  for (uint32_t i = 0; i < n; ++i) {
    ArrayGet(a, i, &e);
    out[i] = FloatToFixed(NumberOrRaise(e));
  }
  return n;
}

// Zone pairs from two arrays; the first pair of the first array and every
// pair of the second are bottom zones.
void ReadZones(const PSObject& priv, FName main, FName other, Fixed* zones, uint16_t* count, uint32_t* mask) {
  // Room for the longer list: at most 14 values (7 pairs) from main, then at most 10 (5 pairs)
  // from other. Together they make 12 pairs, which zones must be able to hold.
  Fixed values[14];
  uint32_t n = NumberArray(priv, Key(main), values, 14, true);
  uint32_t pairs = 0;
  *mask = 0;
  // pairs runs on into the second loop, so the other array's zones follow the main ones. With 3
  // main pairs and 1 other pair, the mask is binary 1001: bit 0 for the first main pair, bit 3 for
  // the other.
  for (uint32_t i = 0; i < n; i += 2, ++pairs) {
    zones[2 * pairs] = values[i];
    zones[2 * pairs + 1] = values[i + 1];
    if (pairs == 0) *mask |= 1;
  }
  n = NumberArray(priv, Key(other), values, 10, true);
  for (uint32_t i = 0; i < n; i += 2, ++pairs) {
    zones[2 * pairs] = values[i];
    zones[2 * pairs + 1] = values[i + 1];
    *mask |= 1u << pairs;
  }
  *count = uint16_t(pairs);
}

// The stem table of one axis: the snap values when given (not decreasing),
// else the standard values; the standard width snaps to the nearest value.
void ReadStems(const PSObject& priv, FName stdKey, FName snapKey, Fixed* std, Fixed* table, uint16_t* count,
               Fixed erosion) {
  // Stays zero when the standard key is missing; nStd, not the value, tells whether a width was
  // given.
  Fixed stds[2] = {0, 0};
  PSObject a;
  uint32_t nStd = 0;
  if (FindIn(priv, Key(stdKey), &a)) {
    // An empty array is refused here because NumberArray would answer 0 for it, just as for a
    // missing key.
    if (!IsArrayLike(a) || ObjLength(a) < 1 || ObjLength(a) > 2) RaiseInvalidFont();
    nStd = NumberArray(priv, Key(stdKey), stds, 2, false);
  }
  // The snap values go straight into the caller's table, so the order check that follows runs on
  // values already stored; a raise abandons the whole description.
  uint32_t nSnap = NumberArray(priv, Key(snapKey), table, kType1StemSnaps, false);
  for (uint32_t i = 1; i < nSnap; ++i)
    if (table[i] < table[i - 1]) RaiseInvalidFont();
  *std = nStd ? stds[0] : (nSnap == 0 && erosion > 0 ? erosion : 0);
  // Without snap values the standard widths themselves become the table. An erosion used as the
  // standard width is not entered, so the count can be 0 while *std is not.
  if (nSnap == 0) {
    for (uint32_t i = 0; i < nStd; ++i) table[i] = stds[i];
    *count = uint16_t(nStd);
    return;
  }
  *count = uint16_t(nSnap);
  // Snap values without a standard width: there is nothing to move to a neighbour, and 0 must not
  // be pulled up to the first entry.
  if (*std == 0) return;
  // The value at or below the standard width, or the next above when that is no farther.
  int32_t below = -1;
  // Since the table does not decrease, the last match is the nearest value at or below. For a
  // width of 50 and a table of 40 and 60, below is 0; both are 10 away, and the tie goes to 60.
  for (uint32_t i = 0; i < nSnap; ++i)
    if (table[i] <= *std) below = int32_t(i);
  // Each entry is wider than the standard width, so the first one is the nearest.
  if (below < 0) {
    *std = table[0];
  } else if (uint32_t(below) + 1 < nSnap && table[below + 1] - *std <= *std - table[below]) {
    *std = table[below + 1];
  } else {
    *std = table[below];
  }
}

// The subroutines, decrypted (or copied) into one block: a table of 4-byte
// offsets from the block's start, then the bytes.
struct SubrSource {
  // Null for an entry without a usable subroutine. Otherwise it points into the font's own string
  // or CID data, which must stay in place until BuildSubrTable has copied it.
  const uint8_t* data;
  uint32_t length;
};

// Works in two passes that must skip the same entries: the first adds up the size, the second
// fills the block. d->lenIV must be set before the call, since it decides both skipping and
// decryption.
void BuildSubrTable(Type1FontDescription* d, const SubrSource* subrs, uint32_t count) {
  // The count is kept in 16 bits in the description.
  if (count > 0xFFFF) RaiseInvalidFont();
  // Summed in 64 bits so that many long strings cannot wrap the total before the limit check
  // below.
  uint64_t total = uint64_t(count) * 4;
  for (uint32_t i = 0; i < count; ++i) {
    if (!subrs[i].data) continue;
    // A string no longer than its lenIV lead bytes has no content left after decryption. With
    // lenIV 4, a 4-byte string is skipped and a 10-byte one adds 6 bytes.
    if (d->lenIV >= 0 && subrs[i].length <= uint32_t(d->lenIV)) continue;
    total += subrs[i].length - (d->lenIV > 0 ? uint32_t(d->lenIV) : 0);
  }
  if (total > 0x7FFFFFFF) RaiseLimitCheck();
  d->subrsCount = uint16_t(count);
  // With no subroutines the program fields keep their zero values and no block is allocated.
  if (count == 0) return;
  auto* block = static_cast<uint8_t*>(DefaultAllocZeroed(uint32_t(total)));
  if (!block) RaiseLimitCheck();
  // Handed to the description at once, so that ReleaseTechDescription frees the block if a later
  // step raises.
  d->subrs = block;
  d->subrsSize = uint32_t(total);
  // The bytes start right behind the table. A real subroutine therefore never has offset 0, which
  // leaves 0 free to mark an entry that is absent.
  uint32_t at = count * 4;
  for (uint32_t i = 0; i < count; ++i) {
    uint32_t offset = 0;
    const SubrSource& s = subrs[i];
    if (s.data && !(d->lenIV >= 0 && s.length <= uint32_t(d->lenIV))) {
      offset = at;
      if (d->lenIV >= 0) {
        // Decrypts straight into the block and moves on by the length returned, so the lead bytes
        // leave no gap.
        at += DecryptCharstring(s.data, s.length, block + at, d->lenIV);
      } else {
        // A negative lenIV means the charstrings are not encrypted and are copied whole.
        std::memcpy(block + at, s.data, s.length);
        at += s.length;
      }
    }
    // Written high byte first, whatever the machine's own order, to suit the big-endian offsets
    // the glyph program expects.
    block[4 * i] = uint8_t(offset >> 24);
    block[4 * i + 1] = uint8_t(offset >> 16);
    block[4 * i + 2] = uint8_t(offset >> 8);
    block[4 * i + 3] = uint8_t(offset);
  }
  // Base and offset table are the same address because offsets count from the block's start, table
  // included.
  d->program.subrsBase = block;
  d->program.subrsLength = uint32_t(total);
  d->program.subrsOffsets = block;
  d->program.subrsOffsetCount = count;
  d->program.subrsOffsetWidth = 4;
}

void ReadSubrs(Type1FontDescription* d, const PSObject& priv) {
  PSObject a, e;
  // A font without Subrs is valid and keeps a subroutine count of 0.
  if (!FindIn(priv, Key(FName::Subrs), &a)) return;
  if (!IsArrayLike(a)) RaiseInvalidFont();
  uint32_t n = ObjLength(a);
  // Zeroed, so entries that are not strings keep null data and get offset 0. At least one element
  // is requested, which keeps an empty array from asking for zero bytes.
  auto* sources = static_cast<SubrSource*>(DefaultAllocZeroed(uint32_t(sizeof(SubrSource)) * (n ? n : 1)));
  if (!sources) RaiseLimitCheck();
  // ArrayGet and BuildSubrTable can raise; the second function frees the scratch array on that
  // path, while the call after it serves the normal return.
  RunGuarded(
      [&] {
        for (uint32_t i = 0; i < n; ++i) {
          ArrayGet(a, i, &e);
          if (IsType(e, PSObjectType::String)) sources[i] = SubrSource{ObjectText(e), ObjLength(e)};
        }
        BuildSubrTable(d, sources, n);
      },
      [&] { DefaultFree(sources); });
  DefaultFree(sources);
}

void ReadCIDSubrs(Type1FontDescription* d, const PSObject& cidFont, const PSObject& fd) {
  // Without a SubrMap the element has no subroutines; a partial one is malformed.
  PSObject priv, v;
  // Counts how many of the three keys are there: none means no subroutines, all three are needed
  // to go on, and one or two raise invalidfont.
  int32_t given = 0;
  if (!FindIn(fd, Key(FName::Private), &priv)) RaiseInvalidFont();
  for (FName k : {FName::SubrMapOffset, FName::SubrCount, FName::SDBytes})
    if (FindIn(priv, Key(k), &v)) {
      if (!IsType(v, PSObjectType::Integer)) RaiseInvalidFont();
      ++given;
    }
  if (given == 0) return;
  if (given != 3) RaiseInvalidFont();
  FontDataBlock *map = nullptr, *data = nullptr;
  int32_t count = 0, width = 0;
  // Both blocks are held from here on, so every way out has to pass through release, including the
  // failed allocation below.
  GetCIDSubrsBlock(cidFont, fd, &map, &data, &count, &width);
  auto* sources = static_cast<SubrSource*>(DefaultAllocZeroed(uint32_t(sizeof(SubrSource)) * uint32_t(count ? count : 1)));
  auto release = [&] {
    ReleaseFontFileBlock(map);
    ReleaseFontFileBlock(data);
    if (sources) DefaultFree(sources);
  };
  if (!sources) {
    release();
    RaiseLimitCheck();
  }
  RunGuarded(
      [&] {
        // Offsets in the map are made relative to its first one, which is taken as the start of
        // data.
        uint32_t first = width ? ReadBigEndian(map->data, width) : 0;
        // Subroutine i lies between offsets i and i + 1, so the map is read one entry past count.
        // With offsets 100, 130 and 130, subroutine 0 is bytes 0 to 29 of data and subroutine 1 is
        // empty.
        for (int32_t i = 0; i < count; ++i) {
          uint32_t a = ReadBigEndian(map->data + uint32_t(i) * uint32_t(width), width);
          uint32_t b = ReadBigEndian(map->data + uint32_t(i + 1) * uint32_t(width), width);
          // Checked before the subtractions are used: b >= a and a >= first keep the unsigned
          // differences from wrapping, and b - first must stay within the data block.
          if (b < a || a < first || (data && b - first > data->length)) RaiseInvalidFont();
          if (b > a) sources[i] = SubrSource{data->data + (a - first), b - a};
        }
        BuildSubrTable(d, sources, uint32_t(count));
      },
      release);
  release();
}

// FontType 5 and 6 offsets must increase for the offset table to be usable.
bool OffsetsIncrease(const PSObject& font, int32_t width);

// The engine's part of the description, from the values read. The hint
// values are one record: a WeightVector font's Private values are already
// those of its current weights, and the weights reach the instance apart.
void FillEngineDescription(Type1FontDescription* d) {
  // Values are copied, not shared, so a field of d changed after this call does not reach e. The
  // hints are the exception, being passed by pointer.
  Type1Description& e = d->engine;
  for (int i = 0; i < 4; ++i) e.matrix[i] = d->matrix[i];
  e.extra = int32_t(d->further);
  e.zoneKinds = d->zoneMask;
  e.familyZoneKinds = d->familyZoneMask;
  e.strokeWidth = d->strokeWidth;
  e.expansionFactor = d->expansionFactor;
  e.forceBoldThreshold = d->forceBoldThreshold;
  e.randomSeed = uint32_t(d->randomSeed);
  e.subrsCount = d->subrsCount;
  e.paintType = d->paintType;
  e.stemSnapHCount = d->stemSnapHCount;
  e.stemSnapVCount = d->stemSnapVCount;
  e.zoneCount = d->zoneCount;
  e.familyZoneCount = d->familyZoneCount;
  e.hintStyle = d->hintStyle;
  e.masterCount = 1;
  e.subrsBias = d->subrsBias;
  e.buildCharLength = d->buildCharArrayLength;
  // Points into d itself, so the engine's part is valid only while this description stays
  // allocated and unmoved.
  e.hints = &d->hints;
}

}  // namespace

PSObject CompactOffsetsKey() { return TextKey("CharOffsets"); }
// 0 selects CharData; any other number selects CharData2.
PSObject CompactDataKey(int32_t which) { return TextKey(which == 0 ? "CharData" : "CharData2"); }

namespace {
// width is the size of one offset in bytes and must not be 0. A missing or non-string table
// answers false, and bytes left over after the last whole offset are ignored.
bool OffsetsIncrease(const PSObject& font, int32_t width) {
  PSObject offsets;
  if (!FindIn(font, CompactOffsetsKey(), &offsets) || !IsType(offsets, PSObjectType::String)) return false;
  uint32_t n = ObjLength(offsets) / uint32_t(width);
  const uint8_t* p = ObjectText(offsets);
  uint32_t last = 0;
  for (uint32_t i = 0; i < n; ++i) {
    uint32_t v = ReadBigEndian(p + i * uint32_t(width), width);
    // Zero marks an absent entry and does not break the order: 0, 5, 0, 9 passes, while 5, 5 fails
    // because equal offsets give no length.
    if (v == 0) continue;
    if (v <= last) return false;
    last = v;
  }
  return true;
}
// At most kType1DesignWeights numbers (invalidfont otherwise), as 16.16.
uint32_t WeightsOfArray(const PSObject& a, Fixed* weights) {
  // The length is checked before anything is written, but a bad element raises after earlier ones
  // were stored, so callers should not pass weights that are already in use.
  if (!IsArrayLike(a) || ObjLength(a) > kType1DesignWeights) RaiseInvalidFont();
  PSObject e;
  for (uint32_t i = 0; i < ObjLength(a); ++i) {
    ArrayGet(a, i, &e);
    weights[i] = FloatToFixed(NumberOrRaise(e));
  }
  return ObjLength(a);
}

// The dictionary whose WeightVector a font's glyphs are drawn with: a
// scalefont or makefont copy shares the identity of its root font and takes
// the root's, which the weight-vector operator keeps current; any other font
// its own.
PSObject WeightsHolder(const PSObject& font, const PSObject& root) {
  // The font is its own holder when it is the root or the root is not a font dictionary.
  if (font.value == root.value || !IsFontDict(root)) return font;
  PSObject mine, theirs;
  if (!DictFindNoCheck(font, Key(FName::FID), &mine) || !DictFindNoCheck(root, Key(FName::FID), &theirs)) return font;
  // Both entries must be real font identities with equal values; a derived font that was given an
  // identity of its own keeps its own vector.
  return IsType(mine, PSObjectType::FontId) && IsType(theirs, PSObjectType::FontId) && mine.value == theirs.value
             ? root
             : font;
}

// Carries the operator's checked weights through the untyped data argument of
// ForEachFontDescriptorOf.
struct NewWeights {
  uint32_t count;
  Fixed weights[kType1DesignWeights];
};

// A cached description of the font takes the new weights before its next glyph.
void RefreshWeights(FontDescriptor* fd, void* data) {
  auto* w = static_cast<const NewWeights*>(data);
  auto* d = static_cast<Type1FontDescription*>(fd->engineData);
  // engineData has this layout only for technologies described by DescribeType1Font, so others are
  // passed over before d's fields are touched.
  if (!d || !fd->technology || fd->technology->describeFont != DescribeType1Font) return;
  // Entries beyond a smaller new count keep old values; readers must go by weightCount.
  for (uint32_t i = 0; i < w->count; ++i) d->weights[i] = w->weights[i];
  d->weightCount = w->count;
  d->masterCount = uint16_t(w->count);
  fd->weights = d->weights;
  fd->weightCount = w->count;
  // Changes with every update, so a replaced vector can be told from the old one even when the
  // count is the same.
  ++d->weightGeneration;
}

}  // namespace

// weights needs room for kType1DesignWeights values. An empty array answers 0, just like a missing
// one.
uint32_t ReadWeightVector(const PSObject& font, Fixed* weights) {
  PSObject a;
  if (!FindIn(font, Key(FName::WeightVector), &a)) return 0;
  return WeightsOfArray(a, weights);
}

// fd->dict supplies the glyph-level entries and fd->root the font as a whole. They differ for a
// CIDFont, where dict is one element and box, metrics and weights come from the root.
void DescribeType1Font(FontTechnology*, void* record) {
  auto* fd = static_cast<FontDescriptor*>(record);
  auto* d = static_cast<Type1FontDescription*>(DefaultAllocZeroed(sizeof(Type1FontDescription)));
  if (!d) RaiseLimitCheck();
  // Attached before anything can raise, so the failure path at the end finds and frees it. Zeroed
  // memory also gives unread fields their defaults.
  fd->engineData = d;
  fd->dataSize = sizeof(Type1FontDescription);
  HandlerFrame f;
  bool ok = RunProtected(f, [&] {
    PSObject root = fd->root, font = fd->dict, v;
    bool cid = FindIn(root, Key(FName::CIDFontType), &v);
    const PSObject& top = cid ? root : font;
    // Paint type, stroke width and box.
    bool paintGiven = FindIn(font, Key(FName::PaintType), &v);
    // 1 stands for no PaintType given; a given value has to be 0 or 2.
    int32_t paint = 1;
    if (paintGiven) {
      if (!IsType(v, PSObjectType::Integer) || (ObjectIntValue(v) != 0 && ObjectIntValue(v) != 2)) RaiseInvalidFont();
      paint = ObjectIntValue(v);
    }
    float stroke = 0;
    if (FindIn(font, Key(FName::StrokeWidth), &v)) stroke = NumberOrRaise(v);
    if (!FindIn(top, Key(FName::FontBBox), &v) || !IsArrayLike(v) || ObjLength(v) != 4) RaiseInvalidFont();
    float box[4];
    for (uint32_t i = 0; i < 4; ++i) {
      PSObject e;
      ArrayGet(v, i, &e);
      box[i] = NumberOrRaise(e);
    }
    // Metrics flags.
    if (FindIn(top, Key(FName::CDevProc), &v)) {
      fd->buildFlags |= kDescHasCDevProc;
      PSObject dflt;
      PSObject sd;
      // A CDevProc that is the system's own .defaultvmetrics operator gets a second flag, which
      // tells it from a procedure the font brought along.
      GetSystemDict(&sd);
      if (IsType(v, PSObjectType::Operator) && DictFindNoCheck(sd, TextKey(".defaultvmetrics"), &dflt) &&
          dflt.value == v.value)
        fd->buildFlags |= kDescDefaultVMetrics;
    }
    if (FindIn(top, Key(FName::Metrics), &v) || FindIn(top, Key(FName::Metrics2), &v)) fd->buildFlags |= kDescHasMetrics;
    // The matrix: the font identity's, and for a CIDFont element its own before it.
    FontIDRecord* id = fd->made ? FindFontIDRecord(fd->made->key.fid) : nullptr;
    // Identity when the descriptor has no made font or its identity has no record.
    Matrix m = id ? id->baseMatrix : kIdentityMatrix;
    d->fontType = IntEntry(root, Key(FName::FontType), 1);
    if (cid && FindIn(font, Key(FName::FontMatrix), &v)) {
      // An identity element matrix changes nothing, so it is skipped and fd->matrix is not set.
      Matrix e;
      ArrayToMatrix(v, &e);
      if (!(e.a == 1 && e.b == 0 && e.c == 0 && e.d == 1 && e.tx == 0 && e.ty == 0)) {
        Matrix both;
        ConcatMatrices(&e, &m, &both);
        m = both;
        d->elementMatrix = e;
        // Points into d, which is why ReleaseTechDescription clears it.
        fd->matrix = &d->elementMatrix;
        // A width has no direction, so the diagonal vector (stroke, stroke) is transformed and its
        // length divided by the square root of two. Under a uniform scale of 0.5, 50 becomes (25,
        // 25), of length 35.36, and so 25.
        FloatPoint w;
        DTransformPoint(stroke, stroke, &e, &w);
        stroke = std::sqrt(w.x * w.x + w.y * w.y) * kHalfRootTwo;
        // Rotation or skew can make any corner the extreme one, so all four are needed. A quarter
        // turn that maps (x, y) to (-y, x) takes the box 0 -200 1000 800 to -800 0 200 1000.
        FloatPoint c[4];
        TransformPoint(box[0], box[1], &e, &c[0]);
        TransformPoint(box[2], box[1], &e, &c[1]);
        TransformPoint(box[0], box[3], &e, &c[2]);
        TransformPoint(box[2], box[3], &e, &c[3]);
        box[0] = box[2] = c[0].x;
        box[1] = box[3] = c[0].y;
        for (const FloatPoint& p : c) {
          box[0] = std::min(box[0], p.x);
          box[1] = std::min(box[1], p.y);
          box[2] = std::max(box[2], p.x);
          box[3] = std::max(box[3], p.y);
        }
      }
    }
    const float coefficients[4] = {m.a, m.b, m.c, m.d};
    bool fits = true;
    // Scaled in double, since a float result could round across the limit.
    for (float c : coefficients) fits = fits && std::fabs(double(c) * kFracOne) <= kFracLimit;
    // One coefficient out of range replaces all four by a plain 1/1000 scale, so the matrix never
    // mixes given and substitute values. The translation is not kept here.
    for (int i = 0; i < 4; ++i)
      d->matrix[i] = fits ? FloatToFrac(coefficients[i]) : (i == 0 || i == 3 ? FloatToFrac(1.0f / 1000.0f) : 0);
    for (int i = 0; i < 4; ++i) d->hints.fontBBox[i] = FloatToFixed(box[i]);
    d->strokeWidth = FloatToFixed(stroke);
    fd->strokeWidth = stroke;
    d->paintType = uint16_t(paint);
    if (paint == 2) fd->buildFlags |= kDescStroked;
    // A CIDFont's elements share the root's vector. Otherwise WeightsHolder chooses, so a
    // description made again after a weight change also gets the current weights.
    d->weightCount = ReadWeightVector(cid ? root : WeightsHolder(font, root), d->weights);
    d->masterCount = uint16_t(d->weightCount);
    fd->weights = d->weights;
    fd->weightCount = d->weightCount;
    // The Private dictionary.
    PSObject priv;
    if (!FindIn(font, Key(FName::Private), &priv) || !IsType(priv, PSObjectType::Dictionary)) RaiseInvalidFont();
    d->uniqueID = IntEntry(priv, Key(FName::UniqueID), 0);
    // Must be read before the subroutines, because BuildSubrTable goes by it.
    d->lenIV = IntEntry(priv, Key(FName::lenIV), 4);
    // The offsets are 2 bytes wide for FontType 5 and 3 for FontType 6. Unencrypted charstrings
    // (lenIV below 0) skip the test.
    if ((d->fontType == 5 || d->fontType == 6) && d->lenIV >= 0 && !OffsetsIncrease(root, d->fontType == 5 ? 2 : 3))
      d->flags |= kDescNoOffsetTable | kDescOpenLength;
    if (FindIn(priv, Key(FName::ForceBold), &v)) {
      if (!IsType(v, PSObjectType::Boolean)) RaiseInvalidFont();
      if (v.value) d->hints.flags |= kType1ForceBold;
    }
    if (cid) ReadCIDSubrs(d, root, font);
    else ReadSubrs(d, priv);
    // The key's mere presence counts; its value is not looked at.
    bool rndStemUp = FindIn(priv, Key(FName::RndStemUp), &v);
    if (rndStemUp) d->languageGroup = 1;
    d->otherSubrs = MakeNull();
    if (FindIn(priv, Key(FName::OtherSubrs), &v)) {
      if (!IsArrayLike(v)) RaiseInvalidFont();
      d->otherSubrs = v;
    } else {
      // The fallback is lenient: an unsuitable entry in the internal dictionary leaves otherSubrs
      // null, while one in the font's own Private raises.
      PSObject internal;
      GetInternalDict(&internal);
      if (FindIn(internal, Key(FName::OtherSubrs), &v) && IsArrayLike(v)) d->otherSubrs = v;
    }
    d->buildCharArrayLength = uint16_t(IntEntry(priv, TextKey("lenBuildCharArray"), 32));
    bool grouped = false;
    int32_t group = IntEntry(priv, Key(FName::LanguageGroup), 0, &grouped);
    // RndStemUp together with a LanguageGroup other than 1 is a contradiction and raises. Without
    // RndStemUp, a group such as 2 is ignored and the field stays 0.
    if (grouped) {
      if (rndStemUp && group != 1) RaiseInvalidFont();
      if (group == 0 || group == 1) d->languageGroup = group;
    }
    d->expansionFactor = FixedEntry(priv, TextKey("ExpansionFactor"), kDefaultExpansion);
    ReadZones(priv, FName::BlueValues, FName::OtherBlues, d->hints.zones, &d->zoneCount, &d->zoneMask);
    ReadZones(priv, FName::FamilyBlues, FName::FamilyOtherBlues, d->hints.familyZones, &d->familyZoneCount,
              &d->familyZoneMask);
    d->hints.blueScale = FixedEntry(priv, Key(FName::BlueScale), kDefaultBlueScale);
    // The defaults are 1.0 here and 7.0 below, written in 16.16.
    d->hints.blueFuzz = FixedEntry(priv, Key(FName::BlueFuzz), 1 << 16);
    d->hints.blueShift = FixedEntry(priv, Key(FName::BlueShift), 7 << 16);
    // This has to come before ReadStems, which falls back on the erosion when an axis has neither
    // standard nor snap widths. A short array, a non-number or a value outside 10 to 300 leaves it
    // 0 without an error.
    if (FindIn(priv, TextKey("Erode"), &v) && IsArrayLike(v) && ObjLength(v) > 15) {
      PSObject e;
      ArrayGet(v, 15, &e);
      if (IsNumber(e) && NumberValue(e) >= 10 && NumberValue(e) <= 300) d->erosion = FloatToFixed(NumberValue(e));
    }
    ReadStems(priv, FName::StdHW, FName::StemSnapH, &d->hints.stdHW, d->hints.stemSnapH, &d->stemSnapHCount,
              d->erosion);
    ReadStems(priv, FName::StdVW, FName::StemSnapV, &d->hints.stdVW, d->hints.stemSnapV, &d->stemSnapVCount,
              d->erosion);
    fd->dataSize += uint32_t(d->subrs ? 4u * d->subrsCount : 0u);
    // Last, because it copies counts and masks that the steps above fill in.
    FillEngineDescription(d);
  });
  if (!ok) {
    // Frees what was built so far and clears the descriptor before the caught error is raised
    // again for the caller.
    ReleaseTechDescription(nullptr, fd);
    Reraise(f);
  }
}

void ReleaseTechDescription(FontTechnology*, void* record) {
  auto* fd = static_cast<FontDescriptor*>(record);
  auto* d = static_cast<Type1FontDescription*>(fd->engineData);
  // Accepts a descriptor without a description, so a second release does no harm.
  if (d) {
    if (d->subrs) DefaultFree(d->subrs);
    DefaultFree(d);
  }
  fd->engineData = nullptr;
  fd->dataSize = 0;
  // weights, like matrix, points into the freed description and would dangle if left.
  fd->weights = nullptr;
  fd->weightCount = 0;
  fd->matrix = nullptr;
}

void SetWeightVectorOperator() {
  // The array is on top of the font, so it comes off first.
  PSObject array = PopOperand();
  if (!IsArrayLike(array)) RaiseTypeCheck();
  PSObject font;
  PopDict(&font);
  if (!IsFontDict(font)) RaiseInvalidFont();
  // A vector the descriptions cannot take leaves the font as it was.
  NewWeights w{};
  // Converted into a local record before any dictionary or description changes, so a bad element
  // raises with the old weights still in force.
  w.count = WeightsOfArray(array, w.weights);
  DictStore(font, Key(FName::WeightVector), array);
  // Every size of the font draws with its root font's weights. The store may
  // have moved the array out of a scratch region: the root takes it as stored.
  PSObject root, stored;
  // Passes the vector on only when the root shares the font's identity; the second lookup fetches
  // the array as DictStore left it.
  if (DictFindNoCheck(font, Key(FName::OrigFont), &root) && root.value != font.value &&
      WeightsHolder(font, root).value == root.value && DictFindNoCheck(font, Key(FName::WeightVector), &stored))
    DictStore(root, Key(FName::WeightVector), stored);
  uint32_t fid = FontIdentityOf(font)->fid;
  // Glyphs built with the old weights are out of date at every size.
  PurgeGlyphsOfFont(fid);
  // Updates descriptions in place and keeps their subroutine blocks. Descriptions made later read
  // the stored vector instead.
  ForEachFontDescriptorOf(fid, RefreshWeights, &w);
}

// Nothing to set up: descriptions come from DefaultAllocZeroed.
void InitDescriptionHeap() {}

// Type 1 font programs: the program records of Type 1 fonts, Multiple Master instances and snapshots, and their glyph metrics.
#include "pdfout/fonts/type1programs.h"

#include <cmath>
#include <cstring>

#include "interp/access.h"
#include "interp/base/errors.h"
#include "interp/clock.h"
#include "interp/strings.h"
#include "interp/vm/save.h"
#include "pdfout/device/nametable.h"
#include "pdfout/device/pdfalloc.h"
#include "pdfout/device/pdferrors.h"
#include "pdfout/fonts/descriptors.h"
#include "pdfout/fonts/embedding.h"
#include "pdfout/fonts/fontlookup.h"
#include "pdfout/fonts/programservices.h"
#include "pdfout/fonts/type1embed.h"
#include "pdfout/resources/objhash.h"

namespace {

using fontlookup::kParentFontKey;
using fontlookup::kSourceFontNameKey;
constexpr const char* kSourceFontTypeKey = "SourceFontType";
// The entry serves twice in this file: SameFileData compares it to tell whether two fonts share
// their glyph data, and MakeType1Program passes it on when it asks whether the glyph set is a
// standard one.
constexpr const char* kFileDataKey = "FontFileData";
// The standard name a font of the font folder stands for, whatever its file.
constexpr const char* kStandardNameKey = "StandardFontName";
constexpr int32_t kFontNameSize = 256;
constexpr int32_t kScratchSize = 4096;
// Entries kept inside SubrList itself. The first 100 distinct Subrs of a measurement need no list
// allocation; the 101st starts the heap list.
constexpr int32_t kFixedSubrs = 100;

bool Type1ProgramIsArray(const PSObject& o) { return ObjType(o) == PSObjectType::Array || ObjType(o) == PSObjectType::PackedArray; }
// The same object: held copies may carry other save-level stamps in their tag.

using fontlookup::Name;
using fontlookup::SameObject;

// FontInfo is searched before the font dictionary, so an entry present in both is taken from
// FontInfo. An info that is not a dictionary is skipped and the font alone decides.
bool FontOrInfoEntry(const PSObject& font, const PSObject& info, const char* key, PSObject* out) {
  PSObject k = Name(key);
  return (ObjType(info) == PSObjectType::Dictionary && DictFind(info, k, out)) || DictFind(font, k, out);
}

// Number of random bytes in front of each decrypted charstring. A missing Private dictionary, a
// missing entry or one that is not an integer gives 4, the default of the Type 1 format.
int32_t LenIV(const PSObject& priv) {
  PSObject v;
  if (ObjType(priv) == PSObjectType::Dictionary && DictFind(priv, PDFName(pdfname::lenIV), &v) &&
      ObjType(v) == PSObjectType::Integer)
    return ObjInt(v);
  return 4;
}

// --- the Subrs of one measurement, each decrypted once ---------------------------------------

struct SubrEntry {
  int32_t number;
  // Owned decrypted bytes, in a block of their own. Growing the list moves only the entries, so
  // pointers already handed out by FetchListedSubr stay valid until the SubrList is destroyed.
  uint8_t* data;
  int32_t length;
};

// Lives for one MeasureCharString call. It must be zero-initialised before use, because the
// destructor walks both counts and frees whatever they cover, on each return path of the
// measurement.
struct SubrList {
  PSObject subrs;
  int32_t lenIV;
  SubrEntry fixed[kFixedSubrs];
  int32_t fixedCount;
  SubrEntry* more;
  int32_t moreCount;
  int32_t moreCapacity;
  ~SubrList() {
    for (int32_t i = 0; i < fixedCount; ++i) PDFFree(fixed[i].data);
    for (int32_t i = 0; i < moreCount; ++i) PDFFree(more[i].data);
    PDFFree(more);
  }
};

// Subr callback of the charstring processor; user is the SubrList. A number asked for before is
// answered from the list, otherwise the string is fetched, decrypted and entered. Returns 1 with
// data and length set, 0 when there is no such Subr or memory runs out.
int32_t FetchListedSubr(int32_t number, const uint8_t** data, int32_t* length, void* user) {
  auto* list = static_cast<SubrList*>(user);
  for (int32_t i = 0; i < list->fixedCount; ++i) {
    if (list->fixed[i].number == number) {
      *data = list->fixed[i].data;
      *length = list->fixed[i].length;
      return 1;
    }
  }
  for (int32_t i = 0; i < list->moreCount; ++i) {
    if (list->more[i].number == number) {
      *data = list->more[i].data;
      *length = list->more[i].length;
      return 1;
    }
  }
  // The sign is tested before the cast, since a negative number would turn into a huge unsigned
  // index. A font without Subrs leaves the list's object null and is refused here as well.
  if (!Type1ProgramIsArray(list->subrs) || number < 0 || static_cast<uint32_t>(number) >= ObjectLength(list->subrs)) return 0;
  PSObject s;
  ArrayGet(list->subrs, static_cast<uint32_t>(number), &s);
  if (ObjType(s) != PSObjectType::String) return 0;
  auto n = static_cast<int32_t>(ObjectLength(s));
  // At least one byte is requested, so an empty string still gets a block and a null pointer can
  // only mean failed allocation.
  SubrEntry e{number, static_cast<uint8_t*>(PDFAlloc(static_cast<uint32_t>(n > 0 ? n : 1))), 0};
  if (!e.data) return 0;
  e.length = DecryptCharStringBytes(n ? ObjectText(s) : nullptr, n, e.data, list->lenIV);
  if (list->fixedCount < kFixedSubrs) {
    list->fixed[list->fixedCount++] = e;
  } else {
    if (list->moreCount == list->moreCapacity) {
      // Capacity runs 64, 128, 256 and so on, so the 101st to 164th distinct Subrs fit in the
      // first heap block.
      int32_t capacity = list->moreCapacity ? list->moreCapacity * 2 : 64;
      auto* grown = static_cast<SubrEntry*>(PDFResize(list->more, static_cast<uint32_t>(capacity) * sizeof(SubrEntry)));
      if (!grown) {
        // The new block is not in the list yet, so the destructor would not reach it. The old list
        // stays in place and is still freed there.
        PDFFree(e.data);
        return 0;
      }
      list->more = grown;
      list->moreCapacity = capacity;
    }
    list->more[list->moreCount++] = e;
  }
  *data = e.data;
  *length = e.length;
  return 1;
}

// Advance and box in character space; seac parts given out.
bool MeasureCharString(const PSObject& font, CharStringContext* context, const PSObject& name, float* width,
                       float box[4], CharStringCallbacks* cb) {
  PSObject charStrings, cs, priv{};
  if (!DictFind(font, PDFName(pdfname::CharStrings), &charStrings) || ObjType(charStrings) != PSObjectType::Dictionary ||
      !DictFind(charStrings, name, &cs))
    return false;
  if (ObjType(cs) != PSObjectType::String) return false;  // glyph data in the font's file: measured by the engine
  // The result is not checked: without Private, priv stays a null object, lenIV falls back to 4
  // and calls to Subrs find nothing.
  DictFind(font, PDFName(pdfname::Private), &priv);
  SubrList subrList{};
  SubrList* list = &subrList;
  struct Owner {
    uint8_t* block;
    ~Owner() { PDFFree(block); }
  } owner{nullptr};
  list->lenIV = LenIV(priv);
  if (ObjType(priv) == PSObjectType::Dictionary) DictFind(priv, PDFName(pdfname::Subrs), &list->subrs);
  // The context belongs to the program, not to this call, so it is set up from the font of the
  // first measurement and reused for the later glyphs.
  if (!(context->flags & kCSInitialised)) InitCharStringContext(font, context);
  auto n = static_cast<int32_t>(ObjectLength(cs));
  // Shared by successive calls, which works because one charstring is processed to its end before
  // the next is decrypted. Subrs fetched meanwhile go to their own blocks. A string of 4096 bytes
  // still fits; one of 4097 takes a heap block that Owner frees.
  static uint8_t scratch[kScratchSize];
  uint8_t* plain = scratch;
  if (n > kScratchSize) {
    owner.block = static_cast<uint8_t*>(PDFAlloc(static_cast<uint32_t>(n)));
    if (!owner.block) return false;
    plain = owner.block;
  }
  int32_t length = DecryptCharStringBytes(n ? ObjectText(cs) : nullptr, n, plain, list->lenIV);
  *cb = CharStringCallbacks{FetchListedSubr, 0, 0, 0, {0, 0}};
  return ProcessCharString(plain, length, context, cb, nullptr, nullptr, box, width, list) == kCSOk;
}

// Maps a seac character code to its glyph name through the StandardEncoding of systemdict. A code
// outside 0 to 255 or an unusable array gives a null object, which the caller detects by testing
// for a name.
PSObject Type1StandardEncodingName(int32_t code) {
  PSObject systemDict, encoding, name;
  GetSystemDict(&systemDict);
  if (code < 0 || code > 255 || !DictFind(systemDict, PDFName(pdfname::StandardEncoding), &encoding) ||
      !Type1ProgramIsArray(encoding) || static_cast<uint32_t>(code) >= ObjectLength(encoding))
    return PSObject{};
  ArrayGet(encoding, static_cast<uint32_t>(code), &name);
  return name;
}

}  // namespace

bool Type1GlyphMetrics(const PSObject& font, Type1Program* program, const PSObject& name, GlyphMetrics* out) {
  float width = 0, box[4] = {0, 0, 0, 0};
  CharStringCallbacks cb;
  if (!MeasureCharString(font, &program->charStrings, name, &width, box, &cb)) return false;
  if (cb.seacBase || cb.seacAccent) {
    // An accented glyph: the base's box joined with the accent's, moved to the accent's origin.
    PSObject baseName = Type1StandardEncodingName(cb.seacBase), accentName = Type1StandardEncodingName(cb.seacAccent);
    // The widths of the parts are measured but not used: the advance of an accented glyph is the
    // one its own charstring sets. A part that is itself a seac fails the whole measurement, so
    // there is no recursion.
    float baseWidth, baseBox[4], accentWidth, accentBox[4];
    CharStringCallbacks part;
    float shift[2] = {cb.seacShift[0], cb.seacShift[1]};
    if (ObjType(baseName) != PSObjectType::Name || ObjType(accentName) != PSObjectType::Name ||
        !MeasureCharString(font, &program->charStrings, baseName, &baseWidth, baseBox, &part) || part.seacBase ||
        part.seacAccent ||
        !MeasureCharString(font, &program->charStrings, accentName, &accentWidth, accentBox, &part) ||
        part.seacBase || part.seacAccent)
      return false;
    std::memcpy(box, baseBox, sizeof box);
    // An accent without extent, such as a blank glyph, is left out; joining it would stretch the
    // box to the bare shift point.
    if (accentBox[2] > accentBox[0] || accentBox[3] > accentBox[1]) {
      // For a base box of 10 0 500 450, an accent box of 0 500 200 700 and a shift of 150 20, the
      // accent lies at 150 520 350 720 and the joined box is 10 0 500 720.
      box[0] = std::fmin(box[0], accentBox[0] + shift[0]);
      box[1] = std::fmin(box[1], accentBox[1] + shift[1]);
      box[2] = std::fmax(box[2], accentBox[2] + shift[0]);
      box[3] = std::fmax(box[3], accentBox[3] + shift[1]);
    }
  }
  const float advance[2] = {width, 0};
  TextSpaceMetrics(program->common.fontMatrix, advance, box, out);
  return true;
}

const char* Type1ProgramSubtype(const FontProgramRecord* program) {
  auto* p = reinterpret_cast<const Type1Program*>(program);
  // Tested before the TrueType bit. An instance with a writer is embedded flattened to a single
  // design, so it is no longer a Multiple Master font in the output.
  if (p->instanceWord & kInstanceMM) return program->writer ? "Type1" : "MMType1";
  return (p->instanceWord & kInstanceTrueType) ? "TrueType" : "Type1";
}

// --- program records ----------------------------------------------------------------------------

namespace {

// Search request and result in one. MatchType1 fills the last three pointers: exact ends the
// search, while otherInstance and sameName each keep the first weaker candidate for
// MakeType1Program to use afterwards.
struct Type1Match {
  int32_t uniqueID;
  const char* name;
  PSObject font;
  PSObject charStrings;
  PSObject fileData;
  bool hasFileData;
  const int32_t* instance;
  int32_t instanceCount;
  Type1Program* exact;
  Type1Program* otherInstance;
  Type1Program* sameName;
  bool standardNamed;  // the font stands for a standard font of that name
};

// Both fonts must have file data or both lack it. Without it, the identity of the CharStrings
// dictionary decides. String data also matches by content, so a second copy of the same data is
// recognised; other types match by identity alone.
bool SameFileData(const Type1Match& m, const FontPair& pair) {
  PSObject recorded;
  bool has = DictFind(pair.font, Name(kFileDataKey), &recorded);
  if (has != m.hasFileData) return false;
  if (!has) return SameObject(pair.charStrings, m.charStrings);
  if (ObjType(recorded) != ObjType(m.fileData)) return false;
  if (ObjType(recorded) == PSObjectType::String) {
    return SameObject(recorded, m.fileData) || CompareStringObjects(recorded, m.fileData);
  }
  return SameObject(recorded, m.fileData);
}

bool MatchType1(const PDFResource* r, const void* value) {
  auto* m = static_cast<Type1Match*>(const_cast<void*>(value));
  auto* p = reinterpret_cast<Type1Program*>(const_cast<PDFResource*>(r));
  // The value -1 stands for no UniqueID and must not match, or fonts lacking one would all share a
  // program. An equal ID settles the match before names, glyph data or vectors are looked at.
  if (m->uniqueID != -1 && p->uniqueID == m->uniqueID) {
    m->exact = p;
    return true;
  }
  bool sameName = p->common.fontName && std::strcmp(p->common.fontName, m->name) == 0;
  // A font that stands for a standard font (the standard names' resources
  // over the URW fonts, and the copies a job makes of them) is that
  // font's program alone, not the program of the file it shares.
  if ((p->common.state & kProgramBound) && (sameName || !m->standardNamed)) {
    for (int32_t i = 0; i < p->pairCount; ++i) {
      if (!SameFileData(*m, p->pairs[i])) continue;
      // A request without a vector accepts any instance. The counts are compared first, so memcmp
      // stays within both arrays.
      bool sameVector = !m->instance || (p->instanceCount == m->instanceCount &&
                                         std::memcmp(p->instance, m->instance,
                                                     static_cast<size_t>(m->instanceCount) * sizeof(int32_t)) == 0);
      if (sameVector) {
        m->exact = p;
        return true;
      }
      // Same glyph data under another design: not reusable, but a new record will take its base
      // encoding and matrices. Returning here also keeps this record from being offered as a mere
      // name match.
      if (!m->otherInstance) m->otherInstance = p;
      return false;
    }
  }
  // A weak candidate, as the name says nothing about the glyph data. The caller accepts it only if
  // the font matrices agree too.
  if (!m->sameName && sameName) m->sameName = p;
  return false;
}

void RecordPair(Type1Program* p, const PSObject& font, const PSObject& charStrings) {
  // An unbound program holds no live pairs, so counting starts again at zero and the old array is
  // reused.
  if (!(p->common.state & kProgramBound)) p->pairCount = 0;
  auto* grown = static_cast<FontPair*>(PDFResizeOrLimit(p->pairs, static_cast<uint32_t>(p->pairCount + 1) * sizeof(FontPair)));
  p->pairs = grown;
  // New pairs go to the end. Measuring and descriptor merging read the first pair, the writer is
  // given the last, so the position in the array matters.
  p->pairs[p->pairCount++] = FontPair{font, charStrings};
  p->common.state |= kProgramBound;
}

// Exact comparison without tolerance: a difference in the last bit of one component already makes
// the matrices differ.
bool MatricesMatch(const Matrix& a, const Matrix& b) {
  return a.a == b.a && a.b == b.b && a.c == b.c && a.d == b.d && a.tx == b.tx && a.ty == b.ty;
}

}  // namespace

Type1Program* MakeType1Program(const PSObject& n, const PSObject& font) {
  PSObject parent;
  // A font derived from another shares its parent's program and records no pair of its own. A font
  // naming itself as parent is ignored, and a Multiple Master parent is passed over because the
  // derived font may have another design vector.
  if (DictFind(font, Name(kParentFontKey), &parent) && !SameObject(parent, font) && IsFontDict(parent)) {
    FontProgramRecord* p = RegisteredFontProgram(parent);
    if (p && p->head.kind == kType1ProgramKind &&
        !(reinterpret_cast<Type1Program*>(p)->instanceWord & kInstanceMM))
      return reinterpret_cast<Type1Program*>(p);
  }
  PSObject v, info, charStrings{}, encoding{};
  int32_t uniqueID = -1;
  if (DictFind(font, PDFName(pdfname::UniqueID), &v) && ObjType(v) == PSObjectType::Integer) uniqueID = ObjInt(v);
  // Later sources override earlier ones: the name passed in, FontName, StandardFontName, then the
  // source font name or, failing that, BaseFontName. The last two are read only when the font has
  // a FontInfo dictionary.
  PSObject name = n;
  if (DictFind(font, PDFName(pdfname::FontName), &v) && ObjType(v) == PSObjectType::Name) name = v;
  bool hasInfo = DictFind(font, PDFName(pdfname::FontInfo), &info) && ObjType(info) == PSObjectType::Dictionary;
  if (!hasInfo) info = PSObject{};
  bool trueTypeSource = false, aliased = false, snapshotMM = false, snapshotFaux = false;
  bool standardNamed = DictFind(font, Name(kStandardNameKey), &v) && ObjType(v) == PSObjectType::Name;
  if (standardNamed) name = v;
  if (hasInfo) {
    if (FontOrInfoEntry(font, info, kSourceFontTypeKey, &v) && ObjType(v) == PSObjectType::Name &&
        ObjectLength(v) == 8 && std::memcmp(ObjectText(v), "TrueType", 8) == 0)
      trueTypeSource = true;
    if (FontOrInfoEntry(font, info, kSourceFontNameKey, &v) && ObjType(v) == PSObjectType::Name) {
      name = v;
      aliased = true;
    } else if (DictFind(info, PDFName(pdfname::BaseFontName), &v)) {
      if (ObjType(v) == PSObjectType::Name) {
        name = v;
      } else if (ObjType(v) == PSObjectType::String) {
        NameFromText(reinterpret_cast<const char*>(ObjectText(v)), ObjectLength(v), &name);
      } else {
        // Unlike the other optional entries, a BaseFontName of the wrong type raises an error
        // instead of being ignored.
        PDFRaiseTypeCheck();
      }
      aliased = true;
    }
    // Snapshots are recognised by a marker in the Weight string. The length is compared first, so
    // a longer string that merely begins with the marker does not count.
    if (DictFind(info, PDFName(pdfname::Weight), &v) && ObjType(v) == PSObjectType::String) {
      uint32_t len = ObjectLength(v);
      snapshotMM = len == 10 && std::memcmp(ObjectText(v), "SnapshotMM", 10) == 0;
      snapshotFaux = len == 12 && std::memcmp(ObjectText(v), "SnapshotFaux", 12) == 0;
    }
  }

  // The instance vector.
  int32_t* vector = nullptr;
  int32_t count = 0;
  bool weights = false, instance = false;
  if (snapshotMM) {
    PSObject blend;
    if (!DictFind(info, PDFName(pdfname::BaseFontBlend), &blend)) PDFRaiseUndefined();
    if (!Type1ProgramIsArray(blend)) PDFRaiseTypeCheck();
    count = static_cast<int32_t>(ObjectLength(blend));
    // One element is allocated even for an empty array.
    vector = static_cast<int32_t*>(PDFAllocZeroedOrLimit(static_cast<uint32_t>(count ? count : 1), sizeof(int32_t)));
    for (int32_t i = 0; i < count; ++i) {
      PSObject e;
      ArrayGet(blend, static_cast<uint32_t>(i), &e);
      if (ObjType(e) != PSObjectType::Integer && ObjType(e) != PSObjectType::Real) {
        // Freed by hand because the owner that releases the vector on an exception is declared
        // only further down.
        PDFFree(vector);
        PDFRaiseTypeCheck();
      }
      vector[i] = ObjectRoundedIntValue(e);
    }
  } else if (!snapshotFaux && DictFind(font, PDFName(pdfname::Blend), nullptr)) {
    instance = ComputeMMInstanceVector(font, &vector, &count, &weights);
  }
  struct VectorOwner {
    // Points to the variable, not to the block, so setting vector to null is enough to hand the
    // block over to the record and keep the destructor from freeing it.
    int32_t** vector;
    ~VectorOwner() {
      if (*vector) PDFFree(*vector);
    }
  } vectorOwner{&vector};

  char pdfName[kFontNameSize];
  int32_t subset = 0;
  NormalizeFontName(name, vector, count, 1, &subset, count > 0, pdfName, kFontNameSize);
  if (subset) aliased = true;
  // A snapshot needs its blend values only to build the name. Dropping them here makes the search
  // below run without a vector and leaves the new record without one.
  if (snapshotMM) {
    PDFFree(vector);
    vector = nullptr;
    count = 0;
  }

  DictFind(font, PDFName(pdfname::CharStrings), &charStrings);
  DictFind(font, PDFName(pdfname::Encoding), &encoding);
  Type1Match match{uniqueID, pdfName, font, charStrings, PSObject{}, false, vector, count,
                   nullptr,  nullptr, nullptr, standardNamed};
  match.hasFileData = DictFind(font, Name(kFileDataKey), &match.fileData);
  FindPDFResource(kType1ProgramKind, MatchType1, &match);
  Matrix fontMatrix, inverse;
  FontMatricesFromDict(font, &fontMatrix, &inverse);
  Type1Program* answer = match.exact;
  // Used only when no exact match was found. Glyph metrics are kept in text space, computed
  // through the program's matrix, so a font with a different matrix cannot share them even under
  // the same name.
  if (!answer && match.sameName && MatricesMatch(match.sameName->common.fontMatrix, fontMatrix)) answer = match.sameName;
  if (answer) {
    // With the pair recorded, the next search for this font can succeed on its glyph data.
    RecordPair(answer, font, charStrings);
    return answer;
  }

  auto* p = reinterpret_cast<Type1Program*>(AllocZeroedPDFResource(kType1ProgramKind));
  if (!p) PDFRaiseLimitCheck();
  FontProgramRecord& c = p->common;
  try {
    c.fontName = PDFCopyText(pdfName, static_cast<uint32_t>(std::strlen(pdfName)));
    // The low 24 bits of the millisecond clock, 0 to 16777215, which wrap after about 4.7 hours.
    c.subsetStamp = MillisecondClock() & 0xffffff;
    p->uniqueID = uniqueID;
    c.fontMatrix = fontMatrix;
    c.inverseMatrix = inverse;
    p->instance = vector;
    p->instanceCount = count;
    // From here the record owns the vector, and freeing the record in the catch block releases it
    // exactly once.
    vector = nullptr;
    if (weights) p->instanceWord |= kInstanceWeights;
    c.fontClass = &kType1Class;
    // The standard fonts a viewer has need no descriptor, unless the font
    // is to be embedded all the same: the job options ask for it, or it
    // holds more glyphs than those fonts (the URW files behind the
    // standard names do), which the viewer's own could not show.
    uint32_t glyphs = ObjType(charStrings) == PSObjectType::Dictionary ? ObjectLength(charStrings) : 0;
    // NeverEmbed overrides each of the three reasons to embed. A font with 230 glyphs qualifies by
    // count alone, one with 229 needs a job option or a place in AlwaysEmbed.
    bool embedAnyway = !snapshotFaux &&
                       (glyphs > 229 || EmbedAllFontsSet() || InEmbedList(c.fontName, pdfname::AlwaysEmbed)) &&
                       !InEmbedList(c.fontName, pdfname::NeverEmbed);
    if (instance || embedAnyway || NotInNameList(name)) c.state |= kProgramDescriptor;
    c.state |= kProgramMade;
    RecordPair(p, font, charStrings);
    if (aliased) c.state |= kProgramAlwaysTagged;
    if (instance) p->instanceWord |= kInstanceMM;
    if (snapshotMM) p->instanceWord |= kInstanceSnapshotMM;
    if (snapshotFaux) p->instanceWord |= kInstanceSnapshotFaux;

    int32_t box[4];
    bool database = false;
    // Instances and Multiple Master snapshots skip the font database. The local box is filled only
    // when the lookup succeeds, which is why FontBoxFromDict gets a null pointer otherwise.
    if (!instance && !snapshotMM) database = DescriptorFromFontDB(&c, box);
    PSObject systemDict, standard;
    GetSystemDict(&systemDict);
    if (database) {
      c.state &= ~kProgramSymbolic;
    } else if (aliased) {
      // Under an alias the glyph set is not examined: the font counts as nonsymbolic only if its
      // Encoding is the very StandardEncoding object of systemdict. A copy with equal contents
      // makes it symbolic.
      if (!DictFind(systemDict, PDFName(pdfname::StandardEncoding), &standard) || !SameObject(standard, encoding))
        c.state |= kProgramSymbolic;
    } else if (IsMacSystemFontName(c.fontName)) {
      c.state &= ~kProgramSymbolic;
      trueTypeSource = true;
    } else {
      PSObject fileData;
      bool hasData = DictFind(font, Name(kFileDataKey), &fileData);
      // A font whose glyph data cannot be examined counts as no standard glyph set.
      bool standardSet = false;
      HandlerFrame frame;
      // Errors raised during the examination end here and leave the font symbolic, so one
      // unreadable font does not stop the program from being made.
      if (!RunProtected(frame, [&] {
            standardSet = ObjType(charStrings) == PSObjectType::Dictionary &&
                          IsStandardGlyphSet(charStrings, hasData ? &fileData : nullptr);
          }))
        standardSet = false;
      if (!standardSet) c.state |= kProgramSymbolic;
    }
    if ((database && (c.descriptorFlags & 0x8000)) || trueTypeSource) p->instanceWord |= kInstanceTrueType;
    // Embedded: a Type 1 writer collects the glyphs shown (of an instance, flattened).
    if ((c.state & kProgramDescriptor) && !snapshotFaux &&
        ((c.state & kProgramSymbolic) || glyphs > 229 || EmbedAllFontsSet() ||
         InEmbedList(c.fontName, pdfname::AlwaysEmbed)) &&
        !InEmbedList(c.fontName, pdfname::NeverEmbed)) {
      // A descriptor alone is not enough for a writer: the font must also be symbolic, large or
      // asked for. Since the embedded data is Type 1, the TrueType mark set just before has to be
      // taken back.
      c.writer = NewType1EmbedState(static_cast<int32_t>(glyphs));
      p->instanceWord &= ~kInstanceTrueType;
    }
    // Instances of one font share a base encoding. Otherwise it is looked up only now, because the
    // choice depends on the symbolic flag settled above.
    c.baseEncoding = match.otherInstance ? match.otherInstance->common.baseEncoding
                                         : FindOrMakeBaseEncoding(encoding, !(c.state & kProgramSymbolic));
    // The matrices of the other instance replace those read from this font, before the font box is
    // worked out.
    if (match.otherInstance) {
      c.fontMatrix = match.otherInstance->common.fontMatrix;
      c.inverseMatrix = match.otherInstance->common.inverseMatrix;
    }
    FontBoxFromDict(font, &c, database ? box : nullptr);
  } catch (...) {
    // Gives back whatever the half-built record already holds, then passes the error on to the
    // caller.
    FreePDFResource(&c.head);
    throw;
  }
  return p;
}

// --- pool procedures and class slots ----------------------------------------------------------

void RestoreType1Program(PDFResource* r, const VMEvent* event) {
  auto* p = reinterpret_cast<Type1Program*>(r);
  if (!(p->common.state & kProgramBound)) return;
  for (int32_t i = 0; i < p->pairCount;) {
    bool gone = TrackHeldObject(&p->pairs[i].font, event);
    // The call stands left of the or, so CharStrings is tracked even when the font is already
    // gone. Swapping the operands would skip it.
    gone = TrackHeldObject(&p->pairs[i].charStrings, event) || gone;
    if (gone || !IsFontDict(p->pairs[i].font)) {
      // The last pair fills the gap and the index stays put, so the moved pair is checked next.
      // With three pairs and the first one gone, the third moves to slot 0 and is tested there.
      p->pairs[i] = p->pairs[--p->pairCount];
    } else {
      ++i;
    }
  }
  // The program itself survives without pairs. MatchType1 can still find it by UniqueID or name,
  // and RecordPair binds it again.
  if (p->pairCount == 0) p->common.state &= ~kProgramBound;
}

void CollectType1Program(PDFResource* r, PDFMarkProc mark, GCState* state) {
  auto* p = reinterpret_cast<Type1Program*>(r);
  if (p->common.state & kProgramBound) {
    // The pairs are plain references held outside the interpreter's own dictionaries, so they must
    // be marked here to keep the dictionaries alive while the program is bound.
    for (int32_t i = 0; i < p->pairCount; ++i) {
      mark(p->pairs[i].font, state);
      mark(p->pairs[i].charStrings, state);
    }
  }
  MarkProgramGlyphs(&p->common, mark, state);
  EmbeddingWriterHead* w = ProgramWriter(&p->common);
  if (w && w->procs && w->procs->collect) w->procs->collect(&p->common, mark, state);
}

void FreeType1Program(PDFResource* r) {
  auto* p = reinterpret_cast<Type1Program*>(r);
  FreeFontWriterState(&p->common);
  PDFFree(p->pairs);
  p->pairs = nullptr;
  p->pairCount = 0;
  PDFFree(p->instance);
  p->instance = nullptr;
  ReleaseCharStringContext(&p->charStrings);
}

namespace {

// Uses the font of the first pair, and fails when a restore has left the program without any.
bool MeasureType1(FontProgramRecord* program, const PSObject& name, GlyphMetrics* out) {
  auto* p = reinterpret_cast<Type1Program*>(program);
  if (!(p->common.state & kProgramBound) || p->pairCount == 0) return false;
  return Type1GlyphMetrics(p->pairs[0].font, p, name, out);
}

bool Type1GlyphMetricsSlot(FontProgramRecord* program, const PSObject& key, GlyphMetrics* out) {
  return LookupProgramGlyph(program, key, out);
}

// Completes the descriptor values from the font the program was made from;
// the Type 1 writer records the glyph when one is attached.
void Type1GlyphShown(FontProgramRecord* program, const PSObject& key, int32_t) {
  auto* p = reinterpret_cast<Type1Program*>(program);
  if (!(program->state & kProgramBound) || p->pairCount == 0) return;
  // A complete descriptor has nothing left to merge.
  if ((program->state & kProgramDescriptor) && !(program->state & kProgramComplete)) {
    HandlerFrame f;
    RunProtected(f, [&] { MergeDescriptorMetrics(program, p->pairs[0].font); });
  }
  // The font most recently recorded is the one showing.
  EmbeddingWriterHead* w = ProgramWriter(program);
  if (w && w->procs && w->procs->glyphUsed && ObjType(key) == PSObjectType::Name)
    w->procs->glyphUsed(program, p->pairs[p->pairCount - 1].font, key);
}

}  // namespace

void SeedType1GlyphTable(FontProgramRecord* program) {
  auto* p = reinterpret_cast<Type1Program*>(program);
  if (!(p->common.state & kProgramBound) || p->pairCount == 0) return;
  const PSObject& font = p->pairs[0].font;
  PSObject charStrings, encoding;
  uint32_t expected = DictFind(font, PDFName(pdfname::CharStrings), &charStrings) &&
                              ObjType(charStrings) == PSObjectType::Dictionary
                          ? ObjectLength(charStrings)
                          : 0;
  // The CharStrings count is only a size hint. The table is made before Encoding is checked, so a
  // font without a usable Encoding still gets an empty table that AddType1GlyphMetrics can fill.
  if (!program->glyphTable) program->glyphTable = ObjHashCreate(expected, sizeof(GlyphMetrics));
  if (!DictFind(font, PDFName(pdfname::Encoding), &encoding) || !Type1ProgramIsArray(encoding)) return;
  for (uint32_t i = 0; i < ObjectLength(encoding); ++i) {
    PSObject name;
    ArrayGet(encoding, i, &name);
    // Names repeat in an encoding, .notdef above all, and are measured once. A name that cannot be
    // measured is left out of the table, so a later request tries it again.
    if (ObjHashContains(program->glyphTable, name)) continue;
    GlyphMetrics m;
    if (!MeasureType1(program, name, &m)) continue;
    WidenFontBox(program, m);
    ObjHashInsert(program->glyphTable, name, &m);
  }
}

namespace {

// A glyph the Type 1 writer does not hold yet: measured by adding it to the writer, with the
// font that shows (the one most recently recorded, as for a glyph shown).
bool MeasureThroughWriter(FontProgramRecord* program, const PSObject& name, GlyphMetrics* out) {
  auto* p = reinterpret_cast<Type1Program*>(program);
  if (!(program->state & kProgramBound) || p->pairCount == 0 || ObjType(name) != PSObjectType::Name ||
      !Type1WriterOf(program))
    return false;
  float width = 0, box[4] = {0, 0, 0, 0};
  if (!AddType1GlyphMeasured(program, p->pairs[p->pairCount - 1].font, name, &width, box)) return false;
  const float advance[2] = {width, 0};
  TextSpaceMetrics(program->fontMatrix, advance, box, out);
  return true;
}

}  // namespace

bool AddType1GlyphMetrics(FontProgramRecord* program, const PSObject& name, GlyphMetrics* out) {
  // The table is seeded on first demand. An unbound program gets none, and the next test then
  // reports failure.
  if (!program->glyphTable) SeedType1GlyphTable(program);
  if (!program->glyphTable) return false;
  // The writer comes first, as measuring there also adds the glyph to the embedded font. Without a
  // writer, or when it fails, the font's own charstring is measured.
  if (!MeasureThroughWriter(program, name, out) && !MeasureType1(program, name, out)) return false;
  WidenFontBox(program, *out);
  ObjHashInsert(program->glyphTable, name, out);
  return true;
}

// Positional: the entries must stay in the field order of FontClassTable. The slots call each
// other through this table's functions, with seeding and adding both filling the table that
// Type1GlyphMetricsSlot looks up.
const FontClassTable kType1Class = {Type1ProgramSubtype, ProgramUse, Type1GlyphShown, SeedType1GlyphTable,
                                    AddType1GlyphMetrics, Type1GlyphMetricsSlot, nullptr};

// CID-keyed font programs: the program records of CIDFontType 0 and 2 fonts, their CIDSystemInfo and Windows character sets, the Type0 font resources over them and the glyph widths of their W arrays.
#include "pdfout/fonts/cidprograms.h"

#include <cmath>
#include <cstring>

#include "interp/access.h"
#include "interp/base/errors.h"
#include "interp/fonts/charstrings.h"
#include "interp/vm/save.h"
#include "pdfout/device/nametable.h"
#include "pdfout/device/outputdevice.h"
#include "pdfout/device/pdfalloc.h"
#include "pdfout/device/pdferrors.h"
#include "pdfout/fonts/cidfontwriter.h"
#include "pdfout/fonts/descriptors.h"
#include "pdfout/fonts/embedding.h"
#include "pdfout/fonts/fontlookup.h"
#include "pdfout/fonts/fontwriting.h"
#include "pdfout/fonts/programservices.h"
#include "pdfout/fonts/psvalue.h"
#include "pdfout/fonts/sfnts.h"
#include "pdfout/fonts/truetypesubset.h"
#include "pdfout/resources/objhash.h"

namespace {

// The FontType 11 FontInfo keys that a Windows printer driver writes.
constexpr const char* kCharSetKey = "WinCharSet";
constexpr const char* kFamilyNameKey = "WinFamilyName";
constexpr const char* kStyleNameKey = "WinStyleName";
constexpr const char* kPitchAndFamilyKey = "WinPitchAndFamily";
// Matched as a prefix of the CIDSystemInfo Ordering, with the character set's number in digits
// after it.
constexpr const char* kCharSetOrdering = "WinCharSet";

constexpr int32_t kMetricsTableSize = 20;
// Stands in for a Private dictionary without an integer lenIV.
constexpr int32_t kDefaultLenIV = 4;

// One Windows character set: the Ordering and Supplement that replace those of the font's
// CIDSystemInfo, and the CMap names for horizontal and vertical writing.
struct CharSetRow {
  int32_t charSet;
  const char* ordering;
  int32_t supplement;
  const char* horizontal;
  const char* vertical;
};
// The index of a row is the class that CharSetClass returns, and 4 means no row. A new row
// therefore also changes the bound in CharSetClass and CharSetCMapName and every comparison of a
// class with 4.
const CharSetRow kCharSets[4] = {
    {128, "Japan1", 2, "90ms-RKSJ-H", "90ms-RKSJ-V"},
    {129, "Korea1", 1, "KSC-EUC-H", "KSC-EUC-V"},
    {134, "GB1", 1, "GB-EUC-H", "GB-EUC-V"},
    {136, "CNS1", 0, "Eten-B5-H", "Eten-B5-V"},
};

using fontlookup::Name;

// A value that is not a dictionary counts as one without the key, so callers can look into a value
// before they check its type. A null out only asks whether the key is there.
bool FindCidEntry(const PSObject& dict, const char* key, PSObject* out) {
  return ObjType(dict) == PSObjectType::Dictionary && DictFind(dict, Name(key), out);
}

// The casts between resource, program record and CIDProgram rely on the common record, and its
// head, lying at the very start of CIDProgram.
CIDProgram* ProgramOf(FontProgramRecord* p) { return reinterpret_cast<CIDProgram*>(p); }

// The caller owns the copy. An empty string is copied from a literal, so its text pointer is not
// used; a null result means no memory, which InfoString turns into limitcheck.
char* CopyStringText(const PSObject& s) {
  uint32_t n = ObjectLength(s);
  return PDFCopyText(n ? reinterpret_cast<const char*>(ObjectText(s)) : "", n);
}

// A string entry of CIDSystemInfo: undefined when absent, typecheck otherwise.
char* InfoString(const PSObject& info, const char* key) {
  PSObject v;
  if (!FindCidEntry(info, key, &v)) PDFRaiseUndefined();
  if (ObjType(v) != PSObjectType::String) PDFRaiseTypeCheck();
  char* text = CopyStringText(v);
  if (!text) PDFRaiseLimitCheck();
  return text;
}

// The XUID built here only borrows the record's values for the comparison, so it must not go to
// FreeXUID.
bool MatchXUID(const PDFResource* r, const void* value) {
  auto* p = reinterpret_cast<const CIDProgram*>(r);
  XUID mine{p->common.xuidCount, p->common.xuid, p->common.xuidPresent};
  return XUIDEqual(mine, *static_cast<const XUID*>(value));
}

// The font and its flag change together: the flag says that p->font may be read. RestoreCIDProgram
// clears both when the font goes.
void Bind(CIDProgram* p, const PSObject& font) {
  p->font = font;
  p->common.state |= kProgramBound;
}

// FontInfo of a FontType 11 font: the Windows name, character set and pitch and family (nothing without FontInfo).
void ReadWindowsInfo(CIDProgram* p, const PSObject& font) {
  PSObject info, v;
  if (!FindCidEntry(font, "FontInfo", &info)) return;
  if (ObjType(info) != PSObjectType::Dictionary) PDFRaiseTypeCheck();
  if (FindCidEntry(info, kFamilyNameKey, &v) && ObjType(v) == PSObjectType::String) {
    PSObject style;
    // An empty style string counts as no style, so the name never ends in a bare comma.
    bool styled = FindCidEntry(info, kStyleNameKey, &style) && ObjType(style) == PSObjectType::String && ObjectLength(style) > 0;
    uint32_t n = ObjectLength(v), m = styled ? ObjectLength(style) : 0;
    // The two extra bytes are for the comma and the closing zero: "Sans" with "Bold" takes 4 + 4 +
    // 2 = 10 bytes for "Sans,Bold".
    auto* name = static_cast<char*>(PDFAllocOrLimit(n + m + 2));
    if (n) std::memcpy(name, ObjectText(v), n);
    uint32_t k = n;
    if (styled) {
      name[k++] = ',';
      std::memcpy(name + k, ObjectText(style), m);
      k += m;
    }
    name[k] = 0;
    // The old name is freed only once the new one is complete, so an allocation that raises leaves
    // the record with a valid name.
    PDFFree(p->common.fontName);
    p->common.fontName = name;
  }
  // An integer in FontInfo wins; otherwise the number is read from the end of the Ordering. With
  // neither, charSet keeps the value it had.
  if (FindCidEntry(info, kCharSetKey, &v) && ObjType(v) == PSObjectType::Integer) {
    p->charSet = ObjInt(v);
  } else {
    size_t prefix = std::strlen(kCharSetOrdering);
    const char* o = p->ordering;
    if (std::strncmp(o, kCharSetOrdering, prefix) == 0 && o[prefix] >= '0' && o[prefix] <= '9') {
      int32_t value = 0;
      // "WinCharSet128" gives 1, 12, then 128. The bound stops the loop after at most six
      // significant digits, so the value cannot overflow.
      for (const char* d = o + prefix; *d >= '0' && *d <= '9' && value < 100000; ++d) value = value * 10 + (*d - '0');
      p->charSet = value;
    }
  }
  // For a known character set the record takes the table's Ordering and Supplement: 128 turns
  // "WinCharSet128" into "Japan1" with supplement 2. This has to come after the Ordering was
  // searched for digits, as it frees that text.
  int32_t cls = CharSetClass(p->charSet);
  if (cls < 4) {
    char* ordering = PDFCopyText(kCharSets[cls].ordering, static_cast<uint32_t>(std::strlen(kCharSets[cls].ordering)));
    if (!ordering) PDFRaiseLimitCheck();
    PDFFree(p->ordering);
    p->ordering = ordering;
    p->supplement = kCharSets[cls].supplement;
  }
  // The low two bits hold the pitch and the high four the family: 0x11 sets fixed pitch and serif,
  // 0x31 fixed pitch alone. A font without the entry is taken as serif. The flags are added to
  // those already set, so the symbolic flag stays.
  if (FindCidEntry(info, kPitchAndFamilyKey, &v) && ObjType(v) == PSObjectType::Integer) {
    int32_t pf = ObjInt(v);
    if ((pf & 3) == 1) p->common.descriptorFlags |= kFlagFixedPitch;
    if ((pf & 0xF0) == 0x10) p->common.descriptorFlags |= kFlagSerif;
    if ((pf & 0xF0) == 0x40) p->common.descriptorFlags |= kFlagScript;
  } else {
    p->common.descriptorFlags |= kFlagSerif;
  }
}

// Returns the program record for a font. Fonts with equal XUIDs share one record, and so its
// writer, glyph metrics and resources; a font without an XUID gets a new record at each call.
// Raises a PostScript error when a required entry is missing or of the wrong type.
CIDProgram* MakeCIDProgram(const PSObject& key, const PSObject& font, int32_t fontType) {
  XUID xuid;
  ReadXUID(font, &xuid);
  if (xuid.present) {
    PDFResource* found = FindPDFResource(kCIDProgramKind, MatchXUID, &xuid);
    if (found) {
      // The record found has its own copy of the values, so the ones just read are dropped.
      FreeXUID(&xuid);
      auto* p = reinterpret_cast<CIDProgram*>(found);
      // A record that still has a font keeps it; only one that lost its font to a restore takes
      // the new one.
      if (!(p->common.state & kProgramBound)) Bind(p, font);
      return p;
    }
  }
  auto* p = reinterpret_cast<CIDProgram*>(AllocZeroedPDFResource(kCIDProgramKind));
  if (!p) {
    FreeXUID(&xuid);
    PDFRaiseLimitCheck();
  }
  FontProgramRecord& c = p->common;
  // The record takes over the values here, so xuid is not freed after this point.
  c.xuidCount = xuid.count;
  c.xuid = xuid.values;
  c.xuidPresent = xuid.present;
  try {
    p->cidFontType = fontType == 11 ? 2 : 0;
    // The font's own CIDFontName goes before the key it was defined under.
    PSObject name = key, v;
    if (FindCidEntry(font, "CIDFontName", &v)) name = v;
    char text[kObjectKeyTextSize];
    int32_t n = ObjectKeyText(name, text);
    c.fontName = PDFCopyText(text, static_cast<uint32_t>(n));
    if (!c.fontName) PDFRaiseLimitCheck();
    FontMatricesFromDict(font, &c.fontMatrix, &c.inverseMatrix);
    c.descriptorFlags = kFlagSymbolic;
    c.state = kProgramDescriptor | kProgramBound;
    if (FindCidEntry(font, "GlyphDirectory", nullptr)) c.state |= kProgramAlwaysTagged;
    c.fontClass = &kCIDFontClass;
    p->font = font;
    if (p->cidFontType == 0) {
      FontBoxFromDict(font, &c, nullptr);
      // Without a writer the font is only referenced in the PDF, and CIDGlyphShown has nothing to
      // collect. NeverEmbed wins over both AlwaysEmbed and EmbedAllFonts.
      if ((EmbedAllFontsSet() || InEmbedList(c.fontName, pdfname::AlwaysEmbed)) &&
          !InEmbedList(c.fontName, pdfname::NeverEmbed)) {
        c.writer = CreateCIDFontRecord();
        if (!c.writer) PDFRaiseLimitCheck();
      }
    } else {
      // A font whose TrueType data cannot be read keeps an empty box.
      HandlerFrame f;
      if (!RunProtected(f, [&] { SetFontBBoxFromHead(font, &c, nullptr); })) {
        c.fontBox[0] = c.fontBox[1] = c.fontBox[2] = c.fontBox[3] = 0;
        c.state &= ~(kProgramBoxKnown | kProgramBoxCopy);
      }
    }
    PSObject info;
    if (!FindCidEntry(font, "CIDSystemInfo", &info)) PDFRaiseUndefined();
    if (ObjType(info) != PSObjectType::Dictionary) PDFRaiseTypeCheck();
    p->registry = InfoString(info, "Registry");
    p->ordering = InfoString(info, "Ordering");
    if (!FindCidEntry(info, "Supplement", &v)) PDFRaiseUndefined();
    if (ObjType(v) != PSObjectType::Integer) PDFRaiseTypeCheck();
    p->supplement = ObjInt(v);
    // Has to follow the reading of Ordering, which it may search and replace, and come before the
    // writer is chosen below, which depends on the charSet and fontName it sets.
    if (fontType == 11) ReadWindowsInfo(p, font);
    // A CIDFontType 2 program is symbolic, and embedded as a symbolic
    // TrueType font is, unless NeverEmbed names it; a Windows font of one of
    // the four character sets stays referenced, its codes read through the
    // character set's CMap.
    if (p->cidFontType == 2 && CharSetClass(p->charSet) == 4 && !InEmbedList(c.fontName, pdfname::NeverEmbed))
      c.writer = NewCIDTrueTypeWriter();
    // Room for one charstring context per FD. They start zeroed, hence not initialised;
    // MeasureCIDType0 sets each up when a glyph first needs that FD and keeps it for later glyphs.
    PSObject fds;
    if (FindCidEntry(font, "FDArray", &fds) && IsArrayLike(fds) && ObjectLength(fds) > 0) {
      p->fdCount = static_cast<int32_t>(ObjectLength(fds));
      p->fdContexts = static_cast<CharStringContext*>(
          PDFAllocZeroedOrLimit(static_cast<uint32_t>(p->fdCount), sizeof(CharStringContext)));
    }
  } catch (...) {
    FreePDFResource(&c.head);
    throw;
  }
  return p;
}

// --- measuring ---------------------------------------------------------------------------------

struct FetchedSubr {
  int32_t number;
  uint8_t* data;
  int32_t length;
};

// The Subrs of one FD fetched during one run, each decrypted once.
struct SubrFetch {
  // Passed as the user pointer to FetchCIDSubr, which finds the font, FD and lenIV here. The
  // buffers belong to this object and go with Clear or the destructor.
  PSObject font;
  PSObject fd;
  int32_t lenIV;
  FetchedSubr* entries = nullptr;
  int32_t count = 0;
  int32_t capacity = 0;
  // Leaves the object empty but usable, since MeasureCIDType0 clears it between initialising a
  // context and running the glyph.
  void Clear() {
    for (int32_t i = 0; i < count; ++i) PDFFree(entries[i].data);
    PDFFree(entries);
    entries = nullptr;
    count = capacity = 0;
  }
  ~SubrFetch() { Clear(); }
};

// The callback through which the charstring code asks for a Subr; returns 1 with its decrypted
// bytes, or 0 on failure. The bytes stay valid until the SubrFetch is cleared: growing the table
// moves the entries, not the buffers they point to.
int32_t FetchCIDSubr(int32_t number, const uint8_t** data, int32_t* length, void* user) {
  auto* f = static_cast<SubrFetch*>(user);
  for (int32_t i = 0; i < f->count; ++i) {
    if (f->entries[i].number != number) continue;
    *data = f->entries[i].data;
    *length = f->entries[i].length;
    return 1;
  }
  FontDataBlock* block = nullptr;
  HandlerFrame frame;
  // An error raised while the Subr is read ends here and becomes a plain failure, so it does not
  // pass through the charstring code that called.
  if (!RunProtected(frame, [&] { block = GetCIDSubrData(f->font, f->fd, number); }) || !block) return 0;
  // Keeps the length well inside int32_t for the cast below.
  if (block->length > 0x7FFFFFF) {
    ReleaseFontFileBlock(block);
    return 0;
  }
  auto n = static_cast<int32_t>(block->length);
  // At least one byte is asked for, so a null pointer can only mean no memory, even for an empty
  // Subr.
  FetchedSubr e{number, static_cast<uint8_t*>(PDFAlloc(static_cast<uint32_t>(n > 0 ? n : 1))), 0};
  if (e.data) e.length = DecryptCharStringBytes(n ? block->data : nullptr, n, e.data, f->lenIV);
  ReleaseFontFileBlock(block);
  if (!e.data) return 0;
  // The table grows from 16 entries to 32, 64 and so on.
  if (f->count == f->capacity) {
    int32_t capacity = f->capacity ? f->capacity * 2 : 16;
    auto* grown = static_cast<FetchedSubr*>(PDFResize(f->entries, static_cast<uint32_t>(capacity) * sizeof(FetchedSubr)));
    if (!grown) {
      // The new buffer is not in the table yet, so Clear would not reach it.
      PDFFree(e.data);
      return 0;
    }
    f->entries = grown;
    f->capacity = capacity;
  }
  f->entries[f->count++] = e;
  *data = e.data;
  *length = e.length;
  return 1;
}

// Gives the block back on every way out of the function, including a raised error, which unwinds
// as a C++ exception.
struct HeldGlyphBlock {
  FontDataBlock* block;
  ~HeldGlyphBlock() {
    if (block) ReleaseFontFileBlock(block);
  }
};

// Measures a glyph by running its charstring: the data and FD index come from the font, the bytes
// are decrypted with the FD's lenIV, and the width and box go from charstring space to text space.
// Returns false when the CID has no data or the charstring fails; a broken font dictionary raises
// an error instead.
bool MeasureCIDType0(CIDProgram* p, int32_t cid, GlyphMetrics* out) {
  int32_t fdIndex = 0;
  HeldGlyphBlock glyph{GetCIDGlyphData(p->font, cid, &fdIndex)};
  if (!glyph.block) return false;
  PSObject fds, fd, priv, v;
  // The FD index is read from the font's data, so it is checked against the array before use.
  if (!FindCidEntry(p->font, "FDArray", &fds) || !IsArrayLike(fds) || fdIndex < 0 ||
      static_cast<uint32_t>(fdIndex) >= ObjectLength(fds))
    PDFRaiseUndefined();
  ArrayGet(fds, static_cast<uint32_t>(fdIndex), &fd);
  if (!FindCidEntry(fd, "Private", &priv) || ObjType(priv) != PSObjectType::Dictionary) PDFRaiseUndefined();
  // lenIV takes the Type 1 default, as the glyph builder does.
  int32_t lenIV = FindCidEntry(priv, "lenIV", &v) && ObjType(v) == PSObjectType::Integer ? ObjInt(v) : kDefaultLenIV;
  SubrFetch fetch;
  fetch.font = p->font;
  fetch.fd = fd;
  fetch.lenIV = lenIV;
  CharStringContext local{};
  // fdCount was set when the record was made, but the program may since have been bound to another
  // font with a longer FDArray. An FD beyond the cached contexts uses a local one, which lasts for
  // this glyph only.
  CharStringContext* context = fdIndex < p->fdCount ? &p->fdContexts[fdIndex] : &local;
  struct LocalRelease {
    CharStringContext* c;
    ~LocalRelease() { ReleaseCharStringContext(c); }
  } releaseLocal{&local};
  if (!(context->flags & kCSInitialised)) {
    InitCIDCharStringContext(context, FetchCIDSubr, &fetch);
    // Drops the Subrs that the initialisation fetched; the run below fetches those it needs
    // itself.
    fetch.Clear();
  }
  // Checked while the length is still unsigned, so the cast that follows cannot turn negative.
  if (glyph.block->length > static_cast<uint32_t>(kMaxFontBlock)) PDFRaiseLimitCheck();
  auto n = static_cast<int32_t>(glyph.block->length);
  struct Plain {
    uint8_t* data;
    ~Plain() { PDFFree(data); }
  } plain{static_cast<uint8_t*>(PDFAllocOrLimit(static_cast<uint32_t>(n > 0 ? n : 1)))};
  int32_t length = DecryptCharStringBytes(n ? glyph.block->data : nullptr, n, plain.data, lenIV);
  CharStringCallbacks callbacks{FetchCIDSubr, 0, 0, 0, {0, 0}};
  float width = 0, box[4] = {0, 0, 0, 0};
  if (ProcessCharString(plain.data, length, context, &callbacks, nullptr, nullptr, box, &width, &fetch) != kCSOk)
    return false;
  Matrix fdMatrix, fdInverse, toText;
  FontMatricesFromDict(fd, &fdMatrix, &fdInverse);
  // A CID font has a matrix in each FD and one of its own, and both apply: an FD matrix of 0.001
  // under an identity font matrix gives a scale of 0.001.
  ConcatMatrices(&fdMatrix, &p->common.fontMatrix, &toText);
  // The charstring run yields a horizontal width only, so the vertical advance is 0.
  float advance[2] = {width, 0};
  TextSpaceMetrics(toText, advance, box, out);
  return true;
}

}  // namespace

// Reads the glyph index from CIDMap, a table of big-endian entries of GDBytes bytes each. With
// GDBytes 2, CID 5 is at bytes 10 and 11, and 00 24 there gives glyph 36. The CID must not be
// negative, which MeasureCIDGlyph checks before it gets here.
int32_t CIDType2GlyphIndex(const PSObject& font, int32_t cid) {
  PSObject countObject, map, gdObject;
  if (!FindCidEntry(font, "CIDCount", &countObject) || !FindCidEntry(font, "CIDMap", &map) || !FindCidEntry(font, "GDBytes", &gdObject))
    PDFRaiseUndefined();
  if (ObjType(countObject) != PSObjectType::Integer || ObjType(gdObject) != PSObjectType::Integer) PDFRaiseTypeCheck();
  int32_t gd = ObjInt(gdObject);
  // GDBytes 0 (which the glyph builder takes as glyph 0 for every CID) is allowed.
  if (gd < 0 || gd > 2) PDFRaiseRangeCheck();
  if (gd == 0) return 0;
  // A CID at or beyond CIDCount takes the entry of CID 0. The product is made in 64 bits, so it
  // cannot overflow.
  uint64_t offset = cid < ObjInt(countObject) ? static_cast<uint64_t>(cid) * static_cast<uint64_t>(gd) : 0;
  const uint8_t* bytes = nullptr;
  if (ObjType(map) == PSObjectType::String) {
    if (offset + static_cast<uint64_t>(gd) > ObjectLength(map)) PDFRaiseRangeCheck();
    bytes = ObjectText(map) + offset;
  } else if (IsArrayLike(map)) {
    // CIDMap may be split over several strings. Offset 120 in strings of 100 and 60 bytes is
    // offset 20 of the second. An entry that runs over the end of its string is a rangecheck, and
    // an offset past the last string an invalidfont.
    for (uint32_t i = 0;; ++i) {
      if (i >= ObjectLength(map)) PDFRaiseInvalidFont();
      PSObject part;
      ArrayGet(map, i, &part);
      if (ObjType(part) != PSObjectType::String) PDFRaiseTypeCheck();
      if (offset < ObjectLength(part)) {
        if (offset + static_cast<uint64_t>(gd) > ObjectLength(part)) PDFRaiseRangeCheck();
        bytes = ObjectText(part) + offset;
        break;
      }
      offset -= ObjectLength(part);
    }
  } else {
    PDFRaiseTypeCheck();
  }
  return static_cast<int32_t>(ReadBigEndian(bytes, gd));
}

namespace {

// Unlike a CIDFontType 0 glyph, this one goes to text space through the font's own matrix alone.
bool MeasureCIDType2(CIDProgram* p, int32_t cid, GlyphMetrics* out) {
  int32_t glyph = CIDType2GlyphIndex(p->font, cid);
  float advance[2], box[4];
  if (!TrueTypeGlyphMetrics(p->font, glyph, advance, box)) return false;
  TextSpaceMetrics(p->common.fontMatrix, advance, box, out);
  return true;
}

// --- class slots -------------------------------------------------------------------------------

const char* CIDSubtype(const FontProgramRecord* program) {
  switch (reinterpret_cast<const CIDProgram*>(program)->cidFontType) {
    case 0: return "CIDFontType0";
    case 1: return "CIDFontType1";
    default: return "CIDFontType2";
  }
}

// Tells the writer that a CID was shown, so that it can collect the glyph. Nothing happens for a
// font that is only referenced, or once the font is gone, as the writer is handed p->font.
void CIDGlyphShown(FontProgramRecord* program, const PSObject& key, int32_t) {
  CIDProgram* p = ProgramOf(program);
  EmbeddingWriterHead* w = ProgramWriter(program);
  if (!w || !w->procs || !w->procs->glyphUsed || !(program->state & kProgramBound)) return;
  if (ObjType(key) == PSObjectType::Integer) w->procs->glyphUsed(program, p->font, key);
}

void PrepareCIDGlyphTable(FontProgramRecord* program) {
  if (!program->glyphTable) program->glyphTable = ObjHashCreate(kMetricsTableSize, sizeof(GlyphMetrics));
}

// Each glyph is measured once: the result goes into the program's table and widens its font box. A
// failed measurement is not stored, so the next request tries again. Without a bound font even
// glyphs already in the table are refused here.
bool MeasureCIDGlyph(FontProgramRecord* program, const PSObject& key, GlyphMetrics* out) {
  CIDProgram* p = ProgramOf(program);
  if (!(program->state & kProgramBound) || ObjType(key) != PSObjectType::Integer || ObjInt(key) < 0) return false;
  if (!program->glyphTable) PrepareCIDGlyphTable(program);
  if (LookupProgramGlyph(program, key, out)) return true;
  bool measured = p->cidFontType == 0 ? MeasureCIDType0(p, ObjInt(key), out) : MeasureCIDType2(p, ObjInt(key), out);
  if (!measured) return false;
  WidenFontBox(program, *out);
  ObjHashInsert(program->glyphTable, key, out);
  return true;
}

// --- text handlers ------------------------------------------------------------------------------

// A program whose font went with a restore serves the live font that shows it.
void BindToShownFont(GlyphMapRequest* q) {
  auto* r = reinterpret_cast<FontResourceHead*>(q->resource);
  if (!r || !r->program || (r->program->state & kProgramBound) || !IsFontDict(q->font)) return;
  Bind(ProgramOf(r->program), q->font);
}

// The mapped code is the CID.
void MapByCID(GlyphMapRequest* q) {
  // A null answer means that this resource cannot show the glyph; it is set only after all checks
  // have passed.
  q->answer = nullptr;
  BindToShownFont(q);
  if (ObjType(q->glyphKey) != PSObjectType::Integer) return;
  int32_t cid = ObjInt(q->glyphKey);
  // The CID has to fit the two bytes it is written in: CID 33 becomes 00 21.
  if (cid < 0 || cid > 0xFFFF) return;
  q->mappedCode = cid;
  q->byteCount = 2;
  q->answer = q->resource;
}

// The mapped code is the character code, in as many bytes as it took in
// the string: the PDF CMap of the character set reads it back the same way.
void MapByCode(GlyphMapRequest* q) {
  q->answer = nullptr;
  BindToShownFont(q);
  if (q->code < 0 || q->code > 0xFFFF) return;
  q->mappedCode = q->code;
  // A code above 0xFF needs two bytes whatever the request says; a smaller one keeps its count, so
  // 0x41 read as one byte stays one byte.
  q->byteCount = q->code > 0xFF ? 2 : q->byteCount;
  q->answer = q->resource;
}

void UseCIDResource(PDFDevice* device, PDFResource* r) {
  if (!PDFDeviceSuppressed(device)) MarkResourceUsed(device, r);
}

bool CIDResourceMetrics(GlyphMapRequest* q, GlyphMetrics* out) {
  // Falls back on the resource asked for when no answer is set, so metrics can also be had without
  // a successful mapping.
  auto* r = reinterpret_cast<FontResourceHead*>(q->answer ? q->answer : q->resource);
  FontProgramRecord* p = r ? r->program : nullptr;
  return p && p->fontClass && p->fontClass->glyphMetrics && p->fontClass->glyphMetrics(p, q->glyphKey, out);
}

// The two tables differ only in the mapping. The address of this one also serves as a mark:
// CIDResourceShowsCIDs compares against it, so a copy of the table would not be recognised.
const FontTextHandlers kByCIDHandlers = {MapByCID, UseCIDResource, CIDResourceMetrics};
const FontTextHandlers kByCodeHandlers = {MapByCode, UseCIDResource, CIDResourceMetrics};

// Makes a resource over the program and puts it at the head of the program's list. Variant 0 is
// the ordinary resource and variant 1 the one that AddCIDFontDescendant makes.
CIDFontResource* NewCIDFontResource(CIDProgram* p, const FontTextHandlers* handlers, int32_t variant) {
  auto* r = reinterpret_cast<CIDFontResource*>(AllocZeroedPDFResource(kCIDFontKind));
  if (!r) PDFRaiseLimitCheck();
  r->font.program = &p->common;
  r->font.next = p->common.resources;
  p->common.resources = &r->font.head;
  r->font.handlers = handlers;
  r->font.variant = variant;
  r->vertical = nullptr;
  StampFontResourceGeneration(&r->font.head);
  return r;
}

}  // namespace

bool CIDResourceShowsCIDs(const PDFResource* r) {
  // The kind is tested first because only then is the cast to a font resource valid.
  return r && r->kind == kCIDFontKind && reinterpret_cast<const FontResourceHead*>(r)->handlers == &kByCIDHandlers;
}

const FontClassTable kCIDFontClass = {CIDSubtype,   ProgramUse,         CIDGlyphShown, PrepareCIDGlyphTable,
                                      MeasureCIDGlyph, LookupProgramGlyph, nullptr};

int32_t CharSetClass(int32_t charSet) {
  for (int32_t i = 0; i < 4; ++i)
    if (kCharSets[i].charSet == charSet) return i;
  return 4;
}

const char* CharSetCMapName(int32_t charSetClass, bool vertical) {
  if (charSetClass < 0 || charSetClass > 3) return nullptr;
  return vertical ? kCharSets[charSetClass].vertical : kCharSets[charSetClass].horizontal;
}

// Returns the program's variant 0 resource, made on the first call, so fonts that share a program
// also share the resource.
PDFResource* MakeCIDFontResource(const PSObject& key, const PSObject& font, int32_t fontType) {
  CIDProgram* p = MakeCIDProgram(key, font, fontType);
  for (PDFResource* r = p->common.resources; r; r = reinterpret_cast<FontResourceHead*>(r)->next)
    if (reinterpret_cast<FontResourceHead*>(r)->variant == 0) return r;
  // The same character set test by which MakeCIDProgram leaves a CIDFontType 2 font without a
  // writer: such a font is shown by character code, the others by CID.
  bool byCode = p->cidFontType == 2 && CharSetClass(p->charSet) < 4;
  return &NewCIDFontResource(p, byCode ? &kByCodeHandlers : &kByCIDHandlers, 0)->font.head;
}

// The second resource is made once and kept in vertical. It shares the program, and with it the
// metrics and collected glyphs. A resource that is already variant 1 is returned as it is.
PDFResource* AddCIDFontDescendant(PDFResource* resource) {
  auto* r = reinterpret_cast<CIDFontResource*>(resource);
  if (r->font.variant == 1) return resource;
  if (!r->vertical) r->vertical = NewCIDFontResource(ProgramOf(r->font.program), r->font.handlers, 1);
  return &r->vertical->font.head;
}

// When the font does not survive the restore, the record stays but lets go of it. BindToShownFont
// or MakeCIDProgram can later bind the record to a live font.
void RestoreCIDProgram(PDFResource* r, const VMEvent* event) {
  auto* p = reinterpret_cast<CIDProgram*>(r);
  if (!(p->common.state & kProgramBound)) return;
  if (TrackHeldObject(&p->font, event) || !IsFontDict(p->font)) {
    p->font = MakeNull();
    p->common.state &= ~kProgramBound;
  }
}

void CollectCIDProgram(PDFResource* r, PDFMarkProc mark, GCState* state) {
  auto* p = reinterpret_cast<CIDProgram*>(r);
  // Only a bound font is marked, as the field holds null after a restore took the font. The glyph
  // table and the writer may hold objects of their own, which are marked below.
  if (p->common.state & kProgramBound) mark(p->font, state);
  MarkProgramGlyphs(&p->common, mark, state);
  EmbeddingWriterHead* w = ProgramWriter(&p->common);
  if (w && w->procs && w->procs->collect) w->procs->collect(&p->common, mark, state);
}

void FreeCIDProgram(PDFResource* r) {
  auto* p = reinterpret_cast<CIDProgram*>(r);
  FreeFontWriterState(&p->common);
  PDFFree(p->registry);
  p->registry = nullptr;
  PDFFree(p->ordering);
  p->ordering = nullptr;
  for (int32_t i = 0; i < p->fdCount; ++i)
    if (p->fdContexts[i].flags & kCSInitialised) ReleaseCharStringContext(&p->fdContexts[i]);
  PDFFree(p->fdContexts);
  p->fdContexts = nullptr;
  p->fdCount = 0;
}

void FreeCIDFontResource(PDFResource* r) {
  auto* cr = reinterpret_cast<CIDFontResource*>(r);
  if (FontProgramRecord* p = cr->font.program) {
    // Clears the link of the resource that has this one as its vertical, or AddCIDFontDescendant
    // would later return freed memory. This comes before the unlinking because it needs the
    // program and its list.
    for (PDFResource* o = p->resources; o; o = reinterpret_cast<FontResourceHead*>(o)->next) {
      auto* other = reinterpret_cast<CIDFontResource*>(o);
      if (other->vertical == cr) other->vertical = nullptr;
    }
  }
  UnlinkFontResource(r);
}

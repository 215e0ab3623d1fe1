// Substituted font programs: found or made per faux font or substitute, descriptors from the font database, widths from the widths dictionary.
#include "pdfout/fonts/substprograms.h"

#include <cstring>

#include "interp/access.h"
#include "interp/clock.h"
#include "interp/dicts.h"
#include "interp/strings.h"
#include "interp/vm/save.h"
#include "pdfout/content/encodings.h"
#include "pdfout/device/pdfalloc.h"
#include "pdfout/device/pdferrors.h"
#include "pdfout/fonts/fontlookup.h"
#include "pdfout/fonts/fontresources.h"
#include "pdfout/fonts/programservices.h"
#include "pdfout/resources/objhash.h"

namespace {

// Keeps one SubstProgram record per substituted font and hands it out again for later requests.
// MakeSubstProgram builds a search key from the font dictionary, lets MatchSubst look through the
// existing records and makes a new one only when none fits. A record refers to PostScript objects
// only while kProgramBound is set: a restore can clear the bit, and a later request that finds the
// record binds it again. Glyph widths are read from the widths dictionary into the glyph table
// when first needed, with thousandths turned into fractions of an em.
constexpr int32_t kNameSize = 128;
constexpr int32_t kTrueTypeFlag = 0x8000;

using fontlookup::Find;
using fontlookup::Name;
using fontlookup::SameObject;

struct SubstMatch {
  int32_t faux;
  int32_t fauxID;
  FontProgramRecord* master;
  PSObject widths;
  PSObject designValue;
  const char* name;
};

// Two faux fonts are the same when their IDs agree, bound or not, and a faux font never matches
// one that is not. Other records match by the same master, widths and design value while they are
// bound, and failing that by normalized name, which is how a record that lost its objects in a
// restore is found again.
bool MatchSubst(const PDFResource* r, const void* value) {
  auto* m = static_cast<const SubstMatch*>(value);
  auto* p = reinterpret_cast<const SubstProgram*>(r);
  if (p->faux != m->faux) return false;
  if (p->faux && m->faux) return p->fauxID == m->fauxID;
  if ((p->common.state & kProgramBound) && p->master == m->master && SameObject(p->widths, m->widths) &&
      SameObject(p->designValue, m->designValue))
    return true;
  return p->common.fontName && std::strcmp(p->common.fontName, m->name) == 0;
}

// The width of a widths-dictionary value, in 1/1000 em.
int32_t PackedWidth(const PSObject& v) {
  switch (ObjType(v)) {
    case PSObjectType::Integer: return ObjInt(v);
    // Adding a half before the cut rounds to the nearest integer: 499.6 becomes 500.1 and then
    // 500.
    case PSObjectType::Real: return static_cast<int32_t>(ObjReal(v) + 0.5f);
    case PSObjectType::Array:
    case PSObjectType::PackedArray: {
      PSObject third;
      // An array holds the width in its third element, as an integer in thousandths or as a real
      // in whole ems, so that 0.5 gives 500. A shorter array counts as width 0.
      if (ObjectLength(v) < 3) return 0;
      ArrayGet(v, 2, &third);
      if (ObjType(third) == PSObjectType::Integer) return ObjInt(third);
      if (ObjType(third) == PSObjectType::Real) return static_cast<int32_t>(ObjReal(third) * 1000.0f + 0.5f);
      return 0;
    }
    case PSObjectType::String: {
      if (ObjectLength(v) < 3) return 0;
      const auto* b = reinterpret_cast<const uint8_t*>(ObjectText(v));
      // The high byte is stored with 128 added, so bytes 129 and 244 give 1 * 256 + 244 = 500, and
      // 127 and 255 give -1.
      return (int32_t(b[1]) - 128) * 256 + b[2];
    }
    default: return 0;
  }
}

int32_t EnterWidth(const PSObject& key, const PSObject& value, void* data) {
  auto* program = static_cast<FontProgramRecord*>(data);
  if (ObjType(key) != PSObjectType::Name || key.value == Name(".notdef").value) return 0;
  GlyphMetrics m{};
  // The dictionary gives only the horizontal advance; the other values stay 0.
  m.values[0] = static_cast<float>(PackedWidth(value)) * 0.001f;
  ObjHashInsert(program->glyphTable, key, &m);
  return 0;
}

void SeedSubstGlyphTable(FontProgramRecord* program) {
  auto* p = reinterpret_cast<SubstProgram*>(program);
  if (program->glyphTable) return;
  uint32_t expected = ObjType(p->widths) == PSObjectType::Dictionary ? ObjectLength(p->widths) : 0;
  // The table is made even when the widths are no dictionary, as after a restore has nulled them;
  // it then starts empty.
  program->glyphTable = ObjHashCreate(expected, sizeof(GlyphMetrics));
  if (!program->glyphTable || ObjType(p->widths) != PSObjectType::Dictionary) return;
  DictEnumerate(p->widths, EnterWidth, program);
}

bool SubstGlyphMetrics(FontProgramRecord* program, const PSObject& key, GlyphMetrics* out) {
  if (!program->glyphTable) SeedSubstGlyphTable(program);
  return LookupProgramGlyph(program, key, out);
}

const char* SubstSubtype(const FontProgramRecord* program) {
  return reinterpret_cast<const SubstProgram*>(program)->trueType ? "TrueType" : "Type1";
}

}  // namespace

const FontClassTable kSubstClass = {SubstSubtype,      ProgramUse,        nullptr, SeedSubstGlyphTable,
                                    SubstGlyphMetrics, SubstGlyphMetrics, nullptr};

bool IsSubstituteFont(const PSObject& font) {
  PSObject v;
  if (Find(font, "VaprillerFauxFont", &v)) return true;
  return Find(font, "SubstMaster", &v) && Find(font, "InfoDict", &v);
}

SubstProgram* MakeSubstProgram(const PSObject& key, const PSObject& font) {
  PSObject orig, v;
  // A font derived from another shares the record already registered for its OrigFont, provided
  // that record is a substituted one.
  if (Find(font, "OrigFont", &orig) && ObjType(orig) == PSObjectType::Dictionary && !SameObject(orig, font)) {
    PDFResource* r = FindFontResource(orig, 0);
    auto* p = r ? reinterpret_cast<FontResourceHead*>(r)->program : nullptr;
    if (p && p->fontClass == &kSubstClass) return reinterpret_cast<SubstProgram*>(p);
  }
  PSObject name = key;
  if (Find(font, "FontName", &v) && ObjType(v) == PSObjectType::Name) name = v;
  PSObject masterFont;
  if (!Find(font, "SubstMaster", &masterFont)) PDFRaiseUndefined();
  FontProgramRecord* master = ObjType(masterFont) == PSObjectType::Dictionary ? RegisteredFontProgram(masterFont) : nullptr;
  if (!master) PDFRaiseInvalidFont();
  SubstMatch match{};
  match.master = master;
  match.designValue = MakeNull();
  if (!Find(font, "InfoDict", &match.widths)) PDFRaiseUndefined();
  char pdfName[kNameSize];
  int32_t subset = 0;
  NormalizeFontName(name, nullptr, 0, 0, &subset, 0, pdfName, kNameSize);
  match.name = pdfName;
  match.fauxID = -1;
  if (Find(font, "VaprillerFauxFont", &v)) {
    PSObject id;
    if (!Find(font, "FauxFontID", &id) || ObjType(id) != PSObjectType::Integer) PDFRaiseUndefined();
    match.faux = 1;
    match.fauxID = ObjInt(id);
  }
  auto* found = reinterpret_cast<SubstProgram*>(FindPDFResource(kSubstProgramKind, MatchSubst, &match));
  if (found) {
    // A record left unbound by RestoreSubstProgram takes the objects of the present font, so the
    // name and glyph table it already has stay in use.
    if (!(found->common.state & kProgramBound)) {
      found->common.state |= kProgramBound;
      found->font = font;
      found->widths = match.widths;
      found->designValue = match.designValue;
      found->faux = match.faux;
      found->fauxID = match.fauxID;
    }
    return found;
  }
  auto* p = reinterpret_cast<SubstProgram*>(AllocZeroedPDFResource(kSubstProgramKind));
  if (!p) PDFRaiseLimitCheck();
  FontProgramRecord& c = p->common;
  // An error raised in here would leave a half-made record behind, so the record is freed before
  // the error goes on.
  try {
    c.fontName = PDFCopyText(pdfName, static_cast<uint32_t>(std::strlen(pdfName)));
    c.subsetStamp = MillisecondClock() & 0xffffff;
    FontMatricesFromDict(font, &c.fontMatrix, &c.inverseMatrix);
    int32_t box[4];
    bool database = DescriptorFromFontDB(&c, box);
    if (database) c.state &= ~kProgramSymbolic;
    // Glyph space of the widths to 1000 units per em through the master.
    ConcatMatrices(&c.inverseMatrix, &master->inverseMatrix, &p->widthMatrix);
    FontBoxFromDict(font, &c, database ? box : nullptr);
    p->trueType = database && (c.descriptorFlags & kTrueTypeFlag) ? 1 : 0;
    p->faux = match.faux;
    p->fauxID = match.fauxID;
    p->font = font;
    p->master = master;
    p->widths = match.widths;
    p->designValue = match.designValue;
    c.state |= kProgramDescriptor | kProgramBound | kProgramMade;
    c.baseEncoding = &StandardEncodingResource()->head;
    c.fontClass = &kSubstClass;
  } catch (...) {
    FreePDFResource(&c.head);
    throw;
  }
  return p;
}

void AddFauxGlyphMetrics(FontProgramRecord* program, const PSObject& glyphName, const float values[6]) {
  if (!program->glyphTable) SeedSubstGlyphTable(program);
  if (!program->glyphTable || ObjType(glyphName) != PSObjectType::Name) return;
  GlyphMetrics m;
  // 600 becomes 0.6, the scale EnterWidth uses, so both kinds of entry fit in one table.
  for (int32_t i = 0; i < 6; ++i) m.values[i] = values[i] * 0.001f;
  WidenFontBox(program, m);
  ObjHashInsert(program->glyphTable, glyphName, &m);
}

void RestoreSubstProgram(PDFResource* r, const VMEvent* event) {
  auto* p = reinterpret_cast<SubstProgram*>(r);
  if (!(p->common.state & kProgramBound)) return;
  bool gone = TrackHeldObject(&p->font, event);
  // The call stands left of the || so that it runs for each object even when an earlier one is
  // gone.
  gone = TrackHeldObject(&p->widths, event) || gone;
  if (ObjType(p->designValue) != PSObjectType::Null) gone = TrackHeldObject(&p->designValue, event) || gone;
  if (gone || !IsFontDict(p->font)) {
    p->common.state &= ~kProgramBound;
    p->font = p->widths = p->designValue = MakeNull();
  }
}

void CollectSubstProgram(PDFResource* r, PDFMarkProc mark, GCState* state) {
  auto* p = reinterpret_cast<SubstProgram*>(r);
  if (p->common.state & kProgramBound) {
    mark(p->font, state);
    mark(p->widths, state);
    if (ObjType(p->designValue) != PSObjectType::Null) mark(p->designValue, state);
  }
  // The glyph table outlives the binding, so its names are marked for unbound records too.
  MarkProgramGlyphs(&p->common, mark, state);
}

void FreeSubstProgram(PDFResource* r) {
  auto* p = reinterpret_cast<SubstProgram*>(r);
  // Font, widths and master are borrowed, so only the shared part of the record has anything to
  // release.
  FreeFontWriterState(&p->common);
}

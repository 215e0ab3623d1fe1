// The Type 1 glyph launch: the build record of a Type 1-family glyph, the charstring-run operators and CIDFontType 0 glyphs.
#include "interp/fonts/type1build.h"

#include <cstring>

#include "interp/access.h"
#include "interp/base/errors.h"
#include "interp/dicts.h"
#include "interp/fonts/charstrings.h"
#include "interp/fonts/encodingcache.h"
#include "interp/fonts/fontnames.h"
#include "interp/fonts/glyphprocs.h"
#include "interp/fonts/madefonts.h"
#include "interp/fonts/namecache.h"
#include "interp/fonts/showcontext.h"
#include "interp/fonts/type1fonts.h"
#include "interp/graphics/gstate.h"
#include "interp/names.h"
#include "interp/operands.h"
#include "interp/pdfdevice.h"
#include "interp/stacks.h"

namespace {

// Carries the font and CID of a glyph run operator to BuildCIDFontType0Glyph, whose own arguments
// name the glyph that is already under construction.
struct CIDRun {
  bool active;
  PSObject font;
  int32_t cid;
};
CIDRun g_cidRun{};

// The record counts as a Type 1 one just when its technology describes fonts with
// DescribeType1Font; for other builds the answer is null.
Type1BuildRecord* RunningRecord(ShowContext* s) {
  auto* r = s ? static_cast<Type1BuildRecord*>(s->buildRecord) : nullptr;
  if (!r || !r->build.technology || r->build.technology->describeFont != DescribeType1Font) return nullptr;
  return r;
}

// The technology of the glyph under construction (in a glyph procedure or an engine build).
FontTechnology* BuildingTechnology(ShowContext* s, GlyphRef** glyph) {
  *glyph = nullptr;
  if (!s) return nullptr;
  // A glyph procedure in progress comes before an engine build, so when both exist its glyph is
  // the current one.
  if (s->glyphInProcedure) {
    *glyph = s->glyphInProcedure;
    return s->glyphInProcedure->font ? s->glyphInProcedure->font->technology : nullptr;
  }
  if (Type1BuildRecord* r = RunningRecord(s)) {
    *glyph = &r->build.glyph;
    return r->build.technology;
  }
  return nullptr;
}

}  // namespace

// Answers false and leaves font and cid untouched when no run is pending.
bool InCIDRun(PSObject* font, int32_t* cid) {
  if (!g_cidRun.active) return false;
  *font = g_cidRun.font;
  *cid = g_cidRun.cid;
  return true;
}

// Fills a build record for one charstring and starts the build. The caller gives up the block with
// the call: it passes to the record, or is released when no record can be made or the glyph has no
// technology.
void LaunchType1Build(GlyphRef* glyph, int32_t fdIndex, FontDataBlock* block, const PSObject& priv) {
  Type1BuildRecord* r = nullptr;
  HandlerFrame f;
  if (!RunProtected(f, [&] { r = static_cast<Type1BuildRecord*>(NewGlyphBuildRecord()); })) {
    ReleaseFontFileBlock(block);
    Reraise(f);
  }
  r->build.glyph = *glyph;
  r->privateDict = priv;
  r->fdIndex = fdIndex;
  r->build.component = uint32_t(fdIndex);
  PSObject font, fds;
  GetGlyphFontObject(glyph, &font);
  r->build.fontObject = font;
  // Index 0 is also what plain fonts pass, so it selects an FDArray element only if the font has
  // both FDArray and CIDFontType. An index beyond the array leaves the whole font as the font
  // object.
  if (fdIndex > 0 || (DictFindNoCheck(font, FontName(FName::FDArray), &fds) && IsArrayLike(fds) &&
                      DictFindNoCheck(font, FontName(FName::CIDFontType), &fds))) {
    PSObject array;
    if (DictFindNoCheck(font, FontName(FName::FDArray), &array) && IsArrayLike(array) &&
        uint32_t(fdIndex) < ObjLength(array))
      ArrayGet(array, uint32_t(fdIndex), &r->build.fontObject);
  }
  for (uint32_t i = 0; i < kType1Buffers; ++i) r->buffers[i] = WorkBuffer{SharedType1Buffer(i), kType1BufferSize};
  // 0 is a possible character code, so -1 marks both component codes as not set.
  r->componentCodes[0] = r->componentCodes[1] = -1;
  r->main = block;
  r->program.charstring = block->data;
  r->length = block->length;
  r->build.program = &r->program;
  FontTechnology* t = glyph->font ? glyph->font->technology : nullptr;
  if (!t) {
    ReleaseFontFileBlock(block);
    FreeGlyphBuildRecord(r);
    RaiseInvalidFont();
  }
  BeginGlyphBuild(t, &r->build);
}

void BuildType1GlyphData(GlyphRef* glyph, const PSObject& priv, const PSObject& data) {
  // Checked before a block is made, so a wrong type raises with nothing to release.
  if (!IsType(data, PSObjectType::String)) RaiseInvalidFont();
  LaunchType1Build(glyph, 0, NewFontDataBlock(ObjLength(data), ObjectText(data)), priv);
}

// Takes font, code, charstring and, on top, an optional Private dictionary. It is valid only while
// a Type 1 glyph is being built, and it runs the charstring as the glyph that the font's Encoding
// gives for the code.
void CharStringRunOperator() {
  ShowContext* s = CurrentShowContext();
  GlyphRef* current = nullptr;
  FontTechnology* t = BuildingTechnology(s, &current);
  if (!t || t->describeFont != DescribeType1Font || !current) RaiseUndefined();
  PSObject priv = PopOperand(), charstring;
  // The type of the top operand decides: a dictionary is Private with the charstring below it,
  // anything else is taken as the charstring.
  if (IsType(priv, PSObjectType::Dictionary)) {
    charstring = PopOperand();
  } else {
    charstring = priv;
    priv = MakeNull();
  }
  if (!IsType(charstring, PSObjectType::String)) RaiseTypeCheck();
  int32_t code = PopInteger();
  PSObject font, encoding, name;
  GetGlyphFontObject(current, &font);
  if (!DictFindNoCheck(font, FontName(FName::Encoding), &encoding) || !IsArrayLike(encoding)) RaiseInvalidFont();
  if (code < 0 || uint32_t(code) >= ObjLength(encoding)) RaiseRangeCheck();
  ArrayGet(encoding, uint32_t(code), &name);
  GlyphRef g = *current;
  g.code = code;
  // The glyph name replaces the upper part of the key, while the low 8 bits stay those of the
  // current glyph. An entry that is not a name leaves the copied key as it is.
  if (const NameRecord* n = IsType(name, PSObjectType::Name) ? NameOf(name) : nullptr)
    g.key = ((kKeyByName + GetNameIndex(NameLength(n), NameText(n), true)) << 8) | (current->key & 0xFF);
  PSObject popped = PopOperand();
  // The font operand must be the very dictionary of the glyph under construction; an equal copy is
  // refused.
  if (!IsType(popped, PSObjectType::Dictionary) || popped.value != font.value) RaiseInvalidFont();
  if (IsType(priv, PSObjectType::Null) && !DictFindNoCheck(font, FontName(FName::Private), &priv)) RaiseInvalidFont();
  // A build that is waiting for a charstring gets this one through its pointer and goes on;
  // starting a second build would leave it without an answer.
  if (Type1BuildRecord* r = RunningRecord(s); r && r->waiting) {
    *r->waiting = charstring;
    return;
  }
  LaunchType1Build(&g, 0, NewFontDataBlock(ObjLength(charstring), ObjectText(charstring)), priv);
}

void CIDGlyphRunOperator() {
  ShowContext* s = CurrentShowContext();
  GlyphRef* current = nullptr;
  FontTechnology* t = BuildingTechnology(s, &current);
  if (!t || t->key != 4 || !current) RaiseUndefined();
  uint16_t cid = PopUInt16();
  PSObject font, type;
  PopDict(&font);
  // An unreadable dictionary is no font to draw.
  HandlerFrame f;
  bool found = false;
  if (!RunProtected(f, [&] { found = DictFind(font, FontName(FName::CIDFontType), &type); })) found = false;
  if (!found || !IsType(type, PSObjectType::Integer) || ObjectIntValue(type) != 0) RaiseInvalidFont();
  // The earlier run is saved and put back on return and after a raise alike, so a nested run
  // cannot leave its font and CID to the outer one.
  CIDRun saved = g_cidRun;
  g_cidRun = CIDRun{true, font, cid};
  GlyphRef g = *current;
  RunGuarded([&] { BuildCIDFontType0Glyph(nullptr, &g); }, [&] { g_cidRun = saved; });
  g_cidRun = saved;
  // Reached only when the build raised nothing; it passes the font and CID of the run along with
  // the current glyph.
  PDFShowNamedGlyph(current, font, cid);
}

void BuildCIDFontType0Glyph(FontTechnology*, GlyphRef* g) {
  PSObject font;
  int32_t cid = 0;
  // Inside a run the font and CID come from the operator, otherwise from the glyph reference
  // itself.
  bool run = InCIDRun(&font, &cid);
  if (!run) {
    GetGlyphFontObject(g, &font);
    cid = int32_t(GlyphSelector(g));
  }
  // The values are used up once read, so another CID glyph built while this one runs falls back to
  // its own reference.
  g_cidRun.active = false;
  int32_t fd = 0;
  FontDataBlock* block = GetCIDGlyphData(font, cid, &fd);
  // A CID without data is drawn as CID 0.
  if (!block && cid != 0) block = GetCIDGlyphData(font, 0, &fd);
  if (!block) RaiseInvalidFont();
  PSObject fds, element, priv;
  HandlerFrame f;
  // The block is already held here, so the lookups run protected and a bad FDArray or Private
  // releases it before the error goes on.
  bool ok = RunProtected(f, [&] {
    if (!DictFindNoCheck(font, FontName(FName::FDArray), &fds) || !IsArrayLike(fds)) RaiseInvalidFont();
    if (fd < 0 || uint32_t(fd) >= ObjLength(fds)) RaiseRangeCheck();
    ArrayGet(fds, uint32_t(fd), &element);
    if (!DictFindNoCheck(element, FontName(FName::Private), &priv) || !IsType(priv, PSObjectType::Dictionary))
      RaiseInvalidFont();
  });
  if (!ok) {
    ReleaseFontFileBlock(block);
    Reraise(f);
  }
  GlyphRef glyph = *g;
  // The Private dictionary comes from element fd in both cases; inside a run only the index handed
  // on is 0.
  LaunchType1Build(&glyph, run ? 0 : fd, block, priv);
}

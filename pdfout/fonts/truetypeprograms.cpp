// TrueType font programs: the program records of Type 42 fonts, their code tables, control-code remapping and companions.
#include "pdfout/fonts/truetypeprograms.h"

#include <cstring>
#include <initializer_list>

#include "interp/access.h"
#include "interp/base/errors.h"
#include "interp/clock.h"
#include "interp/stream/format.h"
#include "pdfout/device/nametable.h"
#include "pdfout/device/pdfalloc.h"
#include "pdfout/device/params.h"
#include "pdfout/device/pdferrors.h"
#include "pdfout/fonts/fontlookup.h"
#include "pdfout/fonts/programservices.h"
#include "pdfout/fonts/sfnts.h"
#include "pdfout/fonts/truetypesubset.h"
#include "pdfout/resources/objhash.h"
#include "interp/vm/save.h"

namespace {

// Makes and keeps the program records of Type 42 fonts: which codes lead to which glyphs, which
// codes are written in their place, and whether the font gets a writer. MakeTrueTypeProgram
// returns the record that MatchTrueType finds for the same font data and code table, or fills a
// new one. If control codes cannot be moved elsewhere, SplitControlCodeFont gives them to a
// companion record. The held font and sfnts count only while kProgramBound is set; a restore can
// clear the bit, and Bind sets it again. Glyph metrics are measured from the font on demand.
constexpr int32_t kNameLimit = 256;

bool TrueTypeIsArray(const PSObject& o) { return ObjType(o) == PSObjectType::Array || ObjType(o) == PSObjectType::PackedArray; }

using fontlookup::Name;
using fontlookup::SameObject;

// An entry of the font, else of its FontInfo.
bool FontOrInfoEntry(const PSObject& font, const PSObject& key, PSObject* out) {
  if (DictFind(font, key, out)) return true;
  PSObject info;
  return DictFind(font, PDFName(pdfname::FontInfo), &info) && ObjType(info) == PSObjectType::Dictionary &&
         DictFind(info, key, out);
}

bool TrueTypeIsSubsetLetter(char c) { return (c >= 'A' && c <= 'P') || (c >= 'a' && c <= 'p'); }

// The Macintosh script entry is a key of the system's own.
constexpr const char* kMacScriptKey = "MacintoshScript";
constexpr const char* kWinCharSetKey = "WinCharSet";

}  // namespace

// Goes from code to name through Encoding and from name to glyph index through CharStrings. A code
// that leads nowhere keeps glyph 0, which RemapControlCodes reads as unused; entries past the
// first 256 are ignored.
void BuildCodeToGlyphTable(const PSObject& encoding, const PSObject& charStrings, int16_t table[256]) {
  std::memset(table, 0, 256 * sizeof(int16_t));
  if (!TrueTypeIsArray(encoding) || ObjType(charStrings) != PSObjectType::Dictionary) return;
  uint32_t n = ObjectLength(encoding);
  if (n > 256) n = 256;
  for (uint32_t i = 0; i < n; ++i) {
    PSObject name, glyph;
    ArrayGet(encoding, i, &name);
    // An entry that is not a name (pdftops leaves nulls) stands for .notdef.
    if (ObjType(name) != PSObjectType::Name) continue;
    if (!DictFind(charStrings, name, &glyph) || ObjType(glyph) != PSObjectType::Integer) continue;
    int32_t g = ObjInt(glyph);
    // The 16 bits are kept as they are, so index 40000 is stored as -25536 and has to be read back
    // as unsigned.
    if (g >= 0 && g <= 65535) table[i] = static_cast<int16_t>(static_cast<uint16_t>(g));
  }
}

// Fills in the charset facts and a cleaned name. The text is allocated and passes to the caller.
// MacintoshScript counts only when there is no integer WinCharSet.
void BuildFontResourceName(const PSObject& name, const PSObject& font, FontResourceName* out) {
  *out = FontResourceName{};
  const char* suffix = "";
  PSObject v;
  if (FontOrInfoEntry(font, Name(kWinCharSetKey), &v) && ObjType(v) == PSObjectType::Integer) {
    int32_t charset = ObjInt(v);
    out->winCharSetPresent = 1;
    out->value = charset;
    if (charset == 0 || charset == 1) out->plainCharSet = 1;
    if (charset == 77) {
      out->winCharSetPresent = 0;
      out->value = 0;
      out->plainCharSet = 1;
    }
    if (charset == 101) suffix = "-EXT";
  } else if (FontOrInfoEntry(font, Name(kMacScriptKey), &v) && ObjType(v) == PSObjectType::Integer) {
    out->macScriptPresent = 1;
    out->value = ObjInt(v);
    if (out->value == 0) out->plainCharSet = 1;
  }
  // The extra 8 characters hold the longest suffix, -EXT, and the terminator behind a name cut at
  // 256 characters.
  char text[kNameLimit + 8];
  if (ObjType(name) != PSObjectType::Name) {
    SPrintf(text, sizeof text, "N%08x%s", static_cast<uint32_t>(MillisecondClock()), suffix);
  } else {
    uint32_t n = ObjectLength(name);
    const char* chars = n ? reinterpret_cast<const char*>(ObjectText(name)) : "";
    uint32_t from = 0;
    // More than seven characters are needed so that something is left after the tag: ABCDEF+Arial
    // gives Arial, while ABCDEF+ alone stays whole.
    if (n > 7 && chars[6] == '+') {
      bool tagged = true;
      for (int32_t i = 0; i < 6; ++i) tagged = tagged && TrueTypeIsSubsetLetter(chars[i]);
      if (tagged) {
        from = 7;
        out->subsetPrefix = 1;
      }
    }
    if (!from && n >= 2 && chars[0] == '_') from = 1;
    uint32_t k = 0;
    for (uint32_t i = from; i < n && k < kNameLimit; ++i) {
      if (chars[i] != ' ') text[k++] = chars[i];
    }
    for (const char* s = suffix; *s && k < kNameLimit + 7; ++s) text[k++] = *s;
    text[k] = 0;
  }
  out->text = PDFCopyText(text, static_cast<uint32_t>(std::strlen(text)));
}

// Gives each used code below 32 another code to be written as: first the one that an earlier
// control code with the same glyph got, then an empty code counted down from 255, then an upper
// code that already shows the glyph. With glyph 5 at codes 1 and 2, glyph 7 at code 3 and nothing
// at 255 and 254, codes 1 and 2 become 255 and code 3 becomes 254. The result is true if some code
// found no place and kept its own.
bool RemapControlCodes(TrueTypeProgram* p) {
  const int16_t* glyphs = p->glyphs;
  bool conflict = false;
  int32_t cursor = 255;
  for (int32_t i = 0; i < 32; ++i) {
    int16_t g = glyphs[i];
    if (g == 0) continue;
    // The map is made at the first used control code, so a font without any keeps a null map and
    // its codes are written unchanged.
    if (!p->codeMap) {
      p->codeMap = static_cast<uint8_t*>(PDFAllocOrLimit(32));
      for (int32_t c = 0; c < 32; ++c) p->codeMap[c] = static_cast<uint8_t>(c);
      p->codeMapLength = 32;
    }
    int32_t target = -1;
    for (int32_t j = 0; j < i && target < 0; ++j) {
      if (glyphs[j] == g) target = p->codeMap[j];
    }
    if (target < 0) {
      while (cursor >= 32 && glyphs[cursor] != 0) --cursor;
      // Stepping past the code just taken keeps two different glyphs from sharing it.
      if (cursor >= 32) target = cursor--;
    }
    if (target < 0) {
      for (int32_t c = 32; c < 256 && target < 0; ++c) {
        if (glyphs[c] == g) target = c;
      }
    }
    if (target < 0) {
      target = i;
      conflict = true;
    }
    p->codeMap[i] = static_cast<uint8_t>(target);
  }
  return conflict;
}

// Maps each code to the one the dictionary gives for its glyph name: with A at 200 in the font and
// at 65 in the dictionary, 200 is written as 65. Names without a code there keep their own. The
// record must not have a 32-entry map yet, since the map is indexed by codes up to 255.
void RemapToStandardCodes(TrueTypeProgram* p, const PSObject& encoding, const PSObject& charStrings,
                          const PSObject& standardCodes) {
  if (!TrueTypeIsArray(encoding) || ObjType(charStrings) != PSObjectType::Dictionary ||
      ObjType(standardCodes) != PSObjectType::Dictionary)
    return;
  uint32_t n = ObjectLength(encoding);
  if (n > 256) n = 256;
  for (uint32_t i = 0; i < n; ++i) {
    PSObject name, glyph, code;
    ArrayGet(encoding, i, &name);
    if (ObjType(name) != PSObjectType::Name) continue;
    if (!DictFind(charStrings, name, &glyph) || ObjType(glyph) != PSObjectType::Integer) continue;
    if (!DictFind(standardCodes, name, &code) || ObjType(code) != PSObjectType::Integer) continue;
    int32_t k = ObjInt(code);
    // Equal codes need no entry, so a font already in standard order gets no map at all.
    if (k < 0 || k > 255 || k == static_cast<int32_t>(i)) continue;
    if (!p->codeMap) {
      p->codeMap = static_cast<uint8_t*>(PDFAllocOrLimit(256));
      for (int32_t c = 0; c < 256; ++c) p->codeMap[c] = static_cast<uint8_t>(c);
      p->codeMapLength = 256;
    }
    p->codeMap[i] = static_cast<uint8_t>(k);
  }
}

// Codes past the end of the map are returned as they are: a 32-entry map leaves 65 alone.
int32_t TrueTypeWrittenCode(const FontProgramRecord* program, int32_t code) {
  if (!program || program->head.kind != kTrueTypeProgramKind) return code;
  auto* p = reinterpret_cast<const TrueTypeProgram*>(program);
  if (!p->codeMap || code < 0 || code >= p->codeMapLength) return code;
  return p->codeMap[code];
}

// --- program records ----------------------------------------------------------------------------

namespace {

using fontlookup::kParentFontKey;
using fontlookup::kSourceFontNameKey;
constexpr const char* kStandardCodesKey = "StandardGlyphCodes";

// The same object: held copies may carry other save-level stamps in their tag.

struct TrueTypeMatch {
  const char* name;
  PSObject sfnts;
  const int16_t* glyphs;
  int32_t duplicates;
};

// A bound record is compared by its sfnts object, an unbound one by name. If that agrees but the
// code table differs, the record counts as a duplicate, so one sfnts used with two encodings can
// give records numbered 0 and 1. The cast drops const because the count travels back in the search
// value.
bool MatchTrueType(const PDFResource* r, const void* value) {
  auto* m = static_cast<TrueTypeMatch*>(const_cast<void*>(value));
  auto* p = reinterpret_cast<const TrueTypeProgram*>(r);
  if (p->common.state & kProgramBound) {
    if (!SameObject(p->sfnts, m->sfnts)) return false;
  } else if (!p->common.fontName || std::strcmp(p->common.fontName, m->name) != 0) {
    return false;
  }
  // A companion is no font of its own, but its name carries a duplicate number too.
  if (!p->isCompanion && std::memcmp(p->glyphs, m->glyphs, 256 * sizeof(int16_t)) == 0) return true;
  ++m->duplicates;
  return false;
}

void Bind(TrueTypeProgram* p, const PSObject& font, const PSObject& sfnts) {
  // A companion holds the same two objects and has a state bit of its own, so both are bound
  // together.
  for (TrueTypeProgram* q : {p, p->companion}) {
    if (!q) continue;
    q->font = font;
    q->sfnts = sfnts;
    q->common.state |= kProgramBound;
  }
}

TrueTypeProgram* AllocTrueTypeProgram() {
  auto* p = reinterpret_cast<TrueTypeProgram*>(AllocZeroedPDFResource(kTrueTypeProgramKind));
  if (!p) PDFRaiseLimitCheck();
  p->uniqueID = -1;
  p->common.fontClass = &kTrueTypeClass;
  return p;
}

int32_t SubsetStamp() { return MillisecondClock() & 0xffffff; }

}  // namespace

// Makes a second record for codes 0 to 31, which it writes as 32 to 63: code 5 becomes 37. The
// first record then writes its codes unchanged. It needs the 32-entry map from RemapControlCodes
// and a first record that is otherwise complete, since its fields are copied.
void SplitControlCodeFont(TrueTypeProgram* r) {
  TrueTypeProgram* s = AllocTrueTypeProgram();
  try {
    std::memcpy(reinterpret_cast<uint8_t*>(&s->common) + sizeof(PDFResource),
                reinterpret_cast<const uint8_t*>(&r->common) + sizeof(PDFResource),
                sizeof(FontProgramRecord) - sizeof(PDFResource));
    // The raw copy brought over pointers that belong to the first record. They are cleared before
    // anything can raise, or freeing the companion would release them as well.
    s->common.fontName = nullptr;
    s->common.glyphTable = nullptr;
    s->common.xuid = nullptr;
    s->common.xuidPresent = 0;
    s->common.xuidCount = 0;
    s->common.resources = nullptr;
    s->common.writer = nullptr;
    s->font = r->font;
    s->sfnts = r->sfnts;
    s->winCharSet = r->winCharSet;
    s->winCharSetPresent = r->winCharSetPresent;
    s->macScript = r->macScript;
    s->macScriptPresent = r->macScriptPresent;
    s->encodingChoice = r->encodingChoice;
    s->alternativeEncoding = r->alternativeEncoding;
    s->uniqueID = r->uniqueID;
    s->common.fontName = PDFCopyText(r->common.fontName, static_cast<uint32_t>(std::strlen(r->common.fontName)));
    s->common.subsetStamp = SubsetStamp();
    s->common.duplicate = r->common.duplicate + 1;
    s->isCompanion = 1;
    s->glyphs = static_cast<int16_t*>(PDFAllocZeroedOrLimit(256, sizeof(int16_t)));
    std::memcpy(s->glyphs, r->glyphs, 32 * sizeof(int16_t));
  } catch (...) {
    FreePDFResource(&s->common.head);
    throw;
  }
  try {
    s->common.writer = NewTrueTypeWriter();
  } catch (...) {
    FreePDFResource(&s->common.head);
    throw;
  }
  // The map is handed over, not copied, after the last step that can raise. Clearing it in the
  // first record leaves it with one owner.
  s->codeMap = r->codeMap;
  s->codeMapLength = 32;
  for (int32_t i = 0; i < 32; ++i) s->codeMap[i] = static_cast<uint8_t>(i + 32);
  r->codeMap = nullptr;
  r->codeMapLength = 0;
  r->companion = s;
}

TrueTypeProgram* MakeTrueTypeProgram(const PSObject& n, const PSObject& font) {
  PSObject parent;
  // A font derived from a registered TrueType font shares the parent's record.
  if (DictFind(font, Name(kParentFontKey), &parent) && !SameObject(parent, font) && IsFontDict(parent)) {
    FontProgramRecord* p = RegisteredFontProgram(parent);
    if (p && p->head.kind == kTrueTypeProgramKind) return reinterpret_cast<TrueTypeProgram*>(p);
  }
  PSObject name = n, v;
  if (DictFind(font, PDFName(pdfname::FontName), &v) && ObjType(v) == PSObjectType::Name) name = v;
  PSObject info;
  if (DictFind(font, PDFName(pdfname::FontInfo), &info) && ObjType(info) == PSObjectType::Dictionary &&
      DictFind(info, Name(kSourceFontNameKey), &v) && ObjType(v) == PSObjectType::Name)
    name = v;

  FontResourceName built;
  BuildFontResourceName(name, font, &built);
  PSObject charStrings, encoding, sfnts;
  DictFind(font, PDFName(pdfname::CharStrings), &charStrings);
  DictFind(font, PDFName(pdfname::Encoding), &encoding);
  bool standardSet = ObjType(charStrings) == PSObjectType::Dictionary && IsStandardGlyphSet(charStrings, nullptr);
  bool symbolic = !standardSet && !built.plainCharSet;
  int16_t glyphs[256];
  BuildCodeToGlyphTable(encoding, charStrings, glyphs);
  if (!DictFind(font, PDFName(pdfname::sfnts), &sfnts)) {
    // Until a record owns the name text, each early way out has to free it.
    PDFFree(built.text);
    PDFRaiseInvalidFont();
  }

  TrueTypeMatch match{built.text, sfnts, glyphs, 0};
  if (PDFResource* found = FindPDFResource(kTrueTypeProgramKind, MatchTrueType, &match)) {
    PDFFree(built.text);
    auto* p = reinterpret_cast<TrueTypeProgram*>(found);
    if (!(p->common.state & kProgramBound)) Bind(p, font, sfnts);
    return p;
  }

  TrueTypeProgram* p = nullptr;
  try {
    p = AllocTrueTypeProgram();
  } catch (...) {
    PDFFree(built.text);
    throw;
  }
  FontProgramRecord& c = p->common;
  c.fontName = built.text;
  try {
    c.subsetStamp = SubsetStamp();
    c.duplicate = match.duplicates;
    FontMatricesFromDict(font, &c.fontMatrix, &c.inverseMatrix);
    c.state &= ~kProgramDatabaseBits;
    c.state |= kProgramDescriptor | kProgramBound | kProgramMade;
    if (DictFind(font, PDFName(pdfname::GlyphDirectory), nullptr)) c.state |= kProgramAlwaysTagged;
    int32_t box[4];
    bool database = DescriptorFromFontDB(&c, box);
    SetFontBBoxFromHead(font, &c, database ? box : nullptr);
    if (symbolic) c.state |= kProgramSymbolic;
    // NeverEmbed wins over the other conditions, even for a symbolic font.
    bool embed = (symbolic || EmbedAllFontsSet() || InEmbedList(c.fontName, pdfname::AlwaysEmbed)) &&
                 !InEmbedList(c.fontName, pdfname::NeverEmbed);
    if (embed) {
      // An embedded font counts as symbolic and loses its charset entries, which also leads it to
      // RemapControlCodes and to encoding choice 2 below.
      c.state |= kProgramSymbolic;
      built.winCharSetPresent = built.macScriptPresent = 0;
      built.value = 0;
    }
    symbolic = (c.state & kProgramSymbolic) != 0;
    // These are the PDF descriptor flags Symbolic (4) and Nonsymbolic (32), and they replace any
    // flags set before.
    c.descriptorFlags = symbolic ? 4 : 32;
    p->glyphs = static_cast<int16_t*>(PDFAllocOrLimit(256 * sizeof(int16_t)));
    std::memcpy(p->glyphs, glyphs, 256 * sizeof(int16_t));
    bool conflict = false;
    if (symbolic) {
      conflict = RemapControlCodes(p);
    } else if (standardSet && !built.plainCharSet) {
      // The standard-code dictionary lives in internaldict beside the standard glyph list.
      PSObject internal, codes;
      GetInternalDict(&internal);
      if (ObjType(internal) == PSObjectType::Dictionary && DictFind(internal, Name(kStandardCodesKey), &codes))
        RemapToStandardCodes(p, encoding, charStrings, codes);
    }
    // A symbolic font listed in NeverEmbed still gets a writer if its control codes conflict.
    if (embed || conflict) c.writer = NewTrueTypeWriter();
    if (built.macScriptPresent) {
      p->macScript = built.value;
      p->macScriptPresent = 1;
    } else if (built.winCharSetPresent) {
      p->winCharSet = built.value;
      p->winCharSetPresent = 1;
    }
    // The symbolic case comes first because plainCharSet may still be set for an embedded font,
    // which must not fall to a named encoding. If no branch applies, the choice stays 0.
    if (symbolic) {
      p->encodingChoice = 2;
    } else if (built.macScriptPresent && built.plainCharSet) {
      p->encodingChoice = 1;
      p->alternativeEncoding = NamedEncodingResource(NamedEncoding::MacRoman);
    } else if (built.winCharSetPresent && built.plainCharSet) {
      p->encodingChoice = 1;
      p->alternativeEncoding = NamedEncodingResource(NamedEncoding::WinAnsi);
    } else if (standardSet) {
      p->encodingChoice = 1;
      p->alternativeEncoding = NamedEncodingResource(NamedEncoding::StandardGlyphSet);
    }
    p->font = font;
    p->sfnts = sfnts;
    c.baseEncoding = FindOrMakeBaseEncoding(encoding, !symbolic);
    // This comes last because the companion copies the finished fields, the base encoding among
    // them.
    if (conflict) SplitControlCodeFont(p);
  } catch (...) {
    FreePDFResource(&c.head);
    throw;
  }
  return p;
}

// --- pool procedures and class slots ----------------------------------------------------------

void RestoreTrueTypeProgram(PDFResource* r, const VMEvent* event) {
  auto* p = reinterpret_cast<TrueTypeProgram*>(r);
  if (!(p->common.state & kProgramBound)) return;
  bool gone = TrackHeldObject(&p->font, event);
  gone = TrackHeldObject(&p->sfnts, event) || gone;
  // Only the bit is cleared. The name and code table stay, and by them MatchTrueType can find the
  // record when the font is loaded again.
  if (gone || !IsFontDict(p->font)) p->common.state &= ~kProgramBound;
}

void CollectTrueTypeProgram(PDFResource* r, PDFMarkProc mark, GCState* state) {
  auto* p = reinterpret_cast<TrueTypeProgram*>(r);
  if (p->common.state & kProgramBound) {
    mark(p->font, state);
    mark(p->sfnts, state);
  }
  MarkProgramGlyphs(&p->common, mark, state);
}

void FreeTrueTypeProgram(PDFResource* r) {
  auto* p = reinterpret_cast<TrueTypeProgram*>(r);
  PDFFree(p->glyphs);
  p->glyphs = nullptr;
  PDFFree(p->codeMap);
  p->codeMap = nullptr;
  FreeFontWriterState(&p->common);
}

namespace {

bool MeasureTrueType(FontProgramRecord* program, const PSObject& name, GlyphMetrics* out) {
  auto* p = reinterpret_cast<TrueTypeProgram*>(program);
  float advance[2], box[4];
  // Without a bound font there is nothing to measure, and out is left as it was.
  if (!(p->common.state & kProgramBound) || !TrueTypeNamedGlyphMetrics(p->font, name, advance, box)) return false;
  *out = GlyphMetrics{{advance[0], advance[1], box[0], box[1], box[2], box[3]}};
  return true;
}

const char* TrueTypeSubtype(const FontProgramRecord*) { return "TrueType"; }

bool TrueTypeGlyphMetricsSlot(FontProgramRecord* program, const PSObject& key, GlyphMetrics* out) {
  return LookupProgramGlyph(program, key, out);
}

}  // namespace

// Sizes the table by CharStrings but measures only the first encoded glyph that can be measured;
// others come in through AddTrueTypeGlyphMetrics when asked for. An unbound record gets no table.
void SeedTrueTypeGlyphTable(FontProgramRecord* program) {
  auto* p = reinterpret_cast<TrueTypeProgram*>(program);
  PSObject charStrings, encoding;
  if (!(p->common.state & kProgramBound)) return;
  uint32_t expected = DictFind(p->font, PDFName(pdfname::CharStrings), &charStrings) &&
                              ObjType(charStrings) == PSObjectType::Dictionary
                          ? ObjectLength(charStrings)
                          : 0;
  if (!program->glyphTable) program->glyphTable = ObjHashCreate(expected, sizeof(GlyphMetrics));
  if (!DictFind(p->font, PDFName(pdfname::Encoding), &encoding) || !TrueTypeIsArray(encoding)) return;
  for (uint32_t i = 0; i < ObjectLength(encoding); ++i) {
    PSObject name;
    ArrayGet(encoding, i, &name);
    if (ObjType(name) != PSObjectType::Name || ObjHashContains(program->glyphTable, name)) continue;
    GlyphMetrics m;
    if (!MeasureTrueType(program, name, &m)) continue;
    WidenFontBox(program, m);
    ObjHashInsert(program->glyphTable, name, &m);
    return;
  }
}

bool AddTrueTypeGlyphMetrics(FontProgramRecord* program, const PSObject& name, GlyphMetrics* out) {
  if (!program->glyphTable) SeedTrueTypeGlyphTable(program);
  if (!program->glyphTable || !MeasureTrueType(program, name, out)) return false;
  WidenFontBox(program, *out);
  ObjHashInsert(program->glyphTable, name, out);
  return true;
}

void TrueTypeGlyphShown(FontProgramRecord* program, const PSObject& glyphName, int32_t code) {
  auto* p = reinterpret_cast<TrueTypeProgram*>(program);
  TrueTypeWriter* w = TrueTypeWriterOf(program);
  if (!w || !(program->state & kProgramBound)) return;
  // AddTrueTypeGlyph takes no code argument, so the writer has to hold the code before the call.
  w->currentCode = code;
  AddTrueTypeGlyph(program, p->font, glyphName);
}

// The fifth slot measures a glyph and enters it in the table, while the sixth goes through
// LookupProgramGlyph.
const FontClassTable kTrueTypeClass = {TrueTypeSubtype, ProgramUse, TrueTypeGlyphShown, SeedTrueTypeGlyphTable,
                                       AddTrueTypeGlyphMetrics, TrueTypeGlyphMetricsSlot, nullptr};

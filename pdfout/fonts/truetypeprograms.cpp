// TrueType font programs: the program records of Type 42 fonts, their code tables, control-code remapping and companions.
#include "pdfout/fonts/truetypeprograms.h"

#include <cstring>

#include "interp/access.h"
#include "interp/base/errors.h"
#include "interp/clock.h"
#include "interp/stream/format.h"
#include "pdfout/device/nametable.h"
#include "pdfout/device/pdfalloc.h"
#include "pdfout/device/pdferrors.h"

namespace {

constexpr int32_t kNameLimit = 256;

bool IsArray(const PSObject& o) { return ObjType(o) == PSObjectType::Array || ObjType(o) == PSObjectType::PackedArray; }

PSObject NamedKey(const char* text) {
  PSObject o;
  NameFromText(text, static_cast<uint32_t>(std::strlen(text)), &o);
  return o;
}

// An entry of the font, else of its FontInfo.
bool FontOrInfoEntry(const PSObject& font, const PSObject& key, PSObject* out) {
  if (DictFind(font, key, out)) return true;
  PSObject info;
  return DictFind(font, PDFName(pdfname::FontInfo), &info) && ObjType(info) == PSObjectType::Dictionary &&
         DictFind(info, key, out);
}

bool IsSubsetLetter(char c) { return (c >= 'A' && c <= 'P') || (c >= 'a' && c <= 'p'); }

// The Macintosh script entry is a key of the system's own.
constexpr const char* kMacScriptKey = "MacintoshScript";
constexpr const char* kWinCharSetKey = "WinCharSet";

}  // namespace

void BuildCodeToGlyphTable(const PSObject& encoding, const PSObject& charStrings, int16_t table[256]) {
  std::memset(table, 0, 256 * sizeof(int16_t));
  if (!IsArray(encoding) || ObjType(charStrings) != PSObjectType::Dictionary) return;
  uint32_t n = ObjectLength(encoding);
  if (n > 256) n = 256;
  for (uint32_t i = 0; i < n; ++i) {
    PSObject name, glyph;
    ArrayGet(encoding, i, &name);
    if (!DictFind(charStrings, name, &glyph) || ObjType(glyph) != PSObjectType::Integer) continue;
    int32_t g = ObjInt(glyph);
    if (g >= 0 && g <= 65535) table[i] = static_cast<int16_t>(static_cast<uint16_t>(g));
  }
}

void BuildFontResourceName(const PSObject& name, const PSObject& font, FontResourceName* out) {
  *out = FontResourceName{};
  const char* suffix = "";
  PSObject v;
  if (FontOrInfoEntry(font, NamedKey(kWinCharSetKey), &v) && ObjType(v) == PSObjectType::Integer) {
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
  } else if (FontOrInfoEntry(font, NamedKey(kMacScriptKey), &v) && ObjType(v) == PSObjectType::Integer) {
    out->macScriptPresent = 1;
    out->value = ObjInt(v);
    if (out->value == 0) out->plainCharSet = 1;
  }
  char text[kNameLimit + 8];
  if (ObjType(name) != PSObjectType::Name) {
    SPrintf(text, sizeof text, "N%08x%s", static_cast<uint32_t>(MillisecondClock()), suffix);
  } else {
    uint32_t n = ObjectLength(name);
    const char* chars = n ? reinterpret_cast<const char*>(ObjectText(name)) : "";
    uint32_t from = 0;
    if (n > 7 && chars[6] == '+') {
      bool tagged = true;
      for (int32_t i = 0; i < 6; ++i) tagged = tagged && IsSubsetLetter(chars[i]);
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

bool RemapControlCodes(TrueTypeProgram* p) {
  const int16_t* glyphs = p->glyphs;
  bool conflict = false;
  int32_t cursor = 255;
  for (int32_t i = 0; i < 32; ++i) {
    int16_t g = glyphs[i];
    if (g == 0) continue;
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

void RemapToStandardCodes(TrueTypeProgram* p, const PSObject& encoding, const PSObject& charStrings,
                          const PSObject& standardCodes) {
  if (!IsArray(encoding) || ObjType(charStrings) != PSObjectType::Dictionary ||
      ObjType(standardCodes) != PSObjectType::Dictionary)
    return;
  uint32_t n = ObjectLength(encoding);
  if (n > 256) n = 256;
  for (uint32_t i = 0; i < n; ++i) {
    PSObject name, glyph, code;
    ArrayGet(encoding, i, &name);
    if (!DictFind(charStrings, name, &glyph) || ObjType(glyph) != PSObjectType::Integer) continue;
    if (!DictFind(standardCodes, name, &code) || ObjType(code) != PSObjectType::Integer) continue;
    int32_t k = ObjInt(code);
    if (k < 0 || k > 255 || k == static_cast<int32_t>(i)) continue;
    if (!p->codeMap) {
      p->codeMap = static_cast<uint8_t*>(PDFAllocOrLimit(256));
      for (int32_t c = 0; c < 256; ++c) p->codeMap[c] = static_cast<uint8_t>(c);
      p->codeMapLength = 256;
    }
    p->codeMap[i] = static_cast<uint8_t>(k);
  }
}

// Show-string decoding: the bytes of a show string into glyph references, through Encodings and composite-font hierarchies.
#include "interp/fonts/showdecode.h"

#include "interp/access.h"
#include "interp/base/errors.h"
#include "interp/base/messages.h"
#include "interp/fonts/cmapranges.h"
#include "interp/fonts/encodingcache.h"
#include "interp/fonts/fatalids.h"
#include "interp/fonts/fontids.h"
#include "interp/fonts/madefonts.h"
#include "interp/fonts/namecache.h"
#include "interp/fonts/readyfonts.h"
#include "interp/fonts/showcontext.h"
#include "interp/fonts/technologies.h"
#include "interp/graphics/gstate.h"

namespace {

bool IsModal(int32_t fmap) { return fmap == 3 || fmap == 7 || fmap == 8; }

void HoldFonts(MadeFont* m, ReadyFont* r) {
  AddMadeFontStateRef(m);
  AddReadyFontStateRef(r);
}
void DropFonts(MadeFont* m, ReadyFont* r) {
  DropReadyFontStateRef(r);
  DropMadeFontStateRef(m);
}

void PushLevel(ShowContext* s, MadeFont* m, ReadyFont* r, int32_t offset) {
  if (s->depth >= kFontLevels) RaiseInvalidFont();
  HoldFonts(m, r);
  s->fontStack[s->depth] = m;
  s->readyStack[s->depth] = r;
  s->levelOffset[s->depth] = offset;
  ++s->depth;
}

void PopLevel(ShowContext* s) {
  --s->depth;
  MadeFont* m = s->fontStack[s->depth];
  ReadyFont* r = s->readyStack[s->depth];
  s->fontStack[s->depth] = nullptr;
  s->readyStack[s->depth] = nullptr;
  DropFonts(m, r);
}

// The name-cache key of a code of a base font's Encoding, with its byte count.
uint32_t EncodedKey(MadeFont* m, uint32_t code, uint32_t bytes) {
  EncodingEntry* e = m->encoding;
  if (!e || code >= EncodingLength(e)) RaiseRangeCheck();
  uint16_t index = e->table[code];
  if (index == kEncodingUnfilled) index = kNotdefIndex;
  return ((uint32_t(index) + kKeyByName) << 8) | (bytes & 0xFF);
}

void CheckRootFonts(ShowContext* s) {
  MadeFont* m = s->fontStack[0];
  ReadyFont* r = s->readyStack[0];
  if (!m || ObjType(m->madeDict) != PSObjectType::Dictionary || !r || (r->flags & kReadyReleased))
    FatalSystemError(kFatalShowFonts);
}

// The first call of a show: the root's fonts and the buffer's shape.
void StartDecoding(ShowContext* s) {
  MadeFont* m = g_gstate->madeFont;
  if (!m) RaiseInvalidFont();
  ReadyFont* r = CurrentReadyFont();
  if (!r) FatalSystemError(kFatalShowFonts);
  bool oneAtATime = (s->flags & (kShowKShow | kShowCShow)) != 0;
  if (m->technology) {
    s->capacity = oneAtATime ? 1 : kBaseGlyphs;
  } else {
    s->flags |= kShowCompositeBuffer;
    s->capacity = oneAtATime ? 1 : kCompositeGlyphs;
    if (IsModal(FMapTypeOf(m)) && m->composite) {
      s->escapeByte = m->composite->byteA;
      s->secondEscapeByte = m->composite->byteB;
    }
  }
  if (FMapTypeOf(m) == 9) s->flags |= kShowCMap;
  s->stringCursor = ObjectText(s->source);
  s->bytesLeft = ObjLength(s->source);
  PushLevel(s, m, r, 0);
  s->baseLevel = 1;
  CheckRootFonts(s);
  ShowContext* outer = s->enclosing;
  if (outer && (outer->flags & kShowCShow) && g_gstate->font.value != g_gstate->rootFont.value)
    s->writingModeOffset = outer->writingModeOffset;
  else
    s->writingModeOffset = int32_t((m->flags >> 8) & 0xFF) ? 16 : 0;
}

struct Decoder {
  ShowContext* s;
  uint32_t consumed;  // bytes of the mapping step that produced the code
};

uint32_t ReadByte(ShowContext* s) {
  if (s->bytesLeft == 0) RaiseRangeCheck();
  --s->bytesLeft;
  return *s->stringCursor++;
}

// Codes a CMap maps to codes of more than one byte are read by the
// descendants from sources of their own, before the string's next bytes.
constexpr uint32_t kMaxByteSources = 6;
struct ByteSources {
  uint8_t bytes[kMaxByteSources][4];
  uint32_t length[kMaxByteSources];
  uint32_t at[kMaxByteSources];
  uint32_t count = 0;
  bool used = false;  // a source was pushed for this code
  void Drop() {
    while (count && at[count - 1] == length[count - 1]) --count;
  }
  void Push(uint32_t code, uint32_t n) {
    Drop();
    if (count == kMaxByteSources) RaiseInvalidFont();
    for (uint32_t i = 0; i < n; ++i) bytes[count][i] = uint8_t(code >> (8 * (n - 1 - i)));
    length[count] = n;
    at[count] = 0;
    ++count;
    used = true;
  }
  // The innermost source's unread bytes, when one is active.
  bool Active() {
    Drop();
    return count != 0;
  }
};

uint32_t NextByte(ShowContext* s, ByteSources* b) {
  if (b->Active()) {
    uint32_t i = b->count - 1;
    return b->bytes[i][b->at[i]++];
  }
  return ReadByte(s);
}

// A code ends with every source it pushed read to its end.
void EndOfCode(ByteSources* b) {
  if (b->Active()) RaiseRangeCheck();
}

int32_t g_lookupsBeforeFailing = 0;
int32_t g_failLookups = 0;

// The made and ready fonts of descendant f of the deepest level, each held
// once; false when the font caches cannot give them (limitcheck).
bool LookUpDescendant(ShowContext* s, uint32_t f, MadeFont** made, ReadyFont** ready, HandlerFrame* failure) {
  MadeFont* parent = s->fontStack[s->depth - 1];
  CompositeRecord* c = parent->composite;
  EncodingEntry* e = parent->encoding;
  if (!c || !e || f >= EncodingLength(e)) RaiseRangeCheck();
  uint32_t index = e->table[f];
  if (index >= c->count) RaiseRangeCheck();
  MadeFont* m = c->Slots()[index];
  if (!m) {
    PSObject d;
    ArrayGet(c->fdepVector, index, &d);
    if (ObjType(d) != PSObjectType::Dictionary) RaiseInvalidFont();
  }
  return RunProtected(*failure, [&] {
    if (g_lookupsBeforeFailing > 0) {
      --g_lookupsBeforeFailing;
    } else if (g_failLookups > 0) {
      --g_failLookups;
      RaiseLimitCheck();
    }
    if (!m) {
      PSObject d;
      ArrayGet(c->fdepVector, index, &d);
      m = FindMadeFont(d, parent->key.scale);
    }
    AddMadeFontStateRef(m);
    ReadyFont* r = nullptr;
    RunGuarded([&] { r = FindReadyFont(m, nullptr); }, [&] { DropMadeFontStateRef(m); });
    AddReadyFontStateRef(r);
    *made = m;
    *ready = r;
  });
}

void PushDescendant(ShowContext* s, uint32_t f, MadeFont* m, ReadyFont* r) {
  int32_t fmap = FMapTypeOf(s->fontStack[s->depth - 1]);
  RunGuarded([&] { PushLevel(s, m, r, int32_t(f) << ((fmap == 4 || fmap == 5) ? 7 : 8)); },
             [&] { DropFonts(m, r); });
  DropFonts(m, r);
}

// Selects descendant f of the deepest level and pushes it. When the font
// caches cannot give it, decoding stops with it pending (state 1 after an escape, 2 after a mapping step)
// and the code the descendant is to decode; answers false then.
bool SelectDescendant(ShowContext* s, uint32_t f, int32_t state = 0, int32_t code = -1, uint32_t consumed = 0) {
  MadeFont* m = nullptr;
  ReadyFont* r = nullptr;
  HandlerFrame failure;
  if (!LookUpDescendant(s, f, &m, &r, &failure)) {
    if (state == 0 || failure.code != kRaisePSError || LastPSError() != int(PSError::limitcheck)) Reraise(failure);
    s->pendingState = state;
    s->pendingFont = int32_t(f);
    s->pendingCode = code;
    s->pendingBytes = consumed;
    return false;
  }
  PushDescendant(s, f, m, r);
  return true;
}

void EmitGlyph(ShowContext* s, uint32_t code, uint32_t bytes) {
  uint32_t level = s->depth - 1;
  MadeFont* m = s->fontStack[level];
  ReadyFont* r = s->readyStack[level];
  if (!m->technology) RaiseInvalidFont();
  if (r->kind == 2) RaiseTypeCheck();  // a CIDFont reached without a CMap
  GlyphRef& g = s->buffer.refs[s->glyphCount];
  g.key = EncodedKey(m, code, bytes);
  g.code = s->levelOffset[level] + int32_t(code);
  g.font = m;
  g.readyFont = r;
  HoldFonts(m, r);
  ++s->glyphCount;
}

// A glyph name a CMap gave, at the deepest level: selected by name.
void EmitNamedGlyph(ShowContext* s, uint32_t code, const uint8_t* name, uint32_t length, uint32_t bytes) {
  uint32_t level = s->depth - 1;
  MadeFont* m = s->fontStack[level];
  ReadyFont* r = s->readyStack[level];
  if (!m->technology) RaiseInvalidFont();
  if (r->kind == 2) RaiseTypeCheck();
  uint16_t index = GetNameIndex(length, name, true);
  UnpinName(index);
  if (!(s->flags & kShowNameLock)) {
    SuspendNamePurge();
    s->flags |= kShowNameLock;
  }
  GlyphRef& g = s->buffer.refs[s->glyphCount];
  g.key = ((uint32_t(index) + kKeyByName) << 8) | (bytes & 0xFF);
  g.code = int32_t(code);
  g.font = m;
  g.readyFont = r;
  HoldFonts(m, r);
  ++s->glyphCount;
}

// A CID a CMap gave, at the deepest level.
void EmitCID(ShowContext* s, uint32_t code, uint32_t cid, uint32_t bytes) {
  uint32_t level = s->depth - 1;
  MadeFont* m = s->fontStack[level];
  ReadyFont* r = s->readyStack[level];
  if (!m->technology) RaiseInvalidFont();
  if (r->kind != 2 && m->technology->key != 3) RaiseTypeCheck();
  GlyphRef& g = s->buffer.refs[s->glyphCount];
  g.key = ((cid & 0xFFFF) << 8) | (bytes & 0xFF);
  g.code = int32_t(code);
  g.font = m;
  g.readyFont = r;
  HoldFonts(m, r);
  ++s->glyphCount;
}

// A code mapped by a CMap: the bytes it takes, its descendant and what the
// code is mapped to. Answers true when the descendant decodes a character
// code next (*byte, or the first byte of a source pushed for a longer one);
// false when the code is done or decoding stopped for the descendant.
bool DecodeCMapCode(ShowContext* s, MadeFont* m, uint32_t* byte, ByteSources* src, uint32_t* consumed) {
  PSObject map = m->composite ? m->composite->mapObject : MakeNull();
  if (!IsArrayLike(map)) RaiseInvalidFont();
  bool fromSource = src->Active();
  uint32_t i = fromSource ? src->count - 1 : 0;
  const uint8_t* following = fromSource ? src->bytes[i] + src->at[i] : s->stringCursor;
  uint32_t left = fromSource ? src->length[i] - src->at[i] : s->bytesLeft;
  CMapLookup out{};
  if (LookupCMapCode(map, uint8_t(*byte), following, left, (s->flags & kShowRedecode) != 0, &out) != 0)
    RaiseInvalidFont();
  uint32_t n = out.codeBytes ? out.codeBytes : 1;
  if (n - 1 > left) RaiseRangeCheck();
  if (fromSource) {
    src->at[i] += n - 1;
  } else {
    s->stringCursor += n - 1;
    s->bytesLeft -= n - 1;
  }
  int32_t state = src->used || fromSource ? 0 : 2;
  if (!SelectDescendant(s, out.passByte, state)) {
    // The code is mapped again once its descendant is had.
    s->stringCursor -= n;
    s->bytesLeft += n;
    return false;
  }
  *consumed = n;
  if (out.kind == kRangeKindString) {
    EndOfCode(src);
    EmitNamedGlyph(s, out.code, out.string, out.stringLength, n);
    return false;
  }
  if (out.kind == kRangeKindAdvance && out.valueBytes >= 1) {
    // A character code for the descendant.
    if (out.valueBytes == 1) {
      *byte = out.destination & 0xFF;
    } else {
      src->Push(out.destination, out.valueBytes);
      *byte = NextByte(s, src);
    }
    return true;
  }
  EndOfCode(src);
  EmitCID(s, out.code, out.destination, n);
  return false;
}

// One code of a composite string, from its first byte on, or from the code
// a pending descendant was pushed for.
void DecodeCompositeCode(ShowContext* s) {
  uint32_t byte, consumed;
  ByteSources src;
  if (s->pendingResume) {
    s->pendingResume = 0;
    byte = uint32_t(s->pendingCode);
    consumed = s->pendingBytes;
  } else {
    while (s->depth > s->baseLevel) PopLevel(s);
    byte = NextByte(s, &src);
    consumed = 1;
  }
  for (;;) {
    MadeFont* m = s->fontStack[s->depth - 1];
    int32_t fmap = FMapTypeOf(m);
    // Escape and shift bytes of the root.
    if (byte == s->escapeByte || byte == s->secondEscapeByte) {
      if (fmap == 3 || fmap == 7) {
        uint32_t b = NextByte(s, &src);
        if (b != s->escapeByte || fmap == 7) {
          uint32_t f = b;
          if (fmap == 7 && b == s->secondEscapeByte) f = 256 + NextByte(s, &src);
          if (!SelectDescendant(s, f, src.used ? 0 : 1)) return;
          s->baseLevel = s->depth;
          if (s->bytesLeft == 0) return;
          byte = NextByte(s, &src);
          consumed = 0;
          continue;
        }
        byte = b;
        continue;
      }
      if (fmap == 8) {
        if (!SelectDescendant(s, byte == s->escapeByte ? 1 : 0, src.used ? 0 : 1)) return;
        s->baseLevel = s->depth;
        if (s->bytesLeft == 0) return;
        byte = NextByte(s, &src);
        consumed = 0;
        continue;
      }
      if (s->depth >= 2 && IsModal(FMapTypeOf(s->fontStack[s->depth - 2]))) {
        PopLevel(s);
        s->baseLevel = s->depth;
        continue;
      }
    }
    if (m->technology) {
      EndOfCode(&src);
      EmitGlyph(s, byte, consumed);
      return;
    }
    uint32_t f = 0;
    switch (fmap) {
      case 2:
        f = byte;
        byte = NextByte(s, &src);
        consumed = 2;
        break;
      case 3:
      case 7:
      case 8:
        // The descendant stays selected: the code is decoded there.
        if (!SelectDescendant(s, 0, src.used ? 0 : 1, int32_t(byte), 0)) return;
        s->baseLevel = s->depth;
        consumed = 0;
        continue;
      case 4:
        f = byte >> 7;
        byte &= 0x7F;
        consumed = 1;
        break;
      case 5: {
        uint32_t c = NextByte(s, &src);
        f = byte * 2 + (c >> 7);
        byte = c & 0x7F;
        consumed = 2;
        break;
      }
      case 6: {
        PSObject subs = m->composite ? m->composite->mapObject : MakeNull();
        if (ObjType(subs) != PSObjectType::String || ObjLength(subs) < 1) RaiseInvalidFont();
        const uint8_t* v = ObjectText(subs);
        uint32_t length = ObjLength(subs);
        uint32_t w = uint32_t(v[0]) + 1;
        if (w > 4) RaiseInvalidFont();
        uint32_t code = byte;
        for (uint32_t i = 1; i < w; ++i) code = (code << 8) | NextByte(s, &src);
        for (uint32_t at = 1; at + w <= length; at += w) {
          uint32_t range = 0;
          for (uint32_t i = 0; i < w; ++i) range = (range << 8) | v[at + i];
          if (code < range) break;
          code -= range;
          ++f;
        }
        byte = code;
        consumed = w;
        break;
      }
      case 9:
        if (!DecodeCMapCode(s, m, &byte, &src, &consumed)) return;
        continue;
      default:
        RaiseInvalidFont();
    }
    if (!SelectDescendant(s, f, src.used ? 0 : 2, int32_t(byte), consumed)) return;
  }
}

// The one byte of a show that stands for a glyph of a CMap show (the low
// byte of its code) shows that glyph again.
int32_t RepeatOuterGlyph(ShowContext* s, const GlyphRef& g) {
  if (s->bytesLeft != 1) RaiseRangeCheck();
  if (*s->stringCursor != (uint32_t(g.code) & 0xFF)) RaiseTypeCheck();
  if (s->flags & kShowCompositeBuffer) {
    GlyphRef& r = s->buffer.refs[0];
    r = GlyphRef{s->fontStack[0], s->readyStack[0], g.code, g.key};
    HoldFonts(r.font, r.readyFont);
  } else {
    s->buffer.base[0].code = g.code;
    s->buffer.base[0].key = g.key;
  }
  ++s->stringCursor;
  s->bytesLeft = 0;
  s->glyphCount = 1;
  return 1;
}

// A CIDFont shown directly: only from a glyph procedure of a CMap show, with
// the glyph being built.
int32_t DecodeDirectCID(ShowContext* s) {
  ShowContext* outer = s->enclosing;
  bool underCMap = false;
  for (ShowContext* c = outer; c; c = c->enclosing) underCMap = underCMap || (c->flags & kShowCMap);
  if (!underCMap || !(outer->flags & kShowInProcedure) || !outer->glyphInProcedure) RaiseTypeCheck();
  return RepeatOuterGlyph(s, *outer->glyphInProcedure);
}

}  // namespace

int32_t FMapTypeOf(const MadeFont* m) { return m->technology ? 0 : int32_t(m->flags & 0xFF); }

int32_t DecodeShowString(ShowContext* s) {
  if (s->glyphCount != 0) FatalSystemError(kFatalShowFonts);
  s->glyphCursor = 0;
  if (s->depth == 0) {
    StartDecoding(s);
    ShowContext* outer = s->enclosing;
    if (outer && (outer->flags & kShowCShow) && (outer->flags & kShowCMap) &&
        g_gstate->font.value != g_gstate->rootFont.value)
      return RepeatOuterGlyph(s, BufferGlyph(outer, outer->glyphCursor));
  } else if (!(s->flags & kShowCompositeBuffer)) {
    CheckRootFonts(s);
  } else {
    if (s->fontStack[0] != g_gstate->madeFont) FatalSystemError(kFatalShowFonts);
    ReadyFont* r = CurrentReadyFont();
    if (r != s->readyStack[0]) {
      AddReadyFontStateRef(r);
      DropReadyFontStateRef(s->readyStack[0]);
      s->readyStack[0] = r;
    }
  }
  s->pendingState = 0;
  MadeFont* root = s->fontStack[0];
  ReadyFont* ready = s->readyStack[0];
  if (root->technology) {
    if (ready->kind == 2) return DecodeDirectCID(s);
    uint32_t n = s->bytesLeft < s->capacity ? s->bytesLeft : s->capacity;
    for (uint32_t i = 0; i < n; ++i) {
      uint32_t code = s->stringCursor[i];
      s->buffer.base[i].key = EncodedKey(root, code, 1);
      s->buffer.base[i].code = int32_t(code);
    }
    s->stringCursor += n;
    s->bytesLeft -= n;
    s->glyphCount = n;
    return int32_t(n);
  }
  while ((s->bytesLeft > 0 || s->pendingResume) && s->glyphCount < s->capacity && !s->pendingState)
    DecodeCompositeCode(s);
  return int32_t(s->glyphCount);
}

int32_t PushPendingDescendant(ShowContext* s) {
  int32_t state = s->pendingState;
  if (state != 1 && state != 2) return int32_t(s->glyphCount);
  s->pendingState = 0;
  // Nothing is left to show that could free the caches: a failure now is the show's error.
  SelectDescendant(s, uint32_t(s->pendingFont));
  if (state == 1) s->baseLevel = s->depth;
  if (s->pendingCode >= 0) s->pendingResume = 1;
  return 0xFFFF;
}

void FailDescendantLookupsForTest(int32_t after, int32_t n) {
  g_lookupsBeforeFailing = after;
  g_failLookups = n;
}

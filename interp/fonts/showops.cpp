// The text operators over the one show driver: show and its relatives, stringwidth, cshow, glyphshow and charpath's show.
#include "interp/fonts/showops.h"
#include "interp/fonts/technologies.h"
#include "interp/fonts/glyphbuild.h"

#include <cmath>

#include "interp/access.h"
#include "interp/base/errors.h"
#include "interp/base/messages.h"
#include "interp/fonts/fatalids.h"
#include "interp/fonts/madefonts.h"
#include "interp/fonts/namecache.h"
#include "interp/fonts/readyfonts.h"
#include "interp/fonts/showcontext.h"
#include "interp/fonts/showdecode.h"
#include "interp/fonts/showdriver.h"
#include "interp/graphics/gsave.h"
#include "interp/graphics/gstate.h"
#include "interp/operands.h"
#include "interp/packed.h"
#include "interp/paths/pathops.h"
#include "interp/stacks.h"

namespace {

// A point in the fixed range plus one such delta still fits 16.16, as 24574 + 8191 = 32765 shows;
// larger deltas send the show to reals.
constexpr float kDeltaLimit = 8192.0f;

CharPathShowHook g_charPathHook = nullptr;

MadeFont* RequireFont() {
  if (!g_gstate->madeFont || ObjType(g_gstate->font) != PSObjectType::Dictionary) RaiseInvalidFont();
  return g_gstate->madeFont;
}

// Pops a user-space distance and keeps it in device space, both real and fixed. Too large a delta
// leaves the fixed form as it was, which does no harm because the real path never reads it.
void PopDelta(FloatPoint* out, FixedPoint* fixed, uint32_t* flags) {
  FloatPoint p;
  PopPoint(&p);
  DTransformPoint(p.x, p.y, &g_gstate->ctm, out);
  if (std::fabs(out->x) < kDeltaLimit && std::fabs(out->y) < kDeltaLimit) {
    fixed->x = FloatToFixed(out->x);
    fixed->y = FloatToFixed(out->y);
  } else {
    *flags |= kShowReals;
  }
}

void ShowString(const PSObject& text, uint32_t flags) {
  RunShow([&](ShowContext* s) {
    s->source = text;
    s->flags |= flags;
    ShowGlyphSequence(s);
  });
}

// Operands come off from the top: string, letter delta, character code, width delta. So in 1 0 65
// 1 1 (AA) awidthshow the letter delta is 1 1, and 1 0 is added for code 65 alone.
void WidthShow(bool letter, bool width) {
  PSObject text;
  PopReadableString(&text);
  FloatPoint letterDelta{}, widthDelta{};
  FixedPoint letterFixed{}, widthFixed{};
  uint32_t flags = 0;
  if (letter) {
    PopDelta(&letterDelta, &letterFixed, &flags);
    flags |= kShowLetter;
  }
  if (width) {
    int32_t c = PopInteger();
    MadeFont* m = RequireFont();
    // A base font has one-byte codes; a composite font may be given a whole code word, such as 321
    // for byte 65 of font 1.
    if (FMapTypeOf(m) == 0 && (c < 0 || c > 255)) RaiseRangeCheck();
    if (c < 0 || c > 0xFFFF) RaiseRangeCheck();
    PopDelta(&widthDelta, &widthFixed, &flags);
    // The character travels in the low 16 bits of the flags, which is why it may not exceed
    // 0xFFFF.
    flags |= kShowWidth | uint32_t(c);
  }
  RunShow([&](ShowContext* s) {
    s->source = text;
    s->flags |= flags;
    s->letterDelta = letterDelta;
    s->letterDeltaFixed = letterFixed;
    s->widthDelta = widthDelta;
    s->widthDeltaFixed = widthFixed;
    ShowGlyphSequence(s);
  });
}

void XYShow(uint32_t flags) {
  PSObject numbers = PopOperand();
  PSObject text;
  PopReadableString(&text);
  RunShow([&](ShowContext* s) {
    s->source = text;
    s->flags |= flags;
    InitNumberSequence(numbers, &s->numbers);
    // Without a usable bound and matrix the fixed path cannot read the numbers.
    if (!SetUpNumberMatrix(s)) s->flags |= kShowReals;
    ShowGlyphSequence(s);
  });
}

// Shows one glyph without decoding a string. The mode, 1 for a name and 2 for an integer, must
// equal the ready font's kind.
void ShowSingleGlyph(uint32_t selector, int32_t mode) {
  RunShow([&](ShowContext* s) {
    if (mode == 1) {
      // The name's pin is exchanged for a hold on name purging, which kShowNameLock records in the
      // context.
      UnpinName(uint16_t(selector - kKeyByName));
      SuspendNamePurge();
      s->flags |= kShowNameLock;
    }
    if (g_activeFormDependency) NoteFontQueried();
    LoadCurrentPoint();
    s->point = g_gstate->currentPoint;
    TakeShowPatternDevice(s);
    MadeFont* m = RequireFont();
    ReadyFont* r = CurrentReadyFont();
    if (!r) FatalSystemError(kFatalShowFonts);
    if (r->kind == 0) RaiseInvalidFont();
    if (r->kind != mode) RaiseTypeCheck();
    // The references are taken before the fonts enter the stack, and ReleaseShowFonts gives them
    // back.
    AddMadeFontStateRef(m);
    AddReadyFontStateRef(r);
    s->fontStack[0] = m;
    s->readyStack[0] = r;
    s->depth = 1;
    s->writingModeOffset = ((m->flags >> 8) & 0xFF) ? 16 : 0;
    // Nothing here sets pointFixed, so the show has to run in reals.
    s->flags |= kShowRedecode | kShowReals;
    // There is no character code, so the glyph carries kGlyphCodeDirect and its selector sits
    // above the low eight bits.
    GlyphRef g{m, r, kGlyphCodeDirect, selector << 8};
    PrepareGlyph(s, &g);
    PublishShowPoint(s);
    ReleaseShowFonts(s);
    ReleaseShowPatternDevice(s);
  });
}

}  // namespace

void ShowOperator() {
  PSObject text;
  PopReadableString(&text);
  ShowString(text, 0);
}

void AShowOperator() { WidthShow(true, false); }
void WidthShowOperator() { WidthShow(false, true); }
void AWidthShowOperator() { WidthShow(true, true); }

void KShowOperator() {
  PSObject text, proc;
  PopReadableString(&text);
  PopProcedure(&proc);
  MadeFont* m = RequireFont();
  // A composite font has no technology of its own, so kshow refuses it here, before a show context
  // is taken.
  if (!m->technology) RaiseInvalidFont();
  RunShow([&](ShowContext* s) {
    s->source = text;
    s->procedure = proc;
    s->flags |= kShowKShow;
    ShowGlyphSequence(s);
  });
}

void StringWidthOperator() {
  PSObject text;
  PopReadableString(&text);
  FloatPoint width{0, 0};
  RunShow([&](ShowContext* s) {
    s->source = text;
    s->flags |= kShowMetricsOnly;
    ShowGlyphSequence(s);
    // The show started at 0,0, so its point is now the string's whole advance; an empty string
    // leaves it at zero. The results are pushed only after the show has ended.
    IDTransformPoint(s->point.x, s->point.y, &g_gstate->ctm, &width);
  });
  PushReal(width.x);
  PushReal(width.y);
}

void XShowOperator() { XYShow(kShowXNumbers); }
void YShowOperator() { XYShow(kShowYNumbers); }
void XYShowOperator() { XYShow(kShowXNumbers | kShowYNumbers); }

// The string and the procedure are taken in either order, the type of the top operand telling
// which. It is pushed back so that the usual pop makes its checks.
void CShowOperator() {
  PSObject top = PopOperand();
  PSObject text, proc;
  if (ObjType(top) == PSObjectType::String) {
    PushOperand(top);
    PopReadableString(&text);
    PopProcedure(&proc);
  } else if (IsArrayLike(top)) {
    PushOperand(top);
    PopProcedure(&proc);
    PopReadableString(&text);
  } else {
    RaiseTypeCheck();
  }
  RunShow([&](ShowContext* s) {
    s->source = text;
    s->procedure = proc;
    s->flags |= kShowMetricsOnly | kShowCShow;
    ShowGlyphSequence(s);
  });
}

void GlyphShowOperator() {
  PSObject o = PopOperand();
  if (ObjType(o) == PSObjectType::Integer) {
    if (ObjInt(o) < 0 || ObjInt(o) > 65535) RaiseRangeCheck();
    ShowSingleGlyph(uint32_t(ObjInt(o)), 2);
  } else if (ObjType(o) == PSObjectType::Name) {
    uint16_t index = GetNameIndex(ObjectLength(o), ObjectText(o), true);
    // Adding kKeyByName marks the selector as a name; ShowSingleGlyph subtracts it to get the
    // index back.
    ShowSingleGlyph(uint32_t(index) + kKeyByName, 1);
  } else {
    RaiseTypeCheck();
  }
}

void CharPathShow(const PSObject& text, int32_t stroke) {
  if (g_charPathHook) {
    g_charPathHook(text, stroke);
    return;
  }
  // Only the hook receives stroke; the ordinary way is a plain show under the charpath state the
  // caller set.
  ShowString(text, 0);
}

void SetCharPathShowHookForTest(CharPathShowHook hook) { g_charPathHook = hook; }

namespace {

void HoldGlyphFonts(const GlyphRef& g) {
  AddMadeFontStateRef(g.font);
  AddReadyFontStateRef(g.readyFont);
}
void DropShownGlyphFonts(const GlyphRef& g) {
  DropReadyFontStateRef(g.readyFont);
  DropMadeFontStateRef(g.font);
}

// Re-decodes the string of a CMap show in a fresh context for the glyph
// whose code word is code; answers it with its fonts held, or false.
bool FindCodeInShow(ShowContext* cmap, int32_t code, GlyphRef* match) {
  bool found = false;
  RunShow([&](ShowContext* fresh) {
    fresh->source = cmap->source;
    fresh->flags |= kShowRedecode;
    if (ObjLength(fresh->source) == 0) return;
    RunGuarded(
        [&] {
          do {
            int32_t n = DecodeShowString(fresh);
            while (n == 0 && fresh->pendingState) {
              if (PushPendingDescendant(fresh) != 0xFFFF) FatalSystemError(kFatalShowDecode);
              n = DecodeShowString(fresh);
            }
            bool composite = (fresh->flags & kShowCompositeBuffer) != 0;
            for (int32_t i = 0; i < n; ++i) {
              GlyphRef g = BufferGlyph(fresh, uint32_t(i));
              // In a plain buffer the first match is kept, in a composite one the last of the
              // chunk, each newer match replacing the one held.
              if (g.code != code || (found && !composite)) continue;
              if (found) DropShownGlyphFonts(*match);
              *match = g;
              // Held before the buffer's own references are dropped below, so the fonts outlive
              // this context.
              HoldGlyphFonts(*match);
              found = true;
            }
            if (composite)
              for (int32_t i = 0; i < n; ++i) DropShownGlyphFonts(fresh->buffer.refs[i]);
            // These glyphs were only looked at, so none may be left waiting to be shown.
            fresh->glyphCount = 0;
            if (found) break;
            if (fresh->pendingState && PushPendingDescendant(fresh) != 0xFFFF) FatalSystemError(kFatalShowDecode);
          } while (fresh->bytesLeft > 0 || fresh->pendingResume);
        },
        [&] {
          if (found) DropShownGlyphFonts(*match);
          found = false;
        });
    ReleaseShowFonts(fresh);
  });
  return found;
}

}  // namespace

void ShowNestedGlyph(GlyphRef* wanted) {
  // The caller may be a show nested in the CMap show, so the search goes outward through the
  // enclosing contexts to the nearest one with a CMap.
  ShowContext* caller = CurrentShowContext();
  ShowContext* cmap = caller;
  while (cmap && !(cmap->flags & kShowCMap)) cmap = cmap->enclosing;
  if (!cmap || cmap->depth == 0) RaiseTypeCheck();
  // The re-decode runs under that show's root fonts.
  // (the root font current too, so that no cshow of a descendant is seen).
  MadeFont* made = g_gstate->madeFont;
  ReadyFont* ready = g_gstate->readyFont;
  PSObject font = g_gstate->font, root = g_gstate->rootFont;
  // Puts back all four font fields, whether the search ends normally or by an error.
  auto restore = [&] {
    g_gstate->madeFont = made;
    g_gstate->readyFont = ready;
    g_gstate->font = font;
    g_gstate->rootFont = root;
  };
  g_gstate->madeFont = cmap->fontStack[0];
  g_gstate->readyFont = cmap->readyStack[0];
  g_gstate->font = g_gstate->rootFont = cmap->fontStack[0]->madeDict;
  GlyphRef match{};
  bool found = false;
  RunGuarded([&] { found = FindCodeInShow(cmap, wanted->code, &match); }, restore);
  restore();
  if (!found) RaiseInvalidFont();
  caller->flags |= kShowRedecode;
  // Cleared so that it tells of the nested build alone.
  caller->glyphBuilt = 0;
  RunGuarded(
      [&] {
        FontTechnology* t = match.font->technology;
        if (!t || !t->buildGlyph) RaiseInvalidFont();
        t->buildGlyph(t, &match);
        FinishAttachedBuild(caller);
      },
      [&] {
        caller->flags &= ~kShowRedecode;
        DropShownGlyphFonts(match);
      });
  caller->flags &= ~kShowRedecode;
  DropShownGlyphFonts(match);
}

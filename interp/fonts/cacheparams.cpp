// Font cache limits: the parameters, the division of MaxFontCache among the font caches, and the cache operators.
#include "interp/fonts/cacheparams.h"

#include <cstring>

#include "interp/access.h"
#include "interp/base/errors.h"
#include "interp/base/messages.h"
#include "interp/dicts.h"
#include "interp/context.h"
#include "interp/exec.h"
#include "interp/fonts/encodingcache.h"
#include "interp/fonts/fatalids.h"
#include "interp/fonts/fontnames.h"
#include "interp/fonts/glyphcache.h"
#include "interp/fonts/madefonts.h"
#include "interp/fonts/namecache.h"
#include "interp/fonts/readyfonts.h"
#include "interp/fonts/selectfont.h"
#include "interp/graphics/device.h"
#include "interp/memory/heaps.h"
#include "interp/memory/params.h"
#include "interp/operands.h"
#include "interp/stacks.h"
#include "interp/vm/save.h"

namespace {

// Divides one memory limit, MaxFontCache, between the font caches and the bitmap cache, and
// exposes the limits as parameters and operators. A write to MaxFontCache is clamped, turned into
// entry counts per cache by SizeFontCaches, and what those caches do not reserve goes to the
// bitmap cache. The ratios behind the counts live in g_params, the per-user limits behind g_user.
// InitFontCacheParams has to run with ResetStatics first, because g_params is all zero until then
// and the size computation divides by it.
constexpr int32_t kDefaults[] = {100000000, 100000, 140, 10, 1600, 120, 600, 600, 1500};
// Catches a missing or surplus value only. The order must be kept by hand, since the array is
// copied into g_params, which is indexed by FontParam.
static_assert(sizeof(kDefaults) / sizeof(kDefaults[0]) == uint32_t(FontParam::Count));

// A write here only stores the number; cache limits follow when SizeFontCaches next runs.
int32_t g_params[uint32_t(FontParam::Count)];
int32_t g_maxFontCache = 0;
FontUserParams g_fallbackUser{1250, 12500};
// Never null: SetFontUserParamsBlock puts the fallback block in place of a null one, so readers
// need no check.
FontUserParams* g_user = &g_fallbackUser;
// Owned here: allocated and freed by the FontResourceDir branch of ParamProc. Null means that no
// directory is set.
char* g_fontResourceDir = nullptr;

// These values fill the last column of the parameter tables and choose the branch in ParamProc.
enum : intptr_t { kMaxFontCacheSel, kCurFontCacheSel, kMaxFontItemSel, kMinFontCompressSel, kFontResourceDirSel };

int32_t BitmapLimit() {
  int32_t size = 0, limit = 0;
  GetBitmapCacheStatus(&size, &limit);
  return limit;
}

// With the default bounds 50000 becomes 100000 and 200000000 becomes 100000000.
int32_t ClampMaxFontCache(int32_t v) {
  int32_t lo = FontCacheParam(FontParam::MinMaxFontCache), hi = FontCacheParam(FontParam::MaxMaxFontCache);
  return v < lo ? lo : v > hi ? hi : v;
}

void SetMaxFontCache(int32_t v) {
  v = ClampMaxFontCache(v);
  // The font caches are sized first because the bitmap cache gets only what they leave.
  uint32_t reserved = SizeFontCaches(v);
  g_maxFontCache = v;
  int32_t rest = v - int32_t(reserved);
  // The reservation can exceed v when the font caches already use more than that, hence the floor
  // at 0.
  SetBitmapCacheLimit(rest > 0 ? rest : 0);
}

// Any op other than kParamRead is taken as a write.
void ParamProc(const ParamDescriptor* d, const char*, int32_t op, ParamValue* v, intptr_t) {
  bool read = op == kParamRead;
  switch (d->selector) {
    case kMaxFontCacheSel:
      if (read)
        v->integer = g_maxFontCache;
      else
        SetMaxFontCache(v->integer);
      return;
    case kCurFontCacheSel:
      if (read) {
        int32_t size = 0, limit = 0;
        GetBitmapCacheStatus(&size, &limit);
        // Memory in use, not a limit: the six font caches plus the bitmap cache. A write to this
        // parameter is ignored.
        v->integer = int32_t(FontCachesMemory()) + size;
      }
      return;
    case kMaxFontItemSel:
      if (read) {
        v->integer = g_user->maxFontItem;
      } else {
        // One item may take at most a fifth of the bitmap cache: with a limit of 1000000, a
        // request for 300000 is cut to 200000. The bound is taken at the time of the write, so a
        // later change of the cache limit does not adjust the stored value.
        int32_t hi = BitmapLimit() / 5, x = v->integer;
        x = x < 0 ? 0 : x > hi ? hi : x;
        // User values are handed to AddRestoreAction with their address and size instead of being
        // assigned directly as the system values are.
        AddRestoreAction(&g_user->maxFontItem, &x, sizeof x, nullptr);
      }
      return;
    case kMinFontCompressSel:
      if (read) {
        v->integer = g_user->minFontCompress;
      } else {
        int32_t x = v->integer < 0 ? 0 : v->integer;
        AddRestoreAction(&g_user->minFontCompress, &x, sizeof x, nullptr);
      }
      return;
    case kFontResourceDirSel:
      if (read) {
        // Hands out the buffer itself, which the next write frees, so a caller must not hold on to
        // it.
        v->text = g_fontResourceDir ? g_fontResourceDir : "%null";
      } else {
        DefaultFree(g_fontResourceDir);
        // Cleared before the allocation, so that a limitcheck raised below leaves null and not a
        // freed pointer.
        g_fontResourceDir = nullptr;
        if (v->text && std::strcmp(v->text, "%null") != 0) {
          uint32_t n = uint32_t(std::strlen(v->text));
          // The zeroed extra byte is the terminator, as only n bytes are copied: "fonts/" takes 7
          // bytes and copies 6.
          g_fontResourceDir = static_cast<char*>(DefaultAllocZeroed(n + 1));
          if (!g_fontResourceDir) RaiseLimitCheck();
          std::memcpy(g_fontResourceDir, v->text, n);
        }
      }
      return;
    default:
      return;
  }
}

// The selector is the index into g_params. Zero and negative values are dropped without an error,
// which keeps the divisors in ComputeFontCacheSizes above zero.
void InternalProc(const ParamDescriptor* d, const char*, int32_t op, ParamValue* v, intptr_t) {
  if (op == kParamRead)
    v->integer = g_params[d->selector];
  else if (v->integer > 0)
    g_params[d->selector] = v->integer;
}

// The default column repeats kDefaults, so change both together. A row with a null name ends each
// table.
const ParamDescriptor kInternalTable[] = {
    {"MaxMaxFontCache", kParamInteger, 100000000, nullptr, InternalProc, intptr_t(FontParam::MaxMaxFontCache)},
    {"MinMaxFontCache", kParamInteger, 100000, nullptr, InternalProc, intptr_t(FontParam::MinMaxFontCache)},
    {"AvgFontItem", kParamInteger, 140, nullptr, InternalProc, intptr_t(FontParam::AvgFontItem)},
    {"GlyphsReleasable", kParamInteger, 10, nullptr, InternalProc, intptr_t(FontParam::GlyphsReleasable)},
    {"GlyphsPerRFE", kParamInteger, 1600, nullptr, InternalProc, intptr_t(FontParam::GlyphsPerRFE)},
    {"RFEsPerMFEs", kParamInteger, 120, nullptr, InternalProc, intptr_t(FontParam::RFEsPerMFEs)},
    {"MFEsPerSFEs", kParamInteger, 600, nullptr, InternalProc, intptr_t(FontParam::MFEsPerSFEs)},
    {"MFEsPerEncs", kParamInteger, 600, nullptr, InternalProc, intptr_t(FontParam::MFEsPerEncs)},
    {"MaxNameCacheSize", kParamInteger, 1500, nullptr, InternalProc, intptr_t(FontParam::MaxNameCacheSize)},
    {nullptr, 0, 0, nullptr, nullptr, 0},
};
const ParamDescriptor kFontSystemTable[] = {
    {"MaxFontCache", kParamInteger, kStartMaxFontCache, nullptr, ParamProc, kMaxFontCacheSel},
    {"CurFontCache", kParamInteger, 0, nullptr, ParamProc, kCurFontCacheSel},
    {nullptr, 0, 0, nullptr, nullptr, 0},
};
// The defaults match those of g_fallbackUser.
const ParamDescriptor kFontUserTable[] = {
    {"MinFontCompress", kParamInteger, 1250, nullptr, ParamProc, kMinFontCompressSel},
    {"MaxFontItem", kParamInteger, 12500, nullptr, ParamProc, kMaxFontItemSel},
    {nullptr, 0, 0, nullptr, nullptr, 0},
};
// Kept apart from kFontSystemTable because it is registered later, at LateSetUp.
const ParamDescriptor kResourceDirTable[] = {
    {"FontResourceDir", kParamString, 0, "fonts/", ParamProc, kFontResourceDirSel},
    {nullptr, 0, 0, nullptr, nullptr, 0},
};

// Goes through SetParam so that operators get the same clamping in ParamProc as a direct parameter
// write.
void SetUserInteger(const char* name, int32_t value) {
  ParamPair pair{name, {}};
  pair.value.integer = value;
  SetParam("user", &pair, 1, 0);
}

}  // namespace

int32_t FontCacheParam(FontParam p) { return g_params[uint32_t(p)]; }
// Unlike InternalProc this checks nothing; the caller must keep the ratios above zero.
void SetFontCacheParam(FontParam p, int32_t value) { g_params[uint32_t(p)] = value; }
int32_t MaxFontCacheValue() { return g_maxFontCache; }
int32_t MaxFontItemValue() { return g_user->maxFontItem; }
int32_t MinFontCompressValue() { return g_user->minFontCompress; }
// Only the pointer is kept, so the block must outlive its use here.
void SetFontUserParamsBlock(FontUserParams* block) { g_user = block ? block : &g_fallbackUser; }

// The ratios are percentages: GlyphsPerRFE 1600 means 16 glyphs to a ready font. The cost of a
// made font is spread over its ready fonts, and theirs over their glyphs, giving a full price per
// glyph; v divided by it gives the glyph count, from which the other counts follow.
void ComputeFontCacheSizes(int32_t v, FontCacheSizes* out) {
  double encs = FontCacheParam(FontParam::MFEsPerEncs), sfes = FontCacheParam(FontParam::MFEsPerSFEs);
  double rfes = FontCacheParam(FontParam::RFEsPerMFEs), glyphsPerRFE = FontCacheParam(FontParam::GlyphsPerRFE);
  double avg = FontCacheParam(FontParam::AvgFontItem);
  int32_t releasable = FontCacheParam(FontParam::GlyphsReleasable);
  double perMade = 76.0 + 24.0 * (100.0 / encs) + 48.0 * (100.0 / sfes);
  double perReady = perMade / (rfes / 100.0) + 88.0;
  // With the defaults perMade is 88, perReady 161.33 and perGlyph 218.08, so a v of 1000000 gives
  // 4585 glyphs, 286 ready fonts, 238 made fonts and 39 select entries.
  double perGlyph = perReady / (glyphsPerRFE / 100.0) + 68.0 + avg;
  double g = double(v) / perGlyph;
  if (g < 2) g = 2;
  // Bounded while still a double, since converting an out-of-range value to an integer is
  // undefined. With the default ratios the counts stop growing at a v of about 14.3 million.
  if (g > 65535) g = 65535;
  uint32_t G = uint32_t(g);
  uint32_t R = uint32_t(G / (glyphsPerRFE / 100.0));
  uint32_t M = uint32_t(R / (rfes / 100.0));
  double r = releasable / 100.0;
  out->glyphs = G;
  // The glyph cache takes the percentage itself; the ready and made caches take counts worked out
  // from it, such as 28 of 286 at 10 percent.
  out->glyphPercent = uint32_t(releasable);
  out->ready = R;
  out->readyReclaim = uint32_t(r * R);
  out->select = uint32_t(M / (sfes / 100.0));
  out->made = M;
  out->madeReclaim = uint32_t(r * M);
  out->encodings = uint32_t(M / (encs / 100.0));
  out->names = uint32_t(0.2 * G);
}

uint32_t SizeFontCaches(int32_t v) {
  // Bounds and sizes come from parameters a job may set: out of bounds they
  // are clamped, never a fatal error.
  if (v < FontCacheParam(FontParam::MinMaxFontCache)) v = FontCacheParam(FontParam::MinMaxFontCache);
  if (v > FontCacheParam(FontParam::MaxMaxFontCache)) v = FontCacheParam(FontParam::MaxMaxFontCache);
  if (v < 2) v = 2;
  FontCacheSizes s;
  ComputeFontCacheSizes(v, &s);
  uint64_t used = 0, limit = 0;
  uint32_t u, l;
  // Must follow the matching limit call each time, so that the sums reflect the new limits.
  auto add = [&](void (*memory)(uint32_t*, uint32_t*)) {
    memory(&u, &l);
    used += u;
    limit += l;
  };
  SetGlyphCacheLimits(s.glyphs, s.glyphPercent, 3);
  add(GlyphCacheMemory);
  SetReadyFontCacheLimits(s.ready, s.readyReclaim, 7);
  add(ReadyFontCacheMemory);
  SetSelectFontCacheLimits(s.select, 4, 3);
  add(SelectFontCacheMemory);
  SetMakeFontCacheLimits(s.made, s.madeReclaim, 7);
  add(MakeFontCacheMemory);
  SetEncodingCacheLimits(s.encodings, 2, 7);
  add(EncodingCacheMemory);
  SetNameCacheLimits(s.names);
  add(NameCacheMemory);
  // The font caches reserve their full limit if it fits in half of v, otherwise half, or what they
  // already use if that is more. For v 1000000: limit 400000 reserves 400000; limit 800000
  // reserves 500000, or 700000 if that much is in use.
  uint64_t half = uint64_t(v) / 2;
  if (half >= limit) return uint32_t(limit);
  return uint32_t(half > used ? half : used);
}

uint32_t FontCachesMemory() {
  uint32_t total = 0, u, l;
  // Keep this list in step with the caches SizeFontCaches sets; the bitmap cache is left out and
  // added by the caller.
  for (auto memory : {GlyphCacheMemory, ReadyFontCacheMemory, MakeFontCacheMemory, SelectFontCacheMemory,
                      EncodingCacheMemory, NameCacheMemory}) {
    memory(&u, &l);
    total += u;
  }
  return total;
}

void CacheStatusOperator() {
  int32_t size = 0, limit = 0;
  GetBitmapCacheStatus(&size, &limit);
  uint32_t rr, rl, mr, ml, gr, gl;
  ReadyFontCacheStatus(&rr, &rl);
  MakeFontCacheStatus(&mr, &ml);
  GlyphCacheStatus(&gr, &gl);
  PushInteger(size);
  PushInteger(limit);
  // Ready and made fonts are reported as one figure.
  PushInteger(int32_t(rr + mr));
  PushInteger(int32_t(rl + ml));
  PushInteger(int32_t(gr));
  PushInteger(int32_t(gl));
  PushInteger(g_user->maxFontItem);
}

void SetCacheLimitOperator() {
  PSObject v;
  PopOperandOfKind(ObjectKind::Integer, &v);
  SetUserInteger("MaxFontItem", ObjInt(v));
}

// The top operand is MaxFontItem and the one below it MinFontCompress. Anything further down to
// the mark is left to the procedure in the internal dictionary, if there is one.
void SetCacheParamsOperator() {
  uint32_t n = CountToMark(g_operandStack);
  PSObject a, b;
  if (n > 2) {
    PSObject internal, proc;
    GetInternalDict(&internal);
    if (DictFindNoCheck(internal, FontName(FName::cacheParamsProc), &proc)) {
      if (ExecuteObject(proc) != 0) {
        int32_t code = PendingInterrupt();
        // The pending code is cleared before it is raised again here, so that it is not acted on
        // twice.
        SetPendingInterrupt(0);
        RaiseError(code);
      }
    }
  }
  // Counted again because the procedure may have changed the operands.
  n = CountToMark(g_operandStack);
  if (n > 0) {
    // Operands are read in place and both types checked before either value is set, so a typecheck
    // changes no parameter.
    a = *StackPositionOf(g_operandStack, 0);
    if (ObjType(a) != PSObjectType::Integer) RaiseTypeCheck();
  }
  if (n >= 2) {
    b = *StackPositionOf(g_operandStack, 1);
    if (ObjType(b) != PSObjectType::Integer) RaiseTypeCheck();
  }
  if (n > 0) SetUserInteger("MaxFontItem", ObjInt(a));
  if (n >= 2) SetUserInteger("MinFontCompress", ObjInt(b));
  // Runs n + 1 times, to remove the mark as well.
  for (uint32_t i = 0; i <= n; ++i) StackDiscard(g_operandStack);
}

// Pushes the values in the order SetCacheParamsOperator reads them, MaxFontItem on top.
void CurrentCacheParamsOperator() {
  PushObject(MakeMark());
  PushInteger(g_maxFontCache);
  PushInteger(g_user->minFontCompress);
  PushInteger(g_user->maxFontItem);
}

void FontResourceDirOperator() {
  // An unset directory is a null object here, where the parameter reads as "%null".
  if (g_fontResourceDir)
    PushObject(MakeStringObject(g_fontResourceDir, false));
  else
    PushObject(MakeNull());
}

void InitFontCacheParams(InitReason reason) {
  if (reason == InitReason::ResetStatics) {
    // The ratios go in before the tables are registered, because a write to MaxFontCache divides
    // by them.
    std::memcpy(g_params, kDefaults, sizeof g_params);
    g_maxFontCache = 0;
    g_fallbackUser = FontUserParams{1250, 12500};
    g_fontResourceDir = nullptr;
    RegisterParams("internal", nullptr, kInternalTable, nullptr);
    RegisterParams("system", nullptr, kFontSystemTable, nullptr);
    RegisterParams("user", nullptr, kFontUserTable, nullptr);
  } else if (reason == InitReason::LateSetUp) {
    RegisterParams("system", nullptr, kResourceDirTable, nullptr);
  } else if (reason == InitReason::ShutDown) {
    // A restart registers them again.
    UnregisterParams("internal", kInternalTable);
    UnregisterParams("system", kFontSystemTable);
    UnregisterParams("user", kFontUserTable);
    UnregisterParams("system", kResourceDirTable);
  }
}

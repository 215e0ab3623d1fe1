// The font package's start-up: its statics, the font operator sets and every font module's init in order.
#include "interp/fonts/fonts.h"

#include "interp/fonts/cacheparams.h"
#include "interp/fonts/cidglyphs.h"
#include "interp/fonts/type1build.h"
#include "interp/fonts/type1desc.h"
#include "interp/fonts/cmapframes.h"
#include "interp/fonts/encodingcache.h"
#include "interp/fonts/fontdefs.h"
#include "interp/fonts/fontfiles.h"
#include "interp/fonts/fontwatch.h"
#include "interp/fonts/fontids.h"
#include "interp/fonts/fontinstances.h"
#include "interp/fonts/fontnames.h"
#include "interp/fonts/glyphcache.h"
#include "interp/fonts/madefonts.h"
#include "interp/fonts/namecache.h"
#include "interp/fonts/readyfonts.h"
#include "interp/fonts/selectfont.h"
#include "interp/fonts/glyphprocs.h"
#include "interp/fonts/showcontext.h"
#include "interp/fonts/showops.h"
#include "interp/fonts/technologies.h"
#include "interp/opsets.h"
#include "interp/vm/statics.h"
#include "interp/vm/vm.h"

namespace {

// Brings up the font package: it registers the package's statics block and its operator sets, then
// passes the same reason on to the font modules. InitFonts is called once per start-up stage. At
// ResetStatics it announces g_fontStatics, whose block FontsStaticsEvent fills with defaults and
// hands to the user parameters; at RegisterOperators it fetches the root names and binds the
// handler tables to their set codes.
FontStatics* g_fontStatics = nullptr;

const NamedHandler kFontHandlers[] = {
    {"ashow", AShowOperator},
    {"awidthshow", AWidthShowOperator},
    {"kshow", KShowOperator},
    {"setcachedevice", SetCacheDeviceOperator},
    {"setcharwidth", SetCharWidthOperator},
    {"show", ShowOperator},
    {"stringwidth", StringWidthOperator},
    {"widthshow", WidthShowOperator},
    {"cachestatus", CacheStatusOperator},
    {"currentcacheparams", CurrentCacheParamsOperator},
    {"currentfont", CurrentFontOperator},
    {"definefont", DefineFontUserOperator},
    {"makefont", MakeFontOperator},
    {"scalefont", ScaleFontOperator},
    {"setcachelimit", SetCacheLimitOperator},
    {"setcacheparams", SetCacheParamsOperator},
    {"setfont", SetFontOperator},
};
const NamedHandler kFontLevel2Handlers[] = {
    {"glyphshow", GlyphShowOperator},
    {"xshow", XShowOperator},
    {"xyshow", XYShowOperator},
    {"yshow", YShowOperator},
    {"cshow", CShowOperator},
    {"setcachedevice2", SetCacheDevice2Operator},
    {"selectfont", SelectFontOperator},
    {"undefinefont", UndefineFontUserOperator},
    {"rootfont", RootFontOperator},
};
// The dotted definefont and undefinefont have handlers of their own, distinct from those of the
// user operators of the same name above.
const NamedHandler kFontDefinitionHandlers[] = {
    {".definefont", DefineFontOperator},
    {".makecidfont", MakeCIDFontOperator},
    {".undefinefont", UndefineFontOperator},
    {".fontresourcedir", FontResourceDirOperator},
};

// The other glyph-run and glyph-data operators of set 771 come with glyph building.
const NamedHandler kFontInternalHandlers[] = {
    {".cidglyphrun", CIDGlyphRunOperator},
    {".charstringrun", CharStringRunOperator},
    {".charstringrun3", CharStringRunOperator},
    {".weightvector", SetWeightVectorOperator},
    {".cidglyph", CIDGlyphOperator},
    {".defaultvmetrics", DefaultVerticalMetricsOperator},
    {".loadfontprogram", RunFontFileWatched},
};

// Builds the table on the stack and registers it under the set's code.
template <size_t N>
void RegisterSet(uint16_t code, const NamedHandler (&pairs)[N], uint32_t count) {
  // Sized for the largest set, the 17 base font operators; a larger count needs a larger table.
  OperatorHandler table[17];
  // A list whose first entry has no name counts as empty.
  BuildHandlerTable(code, pairs, pairs[0].name ? N : 0, table, count);
  RegisterOperatorSet(table, count, code);
}

void FontsStaticsEvent(StaticsReason reason) {
  // Defaults are written only into a new block; on other events the values it holds are left
  // alone.
  if (reason == StaticsReason::New && g_fontStatics) {
    // The user parameters' defaults.
    g_fontStatics->minFontCompress = 1250;
    g_fontStatics->maxFontItem = 12500;
    g_fontStatics->colorWord = 0;
    g_fontStatics->showContext = 0;
  }
  // Runs on every event, so the user parameters follow the block wherever it is, or get null when
  // there is none. The fields from minFontCompress on are read as a FontUserParams, so their order
  // and types must match it.
  SetFontUserParamsBlock(reinterpret_cast<FontUserParams*>(g_fontStatics ? &g_fontStatics->minFontCompress : nullptr));
}

}  // namespace

void InitFonts(InitReason reason) {
  if (reason == InitReason::ResetStatics) {
    // The old root and block pointers are dropped before the block is registered again.
    ForgetFontRoot();
    g_fontStatics = nullptr;
    RegisterStaticBlock(reinterpret_cast<void**>(&g_fontStatics), sizeof(FontStatics), FontsStaticsEvent,
                        (1u << 0) | (1u << 1) | (1u << 4));
  } else if (reason == InitReason::RegisterOperators) {
    // Comes before the module inits below, because FontName gives null until the root is fetched.
    FetchFontRoot();
    // The counts are written by hand and must follow the lists when an operator is added or
    // removed.
    RegisterSet(kOpSetFonts, kFontHandlers, 17);
    RegisterSet(kOpSetFontsInternal, kFontInternalHandlers, 7);
    // At language level 1 neither of these two sets is registered.
    if (g_vmFormat.languageLevel >= 2) {
      RegisterSet(kOpSetFontsLevel2, kFontLevel2Handlers, 9);
      RegisterSet(kOpSetFontDefinition, kFontDefinitionHandlers, 4);
    }
  }
  // Runs for every reason, including those that the branches above do not handle.
  InitFontIDs(reason);
  // The modules in their order; the font files' join after the CMaps' when
  // that module exists.
  InitNameCache(reason);
  InitGlyphCache(reason);
  InitSelectFontCache(reason);
  InitReadyFontCache(reason);
  InitMakeFontCache(reason);
  InitEncodingCache(reason);
  InitShowStatics(reason);
  InitShowContexts(reason);
  InitGlyphBuild(reason);
  InitFontDescCaches(reason);
  InitGlyphProcedures(reason);
  InitCIDGlyphData(reason);
  InitCMapFrames(reason);
  InitFontFiles(reason);
  InitFontCacheParams(reason);
}

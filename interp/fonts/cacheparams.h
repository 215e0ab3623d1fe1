// Font cache limits: the parameters, the division of MaxFontCache among the font caches, and the cache operators.
#pragma once
#include <cstdint>

#include "interp/initreason.h"

enum class FontParam : uint32_t {
  MaxMaxFontCache,
  MinMaxFontCache,
  AvgFontItem,
  GlyphsReleasable,
  GlyphsPerRFE,
  RFEsPerMFEs,
  MFEsPerSFEs,
  MFEsPerEncs,
  MaxNameCacheSize,
  Count
};
// MaxFontCache of a fresh start (its saved value 0 means none was saved).
constexpr int32_t kStartMaxFontCache = 285000;

int32_t FontCacheParam(FontParam p);
void SetFontCacheParam(FontParam p, int32_t value);

// What SizeFontCaches asks of each cache, before the caches round their capacities.
struct FontCacheSizes {
  uint32_t glyphs, glyphPercent;
  uint32_t ready, readyReclaim;
  uint32_t select;
  uint32_t made, madeReclaim;
  uint32_t encodings;
  uint32_t names;
};
void ComputeFontCacheSizes(int32_t maxFontCache, FontCacheSizes* out);
// Sizes the six caches; answers the bytes reserved for them.
uint32_t SizeFontCaches(int32_t maxFontCache);
uint32_t FontCachesMemory();
int32_t MaxFontCacheValue();
int32_t MaxFontItemValue();
int32_t MinFontCompressValue();

void CacheStatusOperator();
void SetCacheLimitOperator();
void SetCacheParamsOperator();
void CurrentCacheParamsOperator();
void FontResourceDirOperator();

// The per-context words of MinFontCompress and MaxFontItem.
struct FontUserParams {
  int32_t minFontCompress;
  int32_t maxFontItem;
};
void SetFontUserParamsBlock(FontUserParams* block);

void InitFontCacheParams(InitReason reason);

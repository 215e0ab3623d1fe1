// The glyph cache: one record per glyph built for a ready font, on a movable pool; and the glyph metric helpers.
#pragma once
#include <cstdint>

#include "interp/base/arith.h"
#include "interp/base/objects.h"
#include "interp/fonts/fixedcache.h"
#include "interp/initreason.h"

struct ReadyFont;

constexpr uint32_t kGlyphRecordBytes = 52;
constexpr uint32_t kGlyphPinned = 0x1;

struct GlyphRecord {
  void* link;
  uint16_t* data;  // the stored glyph: bitmap width and height first
  Fixed metrics[4];
  Fixed second[4];
  ReadyFont* ready;
  uint32_t key;  // name index + 0x10000 by name, else the CID
  uint32_t flags;
};

GlyphRecord* FindGlyph(ReadyFont* ready, uint32_t key);
// null when nothing can be reclaimed (the glyph is then not cached).
GlyphRecord* AddGlyph(ReadyFont* ready, uint32_t key, uint16_t* data, const Fixed* metrics, const Fixed* second);
void PurgeGlyphs();
// Releases the glyphs of every ready font of one font identity (its
// outlines changed), except those a running show holds.
void PurgeGlyphsOfFont(uint32_t fid);
// Removes glyphs of released ready fonts; answers the count still pending.
int32_t PurgeOrphanGlyphs(int32_t pending);
using GlyphPurgeFilter = int32_t (*)(GlyphRecord* glyph, void* inUse);
void SetGlyphPurgeFilter(GlyphPurgeFilter filter);
// The glyphs-in-use record of the running show (null when none).
void SetGlyphsInUse(void* record);
uint32_t CountUnpinnedGlyphs();
uint32_t ReclaimGlyphs(uint32_t factor, uint32_t minimum);
int32_t SetGlyphCacheLimits(uint32_t capacity, uint32_t reclaimPercent, uint32_t chainLength);
void GlyphCacheStatus(uint32_t* records, uint32_t* limit);
void GlyphCacheMemory(uint32_t* used, uint32_t* limit);
FixedRecordCache* GlyphCacheForTest();

// Metric helpers.
void PushFixedAsReal(Fixed f);
Fixed PopNumberAsFixed();
void FixedPointToFloat(Fixed x, Fixed y, float* fx, float* fy);
bool FloatPointToFixed(float x, float y, Fixed* fx, Fixed* fy, float limit);
bool FixedPointWithin(Fixed x, Fixed y, Fixed limit);
Fixed ObjectToFixed(const PSObject& o);
Fixed DictFixedOrDefault(const PSObject& dict, const PSObject& key, Fixed dflt);
bool MatricesExactlyEqual(const Matrix* a, const Matrix* b);
FixedPoint TransformFixedPoint(FixedPoint p, const Matrix* m);
FixedPoint DTransformFixedPoint(FixedPoint v, const Matrix* m);
bool LookupProcedure(const PSObject& dict, const PSObject& key, PSObject* out);
PSObject GlyphNameObject(uint16_t nameIndex);

// The memory manager's low-memory event (4): unheld ready fonts, then the
// glyphs that may go, the encodings and the glyph names are purged.
void GlyphCacheMemoryEvent(int32_t op, void* data);
void InitGlyphCache(InitReason reason);

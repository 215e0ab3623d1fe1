// Ready fonts: a made font at the current transformation for one kind of device, kept in the ready-font cache.
#pragma once
#include <cstdint>

#include "interp/base/arith.h"
#include "interp/fonts/fixedcache.h"
#include "interp/initreason.h"

struct MadeFont;

constexpr uint32_t kReadyFontBytes = 88;
constexpr uint32_t kReadyBoundsValid = 0x1;
constexpr uint32_t kReadyReleased = 0x2;
constexpr uint32_t kReadySharesGlyphs = 0x4;
constexpr uint32_t kReadyHeld = 0x8;

struct ReadyFont {
  void* link;
  void* descendants;  // the one descendant, or an array of descendantCount pointers
  void* instances;    // the one font instance, or an array of instanceCount pointers
  Matrix matrix;      // key
  uint32_t fid;       // key; 0 once released and glyph-free
  int16_t deviceKind; // key
  uint16_t glyphHash;
  int16_t stateRefs;
  uint16_t parentRefs;
  uint16_t glyphs;
  uint16_t descendantCount;
  uint16_t instanceCount;
  int16_t kind;  // 0 composite, 1 base font, 2 CID-keyed
  int32_t bounds[6];
  uint32_t flags;
};

// matrix null: the current transformation.
ReadyFont* FindReadyFont(MadeFont* made, const Matrix* matrix);
ReadyFont* CurrentReadyFont();
void PurgeReadyFonts(intptr_t mode);
void AddReadyFontStateRef(ReadyFont* r);
void DropReadyFontStateRef(ReadyFont* r);
// An identity lets go of its permanent ready font.
void ReleasePermanentReadyFont(ReadyFont* r);
// A glyph of the ready font went: the last one of a released ready font drops its identity.
void ReadyFontGlyphGone(ReadyFont* r);
int32_t SetReadyFontCacheLimits(uint32_t capacity, uint32_t reclaimCount, uint32_t chainLength);
void ReadyFontCacheStatus(uint32_t* records, uint32_t* limit);
void ReadyFontCacheMemory(uint32_t* used, uint32_t* limit);
FixedRecordCache* ReadyFontCacheForTest();

void InitReadyFontCache(InitReason reason);

// The Type 42 and CIDFontType 2 font technologies: their checks, glyph selection, and the sfnt bytes the TrueType engine reads.
#pragma once
#include <cstdint>

#include "interp/base/objects.h"
#include "interp/fonts/engine.h"
#include "interp/fonts/glyphbuild.h"
#include "interp/fonts/sfntsource.h"
#include "interp/fonts/truetype/ttengine.h"

struct FontDataBlock;
struct FontTechnology;
struct GlyphRef;

// Flags the opened sfnt data record in its font descriptor.
constexpr uint32_t kSfntHasMetrics = 0x1;
constexpr uint32_t kSfntHasCDevProc = 0x2;
constexpr uint32_t kSfntDefaultVMetrics = 0x4;
constexpr uint32_t kSfntStroked = 0x8;

// A data block handed out and not yet given back.
struct SfntHeldBlock {
  SfntHeldBlock* next;
  FontDataBlock* block;
};

// The sfnt data of one opened font; the string table follows the record.
struct SfntSource {
  uint32_t total;
  int32_t stringCount;
  PSObject fontFile;        // the file form only
  PSObject glyphDirectory;  // or null
  PSObject font;            // for CharStrings' .notdef
  uint32_t flags;
  float strokeWidth;
  SfntHeldBlock* blocks;
  int32_t outstanding;
  SfntString* Strings() { return reinterpret_cast<SfntString*>(this + 1); }
};

// A TrueType glyph's build record: the general fields first.
struct TrueTypeBuildRecord {
  GlyphBuildRecord build;
  TrueTypeSelector selector;  // kind 1, the glyph index
  TrueTypeGlyphResult result;
  void* dataOwner;  // the font instance while the glyph is built
};

int32_t CheckType42Font(FontTechnology* t, const PSObject& font, int32_t key);
int32_t CheckCIDType2Font(FontTechnology* t, const PSObject& font, int32_t key);
void SelectType42Glyph(FontTechnology* t, GlyphRef* glyph);
void SelectCIDType2Glyph(FontTechnology* t, GlyphRef* glyph);
// Starts the engine build of glyph index `index` for the glyph.
void StartTrueTypeGlyph(GlyphRef* glyph, int32_t index);

// The font-data slot of the TrueType callbacks: kind 3 gets the bytes of
// the request (an SfntRequest whose client is the font instance), kind 4
// gives them back. Never raises: data that cannot be had answers null.
const uint8_t* ReadSfntBytes(int32_t kind, int32_t index, uint32_t* length, void* request);
// The sfnt data of a descriptor's font, or null.
SfntSource* SfntSourceOf(const void* fontInstance);

FontProgramCallbacks* TrueTypeCallbacks();
// Registers FontTypes 42 and 11 over the TrueType engine table.
void RegisterType42Fonts(FontEngineProcs* engine);

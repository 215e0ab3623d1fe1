// Fatal-error ids of the font package.
#pragma once
#include <cstdint>

#include "interp/base/fatalids.h"
#include "interp/fatalids.h"
#include "interp/graphics/fatalids.h"
#include "interp/memory/fatalids.h"
#include "interp/paths/fatalids.h"
#include "interp/stream/fatalids.h"

// Each row gives X a constant, its number and its text, so a new id needs just one row here. The
// numbers rise but have gaps (0x26010009 is followed by 0x2601000C, 0x2601001A by 0x26010040), so
// a number cannot be derived from the position of its row. Every row but the last ends in a
// backslash; a line comment between rows would swallow all the rows after it, because the
// preprocessor joins them into one line first.
#define FONT_FATAL_IDS(X) \
  X(kFatalNoFrame,       0x26010001, "a pop or an addition without a frame") \
  X(kFatalNoCMapStatics, 0x26010002, "a frame pushed before the package's statics exist") \
  X(kFatalCMapTable,     0x26010003, "a range added to a table that does not exist") \
  X(kFatalNoFixedCache,  0x26010004, "a fixed-record cache re-limited before it exists") \
  X(kFatalNameArena,     0x26010005, "a live long glyph name whose record is missing") \
  X(kFatalNameSerial,    0x26010006, "a glyph-name bucket without a free serial") \
  X(kFatalNameIndex,     0x26010007, "the text of a glyph-name index that does not exist") \
  X(kFatalNameBuckets,   0x26010008, "a glyph-name cache of 256 buckets or more") \
  X(kFatalNotdef,        0x26010009, ".notdef not given index 0") \
  X(kFatalFontIDMissing, 0x2601000C, "a font identity missing from its bucket") \
  X(kFatalFontEvent,     0x2601000E, "an unknown font-dictionary event") \
  X(kFatalFontIDTable,   0x2601000F, "no memory for the font-ID table") \
  X(kFatalReadyPending,  0x26010010, "inconsistent pending counts of released ready fonts") \
  X(kFatalGlyphMode,     0x26010011, "an unknown glyph release mode") \
  X(kFatalGlyphHeld,     0x26010012, "a selected glyph that refuses release") \
  X(kFatalWorkBuffers,   0x26010013, "work buffers borrowed twice or the scan buffer too small") \
  X(kFatalEngineFault,   0x26010014, "a font engine's fault callback") \
  X(kFatalShowFonts,     0x26010016, "a show context with glyphs left or without valid fonts") \
  X(kFatalShowDecode,    0x26010017, "a decode that placed no glyph while bytes are left") \
  X(kFatalFontDescUses,  0x26010018, "a font descriptor or instance released while in use") \
  X(kFatalFontDescTech,  0x26010019, "a font descriptor of another technology than its made font") \
  X(kFatalEngineSystem,  0x2601001A, "a font engine reported a system failure") \
  X(kFatalFontFileCaches, 0x26010040, "no memory for the font-file caches")

// FONT_FATAL_IDS stands here without parentheses, so the preprocessor passes on its name and not
// its rows. The six tables after kFontFatalIds belong to the packages whose headers are included
// above.
QUOR_FATAL_REGISTRY(FONT_FATAL_IDS, kFontFatalIds,
                    kGraphicsFatalIds, kPathFatalIds, kInterpFatalIds, kStreamFatalIds, kMemoryFatalIds, kBaseFatalIds);

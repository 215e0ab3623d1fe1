// Fatal-error ids of the font package.
#pragma once
#include <cstdint>

#include "interp/base/fatalids.h"
#include "interp/fatalids.h"
#include "interp/graphics/fatalids.h"
#include "interp/memory/fatalids.h"
#include "interp/stream/fatalids.h"

#define FONT_FATAL_IDS(X) \
  X(kFatalNoFrame,       0x26010001, "a pop or an addition without a frame") \
  X(kFatalNoCMapStatics, 0x26010002, "a frame pushed before the package's statics exist") \
  X(kFatalCMapTable,     0x26010003, "a range added to a table that does not exist")

QUOR_FATAL_REGISTRY(FONT_FATAL_IDS, kFontFatalIds,
                    kGraphicsFatalIds, kInterpFatalIds, kStreamFatalIds, kMemoryFatalIds, kBaseFatalIds);

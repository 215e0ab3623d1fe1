// Font data blocks: the byte blocks of font programs, which come with the font files.
#pragma once
#include "interp/fonts/fontfiles.h"

constexpr uint32_t kBlockOwnsData = kFontDataOwnsBuffer;

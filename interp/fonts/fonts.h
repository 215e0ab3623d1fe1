// The font package's start-up: its statics, the font operator sets and every font module's init in order.
#pragma once
#include <cstdint>

#include "interp/initreason.h"

constexpr uint16_t kOpSetFontsLevel2 = 770;
constexpr uint16_t kOpSetFontsInternal = 771;
constexpr uint16_t kOpSetFontDefinition = 772;

// The font statics block: word 0 the current show context, words 3 and 4
// MinFontCompress and MaxFontItem, word 5 the colour-rendering code's.
struct FontStatics {
  uint32_t showContext;
  uint32_t words12[2];
  int32_t minFontCompress;
  int32_t maxFontItem;
  uint32_t colorWord;
};
static_assert(sizeof(FontStatics) == 24);

// Reasons as for every package: 0 reset statics, 1 register, 2 late set-up, 3 shut down.
void InitFonts(InitReason reason);

// Text on the current drawing device: the page views and the document
// model draw and measure text in fonts of the document's font table, sizes
// in 1/1200 inch, scaled by a (horizontal, vertical) pair. Fonts made for a
// font index and scale are kept (at most 33), apart from the PDF export's.
#pragma once
#include <cstdint>

#include "platform/devicecontext.h"
#include "recognizer/framework/keyedlist.h"
#include "recognizer/framework/status.h"

constexpr int32_t kScaledFontCacheSize = 32;
// The last selection's key when nothing is selected (the drawing layer's
// kNoFontSelection).
constexpr int32_t kNoScaledFont = 0x0BAD;

struct DeviceTextState {
  kwKeyedList cache;  // font key -> a holder of the font handle
  dc::DeviceContext* cacheContext = nullptr;  // the context the cached fonts were made on
  int32_t lastHeight = 0;
  int32_t widths[256] = {};
};
DeviceTextState& DeviceTextGlobals();
// Forgets the cache (the fonts go with their contexts).
void ResetDeviceTextState();

// Bits 0-8 the horizontal scale in hundredths, bits 9-23 the pixel height x the
// vertical scale, bits 24-31 the font index, or-ed together.
int32_t ScaledFontKey(int32_t fontIndex, int32_t pixelHeight, const float scale[2]);
// Both scales down to hundredths, written back.
void RoundScale(float scale[2]);

// 9019 without a current context or a font of that index; 9022 when the
// font cannot be made or selected or no holder can be had.
Status SelectScaledFont(int32_t fontIndex, float scale[2], int32_t* pixelHeight);
// 9019 for a horizontal scale above the vertical one; 9022 when the font cannot be made.
Status CreateScaledFont(int32_t fontIndex, int32_t pixelHeight, const float scale[2], dc::FontHandle* out);
// The text with its baseline at (x, y), device units; 9045 when the output fails.
Status DrawTextRun(const char* text, int32_t x, int32_t y, int32_t fontIndex, float scale[2], dc::Colour colour,
                   bool copy, const int32_t* spacing);
// The selected font's width of the code, 1/1200 inch.
int16_t GetCharWidthUnits1200(int32_t code);
Status MeasureTextExtent(int32_t fontIndex, const char* text, int16_t* width, int16_t* height, float scale[2]);
// At scale 1 x 1, 1/1200 inch; any output may be none.
Status GetFontMetricsUnits1200(int32_t fontIndex, int16_t* height, int16_t* ascent, int16_t* descent,
                               int16_t* averageWidth, int16_t* maximumWidth);
// Deletes every cached font (the end of a document).
void FreeScaledFonts();

// Text on the current drawing device, in scaled fonts of the document's font table.
#include "recognizer/app/devicetext.h"

#include <cmath>
#include <cstring>
#include <string>

#include "recognizer/app/drawing.h"
#include "recognizer/app/fonttable.h"
#include "recognizer/app/w3util.h"
#include "recognizer/framework/pools.h"

namespace {

// Draws and measures text on the current drawing context and gives sizes in 1/1200 inch. Drawing,
// measuring and metrics go through SelectScaledFont first, which packs the font index and scale
// into a key, returns at once when that key is already selected, and otherwise finds the font in a
// cache or has CreateScaledFont make it. The cache belongs to one context and is dropped when
// another is current. The selected key lives in DrawingGlobals, the cache and character widths in
// DeviceTextGlobals, so both states have to change together.
constexpr const char* kSource = "APP/DEVICETEXT";
#define TextError(code) SetErrorStatus((code), kSource, __LINE__)
constexpr Status kStatusTextFailed = 9045;

int32_t ToUnitsX(int32_t v) {
  const int32_t r = DrawingGlobals().xResolution;
  return r > 0 ? v * 1200 / r : 0;
}
int32_t ToUnitsY(int32_t v) {
  const int32_t r = DrawingGlobals().yResolution;
  return r > 0 ? v * 1200 / r : 0;
}
// Clamps instead of wrapping: 40000 becomes 32767, where a bare cast would give -25536.
int16_t Short(int32_t v) { return static_cast<int16_t>(v < -32768 ? -32768 : v > 32767 ? 32767 : v); }

// The holders go back to the pool in either mode; the fonts themselves are deleted only with
// deleteFonts and a known cacheContext. The holders are reached through the nodes, so the walk has
// to come before FreeAll.
void DropCache(DeviceTextState& s, bool deleteFonts) {
  for (kwKeyedNode* n = s.cache.GetHead(); n; n = n->GetNext()) {
    auto* holder = static_cast<dc::FontHandle*>(n->GetData());
    if (deleteFonts && holder && s.cacheContext) s.cacheContext->DeleteFont(*holder);
    PoolFree(holder);
  }
  s.cache.FreeAll();
  s.cache = kwKeyedList();
}

}  // namespace

DeviceTextState& DeviceTextGlobals() {
  static DeviceTextState state;
  return state;
}

void ResetDeviceTextState() {
  DeviceTextState& s = DeviceTextGlobals();
  DropCache(s, false);
  s = DeviceTextState();
}

int32_t ScaledFontKey(int32_t fontIndex, int32_t pixelHeight, const float scale[2]) {
  // The scale holds hundredths already; truncating 0.29f x 100 (28.99...)
  // would give 0.28's key and its font, so the hundredths are rounded.
  const int32_t h = static_cast<int32_t>(std::lround(scale[0] * 100.0f)) & 0x1FF;
  // Truncated, as in CreateScaledFont, so key and font agree on the height: 50 pixels x 0.29 is
  // 14.5 and counts as 14. Font 3 at 50 pixels and 0.99 x 1.0 gives 3 << 24 | 50 << 9 | 99.
  const int32_t v = static_cast<int32_t>(static_cast<float>(pixelHeight) * scale[1]);
  return static_cast<int32_t>(static_cast<uint32_t>(h) | (static_cast<uint32_t>(v) << 9) |
                              (static_cast<uint32_t>(fontIndex) << 24));
}

void RoundScale(float scale[2]) {
  // A scale given as 0.29f is 28.99... hundredths: within a thousandth of a
  // hundredth it counts as the hundredth it stands for.
  for (int i = 0; i < 2; ++i) scale[i] = std::floor(scale[i] * 100.0f + 0.001f) * 0.01f;
}

// Makes the font at its natural width first, measures it, and makes it again narrower when the
// horizontal scale is below the vertical one. At 50 pixels and 0.99 x 1.0 an average width of 25
// becomes 24.75, cut to 24.
Status CreateScaledFont(int32_t fontIndex, int32_t pixelHeight, const float scale[2], dc::FontHandle* out) {
  *out = 0;
  DeviceTextState& s = DeviceTextGlobals();
  dc::DeviceContext* context = DrawingGlobals().current;
  if (!context) return TextError(kStatusWrongObject);
  // Tested before the new font is added, so the list may reach 33 entries. Cache hits do not move
  // a node, so the tail is the font made longest ago, not the one used longest ago.
  if (s.cache.GetCount() > kScaledFontCacheSize) {
    kwKeyedNode* last = s.cache.GetTail();
    auto* holder = static_cast<dc::FontHandle*>(last->GetData());
    if (holder) context->DeleteFont(*holder);
    PoolFree(holder);
    s.cache.Remove(last, true);
  }
  const int32_t height = static_cast<int32_t>(static_cast<float>(pixelHeight) * scale[1]);
  dc::LogFont request;
  DocumentFontTable().GetLogFont(fontIndex, &request, height < 12);
  request.height = -height;
  request.width = 0;
  const float ratio = scale[1] != 0.0f ? scale[0] / scale[1] : 0.0f;
  if (ratio > 1.0f) return TextError(kStatusWrongObject);
  dc::FontHandle font = context->CreateFontIndirect(request);
  if (!font) return TextError(kStatusResourceFailed);
  if (ratio != 1.0f) {
    // Metrics describe the selected font, so it is selected just for the measurement. Putting the
    // previous one back also means the font is no longer selected if it is deleted below.
    const dc::FontHandle previous = context->SelectFont(font);
    dc::TextMetrics m;
    context->GetTextMetrics(&m);
    context->SelectFont(previous);
    const int32_t width = static_cast<int32_t>(static_cast<float>(m.aveCharWidth) * ratio);
    if (width != m.aveCharWidth) {
      context->DeleteFont(font);
      request.width = width;
      font = context->CreateFontIndirect(request);
      if (!font) return TextError(kStatusResourceFailed);
    }
  }
  *out = font;
  return kStatusOk;
}

Status SelectScaledFont(int32_t fontIndex, float scale[2], int32_t* pixelHeight) {
  DrawingState& g = DrawingGlobals();
  DeviceTextState& s = DeviceTextGlobals();
  if (!g.current) return TextError(kStatusWrongObject);
  kwFontRecord* font = DocumentFontTable().GetFont(fontIndex);
  if (!font) return TextError(kStatusWrongObject);
  // Points to pixels: 12 points at 300 units an inch are 12 x 300 / 72 = 50. This height, before
  // the vertical scale, is what the caller gets back.
  const int32_t h = g.yResolution > 0 ? static_cast<int32_t>(int64_t{font->pointSize} * g.yResolution / 72) : 0;
  RoundScale(scale);
  const int32_t key = ScaledFontKey(fontIndex, h, scale);
  // The widths and lastHeight still describe this font, so the context is not touched.
  // SetDrawingDC clears the key, which keeps a selection on one context from matching on the next.
  if (key == g.fontSelection) {
    if (pixelHeight) *pixelHeight = s.lastHeight;
    return kStatusOk;
  }
  // Fonts belong to the context they were made on.
  if (s.cacheContext != g.current) {
    DropCache(s, false);
    s.cacheContext = g.current;
  }
  // The key is recorded before the font is ready, so the failure exits below put kNoScaledFont
  // back; otherwise the next call with this key would report success with no such font selected.
  g.fontSelection = key;
  s.lastHeight = h;
  if (pixelHeight) *pixelHeight = h;
  kwKeyedNode* node = s.cache.FindByKey(key);
  if (!node) {
    auto* holder = static_cast<dc::FontHandle*>(PoolNew(sizeof(dc::FontHandle)));
    if (!holder) {
      g.fontSelection = kNoScaledFont;
      return TextError(kStatusResourceFailed);
    }
    Status st = CreateScaledFont(fontIndex, h, scale, holder);
    // The list has the holder only once AddHead succeeds. Until then it is freed here, along with
    // the font if one was made.
    if (st != kStatusOk || !s.cache.AddHead(key, nullptr, holder)) {
      if (st == kStatusOk) g.current->DeleteFont(*holder);
      PoolFree(holder);
      g.fontSelection = kNoScaledFont;
      return st != kStatusOk ? st : TextError(kStatusResourceFailed);
    }
    node = s.cache.GetHead();
  }
  const dc::FontHandle handle = *static_cast<dc::FontHandle*>(node->GetData());
  // A handle the context does not know cannot be selected.
  dc::LogFont known;
  if (!g.current->GetFontRequest(handle, &known)) {
    g.fontSelection = kNoScaledFont;
    return TextError(kStatusResourceFailed);
  }
  g.current->SelectFont(handle);
  g.current->GetCharWidth(0, 255, s.widths);
  return kStatusOk;
}

Status DrawTextRun(const char* text, int32_t x, int32_t y, int32_t fontIndex, float scale[2], dc::Colour colour,
                   bool copy, const int32_t* spacing) {
  (void)copy;  // the contexts paint text in its colour; they have no raster operations
  Status st = SelectScaledFont(fontIndex, scale, nullptr);
  if (st != kStatusOk) return st;
  dc::DeviceContext* context = DrawingGlobals().current;
  context->SetTextColor(colour);
  const uint32_t oldAlign = context->SetTextAlign(dc::kTaBaseline);
  const int32_t oldMode = context->SetBkMode(dc::kTransparent);
  context->SetTextCharacterExtra(0);
  // The result is kept until the mode and alignment are restored, so a failed output leaves them
  // as they were too.
  const bool written = context->ExtTextOut(x, y, text ? text : "", spacing);
  context->SetTextCharacterExtra(0);
  context->SetBkMode(oldMode);
  context->SetTextAlign(oldAlign);
  return written ? kStatusOk : TextError(kStatusTextFailed);
}

// Answers for the font SelectScaledFont chose last. The mask keeps the index in the table, so a
// code of -1 reads entry 255.
int16_t GetCharWidthUnits1200(int32_t code) { return Short(ToUnitsX(DeviceTextGlobals().widths[code & 0xFF])); }

Status MeasureTextExtent(int32_t fontIndex, const char* text, int16_t* width, int16_t* height, float scale[2]) {
  if (width) *width = 0;
  if (height) *height = 0;
  Status st = SelectScaledFont(fontIndex, scale, nullptr);
  if (st != kStatusOk) return st;
  dc::Size size;
  DrawingGlobals().current->GetTextExtentPoint(text ? text : "", &size);
  if (width) *width = Short(ToUnitsX(size.cx));
  if (height) *height = Short(ToUnitsY(size.cy));
  return kStatusOk;
}

// Selects the unscaled font as a side effect, so GetCharWidthUnits1200 answers for that font
// afterwards.
Status GetFontMetricsUnits1200(int32_t fontIndex, int16_t* height, int16_t* ascent, int16_t* descent,
                               int16_t* averageWidth, int16_t* maximumWidth) {
  float scale[2] = {1.0f, 1.0f};
  Status st = SelectScaledFont(fontIndex, scale, nullptr);
  if (st != kStatusOk) return st;
  dc::TextMetrics m;
  DrawingGlobals().current->GetTextMetrics(&m);
  if (height) *height = Short(ToUnitsY(m.height));
  if (ascent) *ascent = Short(ToUnitsY(m.ascent));
  if (descent) *descent = Short(ToUnitsY(m.descent));
  if (averageWidth) *averageWidth = Short(ToUnitsX(m.aveCharWidth));
  if (maximumWidth) *maximumWidth = Short(ToUnitsX(m.maxCharWidth));
  return kStatusOk;
}

void FreeScaledFonts() {
  DeviceTextState& s = DeviceTextGlobals();
  // Handles are deleted only while their own context is current. DropCache needs cacheContext for
  // that, so it is cleared afterwards.
  DropCache(s, s.cacheContext == DrawingGlobals().current);
  s.cacheContext = nullptr;
  DrawingGlobals().fontSelection = kNoScaledFont;
}

#undef TextError

// The drawing layer every window of the server paints with: thirteen
// colours with their brushes, three stock fonts, the current drawing device
// context, fills, lines, 3-D frames, single-line texts, text measures,
// rectangle alignment, pixel and 1/1200-inch conversions, the re-colouring
// of button pictures, and the marks of the blackboard spy view.
#pragma once
#include <cstdint>

#include "platform/devicecontext.h"
#include "recognizer/framework/rect.h"
#include "recognizer/framework/status.h"

constexpr int32_t kDrawingColours = 13;
constexpr int32_t kStockFonts = 3;
// The faces of the stock fonts as the server names them (the font
// database's alias table gives the faces that stand for them).
constexpr const char* kStockVariableFace = "MS Sans Serif";
constexpr const char* kStockSystemFace = "System";
// The colour indexes.
constexpr int32_t kColourNone = 0, kColourBlack = 1, kColourWhite = 2, kColourFace = 3, kColourShadow = 4,
                  kColourMiddle = 5;
// The value that marks the text output's font selection as empty.
constexpr int32_t kNoFontSelection = 2989;
// The printer escape that sets the line cap (input: the int32 cap, 0 flat).
constexpr int32_t kEscapeSetLineCap = 21;

struct DrawingBrush {
  bool null = true;  // paints nothing
  bool stock = false;
  dc::Colour colour = 0;
};

struct DrawingState {
  dc::Colour colours[kDrawingColours] = {};
  DrawingBrush brushes[kDrawingColours];
  dc::LogFont fonts[kStockFonts];
  bool fontsMade = false;
  dc::DeviceContext* current = nullptr;
  int32_t xResolution = 0, yResolution = 0;
  int32_t fontSelection = kNoFontSelection;
  // The line pen: selected, the one it replaced, whether it is a stock pen.
  bool penNull = false;
  int32_t penWidth = 1;
  dc::Colour penColour = 0;
  int32_t oldPenWidth = 1;
  dc::Colour oldPenColour = 0;
  bool oldPenNull = false;
  bool penStock = true;
  int32_t pensMade = 0, pensDeleted = 0;
  int32_t brushesMade = 0, brushesDeleted = 0;
};
DrawingState& DrawingGlobals();
void ResetDrawingState();

// The system colours of the face and the shadow of controls.
constexpr dc::Colour kSystemFace = dc::Rgb(192, 192, 192);
constexpr dc::Colour kSystemShadow = dc::Rgb(128, 128, 128);

Status CreateSystemBrushes();
void DeleteSystemBrushes();
dc::Colour DrawingColour(int32_t index);

// What a window gives to draw on (the window framework's windows).
class kwDrawingSurface {
 public:
  virtual ~kwDrawingSurface() = default;
  virtual dc::DeviceContext* GetDC() = 0;
  virtual void ReleaseDC(dc::DeviceContext* context) = 0;
};

// Makes the context the current drawing one (none: no drawing) and reads its resolution.
void SetDrawingDC(dc::DeviceContext* context);
dc::DeviceContext* GetDrawingDC();
void SetDrawingWindow(kwDrawingSurface* window);
void ReleaseDrawingWindow(kwDrawingSurface* window);

// The fills of the windows (kwFillRect) on the current drawing context:
// 9021 without one; -100 (nothing drawn) for an empty rectangle or the null
// brush; 9022 when the fill fails.
class kwDrawingFill : public kwFillRect {
 public:
  Status FillWithBrush(const kwRect& rect, int32_t brush) override;
  Status FillWithColor(const kwRect& rect, uint32_t colour) override;
};

// A width below 1 is 1; colour 0 the null pen; colours 1 and 2 at width 1
// the stock pens; others a pen made for the line. 9021 without a context.
Status SelectLinePen(int32_t colour, int32_t width);
Status DrawLine(const kwPoint& from, const kwPoint& to, int32_t width, int32_t colour);
Status DrawLineXY(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t width, int32_t colour);
Status Draw3DFrame(const kwRect& rect, int32_t width, bool raised);
// Alignments 0, 1, 2: left (top), centre, right (bottom).
Status DrawTextInRect(const kwRect& rect, const char* text, int32_t font, int32_t colour, bool shadow,
                      int32_t horizontal, int32_t vertical);
// The text's extent in a stock font on the current context; 9021 without one.
Status MeasureStockFontText(const char* text, int32_t font, int16_t* width, int16_t* height);
// Per axis: 0 to the near edge, 1 centred, 2 to the far edge, 3 the
// container's edges; another mode empties the rectangle.
void AlignRect(const kwRect& container, kwRect* rect, int32_t horizontal, int32_t vertical);
// Over pixels (0x00BBGGRR, stride pixels a row): the face and shadow key
// colours become the system colours 3 and 4.
Status RecolorSystemPixels(dc::Colour* pixels, int32_t stride, const kwRect& rect);
void RectToKwRect(const dc::Rect& rect, kwRect* out);
void KwRectToRect(const kwRect& rect, dc::Rect* out);
int32_t PixelsToUnits1200(int32_t value);
int32_t PixelsToUnits1200Y(int32_t value);
int32_t Units1200ToPixels(int32_t value);

// A mark of the spy view: a coloured rectangle over the page picture.
constexpr int32_t kMarkNameChars = 35;
struct kwMarkSource {
  kwRect rect;
  int32_t ksId = 0;
};
struct kwMark {
  kwRect rect;
  char name[kMarkNameChars + 1] = {};
  uint8_t coloured = 0;
  int32_t colour = 0;
  int16_t key = 0;
  const kwMarkSource* source = nullptr;
};
// What a page view gives the marks: its image-to-view mapping and its colours.
class kwMarkViewport {
 public:
  virtual ~kwMarkViewport() = default;
  virtual void RectToView(const kwRect& image, kwRect* view) const = 0;
  virtual int32_t ColourCount() const = 0;
  virtual dc::Colour PenColour(int32_t index) const = 0;
};
Status MakeMark(const kwMarkSource& source, const kwMarkViewport& view, kwMark* out);
// A coloured mark outlined in its colour (9018 for a negative colour);
// another outlined in black, since the contexts have no inversion.
Status DrawMark(dc::DeviceContext* context, const kwMark& mark, const kwMarkViewport& view);

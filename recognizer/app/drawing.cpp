// The drawing layer of the server's windows.
#include "recognizer/app/drawing.h"

#include <cstring>
#include <string>

#include "recognizer/app/appstatus.h"
#include "recognizer/app/fontdb.h"
#include "recognizer/app/serviceimpl.h"
#include "recognizer/app/w3util.h"
#include "recognizer/framework/bbo.h"
#include "recognizer/framework/ks.h"
#include "recognizer/framework/recstate.h"

namespace {

// Draws fills, lines, frames and stock-font text on one current context, kept in a process-wide
// state with its resolutions, colour table, pen and fonts. SetDrawingDC has to name a context
// first; without one the drawing calls that have something to draw return kStatusNoDrawingContext.
// CreateSystemBrushes fills the colours, brushes and fonts: the text functions call it when
// needed, but fills and lines rely on it having run. A line selects its pen, draws and restores
// the pen before it. Marks are separate: DrawMark paints on the context and view it is given.
dc::Rect AsDeviceRect(const kwRect& r) { return dc::Rect{r.left, r.top, r.right, r.bottom}; }

// Inverted rectangles count as empty too: left 10 and right 5 give -5, which is below 1.
bool Empty(const kwRect& r) { return r.right - r.left < 1 || r.bottom - r.top < 1; }

// Puts the pen of the state on the context (a null pen draws nothing).
void ApplyPen(dc::DeviceContext* context, bool null, int32_t width, dc::Colour colour) {
  // With a null pen the context keeps the pen it had, so drawing code has to test penNull itself,
  // as Line does.
  if (!null) context->SetPen(width, colour);
}

// Puts back the one pen SelectLinePen saved. There is a single saved set, so two selections in a
// row lose the first pen. Marking the pen as stock afterwards keeps a repeated restore from
// counting another deletion.
void RestorePen() {
  DrawingState& g = DrawingGlobals();
  if (!g.penStock) ++g.pensDeleted;
  g.penNull = g.oldPenNull;
  g.penWidth = g.oldPenWidth;
  g.penColour = g.oldPenColour;
  g.penStock = true;
  if (g.current) ApplyPen(g.current, g.penNull, g.penWidth, g.penColour);
}

Status Line(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t width, int32_t colour) {
  DrawingState& g = DrawingGlobals();
  Status s = SelectLinePen(colour, width);
  if (s != kStatusOk) return s;
  int32_t cap = 0;
  g.current->ExtEscape(kEscapeSetLineCap, 4, &cap, 0, nullptr);
  if (!g.penNull) {
    g.current->MoveTo(x1, y1);
    g.current->LineTo(x2, y2);
  }
  RestorePen();
  return kStatusOk;
}

// The text at the rectangle in the alignment, in the colour.
void PlaceText(dc::DeviceContext* context, const kwRect& r, const std::string& text, dc::Colour colour,
               int32_t horizontal, int32_t vertical) {
  dc::Size size;
  context->GetTextExtentPoint(text, &size);
  // In a rectangle from 0 to 100, text 40 wide starts at 30 when centred, at 60 for mode 2 and at
  // 0 otherwise. Centred text 140 wide starts at -20, outside the rectangle.
  int32_t x = horizontal == 1 ? r.left + (r.right - r.left - size.cx) / 2 : horizontal == 2 ? r.right - size.cx : r.left;
  int32_t y = vertical == 1 ? r.top + (r.bottom - r.top - size.cy) / 2 : vertical == 2 ? r.bottom - size.cy : r.top;
  context->SetTextColor(colour);
  context->TextOut(x, y, text);
}

// Moves one axis of a rectangle within a container and keeps its size, which is read before either
// end changes. For a container of 0 to 100 and a size of 40, mode 0 gives 0 to 40, mode 1 gives 30
// to 70, mode 2 gives 60 to 100, and mode 3 stretches it to 0 to 100. Other modes leave the ends
// alone and set the flag.
void AlignAxis(int16_t cNear, int16_t cFar, int16_t* near, int16_t* far, int32_t mode, bool* emptied) {
  int32_t size = *far - *near;
  switch (mode) {
    case 0: *near = cNear; break;
    case 1: *near = static_cast<int16_t>(cNear + (cFar - cNear - size) / 2); break;
    case 2: *near = static_cast<int16_t>(cFar - size); break;
    case 3:
      *near = cNear;
      *far = cFar;
      return;
    default: *emptied = true; return;
  }
  *far = static_cast<int16_t>(*near + size);
}

}  // namespace

DrawingState& DrawingGlobals() {
  static DrawingState state;
  return state;
}

void ResetDrawingState() { DrawingGlobals() = DrawingState(); }

namespace appimpl {

// The arguments are cut to 16 bits first, so the product fits in 32 bits, and a divisor of 65536
// counts as 0 and gives -1. The quotient is truncated, not rounded: 7 x 1 / 2 is 3.
int32_t MulDivShort(int32_t a, int32_t b, int32_t c) {
  int32_t x = static_cast<int16_t>(a), y = static_cast<int16_t>(b), z = static_cast<int16_t>(c);
  if (z == 0) return -1;
  return x * y / z;
}

}  // namespace appimpl

Status CreateSystemBrushes() {
  DrawingState& g = DrawingGlobals();
  const dc::Colour face = kSystemFace, shadow = kSystemShadow;
  // The position in this table is the index DrawingColour and FillWithBrush take, so the order
  // must match the colour constants. Index 5 is the mean of face and shadow, channel by channel.
  const dc::Colour table[kDrawingColours] = {
      0,
      0x000000,
      0xFFFFFF,
      face,
      shadow,
      dc::Rgb((dc::Red(face) + dc::Red(shadow)) / 2, (dc::Green(face) + dc::Green(shadow)) / 2,
              (dc::Blue(face) + dc::Blue(shadow)) / 2),
      0xFF0000,
      0xFFFF00,
      0x00FF00,
      0x800000,
      0x0000FF,
      0x00FFFF,
      0x800080};
  for (int32_t i = 0; i < kDrawingColours; ++i) {
    g.colours[i] = table[i];
    DrawingBrush& b = g.brushes[i];
    b.colour = table[i];
    b.null = i == 0;
    // Stock brushes stay out of the counters here and in DeleteSystemBrushes, so brushesMade and
    // brushesDeleted balance over a create and delete pair.
    b.stock = i <= 2 || (IsWin32s() && (i == 3 || i == 4));
    if (!b.stock) ++g.brushesMade;
  }
  dc::LogFont variable;
  variable.height = -11;
  // The stock fonts ANSI_VAR_FONT and SYSTEM_FONT in the faces that stand for them.
  variable.face = InstalledFaceOf(kStockVariableFace);
  dc::LogFont system = variable;
  system.face = InstalledFaceOf(kStockSystemFace);
  system.height = -13;
  system.weight = 700;
  g.fonts[0] = variable;
  g.fonts[1] = system;
  g.fonts[2] = system;
  g.fontsMade = true;
  return kStatusOk;
}

void DeleteSystemBrushes() {
  DrawingState& g = DrawingGlobals();
  for (int32_t i = 0; i < kDrawingColours; ++i) {
    // The flags have to be read before the next line resets the brush.
    if (!g.brushes[i].stock && !g.brushes[i].null) ++g.brushesDeleted;
    g.brushes[i] = DrawingBrush();
  }
  // The font requests stay in place, but the cleared flag makes the next text call build them
  // again.
  g.fontsMade = false;
}

// An index out of range gives 0, the same value as black, so callers cannot tell the two apart.
dc::Colour DrawingColour(int32_t index) {
  return index >= 0 && index < kDrawingColours ? DrawingGlobals().colours[index] : 0;
}

void SetDrawingDC(dc::DeviceContext* context) {
  DrawingState& g = DrawingGlobals();
  g.current = context;
  g.xResolution = context ? context->GetDeviceCaps(dc::kLogPixelsX) : 0;
  g.yResolution = context ? context->GetDeviceCaps(dc::kLogPixelsY) : 0;
  // Forgetting the selected key makes SelectScaledFont select its font again, even if the same
  // context is set twice.
  g.fontSelection = kNoFontSelection;
}

dc::DeviceContext* GetDrawingDC() { return DrawingGlobals().current; }

void SetDrawingWindow(kwDrawingSurface* window) { SetDrawingDC(window ? window->GetDC() : nullptr); }

void ReleaseDrawingWindow(kwDrawingSurface* window) {
  // The release needs the current pointer, so it comes before the state is cleared. The window has
  // to be the one the context was taken from.
  if (window && DrawingGlobals().current) window->ReleaseDC(DrawingGlobals().current);
  SetDrawingDC(nullptr);
}

Status kwDrawingFill::FillWithBrush(const kwRect& rect, int32_t brush) {
  DrawingState& g = DrawingGlobals();
  if (!g.current) return kStatusNoDrawingContext;
  // Tested before the brush index, so an empty rectangle succeeds even with an invalid brush. A
  // null brush further down also succeeds, without painting.
  if (Empty(rect)) return kStatusOk;
  if (brush < 0 || brush >= kDrawingColours) return kStatusResourceFailed;
  const DrawingBrush& b = g.brushes[brush];
  if (b.null) return kStatusOk;
  return g.current->FillRect(AsDeviceRect(rect), b.colour) ? kStatusOk : kStatusResourceFailed;
}

Status kwDrawingFill::FillWithColor(const kwRect& rect, uint32_t colour) {
  DrawingState& g = DrawingGlobals();
  if (!g.current) return kStatusNoDrawingContext;
  if (Empty(rect)) return kStatusOk;
  ++g.brushesMade;
  bool ok = g.current->FillRect(AsDeviceRect(rect), colour);
  ++g.brushesDeleted;
  return ok ? kStatusOk : kStatusResourceFailed;
}

// Saves the current pen and puts a new one on the context; RestorePen has to follow before the
// next selection. A null pen, or a black or white one of width 1, counts as stock and stays out of
// pensMade. Widths below 1 become 1.
Status SelectLinePen(int32_t colour, int32_t width) {
  DrawingState& g = DrawingGlobals();
  if (!g.current) return kStatusNoDrawingContext;
  if (width < 1) width = 1;
  g.oldPenNull = g.penNull;
  g.oldPenWidth = g.penWidth;
  g.oldPenColour = g.penColour;
  g.penNull = colour == kColourNone;
  g.penStock = g.penNull || (width == 1 && (colour == kColourBlack || colour == kColourWhite));
  g.penWidth = width;
  g.penColour = DrawingColour(colour);
  if (!g.penStock) ++g.pensMade;
  ApplyPen(g.current, g.penNull, g.penWidth, g.penColour);
  return kStatusOk;
}

Status DrawLine(const kwPoint& from, const kwPoint& to, int32_t width, int32_t colour) {
  return Line(from.x, from.y, to.x, to.y, width, colour);
}

Status DrawLineXY(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t width, int32_t colour) {
  return Line(x1, y1, x2, y2, width, colour);
}

// Raised frames have white left and top edges and shadowed right and bottom ones; sunken frames
// swap the two. Line fails only for lack of a context, so the status of the first edge stands for
// the other three. An empty rectangle succeeds even without a context.
Status Draw3DFrame(const kwRect& r, int32_t width, bool raised) {
  if (Empty(r)) return kStatusOk;
  int32_t upper = raised ? kColourWhite : kColourShadow;
  int32_t lower = raised ? kColourShadow : kColourWhite;
  if (width < 1) width = 1;
  Status s = Line(r.left, r.bottom, r.left, r.top, width, upper);
  if (s == kStatusOk) Line(r.left, r.top, r.right, r.top, width, upper);
  if (s == kStatusOk) Line(r.right, r.top, r.right, r.bottom, width, lower);
  if (s == kStatusOk) Line(r.right, r.bottom, r.left, r.bottom, width, lower);
  return s == kStatusNoDrawingContext ? s : kStatusOk;
}

Status DrawTextInRect(const kwRect& rect, const char* text, int32_t font, int32_t colour, bool shadow,
                      int32_t horizontal, int32_t vertical) {
  DrawingState& g = DrawingGlobals();
  if (Empty(rect)) return kStatusOk;
  if (!g.current) return kStatusNoDrawingContext;
  if (!g.fontsMade) CreateSystemBrushes();
  dc::DeviceContext* context = g.current;
  // A font index out of range falls back to stock font 0.
  dc::FontHandle made = context->CreateFontIndirect(g.fonts[font >= 0 && font < kStockFonts ? font : 0]);
  dc::FontHandle old = context->SelectFont(made);
  int32_t oldMode = context->SetBkMode(dc::kTransparent);
  uint32_t oldAlign = context->SetTextAlign(dc::kTaLeft | dc::kTaTop);
  std::string t = text ? text : "";
  kwRect r = rect;
  // The black copy is drawn first at the given place, then the coloured text one unit up and to
  // the left, so that it covers the black where they overlap. With left at 10, the shadow starts
  // at 10 and the text at 9.
  if (shadow) {
    PlaceText(context, r, t, DrawingColour(kColourBlack), horizontal, vertical);
    r.left -= 1;
    r.right -= 1;
    r.top -= 1;
    r.bottom -= 1;
  }
  PlaceText(context, r, t, DrawingColour(colour), horizontal, vertical);
  context->SetTextAlign(oldAlign);
  context->SetBkMode(oldMode);
  // The old font goes back before the made one is deleted, so the context is not left with a
  // deleted font selected.
  context->SelectFont(old);
  if (made) context->DeleteFont(made);
  return kStatusOk;
}

// Both outputs are written before the context is checked, so neither pointer may be null, and a
// call without a context leaves zeros.
Status MeasureStockFontText(const char* text, int32_t font, int16_t* width, int16_t* height) {
  DrawingState& g = DrawingGlobals();
  *width = *height = 0;
  if (!g.current) return kStatusNoDrawingContext;
  if (!g.fontsMade) CreateSystemBrushes();
  dc::FontHandle made = g.current->CreateFontIndirect(g.fonts[font >= 0 && font < kStockFonts ? font : 0]);
  dc::FontHandle old = g.current->SelectFont(made);
  dc::Size size;
  g.current->GetTextExtentPoint(text ? text : "", &size);
  g.current->SelectFont(old);
  if (made) g.current->DeleteFont(made);
  *width = static_cast<int16_t>(size.cx);
  *height = static_cast<int16_t>(size.cy);
  return kStatusOk;
}

void AlignRect(const kwRect& c, kwRect* r, int32_t horizontal, int32_t vertical) {
  bool emptied = false;
  AlignAxis(c.left, c.right, &r->left, &r->right, horizontal, &emptied);
  AlignAxis(c.top, c.bottom, &r->top, &r->bottom, vertical, &emptied);
  // A bad mode on one axis empties the whole rectangle, so this waits until both axes have been
  // handled.
  if (emptied) r->top = r->bottom = r->left = r->right = 0;
}

// The rectangle is in the bitmap's own coordinates, with right and bottom excluded, and must lie
// inside it. The stride counts pixels, not bytes.
Status RecolorSystemPixels(dc::Colour* pixels, int32_t stride, const kwRect& rect) {
  dc::Colour face = DrawingColour(kColourFace), shadow = DrawingColour(kColourShadow);
  for (int32_t y = rect.top; y < rect.bottom; ++y) {
    for (int32_t x = rect.left; x < rect.right; ++x) {
      dc::Colour& p = pixels[static_cast<int64_t>(y) * stride + x];
      uint32_t r = dc::Red(p), gr = dc::Green(p), b = dc::Blue(p);
      auto near128 = [](uint32_t v) { return v >= 113 && v <= 143; };
      // Near matches count as well as exact ones: red 10, green 245, blue 250 becomes the face
      // colour, and red 120, green 5, blue 140 the shadow colour. The exact comparisons ignore the
      // top byte.
      if ((p & 0xFFFFFF) == 0xFFFF00 || (r <= 15 && gr >= 240 && b >= 240))
        p = face;
      else if ((p & 0xFFFFFF) == 0x800080 || (near128(r) && near128(b) && gr <= 15))
        p = shadow;
    }
  }
  return kStatusOk;
}

// Coordinates are cut to 16 bits, so they have to lie within -32768 to 32767 to survive.
void RectToKwRect(const dc::Rect& r, kwRect* out) {
  out->top = static_cast<int16_t>(r.top);
  out->bottom = static_cast<int16_t>(r.bottom);
  out->left = static_cast<int16_t>(r.left);
  out->right = static_cast<int16_t>(r.right);
}

void KwRectToRect(const kwRect& r, dc::Rect* out) { *out = AsDeviceRect(r); }

// The product is taken in 64 bits and the result truncated: 50 pixels at 300 an inch give 200.
// Without a context the resolution is 0, and so is the answer.
int32_t PixelsToUnits1200(int32_t value) {
  int32_t res = DrawingGlobals().xResolution;
  return res ? static_cast<int32_t>(int64_t{value} * 1200 / res) : 0;
}
int32_t PixelsToUnits1200Y(int32_t value) {
  int32_t res = DrawingGlobals().yResolution;
  return res ? static_cast<int32_t>(int64_t{value} * 1200 / res) : 0;
}
// Truncation in both directions can lose a pixel: at 96 an inch, 1 pixel becomes 12 units, and 12
// units become 0 pixels.
int32_t Units1200ToPixels(int32_t value) {
  return static_cast<int32_t>(int64_t{value} * DrawingGlobals().xResolution / 1200);
}

Status MakeMark(const kwMarkSource& source, const kwMarkViewport& view, kwMark* out) {
  *out = kwMark();
  out->rect = source.rect;
  out->key = static_cast<int16_t>(source.ksId);
  int32_t count = view.ColourCount();
  // The colour cycles through the view's colours: id 7 with 3 colours gives 1. A view without
  // colours gives 0, which also avoids dividing by zero.
  out->colour = count > 0 ? source.ksId % count : 0;
  out->coloured = 1;
  // The table ends at the entry with a null name. With no match the name stays as kwMark() left
  // it.
  for (const IdName* n = kKSNames; n->name; ++n) {
    if (n->id == source.ksId) {
      std::strncpy(out->name, n->name, kMarkNameChars);
      break;
    }
  }
  // The mark points at the caller's source and does not own it, so the source must outlive uses of
  // this pointer.
  out->source = &source;
  return kStatusOk;
}

// Outlines the mark's rectangle in view coordinates. The pen is set directly on the context: the
// pen fields of the drawing state do not change, and the earlier pen is not restored. A coloured
// mark with a negative colour is refused before drawing; an uncoloured one uses colour 0.
Status DrawMark(dc::DeviceContext* context, const kwMark& mark, const kwMarkViewport& view) {
  if (!context) return kStatusNoDrawingContext;
  kwRect r;
  view.RectToView(mark.rect, &r);
  dc::Colour colour = 0;
  if (mark.coloured) {
    if (mark.colour < 0) return kStatusNoColour;
    colour = view.PenColour(mark.colour);
  }
  context->SetPen(1, colour);
  context->MoveTo(r.left, r.top);
  context->LineTo(r.right, r.top);
  context->LineTo(r.right, r.bottom);
  context->LineTo(r.left, r.bottom);
  context->LineTo(r.left, r.top);
  return kStatusOk;
}

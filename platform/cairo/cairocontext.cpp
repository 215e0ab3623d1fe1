// The view context on cairo.
#include "platform/cairo/cairocontext.h"

#include <glib.h>

#include <cmath>
#include <cstring>

#include "platform/cairo/imagepaint.h"

namespace {

// Cairo takes components from 0 to 1, so 255 becomes 1.0. The source stays changed afterwards,
// which is why the callers work between cairo_save and cairo_restore.
void Source(cairo_t* cr, dc::Colour c) { cairo_set_source_rgb(cr, dc::Red(c) / 255.0, dc::Green(c) / 255.0, dc::Blue(c) / 255.0); }

}  // namespace

// The whole name must match, in either ASCII case: "ARIAL" gives "Nimbus Sans", while "Arial
// Narrow" is in no row and goes to cairo as it stands.
std::string CairoFamily(const std::string& face) {
  struct Alias {
    const char* face;
    const char* family;
  };
  static const Alias aliases[] = {
      {"Times New Roman", "Nimbus Roman"}, {"Times", "Nimbus Roman"},      {"Arial", "Nimbus Sans"},
      {"Helvetica", "Nimbus Sans"},        {"Courier New", "Nimbus Mono PS"}, {"Courier", "Nimbus Mono PS"},
      {"Symbol", "Standard Symbols PS"},   {"", "DejaVu Sans"},
  };
  for (const Alias& a : aliases)
    if (g_ascii_strcasecmp(face.c_str(), a.face) == 0) return a.family;
  return face;
}

// Converts one byte at a time, so that a byte g_convert refuses costs one "?" and not the whole
// text. The result can be longer than the input: 0xE9 becomes the two bytes C3 A9, so indexes into
// the cp1252 text don't fit the UTF-8 one.
std::string Cp1252ToUtf8(const std::string& text) {
  std::string out;
  for (unsigned char c : text) {
    char one[2] = {static_cast<char>(c), '\0'};
    gchar* u = g_convert(one, 1, "UTF-8", "WINDOWS-1252", nullptr, nullptr, nullptr);
    out += u ? u : "?";
    g_free(u);
  }
  return out;
}

// The reference taken here is given back in the destructor, so the caller may drop its own while
// this object lives.
CairoContext::CairoContext(cairo_t* cr, int32_t width, int32_t height) : cr_(cairo_reference(cr)), width_(width), height_(height) {}

CairoContext::~CairoContext() { cairo_destroy(cr_); }

int32_t CairoContext::GetDeviceCaps(int32_t index) {
  switch (index) {
    case dc::kTechnology: return dc::kRasterDisplay;
    case dc::kHorzRes:
    case dc::kPhysicalWidth: return width_;
    case dc::kVertRes:
    case dc::kPhysicalHeight: return height_;
    // Millimetres at 96 units an inch: 960 units are 10 inches, or 254 mm. Multiplying first keeps
    // the precision; 800 units give 203200 / 960 = 211, rounded down.
    case dc::kHorzSize: return width_ * 254 / 960;
    case dc::kVertSize: return height_ * 254 / 960;
    case dc::kLogPixelsX:
    case dc::kLogPixelsY: return 96;
    case dc::kBitsPixel: return 24;
    case dc::kPlanes: return 1;
    case dc::kNumColors: return dc::kDefaultPaletteSize;
    case dc::kRasterCaps: return dc::kRcDibToDev | dc::kRcStretchDib;
    default: return 0;
  }
}

// Rounds outwards, so a pixel that the clip covers only in part is still inside the box: 0.4 to
// 9.2 becomes 0 to 10.
bool CairoContext::GetClipBox(dc::Rect* out) {
  double x1, y1, x2, y2;
  cairo_clip_extents(cr_, &x1, &y1, &x2, &y2);
  out->left = static_cast<int32_t>(std::floor(x1));
  out->top = static_cast<int32_t>(std::floor(y1));
  out->right = static_cast<int32_t>(std::ceil(x2));
  out->bottom = static_cast<int32_t>(std::ceil(y2));
  return true;
}

int32_t CairoContext::SetDIBitsToDevice(int32_t x, int32_t y, int32_t w, int32_t h, int32_t srcX, int32_t,
                                        const dc::Band& band) {
  // PaintBandScaled takes 16.16 fixed point, so whole units are shifted up by 16 and a scale of 1
  // is 1 << 16.
  return PaintBandScaled(cr_, band, srcX, w, h, x << 16, y << 16, 1 << 16, 1 << 16) ? h : 0;
}

int32_t CairoContext::StretchDIBits(int32_t x, int32_t y, int32_t w, int32_t h, int32_t srcX, int32_t, int32_t srcW,
                                    int32_t srcH, const dc::Band& band, uint32_t) {
  // Keeps the divisions below from dividing by zero.
  if (srcW <= 0 || srcH <= 0) return 0;
  // The scale is target size over source size in 16.16: 300 units from 200 pixels give 19660800 /
  // 200 = 98304, which is 1.5. The 64-bit step is needed because w << 16 no longer fits 32 bits
  // from w = 32768. A zero or negative target size gives a scale that PaintBandScaled refuses, so
  // the result is 0.
  int32_t sx = static_cast<int32_t>((int64_t{w} << 16) / srcW), sy = static_cast<int32_t>((int64_t{h} << 16) / srcH);
  return PaintBandScaled(cr_, band, srcX, srcW, srcH, x << 16, y << 16, sx, sy) ? srcH : 0;
}

// Position and scale come in 16.16 already and go on unshifted, unlike in the two calls above.
bool CairoContext::PaintImage(const dc::Band& band, int32_t srcX, int32_t w, int32_t h, int32_t x, int32_t y,
                              int32_t sx, int32_t sy) {
  return PaintBandScaled(cr_, band, srcX, w, h, x, y, sx, sy);
}

bool CairoContext::FillRect(const dc::Rect& r, dc::Colour colour) {
  // An empty or inverted rectangle counts as success and draws nothing.
  if (r.right <= r.left || r.bottom <= r.top) return true;
  cairo_save(cr_);
  Source(cr_, colour);
  cairo_rectangle(cr_, r.left, r.top, r.right - r.left, r.bottom - r.top);
  cairo_fill(cr_);
  cairo_restore(cr_);
  // A cairo context keeps its first error, so once a call has failed this stays false for later
  // drawing too.
  return cairo_status(cr_) == CAIRO_STATUS_SUCCESS;
}

void CairoContext::SetPen(int32_t width, dc::Colour colour) {
  // A pen of width 0 or less draws one unit wide.
  penWidth_ = width > 0 ? width : 1;
  pen_ = colour;
}

// Only notes the position; LineTo starts its stroke there.
void CairoContext::MoveTo(int32_t x, int32_t y) {
  x_ = x;
  y_ = y;
}

bool CairoContext::LineTo(int32_t x, int32_t y) {
  cairo_save(cr_);
  Source(cr_, pen_);
  cairo_set_line_width(cr_, penWidth_);
  // Square caps add half the pen's width at both ends, so the end pixels are covered: from x 2 to
  // 6 with width 1 the stroke runs from 2.5 to 6.5 and the caps widen it to 2 to 7, which is
  // columns 2 to 6.
  cairo_set_line_cap(cr_, CAIRO_LINE_CAP_SQUARE);
  // Pixel centres, so that a line one unit wide covers one row or column of pixels.
  double offset = penWidth_ % 2 ? 0.5 : 0;
  // An even pen gets no offset, since it already fills whole pixels around a grid line: width 2 at
  // y 5 covers rows 4 and 5.
  cairo_move_to(cr_, x_ + offset, y_ + offset);
  cairo_line_to(cr_, x + offset, y + offset);
  cairo_stroke(cr_);
  cairo_restore(cr_);
  // The end becomes the next start, so successive calls draw a connected line.
  x_ = x;
  y_ = y;
  return cairo_status(cr_) == CAIRO_STATUS_SUCCESS;
}

// Like the text setters below, it hands back the former value so that a caller can put it back
// later. The value is kept here and not in cairo, and is read when text is drawn or measured.
int32_t CairoContext::SetBkMode(int32_t mode) {
  int32_t old = bkMode_;
  bkMode_ = mode;
  return old;
}

dc::Colour CairoContext::SetBkColor(dc::Colour colour) {
  dc::Colour old = background_;
  background_ = colour;
  return old;
}

dc::Colour CairoContext::SetTextColor(dc::Colour colour) {
  dc::Colour old = text_;
  text_ = colour;
  return old;
}

uint32_t CairoContext::SetTextAlign(uint32_t align) {
  uint32_t old = align_;
  align_ = align;
  return old;
}

int32_t CairoContext::SetTextCharacterExtra(int32_t extra) {
  int32_t old = charExtra_;
  charExtra_ = extra;
  return old;
}

dc::FontHandle CairoContext::CreateFontIndirect(const dc::LogFont& font) {
  // Handles count up from 1 and are not used again after DeleteFont; 0 stands for no font.
  dc::FontHandle h = next_++;
  fonts_[h] = font;
  return h;
}

dc::FontHandle CairoContext::SelectFont(dc::FontHandle font) {
  dc::FontHandle old = selected_;
  // An unknown handle leaves the selection as it was; 0 clears it. Either way the caller gets the
  // handle that was selected before the call.
  if (font == 0 || fonts_.count(font)) selected_ = font;
  return old;
}

bool CairoContext::DeleteFont(dc::FontHandle font) {
  // Clearing the selection here keeps selected_ from naming an entry that is gone.
  if (font == selected_) selected_ = 0;
  return fonts_.erase(font) > 0;
}

// On false, out is left untouched.
bool CairoContext::GetFontRequest(dc::FontHandle font, dc::LogFont* out) {
  auto it = fonts_.find(font);
  if (it == fonts_.end()) return false;
  *out = it->second;
  return true;
}

// Names the family drawn, not the face asked for: a font requested as "Arial" reports "Nimbus
// Sans".
std::string CairoContext::GetTextFace() {
  auto it = fonts_.find(selected_);
  return it == fonts_.end() ? CairoFamily("") : CairoFamily(it->second.face);
}

// Sets face and size on the cairo context, so callers save the context first and restore it after
// measuring or drawing. With no font selected it goes on with a default LogFont.
bool CairoContext::UseFont() {
  auto it = fonts_.find(selected_);
  dc::LogFont request = it == fonts_.end() ? dc::LogFont{} : it->second;
  // A height of -12 is an em of 12; a height of 20 is a cell, of which 0.8 is taken as the em,
  // giving 16; 0 gives 16, which is 12 points at 96 units an inch.
  double em = request.height < 0 ? -request.height : request.height > 0 ? request.height * 0.8 : 16;
  cairo_select_font_face(cr_, CairoFamily(request.face).c_str(),
                         request.italic ? CAIRO_FONT_SLANT_ITALIC : CAIRO_FONT_SLANT_NORMAL,
                         request.weight >= 600 ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
  cairo_set_font_size(cr_, em);
  return cairo_status(cr_) == CAIRO_STATUS_SUCCESS;
}

bool CairoContext::GetTextMetrics(dc::TextMetrics* out) {
  cairo_save(cr_);
  bool ok = UseFont();
  cairo_font_extents_t fe;
  cairo_font_extents(cr_, &fe);
  cairo_text_extents_t x;
  cairo_text_extents(cr_, "x", &x);
  cairo_restore(cr_);
  out->ascent = static_cast<int32_t>(std::lround(fe.ascent));
  out->descent = static_cast<int32_t>(std::lround(fe.descent));
  // Adds the rounded parts so that the three fields agree with each other. GetTextExtentPoint
  // rounds the sum instead, so its cy can differ by one: 14.4 and 3.4 give 17 here and 18 there.
  out->height = out->ascent + out->descent;
  out->aveCharWidth = static_cast<int32_t>(std::lround(x.x_advance));
  out->maxCharWidth = static_cast<int32_t>(std::lround(fe.max_x_advance));
  return ok;
}

bool CairoContext::GetTextExtentPoint(const std::string& text, dc::Size* out) {
  cairo_save(cr_);
  bool ok = UseFont();
  std::string u = Cp1252ToUtf8(text);
  cairo_text_extents_t te;
  cairo_text_extents(cr_, u.c_str(), &te);
  cairo_font_extents_t fe;
  cairo_font_extents(cr_, &fe);
  cairo_restore(cr_);
  // The extra is counted per cp1252 byte, which is one per character, the last included: three
  // characters with an extra of 2 add 6. The UTF-8 length would count accented letters more than
  // once.
  out->cx = static_cast<int32_t>(std::lround(te.x_advance)) + charExtra_ * static_cast<int32_t>(text.size());
  out->cy = static_cast<int32_t>(std::lround(fe.ascent + fe.descent));
  return ok;
}

// Measures each code as a text of its own, so the widths include the character extra. The caller's
// array needs last - first + 1 entries.
bool CairoContext::GetCharWidth(uint32_t first, uint32_t last, int32_t* widths) {
  for (uint32_t c = first; c <= last; ++c) {
    dc::Size s;
    if (!GetTextExtentPoint(std::string(1, static_cast<char>(c)), &s)) return false;
    widths[c - first] = s.cx;
  }
  return true;
}

bool CairoContext::TextOut(int32_t x, int32_t y, const std::string& text) { return ExtTextOut(x, y, text, nullptr); }

// Finds the text's width and baseline first, then draws the background, then the characters. When
// dx is given it must hold one advance for each byte of text.
bool CairoContext::ExtTextOut(int32_t x, int32_t y, const std::string& text, const int32_t* dx) {
  cairo_save(cr_);
  bool ok = UseFont();
  cairo_font_extents_t fe;
  cairo_font_extents(cr_, &fe);
  std::string u = Cp1252ToUtf8(text);
  cairo_text_extents_t te;
  cairo_text_extents(cr_, u.c_str(), &te);
  double width = te.x_advance;
  // Given advances replace the font's own, so alignment and background follow the width the text
  // will really take.
  if (dx) {
    width = 0;
    for (size_t i = 0; i < text.size(); ++i) width += dx[i];
  }
  double left = x, base = y;
  // Centre is tested before right and against both bits, because in GDI's numbering its value
  // includes the bit for right.
  if ((align_ & 6) == dc::kTaCenter) left -= width / 2;
  else if (align_ & dc::kTaRight) left -= width;
  // Nothing to do for baseline alignment, since y is the baseline already. Otherwise y is the
  // bottom or the top of the cell: with y 10 at the top and an ascent of 14, the baseline is at
  // 24.
  if ((align_ & dc::kTaBaseline) == dc::kTaBaseline) {
  } else if (align_ & dc::kTaBottom) {
    base -= fe.descent;
  } else {
    base += fe.ascent;
  }
  // The background has to be filled before the text, or it would cover it.
  if (bkMode_ == dc::kOpaque) {
    Source(cr_, background_);
    cairo_rectangle(cr_, left, base - fe.ascent, width, fe.ascent + fe.descent);
    cairo_fill(cr_);
  }
  Source(cr_, text_);
  if (!dx) {
    cairo_move_to(cr_, left, base);
    cairo_show_text(cr_, u.c_str());
  } else {
    double at = left;
    for (size_t i = 0; i < text.size(); ++i) {
      // Each character is converted alone because its UTF-8 form may take several bytes. The move
      // before each one makes dx decide the place and not the font's advance: with dx of 10 and 8,
      // the second character starts at left + 10.
      std::string one = Cp1252ToUtf8(text.substr(i, 1));
      cairo_move_to(cr_, at, base);
      cairo_show_text(cr_, one.c_str());
      at += dx[i];
    }
  }
  ok = ok && cairo_status(cr_) == CAIRO_STATUS_SUCCESS;
  cairo_restore(cr_);
  return ok;
}

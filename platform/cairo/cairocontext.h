// The view context: the device context of platform/devicecontext.h drawing
// with cairo, on a view window's surface or on an image surface (PNGs).
// A screen of 96 units an inch with the default palette's 20 colours; the
// standard faces drawn with fonts-urw-base35's look-alikes, others through
// fontconfig (DejaVu Sans when nothing matches).
#pragma once
#include <cairo.h>

#include <cstdint>
#include <map>
#include <string>

#include "platform/devicecontext.h"

class CairoContext final : public dc::DeviceContext {
 public:
  // Draws on cr (kept referenced) over a device of width x height units.
  CairoContext(cairo_t* cr, int32_t width, int32_t height);
  ~CairoContext() override;
  CairoContext(const CairoContext&) = delete;
  CairoContext& operator=(const CairoContext&) = delete;

  int32_t StartDoc(const std::string&) override { return 1; }
  int32_t EndDoc() override { return 1; }
  int32_t AbortDoc() override { return 1; }
  int32_t StartPage() override { return 1; }
  int32_t EndPage() override { return 1; }
  bool ResetDC(const dc::DevMode&) override { return false; }
  int32_t ExtEscape(int32_t, int32_t, const void*, int32_t, void*) override { return 0; }
  int32_t GetDeviceCaps(int32_t index) override;
  bool GetClipBox(dc::Rect* out) override;
  int32_t SetDIBitsToDevice(int32_t x, int32_t y, int32_t w, int32_t h, int32_t srcX, int32_t srcY,
                            const dc::Band& band) override;
  int32_t StretchDIBits(int32_t x, int32_t y, int32_t w, int32_t h, int32_t srcX, int32_t srcY, int32_t srcW,
                        int32_t srcH, const dc::Band& band, uint32_t rop) override;
  bool PaintImage(const dc::Band& band, int32_t srcX, int32_t w, int32_t h, int32_t x, int32_t y, int32_t sx,
                  int32_t sy) override;
  bool FillRect(const dc::Rect& rect, dc::Colour colour) override;
  void SetPen(int32_t width, dc::Colour colour) override;
  void MoveTo(int32_t x, int32_t y) override;
  bool LineTo(int32_t x, int32_t y) override;
  int32_t SetBkMode(int32_t mode) override;
  dc::Colour SetBkColor(dc::Colour colour) override;
  dc::Colour SetTextColor(dc::Colour colour) override;
  uint32_t SetTextAlign(uint32_t align) override;
  uint32_t GetTextAlign() override { return align_; }
  bool SetTextJustification(int32_t, int32_t) override { return true; }
  int32_t SetTextCharacterExtra(int32_t extra) override;
  dc::FontHandle CreateFontIndirect(const dc::LogFont& font) override;
  dc::FontHandle SelectFont(dc::FontHandle font) override;
  bool DeleteFont(dc::FontHandle font) override;
  bool GetFontRequest(dc::FontHandle font, dc::LogFont* out) override;
  std::string GetTextFace() override;
  bool GetTextMetrics(dc::TextMetrics* out) override;
  bool GetTextExtentPoint(const std::string& text, dc::Size* out) override;
  bool GetCharWidth(uint32_t first, uint32_t last, int32_t* widths) override;
  bool TextOut(int32_t x, int32_t y, const std::string& text) override;
  bool ExtTextOut(int32_t x, int32_t y, const std::string& text, const int32_t* dx) override;

 private:
  // Puts the selected font on the cairo context; false without one.
  bool UseFont();
  cairo_t* cr_;
  int32_t width_, height_;
  int32_t penWidth_ = 1;
  dc::Colour pen_ = 0, text_ = 0, background_ = 0xFFFFFF;
  int32_t bkMode_ = dc::kOpaque;
  uint32_t align_ = 0;
  int32_t charExtra_ = 0;
  double x_ = 0, y_ = 0;
  std::map<dc::FontHandle, dc::LogFont> fonts_;
  dc::FontHandle next_ = 1, selected_ = 0;
};

// The family a face is drawn in.
std::string CairoFamily(const std::string& face);
// cp1252 text as UTF-8 (bytes without a character become "?").
std::string Cp1252ToUtf8(const std::string& text);

// The recording device context: a line of text per call, scripted answers, for tests of what draws on a device.
#pragma once
#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include "platform/devicecontext.h"

namespace dc {

// Every call appends one line: the call's name and its arguments separated
// by blanks, e.g. "StartPage", "ResetDC 2159 2794",
// "ExtEscape 4313 2062", "SetDIBitsToDevice 0 0 2550 102 0 0 band 2550x102x1",
// "StretchDIBits 0 0 100 50 0 0 50 25 band 50x25x8", "FillRect 0 0 10 10 ff0000",
// "PaintImage 5 100 50 0 0 131072 131072 band 104x50x1" (fixed-point
// place and scales as given), "TextOut 10 20 Hack". Each call answers what the script holds for it next
// (Script), else success: a job number 1, a positive page answer, the
// transfers' rows, 0 for escapes. It is a printer of 300 units an inch on
// Letter paper until ResetDC names another. Text measures charWidth units
// a character (the font's width when it asks for one, else half its
// height, when 0); an extent holds the character extra after each character
// and the justification's extra spread over the breaks (spaces).
class RecordingContext final : public DeviceContext {
 public:
  struct Escape {
    int32_t number;
    std::vector<uint8_t> input;
  };

  // The next answers of the call (by its name), in order.
  void Script(const std::string& call, int32_t answer) { script_[call].push_back(answer); }
  const std::vector<std::string>& Lines() const { return lines_; }
  // The lines that begin with the name.
  std::vector<std::string> LinesOf(const std::string& call) const;
  const std::vector<Escape>& Escapes() const { return escapes_; }
  void Clear() { lines_.clear(); escapes_.clear(); }
  void SetCharWidth(int32_t units) { charWidth_ = units; }
  // The device's palette (kNumColors answers its size; empty: the default
  // palette's 20) and the clip box GetClipBox answers (unset: the page).
  void SetPalette(std::vector<Colour> palette) { palette_ = std::move(palette); }
  void SetClipBox(const Rect& box) {
    clip_ = box;
    clipSet_ = true;
  }
  int32_t GetDefaultPaletteEntries(int32_t first, int32_t count, Colour* out) override;
  bool GetClipBox(Rect* out) override;
  // Fonts asked for with that face get the other one (the face GetTextFace
  // names), as a system that substitutes a face it lacks.
  void SubstituteFace(const std::string& asked, const std::string& given) { substitutes_[asked] = given; }

  int32_t StartDoc(const std::string& docName) override;
  int32_t EndDoc() override;
  int32_t AbortDoc() override;
  int32_t StartPage() override;
  int32_t EndPage() override;
  bool ResetDC(const DevMode& mode) override;
  int32_t ExtEscape(int32_t escape, int32_t inSize, const void* in, int32_t outSize, void* out) override;
  int32_t GetDeviceCaps(int32_t index) override;
  int32_t SetDIBitsToDevice(int32_t x, int32_t y, int32_t w, int32_t h, int32_t srcX, int32_t srcY,
                            const Band& band) override;
  int32_t StretchDIBits(int32_t x, int32_t y, int32_t w, int32_t h, int32_t srcX, int32_t srcY, int32_t srcW,
                        int32_t srcH, const Band& band, uint32_t rop) override;
  // A display when given kRasterDisplay (its paints answer true).
  void SetTechnology(int32_t technology) { technology_ = technology; }
  bool PaintImage(const Band& band, int32_t srcX, int32_t w, int32_t h, int32_t x, int32_t y, int32_t sx,
                  int32_t sy) override;
  bool FillRect(const Rect& rect, Colour colour) override;
  void SetPen(int32_t width, Colour colour) override;
  void MoveTo(int32_t x, int32_t y) override;
  bool LineTo(int32_t x, int32_t y) override;
  int32_t SetBkMode(int32_t mode) override;
  Colour SetBkColor(Colour colour) override;
  Colour SetTextColor(Colour colour) override;
  uint32_t SetTextAlign(uint32_t align) override;
  uint32_t GetTextAlign() override { return align_; }
  bool SetTextJustification(int32_t extra, int32_t breaks) override;
  int32_t SetTextCharacterExtra(int32_t extra) override;
  FontHandle CreateFontIndirect(const LogFont& font) override;
  FontHandle SelectFont(FontHandle font) override;
  bool DeleteFont(FontHandle font) override;
  bool GetFontRequest(FontHandle font, LogFont* out) override;
  std::string GetTextFace() override;
  bool GetTextMetrics(TextMetrics* out) override;
  bool GetTextExtentPoint(const std::string& text, Size* out) override;
  bool GetCharWidth(uint32_t first, uint32_t last, int32_t* widths) override;
  bool TextOut(int32_t x, int32_t y, const std::string& text) override;
  bool ExtTextOut(int32_t x, int32_t y, const std::string& text, const int32_t* dx) override;

 private:
  void Line(const std::string& text) { lines_.push_back(text); }
  // The scripted answer of the call, else the default.
  int32_t Answer(const std::string& call, int32_t otherwise);
  int32_t CharUnits() const;

  std::vector<std::string> lines_;
  std::vector<Escape> escapes_;
  std::map<std::string, std::deque<int32_t>> script_;
  std::map<FontHandle, LogFont> fonts_;
  FontHandle nextFont_ = 1;
  FontHandle selected_ = 0;
  int32_t paperWidth_ = 2159, paperLength_ = 2794;
  int32_t bkMode_ = kOpaque;
  Colour bkColour_ = 0xFFFFFF, textColour_ = 0;
  uint32_t align_ = 0;
  int32_t charExtra_ = 0;
  int32_t justifyExtra_ = 0, justifyBreaks_ = 0;
  int32_t charWidth_ = 0;
  std::map<std::string, std::string> substitutes_;
  int32_t technology_ = kRasterPrinter;
  std::vector<Colour> palette_;
  Rect clip_;
  bool clipSet_ = false;
};

}  // namespace dc

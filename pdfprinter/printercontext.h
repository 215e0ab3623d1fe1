// The PDF printer's device context: a print job written as a PDF 1.2 file, its pages' pictures, fills, lines and text in the standard fonts.
#pragma once
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "pdfprinter/escapeblock.h"
#include "pdfprinter/pageimage.h"
#include "platform/devicecontext.h"

namespace pdfcore {
class FileSink;
class Writer;
}  // namespace pdfcore

namespace pdfprinter {

constexpr int32_t kUnitsPerInch = 300;

// The file named by the 4313 block (kind 9) is written under a temporary
// name beside it (.NAME.XXXXXX.part) from StartDoc on and renamed into
// place by EndDoc; a job that fails, is aborted or never ended leaves no
// file. With SOURCE_DATE_EPOCH the document's date and identifier come
// from it, so that one job gives the same bytes. A failed write fails the
// job: later calls answer failure and EndDoc -1.
class PrinterContext final : public dc::DeviceContext {
 public:
  explicit PrinterContext(std::string printerName);
  ~PrinterContext() override;

  // What the blocks set, for those that ask.
  const std::string& OutputPath() const { return path_; }
  const ImageSettings& Images() const { return images_; }

  int32_t StartDoc(const std::string& docName) override;
  int32_t EndDoc() override;
  int32_t AbortDoc() override;
  int32_t StartPage() override;
  int32_t EndPage() override;
  bool ResetDC(const dc::DevMode& mode) override;
  int32_t ExtEscape(int32_t escape, int32_t inSize, const void* in, int32_t outSize, void* out) override;
  int32_t GetDeviceCaps(int32_t index) override;
  int32_t SetDIBitsToDevice(int32_t x, int32_t y, int32_t w, int32_t h, int32_t srcX, int32_t srcY,
                            const dc::Band& band) override;
  int32_t StretchDIBits(int32_t x, int32_t y, int32_t w, int32_t h, int32_t srcX, int32_t srcY, int32_t srcW,
                        int32_t srcH, const dc::Band& band, uint32_t rop) override;
  bool FillRect(const dc::Rect& rect, dc::Colour colour) override;
  void SetPen(int32_t width, dc::Colour colour) override;
  void MoveTo(int32_t x, int32_t y) override;
  bool LineTo(int32_t x, int32_t y) override;
  int32_t SetBkMode(int32_t mode) override;
  dc::Colour SetBkColor(dc::Colour colour) override;
  dc::Colour SetTextColor(dc::Colour colour) override;
  uint32_t SetTextAlign(uint32_t align) override;
  uint32_t GetTextAlign() override { return align_; }
  bool SetTextJustification(int32_t extra, int32_t breaks) override;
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
  struct Font {
    dc::LogFont request;
    int32_t standard = 0;  // index of the standard font written
    double em = 0;         // device units
    double scale = 1;      // horizontal scale of a narrowed or widened font
  };
  int32_t AnswerBlock(const void* in, int32_t inSize);
  bool Drawing() const { return pageOpen_ && !failed_ && !priming_; }
  int32_t Transfer(const dc::Band& band, const struct Transfer& t);
  // Writes the gathered picture into the page (before any other drawing).
  void FlushImage();
  const Font& CurrentFont();
  double Advance(const Font& f, uint8_t code) const;
  // The text's width in device units, spacing included.
  double Extent(const std::string& text);
  bool DrawText(int32_t x, int32_t y, const std::string& text, const int32_t* dx);
  void Fail();
  void Discard();
  // Page coordinates in points.
  double Px(double x) const;
  double Py(double y) const;
  void Op(const std::string& text) { content_ += text; }
  std::string Num(double v) const;
  void FinishDocument();

  std::string printer_;
  std::string path_;  // the file the next document goes to
  ImageSettings images_;
  DriverBlock options_;
  int32_t paperWidth_ = 2159, paperLength_ = 2794;  // tenths of a millimetre
  // The document.
  std::unique_ptr<pdfcore::FileSink> sink_;
  std::unique_ptr<pdfcore::Writer> writer_;
  std::string finalPath_, partPath_;
  bool docOpen_ = false, failed_ = false;
  int32_t pagesNumber_ = 0;
  std::vector<int32_t> pages_;
  std::map<int32_t, int32_t> fontObjects_;  // standard font -> object
  // The page.
  bool pageOpen_ = false, hidden_ = false, priming_ = false;
  double pageHeight_ = 0;  // points
  int32_t pageWidthUnits_ = 0, pageHeightUnits_ = 0;
  std::string content_;
  std::vector<int32_t> pageImages_;
  std::vector<int32_t> pageFonts_;
  std::optional<PageImage> pending_;
  // The drawing state.
  int32_t penWidth_ = 1;
  dc::Colour penColour_ = 0;
  int32_t curX_ = 0, curY_ = 0;
  int32_t bkMode_ = dc::kOpaque;
  dc::Colour bkColour_ = 0xFFFFFF, textColour_ = 0;
  uint32_t align_ = 0;
  int32_t justifyExtra_ = 0, justifyBreaks_ = 0;
  int32_t charExtra_ = 0;
  std::map<dc::FontHandle, Font> fonts_;
  dc::FontHandle nextFont_ = 1, selected_ = 0;
  Font defaultFont_;
};

}  // namespace pdfprinter

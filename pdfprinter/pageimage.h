// A picture on the page: the band transfers that continue one another gathered into one image, reduced and coded when it is written.
#pragma once
#include <cstdint>
#include <vector>

#include "pdfcore/writer.h"
#include "platform/devicecontext.h"

namespace pdfprinter {

// What the settings block asks of the images: under lowResolution they
// are reduced to monoResolution (1 bit) or colourResolution (grey and
// colour, then DCT) pixels an inch when they have more.
struct ImageSettings {
  bool lowResolution = false;
  int32_t monoResolution = 0;
  int32_t colourResolution = 0;
  int32_t unitsPerInch = 300;
};

// Where a transfer puts its pixels: the source part of the band and the
// destination rectangle in device units.
struct Transfer {
  int32_t srcX = 0, srcY = 0, srcW = 0, srcH = 0;
  int32_t x = 0, y = 0, w = 0, h = 0;
  bool stretched = false;
};

class PageImage {
 public:
  enum Kind : int32_t { kBilevel, kGrey, kRgb };

  // A band the image can take: depth 1, 8 or 24, the rows inside the band.
  static bool Acceptable(const dc::Band& band, const Transfer& t);
  // Starts the image with the transfer's pixels.
  PageImage(const dc::Band& band, const Transfer& t);
  // The transfer goes on where this image ends: the same band form and
  // palette, the same source width, destination left and width, and rows
  // that abut (within a unit for scaled transfers, whose heights are cut).
  bool Continues(const dc::Band& band, const Transfer& t) const;
  void Append(const dc::Band& band, const Transfer& t);

  Kind kind() const { return kind_; }
  int32_t width() const { return width_; }
  int32_t height() const { return height_; }
  // The destination in device units.
  int32_t x() const { return x_; }
  int32_t y() const { return y_; }
  int32_t w() const { return w_; }
  int32_t h() const { return bottom_ - y_; }
  size_t Bytes() const { return pixels_.size(); }

  // Writes the image XObject as object number; throws pdfcore::Error.
  void Write(pdfcore::Writer& writer, int32_t number, const ImageSettings& settings) const;

 private:
  int32_t RowBytes() const;
  void TakeRows(const dc::Band& band, const Transfer& t);

  Kind kind_ = kBilevel;
  int32_t depth_ = 1;
  std::vector<dc::Colour> palette_;
  bool invert_ = false;      // 1-bit: index 0 is the dark one
  uint8_t greyOf_[256] = {};  // 8-bit grey: index to grey
  std::vector<uint8_t> pixels_;  // rows top-down: 1 bit (1 black), grey or RGB bytes
  int32_t width_ = 0, height_ = 0;
  int32_t x_ = 0, y_ = 0, w_ = 0, bottom_ = 0;
  bool stretched_ = false;
};

}  // namespace pdfprinter

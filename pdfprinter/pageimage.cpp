// A picture on the page.
#include "pdfprinter/pageimage.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "codecs/ccitt_encode.h"
#include "codecs/dct_encode.h"
#include "codecs/flate.h"
#include "pdfcore/errors.h"

namespace pdfprinter {
namespace {

// The coders' output as stream data; a refused write fails the coder.
class StreamSink final : public codecs::ByteSink {
 public:
  explicit StreamSink(pdfcore::Writer& writer) : writer_(writer) {}
  bool Write(const uint8_t* bytes, size_t n) override {
    writer_.StreamData(bytes, n);
    // StreamData's outcome is read from the writer's failure state after each write, and false is
    // what makes the coder stop.
    return !writer_.Failed();
  }

 private:
  pdfcore::Writer& writer_;
};

// The weights add up to 100, so the result keeps the range of the components: white gives (30 + 59
// + 11) * 255 / 100 = 255.
int32_t Luminance(dc::Colour c) { return (30 * dc::Red(c) + 59 * dc::Green(c) + 11 * dc::Blue(c)) / 100; }

// A coder that fails has met a refused write or refused memory.
[[noreturn]] void CoderFailed(const codecs::StreamEncoder&) { throw pdfcore::Error(pdfcore::ErrorKind::Io); }

}  // namespace

// Has to pass before a transfer reaches the constructor or Append, since neither checks the bounds
// again. A row must hold width * depth bits: a 1-bit band 10 pixels wide needs rowBytes of at
// least 2, because 1 * 8 is less than 10. The products and sums are made in 64 bits so that large
// values cannot wrap past the tests.
bool PageImage::Acceptable(const dc::Band& band, const Transfer& t) {
  if (band.depth != 1 && band.depth != 8 && band.depth != 24) return false;
  if (!band.bits || band.width <= 0 || band.height <= 0) return false;
  if (static_cast<int64_t>(band.rowBytes) * 8 < static_cast<int64_t>(band.width) * band.depth) return false;
  if (t.srcX < 0 || t.srcY < 0 || t.srcW <= 0 || t.srcH <= 0 || t.w <= 0 || t.h <= 0) return false;
  return static_cast<int64_t>(t.srcX) + t.srcW <= band.width && static_cast<int64_t>(t.srcY) + t.srcH <= band.height;
}

// Settles the form that later transfers must match and how pixel values are translated. The height
// starts at zero and bottom_ at the top edge; the closing Append gives both their first real
// values.
PageImage::PageImage(const dc::Band& band, const Transfer& t)
    : depth_(band.depth), palette_(band.palette), width_(t.srcW), x_(t.x), y_(t.y), w_(t.w), bottom_(t.y),
      stretched_(t.stretched) {
  if (depth_ == 1) {
    kind_ = kBilevel;
    // Without a palette 0 is black; with one the darker entry is black.
    invert_ = palette_.size() < 2 ? true : Luminance(palette_[0]) < Luminance(palette_[1]);
  } else if (depth_ == 8) {
    bool grey = true;
    // One coloured entry makes the whole picture RGB, even if no pixel uses it. An empty palette
    // leaves grey true.
    for (dc::Colour c : palette_) grey = grey && dc::Red(c) == dc::Green(c) && dc::Green(c) == dc::Blue(c);
    kind_ = grey ? kGrey : kRgb;
    // Covers all byte values, so TakeRows can look up a pixel without a range check. An index past
    // the end of a short palette becomes 0, black.
    for (int32_t i = 0; i < 256; ++i)
      greyOf_[i] = palette_.empty() ? static_cast<uint8_t>(i)
                                    : static_cast<uint8_t>(i < static_cast<int32_t>(palette_.size()) ? dc::Red(palette_[i]) : 0);
  } else {
    kind_ = kRgb;
  }
  Append(band, t);
}

bool PageImage::Continues(const dc::Band& band, const Transfer& t) const {
  if (band.depth != depth_ || band.palette != palette_ || t.srcW != width_ || t.x != x_ || t.w != w_ ||
      t.stretched != stretched_)
    return false;
  // With bottom_ at 100, a scaled strip may start at 99, 100 or 101, an unscaled one only at 100.
  int32_t slack = stretched_ ? 1 : 0;
  return t.y >= bottom_ - slack && t.y <= bottom_ + slack;
}

// Stored rows have no padding beyond their last byte: 10 pixels take 2 bytes as bilevel, 10 as
// grey and 30 as RGB. The band's own rowBytes may be larger.
int32_t PageImage::RowBytes() const {
  switch (kind_) {
    case kBilevel: return (width_ + 7) / 8;
    case kGrey: return width_;
    default: return width_ * 3;
  }
}

void PageImage::Append(const dc::Band& band, const Transfer& t) {
  TakeRows(band, t);
  height_ += t.srcH;
  // Taken from the new strip and not summed from the heights, so one-unit gaps or overlaps between
  // scaled strips do not add up in h().
  bottom_ = t.y + t.h;
}

void PageImage::TakeRows(const dc::Band& band, const Transfer& t) {
  const size_t rowBytes = static_cast<size_t>(RowBytes());
  size_t at = pixels_.size();
  // Room for all the rows is made at once, before Append raises height_, so if memory is refused
  // the pixels and the height still agree.
  pixels_.resize(at + rowBytes * static_cast<size_t>(t.srcH));
  for (int32_t r = 0; r < t.srcH; ++r) {
    const uint8_t* in = band.bits + static_cast<size_t>(band.rowBytes) * static_cast<size_t>(t.srcY + r);
    uint8_t* out = pixels_.data() + at + rowBytes * static_cast<size_t>(r);
    if (depth_ == 1) {
      if (t.srcX % 8 == 0) {
        std::memcpy(out, in + t.srcX / 8, rowBytes);
      } else {
        // The part starts inside a byte, so each output byte joins two input bytes. With srcX 3,
        // out[i] is the low 5 bits of s[i] followed by the top 3 bits of s[i + 1].
        int32_t shift = t.srcX % 8;
        const uint8_t* s = in + t.srcX / 8;
        const size_t available = static_cast<size_t>(band.rowBytes - t.srcX / 8);
        for (size_t i = 0; i < rowBytes; ++i) {
          // The last output byte may have no input byte after it in the row; zeros stand in so
          // that nothing is read beyond the row's end.
          uint8_t next = i + 1 < available ? s[i + 1] : 0;
          out[i] = static_cast<uint8_t>(s[i] << shift | next >> (8 - shift));
        }
      }
      if (invert_)
        for (size_t i = 0; i < rowBytes; ++i) out[i] = static_cast<uint8_t>(~out[i]);
      // Must follow the inversion, which would turn unused zero bits into black ones. A width of
      // 10 leaves 6 spare bits, and the mask 0xC0 keeps the top two.
      int32_t spare = static_cast<int32_t>(rowBytes) * 8 - width_;
      if (spare) out[rowBytes - 1] &= static_cast<uint8_t>(0xFF << spare);
    } else if (depth_ == 8) {
      const uint8_t* s = in + t.srcX;
      if (kind_ == kGrey) {
        for (int32_t i = 0; i < width_; ++i) out[i] = greyOf_[s[i]];
      } else {
        for (int32_t i = 0; i < width_; ++i) {
          dc::Colour c = s[i] < palette_.size() ? palette_[s[i]] : 0;
          out[3 * i] = static_cast<uint8_t>(dc::Red(c));
          out[3 * i + 1] = static_cast<uint8_t>(dc::Green(c));
          out[3 * i + 2] = static_cast<uint8_t>(dc::Blue(c));
        }
      }
    } else {
      const uint8_t* s = in + 3 * static_cast<size_t>(t.srcX);
      for (int32_t i = 0; i < width_; ++i) {
        // The band holds blue first, while DeviceRGB wants red first.
        out[3 * i] = s[3 * i + 2];
        out[3 * i + 1] = s[3 * i + 1];
        out[3 * i + 2] = s[3 * i];
      }
    }
  }
}

// Works in two steps: the rows are reduced into a local buffer if the settings ask for it, then
// the dictionary is written and one coder is run over whichever rows pixels points to. The coded
// length is known only once the coder has finished, hence the indirect length. The gathered pixels
// themselves stay unchanged.
void PageImage::Write(pdfcore::Writer& writer, int32_t number, const ImageSettings& settings) const {
  // The pixels written: reduced under the low-resolution setting.
  int32_t outW = width_, outH = height_;
  const std::vector<uint8_t>* pixels = &pixels_;
  std::vector<uint8_t> reduced;
  int32_t target = kind_ == kBilevel ? settings.monoResolution : settings.colourResolution;
  const double upi = settings.unitsPerInch;
  // Compares pixels an inch across the destination, multiplied out to avoid a division. 600 pixels
  // over 300 units at 300 units an inch are 600 an inch; a target of 150 then gives outW = 300 *
  // 150 / 300 = 150. The clamps keep the result from growing beyond the source or shrinking to
  // nothing.
  if (settings.lowResolution && target > 0 && width_ * upi > static_cast<double>(target) * w_) {
    outW = std::clamp(static_cast<int32_t>(std::lround(w_ * target / upi)), 1, width_);
    outH = std::clamp(static_cast<int32_t>(std::lround(h() * target / upi)), 1, height_);
  }
  if (outW != width_ || outH != height_) {
    const int32_t channels = kind_ == kRgb ? 3 : 1;
    const size_t inRow = static_cast<size_t>(RowBytes());
    const size_t outRow = kind_ == kBilevel ? static_cast<size_t>((outW + 7) / 8) : static_cast<size_t>(outW) * channels;
    reduced.assign(outRow * static_cast<size_t>(outH), 0);
    std::vector<int32_t> xs(static_cast<size_t>(outW) + 1);
    // Column edges of the source blocks. Reducing 5 columns to 2 gives the edges 0, 2 and 5, so
    // the blocks are 2 and 3 wide and every source column falls into exactly one.
    for (int32_t i = 0; i <= outW; ++i) xs[i] = static_cast<int32_t>(static_cast<int64_t>(i) * width_ / outW);
    for (int32_t oy = 0; oy < outH; ++oy) {
      int32_t y0 = static_cast<int32_t>(static_cast<int64_t>(oy) * height_ / outH);
      int32_t y1 = std::max(y0 + 1, static_cast<int32_t>(static_cast<int64_t>(oy + 1) * height_ / outH));
      uint8_t* out = reduced.data() + outRow * static_cast<size_t>(oy);
      for (int32_t ox = 0; ox < outW; ++ox) {
        int32_t x0 = xs[ox], x1 = std::max(x0 + 1, xs[ox + 1]);
        int64_t area = static_cast<int64_t>(x1 - x0) * (y1 - y0);
        if (kind_ == kBilevel) {
          int64_t black = 0;
          for (int32_t y = y0; y < y1; ++y) {
            const uint8_t* row = pixels_.data() + inRow * static_cast<size_t>(y);
            for (int32_t x = x0; x < x1; ++x) black += row[x >> 3] >> (7 - (x & 7)) & 1;
          }
          // A tie counts as black: two black pixels in a block of four are enough.
          if (2 * black >= area) out[ox >> 3] |= static_cast<uint8_t>(0x80 >> (ox & 7));
        } else {
          for (int32_t c = 0; c < channels; ++c) {
            int64_t sum = 0;
            for (int32_t y = y0; y < y1; ++y) {
              const uint8_t* row = pixels_.data() + inRow * static_cast<size_t>(y);
              for (int32_t x = x0; x < x1; ++x) sum += row[static_cast<size_t>(x) * channels + c];
            }
            // Adding half the area rounds to the nearest value: a sum of 7 over 4 pixels gives (7
            // + 2) / 4 = 2, not 1.
            out[static_cast<size_t>(ox) * channels + c] = static_cast<uint8_t>((sum + area / 2) / area);
          }
        }
      }
    }
    pixels = &reduced;
  }

  writer.BeginObject(number);
  writer.BeginDict();
  writer.Key("Type");
  writer.Name("XObject", pdfcore::kNewLineAfter);
  writer.Key("Subtype");
  writer.Name("Image", pdfcore::kNewLineAfter);
  writer.Key("Width");
  writer.Integer(outW, pdfcore::kNewLineAfter);
  writer.Key("Height");
  writer.Integer(outH, pdfcore::kNewLineAfter);
  writer.Key("ColorSpace");
  writer.Name(kind_ == kRgb ? "DeviceRGB" : "DeviceGray", pdfcore::kNewLineAfter);
  writer.Key("BitsPerComponent");
  writer.Integer(kind_ == kBilevel ? 1 : 8, pdfcore::kNewLineAfter);
  StreamSink sink(writer);
  if (kind_ == kBilevel) {
    // The codes say which pixels are black; a reader decodes them to 0 for
    // black, as DeviceGray shows them.
    const pdfcore::DecodeParam params[] = {
        {"K", -1}, {"Columns", outW}, {"Rows", outH}, {"BlackIs1", 0, true}};
    const pdfcore::StreamFilter filter[] = {{"CCITTFaxDecode", params}};
    writer.FilterEntries(filter);
    writer.IndirectLength();
    writer.EndDict();
    writer.BeginStream();
    // K and the dimensions must match the dictionary entries above, or a reader would decode the
    // data wrongly. blackIs1 describes the rows handed in, where a set bit is black, so it differs
    // from the dictionary's BlackIs1, which is about the reader's output.
    codecs::CCITTParams p;
    p.k = -1;
    p.columns = outW;
    p.rows = outH;
    p.blackIs1 = 1;
    codecs::CCITTFaxEncoder coder(&sink, p);
    if (!coder.started()) CoderFailed(coder);
    const size_t row = static_cast<size_t>((outW + 7) / 8);
    for (int32_t y = 0; y < outH; ++y)
      if (!coder.WriteRow(pixels->data() + row * static_cast<size_t>(y))) CoderFailed(coder);
    if (!coder.Finish()) CoderFailed(coder);
  } else if (settings.lowResolution) {
    // Chosen by the setting alone: a grey or colour picture is coded with DCT here even if it had
    // too few pixels to be reduced.
    const pdfcore::StreamFilter filter[] = {{"DCTDecode", {}}};
    writer.FilterEntries(filter);
    writer.IndirectLength();
    writer.EndDict();
    writer.BeginStream();
    codecs::DCTEncodeParams p;
    p.colors = kind_ == kRgb ? 3 : 1;
    p.rows = outH;
    p.columns = outW;
    codecs::DCTEncoder coder(&sink, p);
    if (!coder.started()) CoderFailed(coder);
    if (!coder.Write(pixels->data(), pixels->size()) || !coder.Finish()) CoderFailed(coder);
  } else {
    const pdfcore::StreamFilter filter[] = {{"FlateDecode", {}}};
    writer.FilterEntries(filter);
    writer.IndirectLength();
    writer.EndDict();
    writer.BeginStream();
    codecs::FlateEncoder coder(&sink);
    if (!coder.started()) CoderFailed(coder);
    if (!coder.Write(pixels->data(), pixels->size()) || !coder.Finish()) CoderFailed(coder);
  }
  writer.EndObject();
  writer.CheckSink();
}

}  // namespace pdfprinter

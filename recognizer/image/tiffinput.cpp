// One TIFF page through libtiff, under the checks and palette rules of
// image input (ReadTIFFThroughISIS: libtiff does the ISIS kit's work). The pixels
// arrive as the kit gave them: 1 bit with 1 as black whatever the
// photometric, grey with 0 as black, palette indices, RGB as 24 bits. The
// forms the kit had no pixel format for come through libtiff's RGBA reader
// (YCbCr, CMYK, 2- and 16-bit samples, alpha laid on white): grey pages in
// 8-bit grey, the others as 24 bits. A form no reader takes is refused by
// name (9044, with the path and what the page is as message arguments).
#include <tiffio.h>

#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <cstring>

#include "recognizer/framework/messageargs.h"
#include "recognizer/framework/pools.h"
#include "recognizer/image/bitmaptransforms.h"
#include "recognizer/image/imageinput.h"
#include "recognizer/image/imageprogress.h"

namespace {

// Rows decoded at a time for the RGBA path (YCbCr).
constexpr uint32_t kRGBABandRows = 64;

class TiffFile {
 public:
  explicit TiffFile(const char* path) : tif_(TIFFOpen(path, "r")) {}
  ~TiffFile() {
    if (tif_) TIFFClose(tif_);
  }
  TIFF* get() const { return tif_; }

 private:
  TIFF* tif_;
};

// A pool block freed with its owner.
class Buffer {
 public:
  ~Buffer() { PoolFree(data_); }
  uint8_t* Get(uint64_t size) {
    if (size == 0 || size > (uint64_t{1} << 31)) return nullptr;
    PoolFree(data_);
    data_ = static_cast<uint8_t*>(PoolAlloc(static_cast<size_t>(size), 0, PoolGlobals().bmpPool));
    return data_;
  }
  uint8_t* data() const { return data_; }

 private:
  uint8_t* data_ = nullptr;
};

// Whether the file starts as a TIFF (classic or BigTIFF) does: a file that
// does and still does not open is damaged (9065), another is no TIFF (9014).
bool HasTiffHeader(const char* path) {
  std::FILE* f = std::fopen(path, "rb");
  if (!f) return false;
  unsigned char h[4] = {};
  bool ok = std::fread(h, 1, 4, f) == 4;
  std::fclose(f);
  if (!ok) return false;
  return (h[0] == 'I' && h[1] == 'I' && (h[2] == 42 || h[2] == 43) && h[3] == 0) ||
         (h[0] == 'M' && h[1] == 'M' && h[2] == 0 && (h[3] == 42 || h[3] == 43));
}

// What the rows of the page are and how they reach the bitmap.
struct PageForm {
  uint32_t width = 0;
  uint32_t height = 0;
  uint16_t samples = 1;
  uint16_t bits = 1;
  uint16_t photometric = 0;
  uint16_t planar = PLANARCONFIG_CONTIG;
  uint16_t compression = COMPRESSION_NONE;
  uint8_t depth = 0;       // of the bitmap
  bool invert = false;     // bitwise not of every stored byte (polarity)
  bool rgba = false;       // through libtiff's RGBA reader
  bool grey = false;       // RGBA reader: a grey page, handed in 8-bit grey
  bool alpha = false;      // RGBA reader: alpha, laid on white paper
  bool premultiplied = true;  // RGBA reader: the colours come with their alpha multiplied in
};

// A form the rows take as they are: 1-, 4- and 8-bit grey and palette,
// 8-bit RGB; every other form libtiff's RGBA reader takes (YCbCr, CMYK,
// 2- and 16-bit samples, alpha, CIE L*a*b* ...) goes through it, in grey
// for a grey page and in RGB for the others. False for a page none reads.
bool ChooseForm(TIFF* tif, PageForm* f) {
  uint16_t extra = 0;
  uint16_t* extraTypes = nullptr;
  if (!TIFFGetField(tif, TIFFTAG_EXTRASAMPLES, &extra, &extraTypes)) extra = 0;
  bool direct = false;
  switch (f->photometric) {
    case PHOTOMETRIC_MINISWHITE:
    case PHOTOMETRIC_MINISBLACK:
      direct = f->samples == 1 && (f->bits == 1 || f->bits == 4 || f->bits == 8);
      if (direct) {
        f->depth = static_cast<uint8_t>(f->bits);
        // 1 bit: 1 is black; deeper: 0 is black.
        f->invert = f->bits == 1 ? f->photometric == PHOTOMETRIC_MINISBLACK : f->photometric == PHOTOMETRIC_MINISWHITE;
      }
      break;
    case PHOTOMETRIC_PALETTE:
      direct = f->samples == 1 && (f->bits == 1 || f->bits == 4 || f->bits == 8);
      if (direct) f->depth = static_cast<uint8_t>(f->bits);
      break;
    case PHOTOMETRIC_RGB:
      direct = f->samples == 3 && f->bits == 8;
      if (direct) f->depth = 24;
      break;
    default:
      break;
  }
  if (direct) return true;
  char message[1024] = {};
  if (!TIFFRGBAImageOK(tif, message)) return false;
  f->rgba = true;
  f->grey = (f->photometric == PHOTOMETRIC_MINISWHITE || f->photometric == PHOTOMETRIC_MINISBLACK) &&
            f->samples == 1 + extra;
  f->alpha = extra > 0;
  // The reader multiplies unassociated alpha into colour samples, but hands
  // grey samples as they are stored.
  f->premultiplied = !(f->grey && extra > 0 && extraTypes && extraTypes[0] == EXTRASAMPLE_UNASSALPHA);
  f->depth = f->grey ? 8 : 24;
  return true;
}

// What a page that no reader takes is, for its refusal: "a TIFF image of
// photometric 4 (a transparency mask), 1 sample of 1 bit".
void DescribeForm(const PageForm& f, char* out, size_t size) {
  const char* name = "";
  switch (f.photometric) {
    case PHOTOMETRIC_MASK: name = " (a transparency mask)"; break;
    case PHOTOMETRIC_SEPARATED: name = " (separated inks)"; break;
    case PHOTOMETRIC_LOGL: case PHOTOMETRIC_LOGLUV: name = " (LogLuv)"; break;
    case PHOTOMETRIC_CFA: name = " (a sensor's colour filter array)"; break;
    default: break;
  }
  std::snprintf(out, size, "a TIFF image of photometric %u%s, %u sample%s of %u bit%s", unsigned{f.photometric}, name,
                unsigned{f.samples}, f.samples == 1 ? "" : "s", unsigned{f.bits}, f.bits == 1 ? "" : "s");
}

// The page's rows, a band at a time, contiguous samples, top to bottom.
class RowReader {
 public:
  RowReader(TIFF* tif, const PageForm& form) : tif_(tif), f_(form) {}
  ~RowReader() {
    if (rgbaOpen_) TIFFRGBAImageEnd(&rgba_);
  }
  // Prepares the buffers; false for a layout that cannot be read.
  bool Begin() {
    rowBytes_ = (uint64_t{f_.width} * f_.depth + 7) / 8;
    if (f_.rgba) {
      char message[1024] = {};
      if (!TIFFRGBAImageOK(tif_, message) || !TIFFRGBAImageBegin(&rgba_, tif_, 0, message)) return false;
      rgbaOpen_ = true;
      rgba_.req_orientation = ORIENTATION_TOPLEFT;
      bandRows_ = kRGBABandRows;
      return raster_.Get(uint64_t{f_.width} * bandRows_ * 4) && band_.Get(rowBytes_ * bandRows_);
    }
    tiled_ = TIFFIsTiled(tif_) != 0;
    separate_ = f_.planar == PLANARCONFIG_SEPARATE && f_.samples > 1;
    if (tiled_) {
      if (!TIFFGetField(tif_, TIFFTAG_TILEWIDTH, &tileWidth_) || !TIFFGetField(tif_, TIFFTAG_TILELENGTH, &tileLength_) ||
          tileWidth_ == 0 || tileLength_ == 0)
        return false;
      // Tiles of packed pixels start on whole bytes.
      if ((uint64_t{tileWidth_} * f_.depth) % 8 != 0) return false;
      bandRows_ = tileLength_;
      chunk_ = static_cast<uint64_t>(TIFFTileSize64(tif_));
    } else {
      uint32_t rps = 0;
      if (!TIFFGetField(tif_, TIFFTAG_ROWSPERSTRIP, &rps) || rps == 0 || rps > f_.height) rps = f_.height;
      bandRows_ = rps;
      chunk_ = static_cast<uint64_t>(TIFFStripSize64(tif_));
    }
    if (chunk_ == 0) return false;
    return chunkBuffer_.Get(chunk_) && band_.Get(rowBytes_ * bandRows_);
  }
  // The next band: its first row and row count; false at a read failure.
  bool Next(uint32_t* first, uint32_t* rows) {
    *first = next_;
    *rows = bandRows_ < f_.height - next_ ? bandRows_ : f_.height - next_;
    bool ok = f_.rgba ? ReadRGBA(*rows) : tiled_ ? ReadTiles(*rows) : ReadStrip(*rows);
    next_ += *rows;
    return ok;
  }
  const uint8_t* Row(uint32_t i) const { return band_.data() + i * rowBytes_; }
  uint64_t RowBytes() const { return rowBytes_; }

 private:
  bool ReadRGBA(uint32_t rows) {
    rgba_.row_offset = static_cast<int>(next_);
    rgba_.col_offset = 0;
    auto* raster = reinterpret_cast<uint32_t*>(raster_.data());
    if (!TIFFRGBAImageGet(&rgba_, raster, f_.width, rows)) return false;
    // On white paper each colour is the colour its alpha lets show plus
    // the paper the alpha lets through.
    for (uint32_t r = 0; r < rows; ++r) {
      uint8_t* out = band_.data() + r * rowBytes_;
      const uint32_t* in = raster + uint64_t{r} * f_.width;
      for (uint32_t x = 0; x < f_.width; ++x) {
        uint32_t alpha = f_.alpha ? TIFFGetA(in[x]) : 255, paper = 255 - alpha;
        auto onWhite = [&](uint32_t c) {
          return f_.premultiplied ? c + paper : (c * alpha + 255 * paper + 127) / 255;
        };
        uint32_t red = onWhite(TIFFGetR(in[x])), green = onWhite(TIFFGetG(in[x])), blue = onWhite(TIFFGetB(in[x]));
        if (f_.grey) {
          out[x] = static_cast<uint8_t>(green > 255 ? 255 : green);
          continue;
        }
        out[3 * x] = static_cast<uint8_t>(red > 255 ? 255 : red);
        out[3 * x + 1] = static_cast<uint8_t>(green > 255 ? 255 : green);
        out[3 * x + 2] = static_cast<uint8_t>(blue > 255 ? 255 : blue);
      }
    }
    return true;
  }
  bool ReadStrip(uint32_t rows) {
    uint32_t strip = TIFFComputeStrip(tif_, next_, 0);
    if (!separate_) {
      tmsize_t got = TIFFReadEncodedStrip(tif_, strip, chunkBuffer_.data(), static_cast<tmsize_t>(chunk_));
      if (got < 0 || static_cast<uint64_t>(got) < rowBytes_ * rows) return false;
      std::memcpy(band_.data(), chunkBuffer_.data(), rowBytes_ * rows);
      return true;
    }
    for (uint16_t s = 0; s < f_.samples; ++s) {
      strip = TIFFComputeStrip(tif_, next_, s);
      tmsize_t got = TIFFReadEncodedStrip(tif_, strip, chunkBuffer_.data(), static_cast<tmsize_t>(chunk_));
      if (got < 0 || static_cast<uint64_t>(got) < uint64_t{f_.width} * rows) return false;
      for (uint32_t r = 0; r < rows; ++r)
        for (uint32_t x = 0; x < f_.width; ++x)
          band_.data()[r * rowBytes_ + uint64_t{x} * f_.samples + s] = chunkBuffer_.data()[uint64_t{r} * f_.width + x];
    }
    return true;
  }
  bool ReadTiles(uint32_t rows) {
    uint16_t planes = separate_ ? f_.samples : 1;
    for (uint16_t s = 0; s < planes; ++s) {
      for (uint32_t x = 0; x < f_.width; x += tileWidth_) {
        tmsize_t got = TIFFReadTile(tif_, chunkBuffer_.data(), x, next_, 0, s);
        if (got < 0) return false;
        uint32_t columns = tileWidth_ < f_.width - x ? tileWidth_ : f_.width - x;
        for (uint32_t r = 0; r < rows; ++r) {
          uint8_t* out = band_.data() + r * rowBytes_;
          if (!separate_) {
            uint64_t tileRow = (uint64_t{tileWidth_} * f_.depth + 7) / 8;
            uint64_t at = uint64_t{x} * f_.depth / 8;  // tile widths are multiples of 16
            uint64_t bytes = (uint64_t{columns} * f_.depth + 7) / 8;
            if (uint64_t{r} * tileRow + bytes > chunk_) return false;
            std::memcpy(out + at, chunkBuffer_.data() + r * tileRow, bytes);
          } else {
            if (uint64_t{r} * tileWidth_ + columns > chunk_) return false;
            for (uint32_t c = 0; c < columns; ++c)
              out[uint64_t{x + c} * f_.samples + s] = chunkBuffer_.data()[uint64_t{r} * tileWidth_ + c];
          }
        }
      }
    }
    return true;
  }

  TIFF* tif_;
  PageForm f_;
  uint64_t rowBytes_ = 0;
  uint32_t bandRows_ = 1;
  uint32_t next_ = 0;
  bool tiled_ = false;
  bool separate_ = false;
  uint32_t tileWidth_ = 0;
  uint32_t tileLength_ = 0;
  uint64_t chunk_ = 0;
  Buffer chunkBuffer_;
  Buffer band_;
  Buffer raster_;
  TIFFRGBAImage rgba_{};
  bool rgbaOpen_ = false;
};

// A row of width pixels of the depth (1, 4, 8 or 24 bits) with every
// pixel twice, into out's 2 x width pixels.
void DoublePixels(const uint8_t* row, uint32_t width, uint8_t depth, uint8_t* out) {
  if (depth >= 8) {
    const uint32_t bytes = depth / 8;
    for (uint32_t x = 0; x < width; ++x)
      for (uint32_t twice = 0; twice < 2; ++twice) std::memcpy(out + (2 * x + twice) * bytes, row + x * bytes, bytes);
    return;
  }
  const uint32_t perByte = 8 / depth, mask = (1u << depth) - 1;
  std::memset(out, 0, (uint64_t{2} * width * depth + 7) / 8);
  for (uint32_t x = 0; x < width; ++x) {
    const uint32_t value = (row[x / perByte] >> (8 - depth * (x % perByte + 1))) & mask;
    for (uint32_t at = 2 * x; at < 2 * x + 2; ++at)
      out[at / perByte] = static_cast<uint8_t>(out[at / perByte] | value << (8 - depth * (at % perByte + 1)));
  }
}

}  // namespace

Status ReadTIFFThroughISIS(kwInputImageRequest& request, const ImageFormatEntry&) {
  ImageProgress progress(request);
  progress.Always(0);
  request.bitmap = -1;
  const char* path = request.path;
  InstallTiffHandlers();
  // The file and the page.
  TiffFile file(path);
  TIFF* tif = file.get();
  if (!tif) return RecordError(HasTiffHeader(path) ? kStatusReadFailed : kStatusBadFormat);
  if (request.page < 0 || !TIFFSetDirectory(tif, static_cast<tdir_t>(request.page))) return RecordError(kStatusReadFailed);
  if (progress.Stopped()) return RecordError(kStatusUserStop);

  // Resolutions (72 when missing or 0), samples and bits (1 when
  // missing), the size and compression. A page without either resolution
  // takes the one given for such pages, when there is one.
  float xr = 0, yr = 0;
  double xres = TIFFGetField(tif, TIFFTAG_XRESOLUTION, &xr) ? xr : 0.0;
  double yres = TIFFGetField(tif, TIFFTAG_YRESOLUTION, &yr) ? yr : 0.0;
  if (!std::isfinite(xres) || !std::isfinite(yres) || xres < 0 || yres < 0) return RecordError(kStatusReadFailed);
  const bool unresolved = xres == 0 && yres == 0;
  const int16_t given = ImageInputGlobals().givenResolution;
  if (unresolved && given > 0) xres = yres = given;
  if (xres == 0) xres = 72.0;
  if (yres == 0) yres = 72.0;
  PageForm form;
  if (!TIFFGetField(tif, TIFFTAG_SAMPLESPERPIXEL, &form.samples)) form.samples = 1;
  if (!TIFFGetField(tif, TIFFTAG_BITSPERSAMPLE, &form.bits)) form.bits = 1;
  if (!TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &form.height) || !TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &form.width) ||
      !TIFFGetField(tif, TIFFTAG_COMPRESSION, &form.compression))
    return RecordError(kStatusReadFailed);
  uint32_t bitsPerPixel = uint32_t{form.samples} * form.bits;

  // The unit first, then the 15-inch test: on the raw values it would
  // refuse every A4 page stored in centimetres.
  uint16_t unit = RESUNIT_INCH;
  if (unresolved || !TIFFGetField(tif, TIFFTAG_RESOLUTIONUNIT, &unit)) unit = RESUNIT_INCH;
  double xdpiExact = unit == RESUNIT_CENTIMETER ? xres * 2.54 : xres;
  double ydpiExact = unit == RESUNIT_CENTIMETER ? yres * 2.54 : yres;
  int32_t xdpi = xdpiExact < 32767 ? static_cast<int32_t>(xdpiExact) : 32767;
  int32_t ydpi = ydpiExact < 32767 ? static_cast<int32_t>(ydpiExact) : 32767;
  int32_t maximum = bitsPerPixel == 1 ? request.maxResolution1Bit : request.maxResolutionDeep;
  auto outOfRange = [&](int32_t dpi) {
    return (request.minResolution != -1 && dpi < request.minResolution) || (maximum != -1 && dpi > maximum);
  };
  // A page without a resolution has no size in inches either: the range
  // refuses it first, saying so, rather than the size by a guessed 72 dpi.
  if (unresolved && given <= 0 && outOfRange(xdpi)) return RefuseResolution(request, xdpi, false, bitsPerPixel == 1);
  // A camera's placeholder is read at a provisional resolution; the page's
  // own is measured from its letters once its pixels are in (OpenInputImage).
  const bool placeholder = !unresolved && IsPlaceholderResolution(xdpiExact, ydpiExact, form.width, form.height);
  if (placeholder) {
    xdpiExact = ydpiExact = ProvisionalResolution();
    xdpi = ydpi = ProvisionalResolution();
  }
  // A standard-resolution fax (about twice as fine across as down, 204 x
  // 98 dpi) has every row twice: its pixels become the fine fax's. Turned a
  // quarter (98 x 204) it has every column twice instead.
  auto half = [](int32_t fine, int32_t coarse) {
    return coarse < fine && 10 * std::abs(fine - 2 * coarse) <= (fine < 2 * coarse ? fine : 2 * coarse);
  };
  const bool doubleRows = half(xdpi, ydpi);
  const bool doubleColumns = half(ydpi, xdpi);
  if (doubleRows) {
    ydpi = 2 * ydpi < 32767 ? 2 * ydpi : 32767;
    ydpiExact *= 2;
  }
  if (doubleColumns) {
    xdpi = 2 * xdpi < 32767 ? 2 * xdpi : 32767;
    xdpiExact *= 2;
  }
  const uint64_t height = doubleRows ? uint64_t{form.height} * 2 : form.height;
  const uint64_t width = doubleColumns ? uint64_t{form.width} * 2 : form.width;
  // Whole inches above 15 (a placeholder's page is measured later); a page
  // the bitmaps cannot hold is too large as well.
  if ((!placeholder && (static_cast<int64_t>(static_cast<double>(width) / xdpiExact) > kMaxPageInches ||
                        static_cast<int64_t>(static_cast<double>(height) / ydpiExact) > kMaxPageInches)) ||
      width > 32767 || height > 32767)
    return RefusePageSize(static_cast<int64_t>(width), static_cast<int64_t>(height), xdpiExact, ydpiExact);
  // The two resolutions within 10 percent.
  int32_t smaller = xdpi < ydpi ? xdpi : ydpi;
  if (10 * (xdpi > ydpi ? xdpi - ydpi : ydpi - xdpi) > smaller) return RefuseResolutionsDiffer(xdpi, ydpi);
  // The request's range; colour; an empty page.
  if (outOfRange(xdpi)) return RefuseResolution(request, xdpi, !unresolved || given > 0, bitsPerPixel == 1);
  if (bitsPerPixel == 24 && !request.acceptColor) return RecordError(kStatusColourRefused);
  if (form.width == 0 || form.height == 0 || bitsPerPixel == 0) return RecordError(kStatusReadFailed);

  // The form, before the bitmap exists. A missing photometric tag is
  // libtiff's guess (min-is-white for 1 bit, palette with a colour map).
  // Colour is judged on what the page becomes (CMYK and 16-bit RGB too).
  if (!TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &form.photometric)) form.photometric = PHOTOMETRIC_MINISWHITE;
  if (!TIFFGetField(tif, TIFFTAG_PLANARCONFIG, &form.planar)) form.planar = PLANARCONFIG_CONTIG;
  if (!ChooseForm(tif, &form)) {
    char what[160];
    DescribeForm(form, what, sizeof what);
    SetErrorMessageArgs(path, what, nullptr);
    return RecordError(kStatusNoPageImageReader);
  }
  if (form.depth == 24 && !request.acceptColor) return RecordError(kStatusColourRefused);

  // The bitmap.
  BitmapHandle h = 0;
  Status s = BCreate(static_cast<uint16_t>(width), static_cast<uint16_t>(height), form.depth, &h);
  if (s != kStatusOk) return s;
  auto fail = [&](Status code) {
    BFree(h);
    request.bitmap = -1;
    return code;
  };
  if (progress.Stopped()) return fail(RecordError(kStatusUserStop));
  BSetYRes(h, static_cast<uint16_t>(ydpi));
  BSetXRes(h, static_cast<uint16_t>(xdpi));

  // The palette.
  if (form.photometric == PHOTOMETRIC_PALETTE && !form.rgba) {
    uint16_t *red = nullptr, *green = nullptr, *blue = nullptr;
    if (!TIFFGetField(tif, TIFFTAG_COLORMAP, &red, &green, &blue) || !red || !green || !blue)
      return fail(RecordError(kStatusReadFailed));
    const BitmapPalette* current = BGetPalette(h);
    if (!current) return fail(RecordError(kStatusNoMemory));
    BitmapPalette palette = *current;
    bool coloured = false;
    for (int32_t i = 0; i < palette.count; ++i) {
      palette.rgb[i][0] = static_cast<uint8_t>(red[i] >> 8);
      palette.rgb[i][1] = static_cast<uint8_t>(green[i] >> 8);
      palette.rgb[i][2] = static_cast<uint8_t>(blue[i] >> 8);
      coloured = coloured || palette.rgb[i][0] != palette.rgb[i][1] || palette.rgb[i][1] != palette.rgb[i][2];
    }
    if (coloured && !request.acceptColor) return fail(RecordError(kStatusColourRefused));
    s = BSetPalette(h, palette);
    if (s != kStatusOk) return fail(s);
  } else if (form.depth > 1 && form.depth < 24 && form.compression != COMPRESSION_CCITTRLE) {
    s = SetGreyRamp(h);
    if (s != kStatusOk) return fail(s);
  }

  if (progress.Stopped()) return fail(RecordError(kStatusUserStop));
  s = BLock(h, false);
  if (s != kStatusOk) return fail(s);

  // The rows, a strip or a row of tiles at a time, each band
  // polled for the stop and reported (rows x 100 / height, thinned).
  {
    RowReader reader(tif, form);
    if (!reader.Begin()) {
      BUnlock(h);
      return fail(RecordError(kStatusReadFailed));
    }
    Buffer converted, widened;
    if ((form.invert && !converted.Get(reader.RowBytes())) ||
        (doubleColumns && !widened.Get((width * form.depth + 7) / 8))) {
      BUnlock(h);
      return fail(RecordError(kStatusNoMemory));
    }
    uint32_t done = 0;
    while (done < form.height) {
      uint32_t first = 0, rows = 0;
      if (!reader.Next(&first, &rows) || rows == 0) {
        BUnlock(h);
        return fail(RecordError(kStatusReadFailed));
      }
      for (uint32_t r = 0; r < rows; ++r) {
        const uint8_t* row = reader.Row(r);
        if (form.invert) {
          for (uint64_t i = 0; i < reader.RowBytes(); ++i) converted.data()[i] = static_cast<uint8_t>(~row[i]);
          row = converted.data();
        }
        if (doubleColumns) {
          DoublePixels(row, form.width, form.depth, widened.data());
          row = widened.data();
        }
        const int32_t at = static_cast<int32_t>(first + r);
        s = doubleRows ? BPutMaskedRow(h, 2 * at, row) : BPutMaskedRow(h, at, row);
        if (s == kStatusOk && doubleRows) s = BPutMaskedRow(h, 2 * at + 1, row);
        if (s != kStatusOk) {
          BUnlock(h);
          return fail(s);
        }
      }
      done = first + rows;
      if (progress.Stopped()) {
        BUnlock(h);
        return fail(RecordError(kStatusUserStop));
      }
      if (done < form.height) progress.Report(static_cast<int32_t>(uint64_t{done} * 100 / form.height));
    }
  }
  BUnlock(h);
  if (progress.Stopped()) return fail(RecordError(kStatusUserStop));

  // A 1-bit page whose palette starts with black is turned to 1 as black.
  if (form.depth == 1 && BIsBlackZero(h)) {
    s = BInvert(h);
    if (s != kStatusOk) return fail(s);
  }
  request.bitmap = h;
  request.rowsDoubled = doubleRows ? 1 : 0;
  request.columnsDoubled = doubleColumns ? 1 : 0;
  request.resolutionUnknown = placeholder ? 1 : 0;
  progress.Always(100);
  return kStatusOk;
}

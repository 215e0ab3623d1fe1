// Drawing and printing bitmaps on device contexts.
#include "recognizer/image/bitmapdraw.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "recognizer/framework/pools.h"
#include "recognizer/framework/recstate.h"
#include "recognizer/image/bitmapcache.h"

namespace {

constexpr const char* kSource = "IMPORT/IMAGER/BMPDSP";
#define DrawError(code, line) SetErrorStatus((code), kSource, (line))

Pool* DrawPool() { return PoolGlobals().bmpPool ? PoolGlobals().bmpPool : GetDefaultPool(); }

void ResetOnRecognizerReset() { ResetImageRenderState(); }
const bool registered = (RegisterStateReset(ResetOnRecognizerReset), true);

// A block of the bitmap pool, freed on every way out.
class PoolBlock {
 public:
  explicit PoolBlock(size_t bytes) : p_(static_cast<uint8_t*>(PoolAlloc(bytes, 0, DrawPool()))) {}
  ~PoolBlock() { PoolFree(p_); }
  PoolBlock(const PoolBlock&) = delete;
  PoolBlock& operator=(const PoolBlock&) = delete;
  uint8_t* get() const { return p_; }

 private:
  uint8_t* p_;
};

// The nested lock of a drawing, undone at its end.
class LockScope {
 public:
  LockScope(kwBitmap* b, bool whole) : b_(b), status_(b->Lock(whole)) {}
  ~LockScope() {
    if (status_ == kStatusOk) b_->Unlock();
  }
  Status status() const { return status_; }

 private:
  kwBitmap* b_;
  Status status_;
};

// The band's form of a bitmap: 4-bit pixels travel as 8-bit ones.
int32_t BandDepth(const kwBitmap& b) { return b.Depth() == 4 ? 8 : b.Depth(); }

// Whether the palette is the grey ramp the image input gives a grey page
// (entry i trunc(i x 255 / count), the last one white): a ramp for the
// recognizer's thresholds, one level dark of the file's own greys.
bool IsInputGreyRamp(const BitmapPalette& p) {
  if (p.count < 4) return false;
  for (int32_t i = 0; i < p.count; ++i) {
    const int32_t v = i == p.count - 1 ? 255 : i * 255 / p.count;
    if (p.rgb[i][0] != v || p.rgb[i][1] != v || p.rgb[i][2] != v) return false;
  }
  return true;
}

// The band's colours. A grey page goes out in the levels its file holds
// (entry i as i x 255 / (count - 1)), so that a drawing or a print of the
// page keeps the scan's own greys.
void FillPalette(const kwBitmap& b, dc::Band* band) {
  band->palette.clear();
  const BitmapPalette* p = b.GetPalette();
  if (b.Depth() == 24 || !p) return;
  if (IsInputGreyRamp(*p)) {
    for (int32_t i = 0; i < p->count; ++i) {
      const uint32_t v = static_cast<uint32_t>(i * 255 / (p->count - 1));
      band->palette.push_back(dc::Rgb(v, v, v));
    }
    return;
  }
  for (int32_t i = 0; i < p->count; ++i) band->palette.push_back(dc::Rgb(p->rgb[i][0], p->rgb[i][1], p->rgb[i][2]));
}

// Copies columns [from, from + width) of the store's row into out in the band's form.
void CopyRow(const kwBitmap& b, const uint8_t* row, int32_t from, int32_t width, uint8_t* out) {
  switch (b.Depth()) {
    case 1: std::memcpy(out, row + from / 8, static_cast<size_t>((width + 7) / 8)); break;
    case 4:
      for (int32_t x = 0; x < width; ++x) {
        uint8_t v = row[(from + x) / 2];
        out[x] = (from + x) & 1 ? v & 0x0F : v >> 4;
      }
      break;
    case 8: std::memcpy(out, row + from, static_cast<size_t>(width)); break;
    default:
      for (int32_t x = 0; x < width; ++x) {
        const uint8_t* p = row + 3 * static_cast<size_t>(from + x);
        out[3 * x] = p[2];
        out[3 * x + 1] = p[1];
        out[3 * x + 2] = p[0];
      }
      break;
  }
}

// The rendering parameters of one drawing, and the scaled paint itself.
struct RenderParams {
  int16_t srcWidth = 0, srcHeight = 0;
  int32_t firstRow = 0;  // the drawn part's top row
  int32_t left = 0;      // its first column
  uint32_t rowStep = 0;
  int16_t colourFlag = 0, depth = 1;
  bool twoColourMap = false;  // 1 bit, palette entry 0 white
  int32_t colourCount = 0;
};

Status RenderScaled(kwBitmap& b, dc::DeviceContext* context, const RenderParams& params, double sx, double sy,
                    int32_t dstLeft, int32_t dstTop) {
  ImageRenderState& g = ImageRenderGlobals();
  if (g.colourTable && params.colourCount > 0) {
    const BitmapPalette* p = b.GetPalette();
    for (int32_t i = 0; i < params.colourCount && i < 256; ++i) {
      g.colourTable[4 * i + 1] = p->rgb[i][0];
      g.colourTable[4 * i + 2] = p->rgb[i][1];
      g.colourTable[4 * i + 3] = p->rgb[i][2];
    }
  }
  // The part as one band from the byte its first column is in.
  int32_t depth = BandDepth(b);
  int32_t from = b.Depth() == 1 ? params.left & ~7 : params.left;
  int32_t width = params.left + params.srcWidth - from;
  uint32_t rowBytes = static_cast<uint32_t>((static_cast<int64_t>(width) * depth + 31) / 32 * 4);
  PoolBlock bits(static_cast<size_t>(rowBytes) * params.srcHeight);
  if (!bits.get()) return DrawError(kStatusNoMemory, 260);
  for (int32_t r = 0; r < params.srcHeight; ++r) {
    const uint8_t* row = b.GetRowAddress(static_cast<uint32_t>(params.firstRow + r));
    if (!row) return DrawError(kStatusWrongObject, 264);
    CopyRow(b, row, from, width, bits.get() + static_cast<size_t>(r) * rowBytes);
  }
  dc::Band band;
  band.width = width;
  band.height = params.srcHeight;
  band.depth = depth;
  band.rowBytes = static_cast<int32_t>(rowBytes);
  band.bits = bits.get();
  FillPalette(b, &band);
  int32_t sx16 = static_cast<int32_t>(sx * 65536 + 0.5), sy16 = static_cast<int32_t>(sy * 65536 + 0.5);
  context->PaintImage(band, params.left - from, params.srcWidth, params.srcHeight, dstLeft * 65536, dstTop * 65536,
                      sx16, sy16);
  return kStatusOk;
}

// The display path: the part in one scaled paint.
Status DrawOnDisplay(kwBitmap& b, dc::DeviceContext* context, const kwRect& src, const kwRect& dst, double sx,
                     double sy) {
  RenderParams params;
  params.srcWidth = static_cast<int16_t>(src.right - src.left);
  params.srcHeight = static_cast<int16_t>(src.bottom - src.top);
  params.firstRow = src.top;
  params.left = src.left;
  params.rowStep = b.Stride();
  params.colourFlag = b.Depth() == 1 ? 0 : 1;
  params.depth = b.Depth();
  const BitmapPalette* p = b.GetPalette();
  params.twoColourMap = b.Depth() == 1 && p && p->rgb[0][0] == 255;
  params.colourCount = b.Depth() == 1 || !p ? 0 : p->count;
  return RenderScaled(b, context, params, sx, sy, dst.left, dst.top);
}

// The printer path: bands of at most 32,767 bytes, top down.
Status DrawOnPrinter(kwBitmap& b, dc::DeviceContext* context, const kwRect& src, const kwRect& dst, double sx,
                     double sy) {
  int32_t left = src.left, right = src.right;
  int32_t roundedLeft = left, roundedRight = right;
  if (b.Depth() == 1) {
    roundedLeft = left & ~7;
    roundedRight = (right + 7) & ~7;
  }
  int32_t bandWidth = (roundedRight < b.Width() ? roundedRight : b.Width()) - roundedLeft;
  int32_t depth = BandDepth(b);
  int32_t rowBytes = static_cast<int32_t>((static_cast<int64_t>(bandWidth) * depth + 31) / 32 * 4);
  if (rowBytes <= 0 || rowBytes > kMaxBandBytes) return DrawError(kStatusWrongObject, 470);
  int32_t rowsPerBand = kMaxBandBytes / rowBytes;
  PoolBlock buffer(static_cast<size_t>(rowsPerBand) * static_cast<size_t>(rowBytes));
  if (!buffer.get()) return DrawError(kStatusNoMemory, 474);
  dc::Band band;
  band.width = bandWidth;
  band.depth = depth;
  band.rowBytes = rowBytes;
  band.bits = buffer.get();
  FillPalette(b, &band);
  bool same = sx == 1.0 && sy == 1.0;
  // A stretched band reaches down to where its last row falls in the whole
  // destination, so that the bands abut and together fill it: heights of
  // their own, each cut to whole units, would fall short by up to a unit a
  // band (a 200 dpi page at 300 units an inch by 7 rows).
  const int64_t dstRows = dst.bottom - dst.top;
  int32_t y = dst.top;
  for (int32_t done = 0, total = src.bottom - src.top; done < total;) {
    int32_t rows = total - done < rowsPerBand ? total - done : rowsPerBand;
    for (int32_t r = 0; r < rows; ++r) {
      const uint8_t* row = b.GetRowAddress(static_cast<uint32_t>(src.top + done + r));
      if (!row) return DrawError(kStatusWrongObject, 490);
      CopyRow(b, row, roundedLeft, bandWidth, buffer.get() + static_cast<size_t>(r) * rowBytes);
    }
    band.height = rows;
    int32_t drawn = 0;
    if (same) {
      drawn = context->SetDIBitsToDevice(dst.left, dst.top + done, dst.right - dst.left, rows, left - roundedLeft, 0,
                                         band);
    } else {
      int32_t h = static_cast<int32_t>(dst.top + (done + rows) * dstRows / total - y);
      if (h == 0) {
        done += rows;
        continue;
      }
      drawn = context->StretchDIBits(dst.left, y, dst.right - dst.left, h, left - roundedLeft, 0, right - left, rows,
                                     band, dc::kSrcCopy);
      y += h;
    }
    if (drawn <= 0 || drawn < rows) return DrawError(kStatusTransferFailed, 556);
    done += rows;
  }
  return kStatusOk;
}

// The part of the bitmap, moved into image coordinates and clipped; false when nothing is to be drawn.
Status Prepare(kwBitmap& b, const kwRect& source, const kwRect& destination, kwRect* src, kwRect* dst, double* sx,
               double* sy, bool* nothing) {
  const kwRect& bounds = b.Bounds();
  int32_t top = source.top - bounds.top, bottom = source.bottom - bounds.top;
  int32_t left = source.left - bounds.left, right = source.right - bounds.left;
  if (top < 0 || left < 0) return DrawError(kStatusWrongObject, 172);
  if (bottom <= top || right <= left) return DrawError(kStatusWrongObject, 178);
  *sx = static_cast<double>(destination.right - destination.left) / (right - left);
  *sy = static_cast<double>(destination.bottom - destination.top) / (bottom - top);
  int32_t dTop = destination.top, dBottom = destination.bottom, dLeft = destination.left, dRight = destination.right;
  *nothing = left >= b.Width() || top >= b.Height();
  if (*nothing) return kStatusOk;
  if (bottom > b.Height()) {
    bottom = b.Height();
    dBottom = static_cast<int32_t>((b.Height() - top) * *sy + dTop);
  }
  if (right > b.Width()) {
    right = b.Width();
    dRight = static_cast<int32_t>((b.Width() - left) * *sx + dLeft);
  }
  *src = kwRect(static_cast<int16_t>(top), static_cast<int16_t>(bottom), static_cast<int16_t>(left),
                static_cast<int16_t>(right));
  *dst = kwRect(static_cast<int16_t>(dTop), static_cast<int16_t>(dBottom), static_cast<int16_t>(dLeft),
                static_cast<int16_t>(dRight));
  return kStatusOk;
}

bool IsDisplay(dc::DeviceContext* context) { return (context->GetDeviceCaps(dc::kTechnology) & 1) != 0; }

}  // namespace

ImageRenderState& ImageRenderGlobals() {
  static ImageRenderState state;
  return state;
}

void ResetImageRenderState() {
  ImageRenderState& g = ImageRenderGlobals();
  PoolFree(g.colourTable);
  g.colourTable = nullptr;
  g.starts = 0;
}

Status StartImageRender() {
  (void)registered;
  ImageRenderState& g = ImageRenderGlobals();
  if (g.starts == 0) {
    // The scaled paint is the device context's own: it always starts.
    g.colourTable = static_cast<uint8_t*>(PoolAlloc(1024, 0, DrawPool()));
    if (!g.colourTable) return DrawError(kStatusRenderFailed, 760);
    std::memset(g.colourTable, 0, 1024);
  }
  ++g.starts;
  return kStatusOk;
}

void StopImageRender() {
  ImageRenderState& g = ImageRenderGlobals();
  if (g.starts <= 0) return;
  if (--g.starts == 0) {
    PoolFree(g.colourTable);
    g.colourTable = nullptr;
  }
}

Status BDraw(BitmapHandle handle, int32_t, dc::DeviceContext* context, const kwRect& source,
             const kwRect& destination) {
  kwBitmap* b = BGetBitmap(handle);
  if (!b || !context) return DrawError(kStatusWrongObject, 117);
  LockScope whole(b, true);
  if (whole.status() != kStatusOk) return whole.status();
  kwRect src, dst;
  double sx = 1, sy = 1;
  bool nothing = false;
  Status s = Prepare(*b, source, destination, &src, &dst, &sx, &sy, &nothing);
  if (s != kStatusOk || nothing) return s;
  LockScope nested(b, false);
  if (nested.status() != kStatusOk) return nested.status();
  return IsDisplay(context) ? DrawOnDisplay(*b, context, src, dst, sx, sy) : DrawOnPrinter(*b, context, src, dst, sx, sy);
}

Status BPrintPage(BitmapHandle handle, dc::DeviceContext* context, bool ownDocument) {
  kwBitmap* b = BGetBitmap(handle);
  if (!b || !context) return DrawError(kStatusWrongObject, 604);
  LockScope whole(b, true);
  if (whole.status() != kStatusOk) return whole.status();
  if (ownDocument && context->StartDoc(kPrintDocumentName) <= 0) return DrawError(kStatusTransferFailed, 634);
  auto fail = [&](Status code, int32_t line) {
    if (ownDocument) context->AbortDoc();
    return line ? DrawError(code, line) : code;
  };
  if (context->StartPage() <= 0) return fail(kStatusTransferFailed, 740);
  // The whole bitmap at the printer's resolution.
  double sx = static_cast<double>(context->GetDeviceCaps(dc::kLogPixelsX)) / (b->XResolution() ? b->XResolution() : 1);
  double sy = static_cast<double>(context->GetDeviceCaps(dc::kLogPixelsY)) / (b->YResolution() ? b->YResolution() : 1);
  const kwRect& bounds = b->Bounds();
  kwRect source(bounds.top, static_cast<int16_t>(bounds.top + b->Height()), bounds.left,
                static_cast<int16_t>(bounds.left + b->Width()));
  kwRect destination(0, static_cast<int16_t>(std::min<double>(b->Height() * sy, 32767)), 0,
                     static_cast<int16_t>(std::min<double>(b->Width() * sx, 32767)));
  Status s = BDraw(handle, 0, context, source, destination);
  if (s != kStatusOk) return fail(s, 0);
  if (context->EndPage() <= 0) return fail(kStatusTransferFailed, 740);
  if (ownDocument && context->EndDoc() <= 0) return DrawError(kStatusTransferFailed, 746);
  return kStatusOk;
}

#undef DrawError

// Whole-image transforms: quarter turns (1 bit by 8 x 8 bit blocks, deeper
// images pixel by pixel), the half turn in place, inversion, grey and
// bilevel conversion, the window duplicate. Every turn keeps each pixel of
// the image: the row padding never moves into the picture.
#include "recognizer/image/bitmaptransforms.h"

#include <cstring>

namespace {

// The whole store of a file-backed image could not be mapped.
constexpr Status kStatusStoreUnmapped = 9093;

// Quarter-turn tables: table k (0-7) gives for a byte v the eight output
// bytes holding 0x80 >> k in output byte j where v has bit j (bit j being
// 0x80 >> j); table 8 + k the same for the zero bits of v. Output byte j
// sits in bits 8j to 8j + 7.
struct TurnTables {
  uint64_t t[16][256];
};

constexpr TurnTables MakeTurnTables() {
  TurnTables tables{};
  for (int32_t k = 0; k < 8; ++k)
    for (int32_t v = 0; v < 256; ++v) {
      uint64_t ones = 0, zeros = 0;
      for (int32_t j = 0; j < 8; ++j) {
        uint64_t bit = uint64_t{0x80u >> k} << (8 * j);
        if (v & (0x80 >> j))
          ones |= bit;
        else
          zeros |= bit;
      }
      tables.t[k][v] = ones;
      tables.t[8 + k][v] = zeros;
    }
  return tables;
}

constexpr TurnTables kTurn = MakeTurnTables();

constexpr uint8_t kBitCount[256] = {
#define B2(n) n, n + 1, n + 1, n + 2
#define B4(n) B2(n), B2(n + 1), B2(n + 1), B2(n + 2)
#define B6(n) B4(n), B4(n + 1), B4(n + 1), B4(n + 2)
    B6(0), B6(1), B6(1), B6(2)
#undef B6
#undef B4
#undef B2
};

// One 8 x 8 block turned: in[0..7] are band rows top to bottom; the result's
// byte j is the output row's byte. Direction 0 uses table i for input row i,
// direction 1 table 7 - i. All-white and all-black blocks take no lookup; an
// inky block is built by taking the paper bits out of 0xFF.
uint64_t TurnBlock(const uint8_t in[8], int32_t direction) {
  int32_t ink = 0;
  for (int32_t i = 0; i < 8; ++i) ink += kBitCount[in[i]];
  if (ink == 0) return 0;
  if (ink == 64) return ~uint64_t{0};
  auto table = [direction](int32_t i) { return direction == 0 ? i : 7 - i; };
  uint64_t out;
  if (ink > 32) {
    out = ~uint64_t{0};
    for (int32_t i = 0; i < 8; ++i)
      if (in[i] != 0xFF) out &= ~kTurn.t[8 + table(i)][in[i]];
  } else {
    out = kTurn.t[table(0)][in[0]];
    for (int32_t i = 1; i < 8; ++i)
      if (in[i] != 0) out |= kTurn.t[table(i)][in[i]];
  }
  return out;
}

constexpr uint8_t kNibbleReversed[16] = {0x0, 0x8, 0x4, 0xC, 0x2, 0xA, 0x6, 0xE,
                                         0x1, 0x9, 0x5, 0xD, 0x3, 0xB, 0x7, 0xF};

uint8_t ReverseBits(uint8_t b) {
  return static_cast<uint8_t>((kNibbleReversed[b & 0x0F] << 4) | kNibbleReversed[b >> 4]);
}

// The n bytes of from, last first and each with its bits reversed, into to.
void ReverseRow(uint8_t* to, const uint8_t* from, uint32_t n) {
  for (uint32_t i = 0; i < n; ++i) to[i] = ReverseBits(from[n - 1 - i]);
}

// The n bytes of row moved left by bits (0-7) in place, zeros coming in at the end.
void ShiftRowLeft(uint8_t* row, uint32_t n, uint32_t bits) {
  if (bits == 0 || n == 0) return;
  for (uint32_t i = 0; i + 1 < n; ++i)
    row[i] = static_cast<uint8_t>((row[i] << bits) | (row[i + 1] >> (8 - bits)));
  row[n - 1] = static_cast<uint8_t>(row[n - 1] << bits);
}

// The width pixels of from in reverse order into to (depth 4, 8 or 24), the
// bytes after them up to n cleared.
void ReversePixels(uint8_t* to, const uint8_t* from, uint32_t width, uint8_t depth, uint32_t n) {
  std::memset(to, 0, n);
  for (uint32_t x = 0; x < width; ++x) {
    uint32_t y = width - 1 - x;
    if (depth == 8) {
      to[y] = from[x];
    } else if (depth == 24) {
      std::memcpy(to + 3 * y, from + 3 * x, 3);
    } else {
      uint8_t v = (x & 1) ? (from[x >> 1] & 0x0F) : (from[x >> 1] >> 4);
      to[y >> 1] |= static_cast<uint8_t>((y & 1) ? v : v << 4);
    }
  }
}

// The pixel bits of the last byte of a row of this width and depth (all of them when the row ends on a byte).
uint8_t LastByteMask(uint32_t width, uint8_t depth) {
  uint32_t bits = (width * depth) % 8;
  return bits == 0 ? 0xFF : static_cast<uint8_t>(0xFF << (8 - bits));
}


// The palette index of pixel x of a stored row of 1, 4 or 8 bits.
uint8_t IndexAt(const uint8_t* row, uint32_t x, uint8_t depth) {
  if (depth == 1) return (row[x >> 3] >> (7 - (x & 7))) & 1;
  if (depth == 4) return (x & 1) ? (row[x >> 1] & 0x0F) : (row[x >> 1] >> 4);
  return row[x];
}

// The products of the grey weights (the doubles nearest 0.3, 0.59 and 0.11)
// with every channel value: in extended precision, as darkness needs them
// (a double times an 8-bit value is exact there), and truncated one by one,
// as the bilevel threshold takes them.
struct GreyWeights {
  long double red[256], green[256], blue[256];
  uint8_t redCut[256], greenCut[256], blueCut[256];
};

const GreyWeights& Weights() {
  static const GreyWeights w = [] {
    GreyWeights t{};
    const long double wr = 0.3, wg = 0.59, wb = 0.11;
    for (int32_t v = 0; v < 256; ++v) {
      t.red[v] = wr * v;
      t.green[v] = wg * v;
      t.blue[v] = wb * v;
      t.redCut[v] = static_cast<uint8_t>(0.3 * v);
      t.greenCut[v] = static_cast<uint8_t>(0.59 * v);
      t.blueCut[v] = static_cast<uint8_t>(0.11 * v);
    }
    return t;
  }();
  return w;
}

// 255 - truncate(0.3 red + 0.59 green + 0.11 blue), summed in extended
// precision: white gives 1, black 255.
uint8_t Darkness(uint8_t r, uint8_t g, uint8_t b) {
  const GreyWeights& w = Weights();
  long double sum = w.red[r] + w.green[g] + w.blue[b];
  // Truncated through a double (fast); a double that rounded up to the next whole number is put right.
  int32_t t = static_cast<int32_t>(static_cast<double>(sum));
  if (static_cast<long double>(t) > sum) --t;
  return static_cast<uint8_t>(255 - t);
}

// Black under the bilevel threshold: the truncated products summed in a byte stay below 128.
bool IsInk(uint8_t r, uint8_t g, uint8_t b) {
  const GreyWeights& w = Weights();
  return static_cast<uint8_t>(w.redCut[r] + w.greenCut[g] + w.blueCut[b]) < 128;
}

}  // namespace

Status kwBitmap::RotateQuarterInto(int32_t direction, kwBitmap& destination) {
  if (destination.depth_ != depth_ || destination.width_ != height_ || destination.height_ != width_)
    return RecordError(kStatusWrongObject);
  if (depth_ != 1) return TurnDeepQuarterInto(direction, destination);
  const uint32_t H = height_, W = width_;
  const uint32_t bands = (H + 7) / 8;
  const uint32_t R = rowBytes_;
  // Clockwise the bands are counted from the bottom, so that the zero rows
  // that fill the top band fall into the row padding of the destination
  // (x' = H - 1 - y); counter-clockwise the row-end bits of the source fall
  // off the destination's top (y' = W - 1 - x).
  const int32_t topRows = direction == 1 ? static_cast<int32_t>(8 * bands - H) : 0;
  const int32_t endBits = static_cast<int32_t>(8 * R - W);
  if (destination.stride_ < bands) return RecordError(kStatusWrongObject);
  uint8_t* band = static_cast<uint8_t*>(PoolAlloc(size_t{8} * R + 1, 0, PoolGlobals().bmpPool));
  if (!band) return RecordError(kStatusNoMemory);
  Status st = destination.Lock(true);
  if (st != kStatusOk) {
    PoolFree(band);
    return st;
  }
  uint8_t** rows = destination.rowTable_;
  for (uint32_t s = 0; s < bands && st == kStatusOk; ++s) {
    // Direction 1 puts band s into byte column bands - 1 - s, direction 0 into column s.
    uint32_t column = direction == 1 ? bands - 1 - s : s;
    // Band s: eight rows, those outside the image as zeros, under a lock of the source held for the band.
    st = Lock(false);
    if (st != kStatusOk) break;
    for (uint32_t i = 0; i < 8; ++i) {
      int32_t y = static_cast<int32_t>(8 * s + i) - topRows;
      bool inside = y >= 0 && y < static_cast<int32_t>(H);
      const uint8_t* row = inside ? GetRowAddress(static_cast<uint32_t>(y)) : nullptr;
      if (inside && !row) {
        st = RecordError(kStatusNoMemory);
        break;
      }
      if (row)
        std::memcpy(band + i * R, row, R);
      else
        std::memset(band + i * R, 0, R);
    }
    Unlock();
    if (st != kStatusOk) break;
    for (uint32_t k = 0; k < R; ++k) {
      // Direction 1 takes the source byte columns left to right, direction 0 right to left.
      uint32_t j = direction == 1 ? k : R - 1 - k;
      uint8_t in[8];
      for (uint32_t i = 0; i < 8; ++i) in[i] = band[i * R + j];
      uint64_t out = TurnBlock(in, direction);
      for (uint32_t b = 0; b < 8; ++b) {
        // Output byte b holds source column 8j + b; the row-end bits past the width go nowhere.
        int32_t to = direction == 1 ? static_cast<int32_t>(8 * j + b) : static_cast<int32_t>(8 * k + 7 - b) - endBits;
        if (to < 0 || to >= static_cast<int32_t>(W)) continue;
        rows[to][column] = static_cast<uint8_t>(out >> (8 * b));
      }
    }
  }
  destination.Unlock();
  PoolFree(band);
  return st;
}

Status kwBitmap::TurnDeepQuarterInto(int32_t direction, kwBitmap& destination) {
  if (depth_ != 4 && depth_ != 8 && depth_ != 24) return RecordError(kStatusWrongObject);
  const uint32_t H = height_, W = width_, R = rowBytes_;
  // Source rows are read eight at a time into a band, as the 1-bit turn reads them.
  constexpr uint32_t kBandRows = 8;
  uint8_t* band = static_cast<uint8_t*>(PoolAlloc(size_t{kBandRows} * R + 1, 0, PoolGlobals().bmpPool));
  if (!band) return RecordError(kStatusNoMemory);
  Status st = destination.Lock(true);
  if (st != kStatusOk) {
    PoolFree(band);
    return st;
  }
  uint8_t** rows = destination.rowTable_;
  // 4-bit pixels are ORed into rows cleared first.
  if (depth_ == 4)
    for (uint32_t y = 0; y < W; ++y) std::memset(rows[y], 0, destination.stride_);
  for (uint32_t first = 0; first < H && st == kStatusOk; first += kBandRows) {
    const uint32_t n = H - first < kBandRows ? H - first : kBandRows;
    st = Lock(false);
    if (st != kStatusOk) break;
    for (uint32_t i = 0; i < n; ++i) {
      const uint8_t* row = GetRowAddress(first + i);
      if (!row) {
        st = RecordError(kStatusNoMemory);
        break;
      }
      std::memcpy(band + i * R, row, R);
    }
    Unlock();
    if (st != kStatusOk) break;
    for (uint32_t i = 0; i < n; ++i) {
      const uint8_t* from = band + i * R;
      const uint32_t y = first + i;
      for (uint32_t x = 0; x < W; ++x) {
        // Clockwise (x, y) goes to (H - 1 - y, x), counter-clockwise to (y, W - 1 - x).
        const uint32_t tx = direction == 1 ? H - 1 - y : y;
        uint8_t* to = rows[direction == 1 ? x : W - 1 - x];
        if (depth_ == 8) {
          to[tx] = from[x];
        } else if (depth_ == 24) {
          std::memcpy(to + 3 * tx, from + 3 * x, 3);
        } else {
          uint8_t v = (x & 1) ? (from[x >> 1] & 0x0F) : (from[x >> 1] >> 4);
          to[tx >> 1] |= static_cast<uint8_t>((tx & 1) ? v : v << 4);
        }
      }
    }
  }
  destination.Unlock();
  PoolFree(band);
  return st;
}

Status kwBitmap::RotateHalf() {
  Status st = Lock(true);
  if (st != kStatusOk) return st == kStatusNoMemory && fileBacked_ ? RecordError(kStatusStoreUnmapped) : st;
  uint8_t* scratch = maskedRow_;
  uint32_t h = height_;
  // A 1-bit row turns within its width: its bytes reversed, then moved left
  // over the bits that padded the last byte, the padding cleared after it.
  const uint32_t endBits = 8 * rowBytes_ - width_;
  auto turnRow = [&](uint8_t* to, const uint8_t* from) {
    ReverseRow(to, from, rowBytes_);
    ShiftRowLeft(to, rowBytes_, endBits);
    if (rowBytes_ > 0) to[rowBytes_ - 1] &= LastByteMask(width_, 1);
    std::memset(to + rowBytes_, 0, stride_ - rowBytes_);
  };
  for (uint32_t i = 0; i < h / 2; ++i) {
    uint8_t* top = rowTable_[i];
    uint8_t* bottom = rowTable_[h - 1 - i];
    std::memcpy(scratch, top, stride_);
    if (depth_ == 1) {
      turnRow(top, bottom);
      turnRow(bottom, scratch);
    } else {
      ReversePixels(top, bottom, width_, depth_, stride_);
      ReversePixels(bottom, scratch, width_, depth_, stride_);
    }
  }
  if (h % 2 == 1) {
    uint8_t* middle = rowTable_[h / 2];
    std::memcpy(scratch, middle, stride_);
    if (depth_ == 1)
      turnRow(middle, scratch);
    else
      ReversePixels(middle, scratch, width_, depth_, stride_);
  }
  Unlock();
  return kStatusOk;
}

Status kwBitmap::Invert() {
  Status st = Lock(false);
  if (st != kStatusOk) return st;
  uint8_t lastMask = LastByteMask(width_, depth_);
  for (uint32_t r = 0; r < height_; ++r) {
    uint8_t* row = GetRowAddress(r);
    if (!row) {
      Unlock();
      return RecordError(kStatusNoMemory);
    }
    for (uint32_t i = 0; i + 1 < rowBytes_; ++i) row[i] = static_cast<uint8_t>(~row[i]);
    if (rowBytes_ > 0) row[rowBytes_ - 1] ^= lastMask;
  }
  Unlock();
  if (palette_) {
    blackIndex_ = whiteIndex_ = -1;
    for (int32_t i = 0; i < palette_->count; ++i)
      for (int32_t c = 0; c < 3; ++c) palette_->rgb[i][c] = static_cast<uint8_t>(255 - palette_->rgb[i][c]);
  }
  return kStatusOk;
}

Status kwBitmap::ToGray8(kwBitmap& destination) {
  if (destination.depth_ != 8 || destination.width_ != width_ || destination.height_ != height_)
    return RecordError(kStatusWrongObject);
  if (depth_ != 24 && !palette_) return RecordError(kStatusWrongObject);
  Status st = Lock(false);
  if (st != kStatusOk) return st;
  st = destination.Lock(false);
  if (st != kStatusOk) {
    Unlock();
    return st;
  }
  // A palette image has at most 256 colours: each one's darkness once.
  uint8_t byIndex[256] = {};
  if (depth_ != 24)
    for (int32_t i = 0; i < palette_->count; ++i)
      byIndex[i] = Darkness(palette_->rgb[i][0], palette_->rgb[i][1], palette_->rgb[i][2]);
  for (uint32_t r = 0; r < height_; ++r) {
    const uint8_t* row = GetRowAddress(r);
    uint8_t* out = row ? destination.GetRowAddress(r) : nullptr;
    if (!out) {
      st = RecordError(kStatusGenericText);
      break;
    }
    if (depth_ == 24)
      for (uint32_t x = 0; x < width_; ++x) out[x] = Darkness(row[3 * x], row[3 * x + 1], row[3 * x + 2]);
    else
      for (uint32_t x = 0; x < width_; ++x) out[x] = byIndex[IndexAt(row, x, depth_)];
  }
  destination.Unlock();
  Unlock();
  return st;
}

Status kwBitmap::ToBilevel(kwBitmap& destination) {
  if (depth_ == 1) return RecordError(kStatusWrongObject);
  if (destination.depth_ != 1 || destination.width_ != width_ || destination.height_ != height_ ||
      (depth_ != 24 && !palette_))
    return RecordError(kStatusWrongObject);
  Status st = Lock(false);
  if (st != kStatusOk) return st;
  st = destination.Lock(false);
  if (st != kStatusOk) {
    Unlock();
    return st;
  }
  // The destination's index of black ink (1 in the default palette).
  destination.FindBlackWhite();
  bool blackIsOne = destination.blackIndex_ != 0;
  bool inkByIndex[256] = {};
  if (depth_ != 24)
    for (int32_t i = 0; i < palette_->count; ++i)
      inkByIndex[i] = IsInk(palette_->rgb[i][0], palette_->rgb[i][1], palette_->rgb[i][2]);
  for (uint32_t r = 0; r < height_; ++r) {
    const uint8_t* row = GetRowAddress(r);
    uint8_t* out = row ? destination.GetRowAddress(r) : nullptr;
    if (!out) {
      st = RecordError(kStatusGenericText);
      break;
    }
    std::memset(out, 0, destination.rowBytes_);
    for (uint32_t x = 0; x < width_; ++x) {
      bool ink = depth_ == 24 ? IsInk(row[3 * x], row[3 * x + 1], row[3 * x + 2]) : inkByIndex[IndexAt(row, x, depth_)];
      if (ink == blackIsOne) out[x >> 3] |= static_cast<uint8_t>(0x80 >> (x & 7));
    }
  }
  destination.Unlock();
  Unlock();
  return st;
}

Status kwBitmap::Duplicate(kwBitmap& destination) {
  kwWindowCopyInfo info;
  CopyWindowTo(nullptr, &info);
  if (destination.depth_ != depth_ || destination.width_ != info.width || destination.height_ != info.rows)
    return RecordError(kStatusWrongObject);
  uint8_t* buffer = static_cast<uint8_t*>(PoolAlloc(static_cast<size_t>(info.total) + 1, 0, PoolGlobals().bmpPool));
  if (!buffer) return RecordError(kStatusNoMemory);
  Status st = Lock(false);
  if (st == kStatusOk) {
    st = CopyWindowTo(buffer, &info);
    Unlock();
  }
  if (st == kStatusOk) st = destination.Lock(false);
  if (st == kStatusOk) {
    st = destination.PutRows(buffer, info);
    destination.Unlock();
  }
  PoolFree(buffer);
  return st;
}

namespace {

// A new bitmap under a new handle for a transform of source: its resolutions
// copied (x from x, y from y) and, for the duplicate and the quarter turns, its palette.
Status NewTarget(const kwBitmap& source, uint16_t width, uint16_t height, uint8_t depth, bool samePalette,
                 BitmapHandle* out, kwBitmap** target) {
  Status st = BCreate(width, height, depth, out);
  if (st != kStatusOk) return st;
  *target = BGetBitmap(*out);
  if (!*target) {
    BFree(*out);
    *out = 0;
    return RecordError(kStatusNoMemory);
  }
  (*target)->SetXResolution(source.XResolution());
  (*target)->SetYResolution(source.YResolution());
  if (samePalette && source.GetPalette()) {
    st = (*target)->SetPalette(*source.GetPalette());
    if (st != kStatusOk) {
      BFree(*out);
      *out = 0;
      return st;
    }
  }
  return kStatusOk;
}

// The transform's result, or the new handle freed and 0 when it failed.
Status Finish(Status st, BitmapHandle* out) {
  if (st != kStatusOk && *out != 0) {
    BFree(*out);
    *out = 0;
  }
  return st;
}

Status RotateQuarter(BitmapHandle handle, int32_t direction, BitmapHandle* out) {
  *out = 0;
  kwBitmap* source;
  // The write protocol, though the turn only reads: a shared image gets its own copy first.
  Status st = BBeginWrite(handle, &source);
  if (st != kStatusOk) return st;
  const uint8_t depth = source->Depth();
  if (depth != 1 && depth != 4 && depth != 8 && depth != 24) return RecordError(kStatusWrongObject);
  // The turned image is the source's height wide and its width high, with its palette.
  kwBitmap* target;
  st = NewTarget(*source, source->Height(), source->Width(), depth, true, out, &target);
  if (st != kStatusOk) return st;
  return Finish(source->RotateQuarterInto(direction, *target), out);
}

}  // namespace

Status BRotate90(BitmapHandle handle, BitmapHandle* out) { return RotateQuarter(handle, 1, out); }

Status BRotate270(BitmapHandle handle, BitmapHandle* out) { return RotateQuarter(handle, 0, out); }

Status BRotate180(BitmapHandle handle) {
  kwBitmap* b;
  Status st = BBeginWrite(handle, &b);
  return st == kStatusOk ? b->RotateHalf() : st;
}

Status BInvert(BitmapHandle handle) {
  kwBitmap* b;
  Status st = BBeginWrite(handle, &b);
  return st == kStatusOk ? b->Invert() : st;
}

Status BToGray8(BitmapHandle handle, BitmapHandle* out) {
  *out = 0;
  kwBitmap* source = BGetBitmap(handle);
  if (!source) return RecordError(kStatusWrongObject);
  kwBitmap* target;
  Status st = NewTarget(*source, source->Width(), source->Height(), 8, false, out, &target);
  if (st != kStatusOk) return st;
  return Finish(source->ToGray8(*target), out);
}

Status BToBilevel(BitmapHandle handle, BitmapHandle* out) {
  *out = 0;
  kwBitmap* source = BGetBitmap(handle);
  if (!source) return RecordError(kStatusWrongObject);
  if (source->Depth() == 1) return RecordError(kStatusWrongObject);
  kwBitmap* target;
  Status st = NewTarget(*source, source->Width(), source->Height(), 1, false, out, &target);
  if (st != kStatusOk) return st;
  return Finish(source->ToBilevel(*target), out);
}

Status BDuplicate(BitmapHandle handle, BitmapHandle* out) {
  *out = 0;
  kwBitmap* source = BGetBitmap(handle);
  if (!source) return RecordError(kStatusWrongObject);
  kwWindowCopyInfo info;
  source->CopyWindowTo(nullptr, &info);
  if (info.width <= 0 || info.rows <= 0) return RecordError(kStatusWrongObject);
  kwBitmap* target;
  Status st = NewTarget(*source, static_cast<uint16_t>(info.width), static_cast<uint16_t>(info.rows), source->Depth(),
                        true, out, &target);
  if (st != kStatusOk) return st;
  return Finish(source->Duplicate(*target), out);
}

namespace {

// The weights of one axis of a scale from `from` to `to` pixels: for every
// new pixel the first old pixel it reads, how many it reads and their
// weights, which add up to `total`.
class AxisTaps {
 public:
  ~AxisTaps() {
    PoolFree(first_);
    PoolFree(weights_);
  }
  bool Make(uint32_t from, uint32_t to) {
    growing_ = to >= from;
    // Growing: the four old pixels around the new one's centre, by the
    // cubic of Catmull and Rom, in 4096ths (those past an edge count for
    // the edge's). Shrinking: every old pixel the new one covers, by the
    // length it covers in 1/to of an old pixel (they add up to from).
    taps_ = growing_ ? 4 : (from + to - 1) / to + 1;
    total_ = growing_ ? 4096 : from;
    first_ = static_cast<int32_t*>(PoolAlloc(sizeof(int32_t) * to, 0, PoolGlobals().bmpPool));
    weights_ = static_cast<int32_t*>(PoolAlloc(sizeof(int32_t) * uint64_t{to} * taps_, 0, PoolGlobals().bmpPool));
    if (!first_ || !weights_) return false;
    for (uint32_t i = 0; i < to; ++i) {
      int32_t* w = weights_ + uint64_t{i} * taps_;
      for (uint32_t k = 0; k < taps_; ++k) w[k] = 0;
      if (growing_) {
        // The new centre (i + 1/2) from / to - 1/2 in old pixels, as a
        // fraction of 2 to.
        const int64_t at = (2 * int64_t{i} + 1) * from - to;
        const int64_t x0 = at >= 0 ? at / (2 * int64_t{to}) : -((-at + 2 * int64_t{to} - 1) / (2 * int64_t{to}));
        const double t = static_cast<double>(at - x0 * 2 * to) / static_cast<double>(2 * int64_t{to});
        const double cubic[4] = {(-t * t * t + 2 * t * t - t) / 2, (3 * t * t * t - 5 * t * t + 2) / 2,
                                 (-3 * t * t * t + 4 * t * t + t) / 2, (t * t * t - t * t) / 2};
        const int64_t last = static_cast<int64_t>(from) - 1;
        int64_t start = x0 - 1;
        if (start > last - 3) start = last - 3;
        if (start < 0) start = 0;
        first_[i] = static_cast<int32_t>(start);
        int32_t sum = 0;
        for (int32_t k = 0; k < 4; ++k) {
          int64_t x = x0 - 1 + k;
          if (x < 0) x = 0;
          if (x > last) x = last;
          const int32_t weight = static_cast<int32_t>(cubic[k] * 4096 + (cubic[k] >= 0 ? 0.5 : -0.5));
          w[x - start] += weight;
          sum += weight;
        }
        // Rounding leaves the sum a little off 4096: the nearest pixel takes it.
        int64_t nearest = t < 0.5 ? x0 : x0 + 1;
        nearest = nearest < 0 ? 0 : nearest > last ? last : nearest;
        w[nearest - start] += 4096 - sum;
      } else {
        const uint64_t begin = uint64_t{i} * from, end = begin + from;
        const uint64_t j0 = begin / to;
        first_[i] = static_cast<int32_t>(j0);
        for (uint32_t k = 0; k < taps_; ++k) {
          const uint64_t lo = (j0 + k) * to, hi = lo + to;
          const uint64_t a = lo > begin ? lo : begin, b = hi < end ? hi : end;
          if (b > a && j0 + k < from) w[k] = static_cast<int32_t>(b - a);
        }
      }
    }
    return true;
  }
  int32_t First(uint32_t i) const { return first_[i]; }
  const int32_t* Weights(uint32_t i) const { return weights_ + uint64_t{i} * taps_; }
  uint32_t Taps() const { return taps_; }
  int64_t Total() const { return total_; }

 private:
  int32_t* first_ = nullptr;
  int32_t* weights_ = nullptr;
  uint32_t taps_ = 0;
  int64_t total_ = 1;
  bool growing_ = true;
};

// A pool block freed with its owner.
template <class T>
class PoolArray {
 public:
  ~PoolArray() { PoolFree(data_); }
  T* Make(uint64_t count) {
    if (count == 0 || count > (uint64_t{1} << 32)) return nullptr;
    data_ = static_cast<T*>(PoolAlloc(static_cast<size_t>(sizeof(T) * count), 0, PoolGlobals().bmpPool));
    return data_;
  }
  T* get() const { return data_; }

 private:
  T* data_ = nullptr;
};

// The new size of an axis: old x new resolution / old, rounded, in 64 bits.
uint64_t ScaledLength(uint32_t length, uint32_t from, uint32_t to) {
  return (uint64_t{length} * to * 2 + from) / (uint64_t{from} * 2);
}

Status ScaleInto(kwBitmap& source, kwBitmap& target, uint32_t channels, uint32_t rowStep, uint32_t columnStep) {
  const uint32_t width = (source.Width() + columnStep - 1) / columnStep;
  const uint32_t height = (source.Height() + rowStep - 1) / rowStep;
  const uint32_t newWidth = target.Width(), newHeight = target.Height();
  const uint8_t depth = source.Depth();
  AxisTaps across, down;
  if (!across.Make(width, newWidth) || !down.Make(height, newHeight)) return RecordError(kStatusNoMemory);
  // Each palette index as lightness (grey) or red, green and blue.
  uint8_t colours[256][3] = {};
  if (depth != 24) {
    const BitmapPalette* palette = source.GetPalette();
    const uint32_t count = 1u << depth;
    for (uint32_t i = 0; i < count && i < 256; ++i) {
      if (palette && i < palette->count) {
        for (int32_t c = 0; c < 3; ++c) colours[i][c] = palette->rgb[i][c];
      } else {
        // The default palettes: 0 is white paper, the highest value black ink.
        const uint8_t v = static_cast<uint8_t>(255 - i * 255 / (count - 1));
        colours[i][0] = colours[i][1] = colours[i][2] = v;
      }
    }
  }
  // One old row's samples, then a new row's sums across, for every old row
  // the new row reads.
  PoolArray<uint8_t> samples;
  PoolArray<int64_t> acrossRow, sums;
  PoolArray<uint8_t> outRow;
  if (!samples.Make(uint64_t{width} * channels) || !acrossRow.Make(uint64_t{newWidth} * channels) ||
      !sums.Make(uint64_t{newWidth} * channels) || !outRow.Make(uint64_t{newWidth} * 3 + 4))
    return RecordError(kStatusNoMemory);
  Status st = source.Lock(false);
  if (st != kStatusOk) return st;
  st = target.Lock(false);
  if (st != kStatusOk) {
    source.Unlock();
    return st;
  }
  const int64_t whole = across.Total() * down.Total();
  for (uint32_t y = 0; y < newHeight && st == kStatusOk; ++y) {
    for (uint64_t k = 0; k < uint64_t{newWidth} * channels; ++k) sums.get()[k] = 0;
    const int32_t* wy = down.Weights(y);
    for (uint32_t t = 0; t < down.Taps() && st == kStatusOk; ++t) {
      const int64_t row = down.First(y) + static_cast<int64_t>(t);
      if (wy[t] == 0 || row >= height) continue;
      const uint8_t* stored = source.GetRowAddress(static_cast<uint32_t>(row) * rowStep);
      if (!stored) {
        st = RecordError(kStatusNoMemory);
        break;
      }
      uint8_t* s = samples.get();
      for (uint32_t x = 0; x < width; ++x) {
        const uint32_t at = x * columnStep;
        if (depth == 24) {
          for (uint32_t c = 0; c < 3; ++c) s[3 * x + c] = stored[3 * at + c];
        } else {
          const uint8_t* rgb = colours[IndexAt(stored, at, depth)];
          if (channels == 1)
            s[x] = static_cast<uint8_t>((uint32_t{rgb[0]} + rgb[1] + rgb[2]) / 3);
          else
            for (uint32_t c = 0; c < 3; ++c) s[3 * x + c] = rgb[c];
        }
      }
      int64_t* a = acrossRow.get();
      for (uint32_t x = 0; x < newWidth; ++x) {
        const int32_t* wx = across.Weights(x);
        const uint32_t x0 = static_cast<uint32_t>(across.First(x));
        for (uint32_t c = 0; c < channels; ++c) {
          int64_t sum = 0;
          for (uint32_t k = 0; k < across.Taps(); ++k)
            if (wx[k] != 0 && x0 + k < width) sum += int64_t{wx[k]} * s[(x0 + k) * channels + c];
          a[x * channels + c] = sum;
        }
      }
      for (uint64_t k = 0; k < uint64_t{newWidth} * channels; ++k) sums.get()[k] += a[k] * wy[t];
    }
    if (st != kStatusOk) break;
    uint8_t* out = target.GetRowAddress(y);
    if (!out) {
      st = RecordError(kStatusNoMemory);
      break;
    }
    const int64_t* v = sums.get();
    // The cubic overshoots a little beside sharp edges: values are held to 0 to 255.
    auto level = [whole](int64_t sum) -> uint8_t {
      if (sum <= 0) return 0;
      const int64_t l = (sum + whole / 2) / whole;
      return static_cast<uint8_t>(l > 255 ? 255 : l);
    };
    if (target.Depth() == 1) {
      // Ink (1) where the lightness falls below half.
      std::memset(out, 0, target.RowBytes());
      for (uint32_t x = 0; x < newWidth; ++x)
        if (2 * v[x] < 255 * whole) out[x >> 3] = static_cast<uint8_t>(out[x >> 3] | (0x80 >> (x & 7)));
    } else if (target.Depth() == 8) {
      for (uint32_t x = 0; x < newWidth; ++x) out[x] = static_cast<uint8_t>(255 - level(v[x]));
    } else {
      for (uint64_t k = 0; k < uint64_t{newWidth} * 3; ++k) out[k] = level(v[k]);
    }
  }
  target.Unlock();
  source.Unlock();
  return st;
}

}  // namespace

Status BScaleToResolution(BitmapHandle handle, uint16_t xResolution, uint16_t yResolution, BitmapHandle* out,
                          uint16_t rowStep, uint16_t columnStep) {
  *out = 0;
  kwBitmap* source = BGetBitmap(handle);
  if (!source) return RecordError(kStatusWrongObject);
  const uint32_t fromX = columnStep ? source->XResolution() / columnStep : 0;
  const uint32_t fromY = rowStep ? source->YResolution() / rowStep : 0;
  if (fromX == 0 || fromY == 0 || xResolution == 0 || yResolution == 0) return RecordError(kStatusWrongObject);
  const uint32_t rows = (uint32_t{source->Height()} + rowStep - 1) / rowStep;
  const uint32_t columns = (uint32_t{source->Width()} + columnStep - 1) / columnStep;
  const uint64_t width = ScaledLength(columns, fromX, xResolution);
  const uint64_t height = ScaledLength(rows, fromY, yResolution);
  if (width < 1 || height < 1 || width > 32767 || height > 32767) return RecordError(kStatusWrongObject);
  // Grey stays grey; a palette with a colour in it becomes 24-bit.
  const uint8_t depth = source->Depth();
  bool grey = depth != 24;
  if (grey && depth != 1) {
    if (const BitmapPalette* p = source->GetPalette())
      for (int32_t i = 0; i < p->count && grey; ++i)
        grey = p->rgb[i][0] == p->rgb[i][1] && p->rgb[i][1] == p->rgb[i][2];
  }
  const uint8_t newDepth = depth == 1 ? 1 : grey ? 8 : 24;
  kwBitmap* target;
  Status st = NewTarget(*source, static_cast<uint16_t>(width), static_cast<uint16_t>(height), newDepth, false, out,
                        &target);
  if (st != kStatusOk) return st;
  target->SetXResolution(xResolution);
  target->SetYResolution(yResolution);
  return Finish(ScaleInto(*source, *target, grey ? 1 : 3, rowStep, columnStep), out);
}

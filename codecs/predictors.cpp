// Predictors of the LZW and Flate coders: TIFF horizontal differencing and the PNG row filters.
#include "codecs/predictors.h"

namespace codecs {

namespace {

// Turns samples or bytes into differences from their neighbours before compression, and back again
// after it. The TIFF routine works in place on packed samples with state its caller keeps, while
// RowPredictor chooses between no change, that routine and the PNG row filters. Setup must succeed
// before Run; it cuts one zeroed block into the working areas, which Release frees. Position, row
// type and accumulators survive between calls, so a row may be split over several buffers.
bool IsPowerOfTwoDepth(int32_t v) { return v > 0 && (v & (v - 1)) == 0; }

int64_t RoundUp8(int64_t n) { return (n + 7) & ~int64_t(7); }

// Picks the neighbour nearest to a + b - c; ties go to a, then b. With a = 11, b = 20, c = 10 the
// estimate is 21, the distances are 10, 1 and 11, and the result is 20.
int32_t Paeth(int32_t a, int32_t b, int32_t c) {
  int32_t q = a + b - c;
  int32_t pa = q > a ? q - a : a - q;
  int32_t pb = q > b ? q - b : b - q;
  int32_t pc = q > c ? q - c : c - q;
  if (pa <= pb && pa <= pc) return a;
  if (pb <= pc) return b;
  return c;
}

}  // namespace

// --- TIFF predictor ---------------------------------------------------------------------

void TIFFPredictorRun(uint8_t* data, int32_t length, TIFFPredictor* p, bool encode) {
  const int32_t bpc = p->bitsPerComponent;
  const int32_t perByte = 8 / bpc;
  const uint32_t mask = (1u << bpc) - 1u;
  for (int32_t i = 0; i < length; ++i) {
    // Each row stands alone: zeroed accumulators leave the first sample of each colour as it is.
    // This also sets sample and colour, which TIFFSetup does not touch.
    if (p->position == 0) {
      for (int32_t c = 0; c < p->colors; ++c) p->accumulators[c] = 0;
      p->sample = 0;
      p->colour = 0;
    }
    uint32_t in = data[i];
    uint32_t out = 0;
    for (int32_t k = 0; k < perByte; ++k) {
      int32_t shift = 8 - bpc * (k + 1);
      uint32_t v = (in >> shift) & mask;
      uint32_t r = v;
      // Bits after the row's last sample are padding; they are copied unchanged and leave the
      // accumulators alone.
      if (p->sample < p->samplesPerRow) {
        uint32_t& acc = p->accumulators[p->colour];
        if (encode) {
          // The mask makes the difference wrap within the sample's width: at 8 bits 90 - 100
          // becomes 246, and decoding gets 246 + 100 = 346, masked to 90.
          r = (v - acc) & mask;
          // Both directions keep the original sample here, not the difference, so encoder and
          // decoder stay in step.
          acc = v;
        } else {
          r = (v + acc) & mask;
          acc = r;
        }
        ++p->sample;
        if (++p->colour == p->colors) p->colour = 0;
      }
      out |= r << shift;
    }
    data[i] = static_cast<uint8_t>(out);
    if (++p->position == p->rowBytes) p->position = 0;
  }
}

bool PredictorRow(int32_t colors, int32_t bpc, int32_t columns, int32_t* rowBytes, int32_t* samples) {
  // The product is taken in 64 bits, so the limits below are tested before anything is narrowed to
  // int32_t.
  int64_t s = int64_t(colors) * columns;
  int64_t bytes = (s * bpc + 7) / 8;
  if (s > INT32_MAX || bytes > (1 << 26)) return false;
  *rowBytes = static_cast<int32_t>(bytes);
  *samples = static_cast<int32_t>(s);
  return true;
}

void TIFFSetup(TIFFPredictor* t, int32_t colors, int32_t bpc, int32_t rowBytes, int32_t samples,
               uint32_t* accumulators) {
  t->colors = colors;
  t->bitsPerComponent = bpc;
  t->rowBytes = rowBytes;
  t->samplesPerRow = samples;
  t->position = 0;
  t->accumulators = accumulators;
}

// --- the Flate coders' predictor ---------------------------------------------------------

bool RowPredictor::Setup(bool encode, const PredictorParams& params, int32_t bufferSize, Allocator* memory) {
  Release();
  int32_t pred = params.predictor;
  int32_t bpc = params.bitsPerComponent;
  if (!(pred == 1 || pred == 2 || (pred >= 10 && pred <= 15))) return false;
  if (!IsPowerOfTwoDepth(bpc) || bpc > 16 || (pred == 2 && bpc == 16)) return false;
  if (params.colors < 1 || params.colors > 16384 || params.columns < 1 || params.columns > 62000) return false;
  if (bufferSize < 1) return false;
  int32_t rowBytes = 0;
  int32_t samples = 0;
  if (!PredictorRow(params.colors, bpc, params.columns, &rowBytes, &samples)) return false;
  encode_ = encode;
  position_ = 0;
  type_ = -1;
  if (pred == 1) return true;
  int32_t bpp = (params.colors * bpc + 7) / 8;
  // Each row is preceded by at least bpp zero bytes, so the left neighbour of the first pixel
  // reads as 0 without a special case. Three 8-bit colours give bpp 3 and pad 4.
  int32_t pad = (bpp + 3) & ~3;
  int64_t size = 0;
  int64_t rowSpan = RoundUp8(int64_t(pad) + rowBytes);
  if (pred == 2) {
    size = RoundUp8(4 * int64_t(params.colors));
  } else {
    size = 2 * rowSpan;
    // Encoding adds a tag per row, and a run may begin in mid-row. With 4-byte rows, 6 bytes that
    // start on a row's last byte add 2 tags; the room allows for 6 / 4 + 2 = 3.
    if (encode) size += int64_t(bufferSize) + bufferSize / rowBytes + 2;
  }
  if (size > (1 << 28)) return false;
  block_ = static_cast<uint8_t*>(AllocateZeroed(memory, static_cast<size_t>(size)));
  if (!block_) return false;
  memory_ = memory;
  predictor_ = pred;
  bytesPerPixel_ = bpp;
  rowBytes_ = rowBytes;
  if (pred == 2) {
    TIFFSetup(&tiff_, params.colors, bpc, rowBytes, samples, reinterpret_cast<uint32_t*>(block_));
  } else {
    prior_ = block_ + pad;
    current_ = block_ + rowSpan + pad;
    if (encode) output_ = block_ + 2 * rowSpan;
  }
  return true;
}

void RowPredictor::Release() {
  FreeBlock(memory_, block_);
  block_ = nullptr;
  output_ = prior_ = current_ = nullptr;
  predictor_ = 1;
}

int32_t RowPredictor::PNGPrediction(int32_t i) const {
  int32_t left = current_[i - bytesPerPixel_];
  int32_t up = prior_[i];
  switch (type_) {
    case 1:
      return left;
    case 2:
      return up;
    case 3:
      return (left + up) >> 1;
    case 4:
      return Paeth(left, up, prior_[i - bytesPerPixel_]);
    default:
      return 0;
  }
}

void RowPredictor::PNGRowDone() {
  if (++position_ < rowBytes_) return;
  // The finished row becomes the row above by swapping pointers. The new current row still holds
  // old bytes, but only positions already rewritten, or its zero padding, are read from it.
  uint8_t* t = prior_;
  prior_ = current_;
  current_ = t;
  position_ = 0;
  type_ = -1;
}

bool RowPredictor::Run(uint8_t** data, int32_t* length) {
  if (predictor_ == 1) return true;
  if (predictor_ == 2) {
    TIFFPredictorRun(*data, *length, &tiff_, encode_);
    return true;
  }
  uint8_t* in = *data;
  int32_t n = *length;
  int32_t k = 0;
  if (!encode_) {
    for (int32_t i = 0; i < n; ++i) {
      if (type_ < 0) {
        if (in[i] > 4) {
          *length = k;
          return false;
        }
        type_ = in[i];
        position_ = 0;
        continue;
      }
      uint8_t x = static_cast<uint8_t>(in[i] + PNGPrediction(position_));
      current_[position_] = x;
      // Writing in place cannot overtake reading, since k is at most i and falls further behind
      // with each tag dropped.
      in[k++] = x;
      PNGRowDone();
    }
    *length = k;
    return true;
  }
  uint8_t* out = output_;
  for (int32_t i = 0; i < n; ++i) {
    if (type_ < 0) {
      type_ = predictor_ == 15 ? 1 : predictor_ - 10;
      position_ = 0;
      out[k++] = static_cast<uint8_t>(type_);
    }
    // The original byte is stored, not the difference, because the decoder predicts from restored
    // bytes too.
    current_[position_] = in[i];
    out[k++] = static_cast<uint8_t>(in[i] - PNGPrediction(position_));
    PNGRowDone();
  }
  *data = out;
  *length = k;
  return true;
}

}  // namespace codecs

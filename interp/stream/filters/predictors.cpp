// Predictors of the LZW and Flate filters: TIFF horizontal differencing and the PNG row filters.
#include "interp/stream/filters/predictors.h"

namespace {

bool IsPowerOfTwo(int32_t v) { return v > 0 && (v & (v - 1)) == 0; }

int64_t RoundUp8(int64_t n) { return (n + 7) & ~int64_t(7); }

int32_t Paeth(int32_t a, int32_t b, int32_t c) {
  int32_t q = a + b - c;
  int32_t pa = q > a ? q - a : a - q;
  int32_t pb = q > b ? q - b : b - q;
  int32_t pc = q > c ? q - c : c - q;
  if (pa <= pb && pa <= pc) return a;
  if (pb <= pc) return b;
  return c;
}

int32_t PNGPrediction(const FlatePredictor* p, int32_t i) {
  int32_t left = p->current[i - p->bytesPerPixel];
  int32_t up = p->prior[i];
  switch (p->type) {
    case 1:
      return left;
    case 2:
      return up;
    case 3:
      return (left + up) >> 1;
    case 4:
      return Paeth(left, up, p->prior[i - p->bytesPerPixel]);
    default:
      return 0;
  }
}

void PNGRowDone(FlatePredictor* p) {
  if (++p->position < p->rowBytes) return;
  uint8_t* t = p->prior;
  p->prior = p->current;
  p->current = t;
  p->position = 0;
  p->type = -1;
}

}  // namespace

// --- TIFF predictor ---------------------------------------------------------------------

void TIFFPredictorRun(uint8_t* data, int32_t length, TIFFPredictor* p, bool encode) {
  const int32_t bpc = p->bitsPerComponent;
  const int32_t perByte = 8 / bpc;
  const uint32_t mask = (1u << bpc) - 1u;
  for (int32_t i = 0; i < length; ++i) {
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
      if (p->sample < p->samplesPerRow) {
        uint32_t& acc = p->accumulators[p->colour];
        if (encode) {
          r = (v - acc) & mask;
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

// --- PNG and Flate predictors ---------------------------------------------------------

void DefaultPredictorParams(PredictorParams* p) {
  p->predictor = 1;
  p->bitsPerComponent = 8;
  p->colors = 1;
  p->columns = 1;
}

FlatePredictor* PredictorSetup(StreamRecord* s, bool encode, const PredictorParams* params, int32_t bufferSize) {
  int32_t pred = params->predictor;
  int32_t bpc = params->bitsPerComponent;
  if (!(pred == 1 || pred == 2 || (pred >= 10 && pred <= 15))) return nullptr;
  if (!IsPowerOfTwo(bpc) || bpc > 16 || (pred == 2 && bpc == 16)) return nullptr;
  if (params->colors < 1 || params->colors > 16384 || params->columns < 1 || params->columns > 62000) return nullptr;
  int32_t rowBytes = 0;
  int32_t samples = 0;
  if (!PredictorRow(params->colors, bpc, params->columns, &rowBytes, &samples)) return nullptr;
  int32_t bpp = (params->colors * bpc + 7) / 8;
  int32_t pad = (bpp + 3) & ~3;
  int64_t size = RoundUp8(sizeof(FlatePredictor));
  int64_t accAt = size, rowsAt = size, outAt = size;
  if (pred == 2) {
    size += RoundUp8(4 * int64_t(params->colors));
  } else if (pred >= 10) {
    rowsAt = size;
    size += 2 * RoundUp8(int64_t(pad) + rowBytes);
    outAt = size;
    if (encode) size += int64_t(bufferSize) + bufferSize / rowBytes + 2;
  }
  if (size > (1 << 28)) return nullptr;
  uint8_t* block = static_cast<uint8_t*>(FilterAlloc(static_cast<int32_t>(size), s));
  if (!block) return nullptr;
  FlatePredictor* p = reinterpret_cast<FlatePredictor*>(block);
  p->encode = encode;
  p->predictor = pred;
  p->bytesPerPixel = bpp;
  p->rowBytes = rowBytes;
  p->type = -1;
  if (pred == 2) {
    TIFFSetup(&p->tiff, params->colors, bpc, rowBytes, samples, reinterpret_cast<uint32_t*>(block + accAt));
  } else if (pred >= 10) {
    int64_t rowSpan = RoundUp8(int64_t(pad) + rowBytes);
    p->prior = block + rowsAt + pad;
    p->current = block + rowsAt + rowSpan + pad;
    if (encode) p->output = block + outAt;
  }
  return p;
}

int32_t PredictorRun(uint8_t** data, int32_t* length, FlatePredictor* p) {
  if (p->predictor == 1) return 0;
  if (p->predictor == 2) {
    TIFFPredictorRun(*data, *length, &p->tiff, p->encode != 0);
    return 0;
  }
  uint8_t* in = *data;
  int32_t n = *length;
  int32_t k = 0;
  if (!p->encode) {
    for (int32_t i = 0; i < n; ++i) {
      if (p->type < 0) {
        if (in[i] > 4) {
          *length = k;
          return -1;
        }
        p->type = in[i];
        p->position = 0;
        continue;
      }
      uint8_t x = static_cast<uint8_t>(in[i] + PNGPrediction(p, p->position));
      p->current[p->position] = x;
      in[k++] = x;
      PNGRowDone(p);
    }
    *length = k;
    return 0;
  }
  uint8_t* out = p->output;
  for (int32_t i = 0; i < n; ++i) {
    if (p->type < 0) {
      p->type = p->predictor == 15 ? 1 : p->predictor - 10;
      p->position = 0;
      out[k++] = static_cast<uint8_t>(p->type);
    }
    p->current[p->position] = in[i];
    out[k++] = static_cast<uint8_t>(in[i] - PNGPrediction(p, p->position));
    PNGRowDone(p);
  }
  *data = out;
  *length = k;
  return 0;
}

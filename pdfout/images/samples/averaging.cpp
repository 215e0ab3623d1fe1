// Averaging downsample: the kernels, the vertical step and the normalised store.
#include "pdfout/images/samples/averaging.h"

#include <cmath>

namespace {

// Component c of pixel j of a row.
template <int D, int C, bool Interleaved>
inline uint32_t AverageFetch(const RowPlanes& planes, uint32_t j, int32_t c) {
  // A single component lies in plane 0 under either layout, which lets ForDepth<1, true> serve
  // both.
  if constexpr (C == 1) return Fetch8<D>(planes.plane[0], j);
  else if constexpr (Interleaved) return Fetch8<D>(planes.plane[0], j * C + uint32_t(c));
  else return Fetch8<D>(planes.plane[c], j);
}

// In units where a source sample is T wide and a target S wide, sample j ends at (j + 1) x T;
// dividing by S gives the target and how far into it the sample reaches. This needs T <= S, so
// that a sample touches at most two targets. The first sample to reach a target assigns its sum,
// so old contents need no clearing.
template <int D, int C, bool Interleaved>
void AverageRow(int32_t S, int32_t T, const RowPlanes& planes, const RowSums& sums) {
  if (S <= 0 || T <= 0) return;
  // At equal widths every remainder below would be 0, and samples would be added to sums that were
  // never assigned.
  if (T == S) {
    for (int32_t j = 0; j < S; ++j)
      for (int32_t c = 0; c < C; ++c) sums.c[c][j] = AverageFetch<D, C, Interleaved>(planes, uint32_t(j), c);
    return;
  }
  const uint32_t s = uint32_t(S), t = uint32_t(T);
  for (uint32_t j = 0; j + 1 < s; ++j) {
    uint64_t e = uint64_t(j + 1) * t;
    uint32_t k = uint32_t(e / s), d = uint32_t(e % s);
    if (d == 0) {
      for (int32_t c = 0; c < C; ++c) sums.c[c][k - 1] += AverageFetch<D, C, Interleaved>(planes, j, c);
    } else if (d == t) {
      for (int32_t c = 0; c < C; ++c) sums.c[c][k] = AverageFetch<D, C, Interleaved>(planes, j, c);
    } else if (d > t) {
      for (int32_t c = 0; c < C; ++c) sums.c[c][k] += AverageFetch<D, C, Interleaved>(planes, j, c);
    } else {
      // A sample across a boundary gives d / t of itself to target k and the rest to k - 1. With
      // 30 60 90 into two, sample 60 has e = 4, k = 1, d = 1 and f = 32768, so each side gets 30
      // and the sums end at 60 and 120.
      uint32_t f = uint32_t((uint64_t(d) << 16) / t);
      for (int32_t c = 0; c < C; ++c) {
        uint32_t v = AverageFetch<D, C, Interleaved>(planes, j, c);
        sums.c[c][k] = (v * f + 32768u) >> 16;
        sums.c[c][k - 1] += (v * (65536u - f) + 32768u) >> 16;
      }
    }
  }
  for (int32_t c = 0; c < C; ++c) sums.c[c][t - 1] += AverageFetch<D, C, Interleaved>(planes, s - 1, c);
}

template <int C, bool Interleaved>
AveragingKernel ForDepth(int32_t depth) {
  switch (depth) {
    case 1: return &AverageRow<1, C, Interleaved>;
    case 2: return &AverageRow<2, C, Interleaved>;
    case 4: return &AverageRow<4, C, Interleaved>;
    case 8: return &AverageRow<8, C, Interleaved>;
    case 12: return &AverageRow<12, C, Interleaved>;
    default: return nullptr;
  }
}

// dst (+)= (src x weight + 0.5) >> 16 entry by entry.
void AddWeighted(const AveragingRows& g, const RowSums& src, const RowSums& dst, uint32_t weight, bool set) {
  for (int32_t c = 0; c < g.components; ++c)
    for (int32_t k = 0; k < g.T; ++k) {
      uint32_t v = weight == 65536u ? src.c[c][k] : uint32_t((uint64_t(src.c[c][k]) * weight + 32768u) >> 16);
      dst.c[c][k] = set ? v : dst.c[c][k] + v;
    }
}

template <int T>
void StoreRow(const RowSums& target, int32_t count, int32_t components, uint32_t scale, uint8_t* out) {
  SamplePacker<T> p(out);
  for (int32_t k = 0; k < count; ++k)
    for (int32_t c = 0; c < components; ++c) {
      // The product is truncated, not rounded: (180 x 21846) >> 16 is 60.
      uint32_t v = (target.c[c][k] * scale) >> 16;
      p.Put8(v > 255u ? 255u : v);
    }
  p.Finish();
}

}  // namespace

AveragingKernel SelectAveragingKernel(int32_t depth, int32_t components, bool interleaved) {
  if (components == 1) return ForDepth<1, true>(depth);
  if (components == 3) return interleaved ? ForDepth<3, true>(depth) : ForDepth<3, false>(depth);
  return interleaved ? ForDepth<4, true>(depth) : ForDepth<4, false>(depth);
}

uint32_t AveragingScale(int32_t S, int32_t T, uint32_t t, uint32_t o) {
  // For 3 into 2 samples and rows at 1:2 this is 43691 x 32768, which comes back to 16.16 as
  // 21846, about a third.
  uint64_t x = uint64_t(std::floor(double(T) / double(S) * 65536.0 + 0.5));
  uint64_t y = uint64_t(std::floor(double(t) / double(o) * 65536.0 + 0.5));
  return uint32_t((x * y + 32768u) >> 16);
}

void EmitAveragedRow(const RowSums& target, int32_t T, int32_t components, uint32_t scale, int32_t depth,
                     bool invert, uint8_t* out) {
  switch (depth) {
    case 1: StoreRow<1>(target, T, components, scale, out); break;
    case 2: StoreRow<2>(target, T, components, scale, out); break;
    case 4: StoreRow<4>(target, T, components, scale, out); break;
    default: StoreRow<8>(target, T, components, scale, out); break;
  }
  // The complement covers whole packed bytes, so zero padding after the last value turns to ones.
  if (invert) InvertBytes(out, RowBytesFor(uint32_t(T) * uint32_t(components), depth));
}

void AccumulateAverageRows(const AveragingRows& g, uint32_t rowsRead, const RowSums& rowSums, const RowSums& target,
                           const AveragedRowSink& sink) {
  // The same edge arithmetic as AverageRow, turned vertical: c is how far the bottom of this row
  // reaches into a target row. Calls must follow row by row, since the row that opens a target
  // assigns it.
  uint64_t b = uint64_t(rowsRead) * g.t;
  uint32_t c = uint32_t(b % g.o);
  if (c == 0) {
    AddWeighted(g, rowSums, target, 65536u, false);
    sink.emit(sink.data, target, g.scale);
  } else if (c == g.t) {
    AddWeighted(g, rowSums, target, 65536u, true);
  } else if (c < g.t) {
    uint32_t f = 65536u - uint32_t((uint64_t(c) << 16) / g.t);
    AddWeighted(g, rowSums, target, f, false);
    sink.emit(sink.data, target, g.scale);
    // The emit has to come first, because this overwrites the finished sums with the share
    // belonging to the next target row.
    AddWeighted(g, rowSums, target, 65536u - f, true);
  } else {
    AddWeighted(g, rowSums, target, 65536u, false);
  }
}

bool FinishAverageRows(const AveragingRows& g, uint32_t rowsRead, const RowSums& target, const AveragedRowSink& sink) {
  uint32_t c = uint32_t((uint64_t(rowsRead) * g.t) % g.o);
  if (c == 0) return false;
  // Only c of the o units were filled, so the scale grows by o / c: seven rows at 2:5 leave c = 4
  // and a factor of 5 / 4.
  sink.emit(sink.data, target, uint32_t(uint64_t(g.scale) * g.o / c));
  return true;
}

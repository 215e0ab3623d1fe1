// Sample-depth conversion: the one-component routines and their use for interleaved rows.
#include "pdfout/images/samples/repack.h"

#include <cstring>

#include "pdfout/images/samples/planar.h"

namespace {

// n x C samples of plane 0 from S to T bits.
template <int S, int T, int C>
void RepackRow(int32_t n, const RowPlanes& planes, uint8_t* out) {
  const uint8_t* in = planes.plane[0];
  const uint32_t count = uint32_t(n) * C;
  if constexpr (S == T && S == 8) {
    // At 8 to 8 a sample is a whole byte, so the row needs no packer.
    std::memcpy(out, in, count);
  } else {
    SamplePacker<T> p(out);
    uint32_t i = 0;
    if constexpr (S == 12) {
      // Two samples from each group of three bytes.
      for (; i + 1 < count; i += 2, in += 3) {
        // The bytes AB C1 23 hold the samples 0xABC and 0x123, which leave as AB and 12 at target
        // 8.
        p.Put(ConvertDepth<S, T>((uint32_t(in[0]) << 4) | (in[1] >> 4)));
        p.Put(ConvertDepth<S, T>((uint32_t(in[1] & 15u) << 8) | in[2]));
      }
      in = planes.plane[0];
    }
    // The index counts from the start of the row, so the pointer had to go back there after the
    // 12-bit loop. At depth 12 only an odd last sample is left: with a count of 3 the loop stops
    // at i = 2 and this line reads bytes 3 and 4.
    for (; i < count; ++i) p.Put(ConvertDepth<S, T>(FetchSample<S>(in, i)));
    p.Finish();
  }
}

template <int C>
struct Repack {
  // PickDepthPair takes a template over the two depths alone, so the component count is bound one
  // level further out.
  template <int S, int T>
  struct Pick {
    static constexpr RepackRoutine value = &RepackRow<S, T, C>;
  };
};

}  // namespace

RepackRoutine SelectRepack1(int32_t s, int32_t t) { return PickDepthPair<Repack<1>::Pick>(s, t); }
RepackRoutine SelectRepack3(int32_t s, int32_t t) { return PickDepthPair<Repack<3>::Pick>(s, t); }
RepackRoutine SelectRepack4(int32_t s, int32_t t) { return PickDepthPair<Repack<4>::Pick>(s, t); }

RepackRoutine SelectRepackRoutine(int32_t sourceDepth, int32_t targetDepth, int32_t components, bool interleaved) {
  if (components == 1) return SelectRepack1(sourceDepth, targetDepth);
  // A count other than 1 and 3 gets the four-component routine.
  if (interleaved) return components == 3 ? SelectRepack3(sourceDepth, targetDepth) : SelectRepack4(sourceDepth, targetDepth);
  return components == 3 ? SelectPlanarRepack3(sourceDepth, targetDepth) : SelectPlanarRepack4(sourceDepth, targetDepth);
}

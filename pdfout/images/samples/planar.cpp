// Planar to interleaved samples: the 34 routines over depth pair and plane count.
#include "pdfout/images/samples/planar.h"

namespace {

// Merges three or four sample planes into one packed row, pixel by pixel in plane order,
// converting each sample's depth on the way; the selectors choose the instantiation.
template <int S, int T, int C>
void InterleaveRow(int32_t n, const RowPlanes& planes, uint8_t* out) {
  SamplePacker<T> p(out);
  for (uint32_t j = 0; j < uint32_t(n); ++j)
    for (int32_t c = 0; c < C; ++c) p.Put(ConvertDepth<S, T>(FetchSample<S>(planes.plane[c], j)));
  p.Finish();
}

// Fixes the plane count, leaving Pick with just the two depths that PickDepthPair supplies.
template <int C>
struct Interleave {
  template <int S, int T>
  struct Pick {
    static constexpr RepackRoutine value = &InterleaveRow<S, T, C>;
  };
};

}  // namespace

RepackRoutine SelectPlanarRepack3(int32_t s, int32_t t) { return PickDepthPair<Interleave<3>::Pick>(s, t); }
RepackRoutine SelectPlanarRepack4(int32_t s, int32_t t) { return PickDepthPair<Interleave<4>::Pick>(s, t); }

// Subsampling: the 20 routines over source and target depth.
#include "pdfout/images/samples/subsample.h"

SubsampleLayout g_subsampleLayout = {true, 1, 1};

namespace {

template <int SD, int TD>
void SubsampleRow(int32_t S, int32_t T, const RowPlanes& planes, uint8_t* out) {
  // The layout is read when the routine runs, not when it is selected. A later SelectSubsampler
  // call therefore changes what a routine obtained earlier does.
  const SubsampleLayout& l = g_subsampleLayout;
  const uint32_t n = uint32_t(l.samplesPerPixel);
  SamplePacker<TD> p(out);
  for (uint32_t k = 0; k < uint32_t(T); ++k) {
    // Going from 9 pixels to 8, k = 4 takes pixel 81 div 16 = 5, so pixel 4 is the one left out.
    uint32_t j = SubsampleSource(k, uint32_t(S), uint32_t(T));
    if (l.interleaved) {
      for (uint32_t c = 0; c < n; ++c) p.Put8(Fetch8<SD>(planes.plane[0], j * n + c));
    } else {
      for (uint32_t c = 0; c < n; ++c) p.Put8(Fetch8<SD>(planes.plane[c], j));
    }
  }
  // Writes the last byte when the samples do not fill it.
  p.Finish();
}

template <int SD>
SubsampleRoutine ForTarget(int32_t targetDepth) {
  switch (targetDepth) {
    case 8: return &SubsampleRow<SD, 8>;
    case 4: return &SubsampleRow<SD, 4>;
    case 2: return &SubsampleRow<SD, 2>;
    case 1: return &SubsampleRow<SD, 1>;
    default: return nullptr;
  }
}

}  // namespace

SubsampleRoutine SelectSubsampler(int32_t sourceDepth, int32_t targetDepth, int32_t components, bool interleaved) {
  // One component lies in plane 0 under either layout, so it takes the interleaved path. The
  // layout is stored before the depths are checked and changes even when the answer is null.
  g_subsampleLayout.interleaved = interleaved || components == 1;
  g_subsampleLayout.samplesPerPixel = components;
  g_subsampleLayout.planes = g_subsampleLayout.interleaved ? 1 : components;
  switch (sourceDepth) {
    case 12: return ForTarget<12>(targetDepth);
    case 8: return ForTarget<8>(targetDepth);
    case 4: return ForTarget<4>(targetDepth);
    case 2: return ForTarget<2>(targetDepth);
    case 1: return ForTarget<1>(targetDepth);
    default: return nullptr;
  }
}

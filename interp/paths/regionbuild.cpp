// The regions of paths and outlines: a region builder run around a fill or a stroke.
#include "interp/paths/regionbuild.h"

#include "interp/base/errors.h"
#include "interp/paths/pathrecords.h"
#include "interp/paths/stroker.h"

namespace {

template <class Work>
RegionList* Build(Work&& work) {
  FillSink* sink = AcquireRegionBuilder();
  RegionList* region = nullptr;
  RunGuarded(
      [&] {
        InitRegionBuilder(sink);
        work(sink);
        region = TakeRegion(1, sink);
      },
      [&] {
        FreeRegionList(TakeRegion(0, sink));
        ReleaseRegionBuilder(sink);
      });
  ReleaseRegionBuilder(sink);
  return region;
}

}  // namespace

RegionList* BuildPathRegion(const SegmentList* segments, float flatness, int32_t evenOdd,
                            const StrokeParams* strokeParams, int32_t fill, int32_t exact, int32_t /*strokeMode*/) {
  return Build([&](FillSink* sink) {
    if (fill) {
      sink->procs->setBox(segments->box, sink);
      FillSegmentList(segments, flatness, evenOdd, exact, sink, nullptr);
      FlushSinkIfAny(sink);
    } else {
      // A point item in a region is fatal to its readers: no device dots here.
      StrokePathToRegion(segments, &flatness, strokeParams, 1, sink, nullptr);
      FlushSinkIfAny(sink);
    }
  });
}

RegionList* BuildOutlineRegion(const OutlineSource* outline, int32_t evenOdd, const float box[4]) {
  return Build([&](FillSink* sink) {
    sink->procs->setBox(box, sink);
    FillOutline(outline, evenOdd, sink, box);
    FlushSinkIfAny(sink);
  });
}

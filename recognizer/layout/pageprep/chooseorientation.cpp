// Page preparation's choice of the page's orientation: one allowed
// orientation is simply applied; with several, sample regions of the page
// are tested and the page turned by the first decision.
#include "recognizer/app/job/jobinfo.h"
#include "recognizer/framework/driver/recognitionjob.h"
#include "recognizer/image/bitmaptransforms.h"
#include "recognizer/layout/pageprep/orientation.h"
#include "recognizer/layout/pageprep/orientsampler.h"
#include "recognizer/layout/pageprep/preparepage.h"
#include "recognizer/layout/pageprep/skewdetector.h"

namespace {

// Turns the image by the decision: a new image for the quarter turns, the
// image itself for the half turn with a handle of the out image's own.
Status Turn(BitmapHandle image, int16_t decision, BitmapHandle* out, int32_t* code) {
  switch (decision) {
    case kOrientTurn90:
      *code = 1;
      return BRotate90(image, out);
    case kOrientTurn270:
      *code = 2;
      return BRotate270(image, out);
    case kOrientHalfTurn: {
      *code = 3;
      if (Status s = BRotate180(image); s != kStatusOk) return s;
      return BMakeDerivedHandle(image, false, out);
    }
    default:
      return kStatusOk;
  }
}

}  // namespace

Status KW_PreparingPage::ChooseOrientation(BitmapHandle image, BitmapHandle* out) {
  *out = -1;
  OrientOptions options;
  if (const kwJobInfo* job = RecognitionJobGlobals().job) options.CopyFrom(job->orientOptions);
  // Text the skew detector found only in vertical lines is turned a quarter.
  if (options.Count() > 1 && skewDetector && skewDetector->verticalValid && !skewDetector->horizontalValid &&
      skewDetector->vertical && (options.Get(1) || options.Get(2))) {
    options.Set(0, false);
    options.Set(3, false);
  }
  if (options.Count() != 1) return TestOrientations(image, options, out);
  const int16_t decision = options.Get(1) ? kOrientTurn90 : options.Get(2) ? kOrientTurn270
                                                          : options.Get(3) ? kOrientHalfTurn : kOrientUpright;
  if (decision == kOrientUpright) return kStatusOk;
  int32_t code = 0;
  Status s = Turn(image, decision, out, &code);
  if (s != kStatusOk) {
    if (*out > 0) BFree(*out);
    *out = -1;
    FreeWork();
    return s;
  }
  orientationCode = code;
  UpdateJobStatus(*out);
  return kStatusOk;
}

Status KW_PreparingPage::TestOrientations(BitmapHandle image, const OrientOptions& options, BitmapHandle* out) {
  *out = -1;
  auto* sampler = new kwOrientSampler(image, PagePrepGlobals().charsPerRegion, skewDetector);
  if (!sampler || sampler->status != kStatusOk) {
    delete sampler;
    FreeWork();
    return RecordError(kStatusNoMemory);
  }
  int16_t decision = kOrientUndecided;
  const bool vertical = skewDetector->verticalValid;
  if (sampler->FindRegions() != kStatusOk) {
    delete sampler;
    FreeWork();
    return RecordError(kStatusNoMemory);
  }
  // The scores of the regions that stayed undecided, to decide together.
  int32_t scores[kwOrientSampler::kMaxRegions][4] = {};
  int32_t scored = 0;
  for (int16_t i = 0; i < PagePrepGlobals().sampleRegions && i < kwOrientSampler::kMaxRegions; ++i) {
    kwRegion* region = sampler->Region(i);
    if (!region) break;
    if (Status s = TestRegionOrientation(*region, options, &decision, scores[scored]); s != kStatusOk) {
      delete sampler;
      FreeWork();
      return s;
    }
    if (decision != kOrientUndecided) break;
    ++scored;
  }
  delete sampler;
  if (decision == kOrientUndecided)
    decision = DecideOrientationTogether(scores, scored, skewDetector->horizontalValid && !vertical);
  if (decision == kOrientUndecided) {
    if (vertical)
      decision = options.Get(1) ? kOrientTurn90 : options.Get(2) ? kOrientTurn270 : kOrientUpright;
    else
      decision = options.Get(0) ? kOrientUpright
                 : options.Get(1) ? kOrientTurn90
                 : options.Get(2) ? kOrientTurn270 : kOrientUpright;
  }
  int32_t code = 0;
  Status s = Turn(image, decision, out, &code);
  if (s != kStatusOk) {
    if (*out > 0) BFree(*out);
    *out = -1;
    return s;
  }
  if (*out > 0) {
    orientationCode = code;
    UpdateJobStatus(*out);
  }
  return kStatusOk;
}

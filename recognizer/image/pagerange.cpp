// A page brought into the recognizer's range of resolutions.
#include "recognizer/image/pagerange.h"

#include "recognizer/image/bitmaptransforms.h"

bool NeedsWorkingCopy(int32_t xResolution, int32_t yResolution, int32_t depth, bool shrinkFine) {
  const int32_t finest = xResolution > yResolution ? xResolution : yResolution;
  const int32_t coarsest = xResolution < yResolution ? xResolution : yResolution;
  if (coarsest <= 0) return false;
  return coarsest < kRecognizerMinResolution || (shrinkFine && depth > 1 && finest > kRecognizerMaxDeepResolution);
}

Status BringPageIntoRange(BitmapHandle page, bool rowsDoubled, BitmapHandle* working, bool shrinkFine) {
  *working = -1;
  kwBitmapInfo info;
  Status st = BGetInfo(page, &info);
  if (st != kStatusOk) return st;
  if (!rowsDoubled && !NeedsWorkingCopy(info.xResolution, info.yResolution, info.depth, shrinkFine)) return kStatusOk;
  BitmapHandle copy = 0;
  st = BScaleToResolution(page, kWorkingResolution, kWorkingResolution, &copy, rowsDoubled ? 2 : 1);
  if (st != kStatusOk) return st;
  *working = copy;
  return kStatusOk;
}

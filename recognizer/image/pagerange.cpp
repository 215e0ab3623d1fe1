// A page brought into the recognizer's range of resolutions.
#include "recognizer/image/pagerange.h"

#include "recognizer/image/bitmaptransforms.h"

bool NeedsWorkingCopy(int32_t xResolution, int32_t yResolution, int32_t depth, bool shrinkFine) {
  // Judged by the horizontal resolution, as the image input's range is: the
  // vertical one is within a tenth of it (a fine fax, 204 x 196, reads as it is).
  if (xResolution <= 0 || yResolution <= 0) return false;
  return xResolution < kRecognizerMinResolution ||
         (shrinkFine && depth > 1 && xResolution > kRecognizerMaxDeepResolution);
}

Status BringPageIntoRange(BitmapHandle page, bool rowsDoubled, bool columnsDoubled, BitmapHandle* working,
                          bool shrinkFine) {
  *working = -1;
  kwBitmapInfo info;
  Status st = BGetInfo(page, &info);
  if (st != kStatusOk) return st;
  if (!rowsDoubled && !columnsDoubled &&
      !NeedsWorkingCopy(info.xResolution, info.yResolution, info.depth, shrinkFine))
    return kStatusOk;
  BitmapHandle copy = 0;
  st = BScaleToResolution(page, kWorkingResolution, kWorkingResolution, &copy, rowsDoubled ? 2 : 1,
                          columnsDoubled ? 2 : 1);
  if (st != kStatusOk) return st;
  *working = copy;
  return kStatusOk;
}

#include "recognizer/standins/region.h"

#include "recognizer/framework/object.h"
#include "recognizer/framework/pools.h"
#include "recognizer/framework/rectset.h"

kwRegion::kwRegion(int32_t type, const kwRect& position, int32_t listLevel) : kwBBO(type, position, listLevel) {
  // The pool the region itself came from (its allocation was the last).
  area_ = new (PoolGlobals().lastPool) kwRectSet();
  if (!area_ || area_->AssignRect(position) != kStatusOk) ConstructionStatus() = kStatusNoMemory;
}

kwRegion::~kwRegion() {
  if (image_ > 0) PageImageFree(image_);
  if (area_) PoolDelete(area_);
}

Status kwRegion::SetRegionImage(kwImageHandle image) {
  if (image_ > 0) PageImageFree(image_);
  image_ = 0;
  if (image <= 0) return kStatusOk;
  kwImageHandle own = 0;
  // Shared, not copied: the region sees the page image as it is.
  Status s = PageImageDerive(image, false, &own);
  if (s == kStatusOk) image_ = own;
  return s;
}

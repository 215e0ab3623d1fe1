#include "recognizer/standins/region.h"

kwRegion::~kwRegion() {
  if (image_ > 0) PageImageFree(image_);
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

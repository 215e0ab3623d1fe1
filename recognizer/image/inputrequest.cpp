// kwInputImageRequest's defaults.
#include "recognizer/image/inputrequest.h"

#include <cstring>

// Assigns every field its default and zeroes the whole path, so a reused record keeps nothing of
// its last use; returning *this allows chaining.
kwInputImageRequest& kwInputImageRequest::Reset() {
  std::memset(path, 0, sizeof path);
  formatNumber = -1;
  page = 0;
  bitmap = -1;
  reserved[0] = reserved[1] = 0;
  appendPage = 0;
  showProgress = 1;
  allowStop = 1;
  minResolution = 200;
  maxResolution1Bit = 810;
  maxResolutionDeep = 410;
  acceptColor = 1;
  rowsDoubled = 0;
  columnsDoubled = 0;
  resolutionUnknown = 0;
  return *this;
}

// Progress and the user stop of one image read or write.
#include "recognizer/image/imageprogress.h"

#include "recognizer/framework/messages.h"
#include "recognizer/framework/userstop.h"

void ImageProgress::Always(int32_t percent) {
  threshold_ = 2;
  if (show_) ReportMessage(static_cast<Status>(percent), 12);
}

void ImageProgress::Report(int32_t percent) {
  if (!show_ || percent < threshold_) return;
  ReportMessage(static_cast<Status>(percent), 12);
  threshold_ = percent / 2 * 2 + 2;
}

bool ImageProgress::Stopped() {
  if (!show_ && !allow_) return false;
  return CheckUserStop(allow_);
}

// Progress (message kind 12, a percentage) and the user stop of one image
// read or write, as the request's showProgress and allowStop say.
#pragma once
#include <cstdint>

#include "recognizer/image/inputrequest.h"

class ImageProgress {
 public:
  explicit ImageProgress(const kwInputImageRequest& request)
      : show_(request.showProgress != 0), allow_(request.allowStop != 0) {}
  // Reported at once (0 at the start, 100 at the end); the threshold starts again at 2.
  void Always(int32_t percent);
  // Thinned: only when the percentage reaches the threshold, which becomes
  // (percentage / 2) x 2 + 2 after each report.
  void Report(int32_t percent);
  // The stop poll: only with showProgress or allowStop; it pumps pending
  // events (at most every 500 ms) with allowStop, also for the plug-in
  // host's steps without showProgress. True when a stop was requested.
  bool Stopped();
  bool Shows() const { return show_; }

 private:
  bool show_;
  bool allow_;
  int32_t threshold_ = 2;
};

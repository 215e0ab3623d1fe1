// The img group's start and end: the recognizer, the bitmaps and the image
// input for one command, and the requests its subcommands read and write
// pages with.
#pragma once
#include "recognizer/framework/status.h"
#include "recognizer/image/inputrequest.h"
#include "tools/kwtool/kwtool.h"

// The recognizer, the bitmaps and the image input started, SIGINT a user
// stop; all of it given back when it goes.
class ImageSession {
 public:
  ImageSession();
  ~ImageSession();
  ImageSession(const ImageSession&) = delete;
  ImageSession& operator=(const ImageSession&) = delete;
  // -100, or why the start failed.
  Status Started() const { return status_; }

 private:
  Status status_ = kStatusOk;
  InterruptStops interrupts_;
};

// A request for the path with the defaults; progress is not shown, the stop
// is polled. False for an empty path or one too long for the request.
bool FillRequest(kwInputImageRequest& request, const char* path);

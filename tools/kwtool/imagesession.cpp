/*
 * Starts the recognizer, bitmap store and image input for a command, ends them in reverse order,
 * and fills the request that opens an image.
 */
#include "tools/kwtool/imagesession.h"

#include <cstring>

#include "recognizer/image/bitmapcache.h"
#include "recognizer/image/imageinput.h"

ImageSession::ImageSession() {
  StartRecognizer();
  status_ = BStartup();
  if (status_ == kStatusOk) status_ = StartImageInput();
}

// The loops undo every counted start, including those made after the constructor.
ImageSession::~ImageSession() {
  while (ImageInputGlobals().startCount > 0) StopImageInput();
  BFreeAll(0);
  while (BStartCount() > 0) BShutdown();
  StopRecognizer();
}

bool FillRequest(kwInputImageRequest& request, const char* path) {
  size_t length = std::strlen(path);
  // The path's ending zero must fit too.
  if (length == 0 || length >= sizeof request.path) return false;
  std::memcpy(request.path, path, length + 1);
  request.showProgress = 0;
  request.allowStop = 1;
  return true;
}

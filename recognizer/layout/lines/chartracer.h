// The tracer over a character image: the runs of each row are the image's
// edge pairs.
#pragma once
#include <cstdint>

#include "recognizer/layout/lines/contourtracer.h"
#include "recognizer/recog/core/charimage.h"

class kwCharImageTracer : public kwContourTracer {
 public:
  kwCharImageTracer() = default;
  ~kwCharImageTracer() override = default;
  // Traces the image's rows, from its first page row, into the list: the trace's status.
  Status Begin(kwContourList& output, const kwCharImage& image);

 protected:
  void BeginRow(int16_t y) override;
  Status NextRun() override;

 private:
  const kwCharImage* image_ = nullptr;
  const int16_t* edges_ = nullptr;
  int16_t edgeIndex_ = 0;
  int16_t edgeCount_ = 0;
};

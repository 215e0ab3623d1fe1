#include "recognizer/layout/lines/chartracer.h"

Status kwCharImageTracer::Begin(kwContourList& output, const kwCharImage& image) {
  output_ = &output;
  image_ = &image;
  row_ = image.GetFirstRow();
  rowCount_ = image.runs.RowCount();
  return Trace();
}

void kwCharImageTracer::BeginRow(int16_t y) {
  const int32_t row = static_cast<int32_t>(y) - image_->GetFirstRow();
  edges_ = image_->runs.Row(row);
  edgeCount_ = edges_ ? image_->runs.EdgeCount(row) : 0;
  edgeIndex_ = 0;
}

Status kwCharImageTracer::NextRun() {
  // The tracer takes runs apart from each other: empty runs are passed over
  // and runs that touch or overlap the one before are joined to it.
  while (edgeIndex_ + 1 < edgeCount_) {
    int16_t s = edges_[edgeIndex_], e = edges_[edgeIndex_ + 1];
    edgeIndex_ = static_cast<int16_t>(edgeIndex_ + 2);
    if (e <= s) continue;
    while (edgeIndex_ + 1 < edgeCount_ && edges_[edgeIndex_] <= e) {
      if (edges_[edgeIndex_ + 1] > e) e = edges_[edgeIndex_ + 1];
      edgeIndex_ = static_cast<int16_t>(edgeIndex_ + 2);
    }
    runStart_ = s;
    runEnd_ = e;
    return kStatusOk;
  }
  return kStatusTooLittleData;
}

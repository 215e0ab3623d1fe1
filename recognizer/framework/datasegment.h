// Global memory data segments of the recognizer contexts: movable,
// zero-filled blocks locked only while in use, refused before the facility
// is started.
#pragma once
#include <cstdint>

#include "recognizer/framework/globalmem.h"
#include "recognizer/framework/status.h"

struct DataSegment {
  GlobalHandle handle = nullptr;
  void* pointer = nullptr;
  int32_t size = 0;
};

struct DataSegmentState {
  bool started = false;
};
DataSegmentState& DataSegmentGlobals();
void ResetDataSegmentState();

Status InitDataSegmentMemory();
// 9011 before the start or when no block can be had, 9019 for no record.
Status AllocDataSegment(DataSegment* segment, int32_t bytes);
// Null before the start or for no record.
void* LockDataSegment(DataSegment* segment);
Status UnlockDataSegment(DataSegment* segment);
Status FreeDataSegment(DataSegment* segment);

/*
 * Keeps global memory blocks behind a DataSegment record and refuses to work until
 * InitDataSegmentMemory has set the started flag. Allocation stores the handle, locking and
 * unlocking set and clear the pointer, and freeing clears the handle alone. A state reset clears
 * the flag, so the facility must be started again.
 */
#include "recognizer/framework/datasegment.h"

#include "recognizer/framework/recstate.h"

DataSegmentState& DataSegmentGlobals() {
  static DataSegmentState state;
  // The static initializer registers the reset once, on first use of the state.
  static bool registered = (RegisterStateReset(ResetDataSegmentState), true);
  (void)registered;
  return state;
}

void ResetDataSegmentState() { DataSegmentGlobals() = DataSegmentState(); }

Status InitDataSegmentMemory() {
  DataSegmentGlobals().started = true;
  return kStatusOk;
}

Status AllocDataSegment(DataSegment* segment, int32_t bytes) {
  if (!DataSegmentGlobals().started) return kStatusNoMemory;
  if (!segment) return kStatusWrongObject;
  // Zero passes and is left to AllocGlobal.
  if (bytes < 0) return kStatusWrongObject;
  GlobalHandle handle = AllocGlobal(bytes);
  if (!handle) return kStatusNoMemory;
  segment->handle = handle;
  segment->size = bytes;
  // The block has no address for the caller until LockDataSegment.
  segment->pointer = nullptr;
  return kStatusOk;
}

void* LockDataSegment(DataSegment* segment) {
  if (!DataSegmentGlobals().started || !segment) return nullptr;
  segment->pointer = LockGlobal(segment->handle);
  return segment->pointer;
}

Status UnlockDataSegment(DataSegment* segment) {
  if (!DataSegmentGlobals().started) return kStatusNoMemory;
  if (!segment) return kStatusWrongObject;
  UnlockGlobal(segment->handle);
  segment->pointer = nullptr;
  return kStatusOk;
}

Status FreeDataSegment(DataSegment* segment) {
  if (!DataSegmentGlobals().started) return kStatusNoMemory;
  if (!segment) return kStatusWrongObject;
  FreeGlobal(segment->handle);
  segment->handle = nullptr;
  return kStatusOk;
}

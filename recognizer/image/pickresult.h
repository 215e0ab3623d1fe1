// The pick result of the document objects: the container and the leaf under
// a point, and which handle zone of a selected container the point is on.
#pragma once
#include <cstdint>

class kwDocObj;
class kwPoint;
class kwPickResult;

// The rule that tells the handle zones of an object's box apart, registered
// by the library that holds it; reset with the recognizer's state.
using HandleZoneRule = void (*)(kwPickResult& result, const kwPoint& point, kwDocObj* object);
void RegisterHandleZoneRule(HandleZoneRule rule);

class kwPickResult {
 public:
  // The zone of the selected object under the point by the registered rule;
  // without one no zone is told apart (code 0).
  void SetHandle(const kwPoint& point, kwDocObj* object);

  kwDocObj* container = nullptr;
  kwDocObj* leaf = nullptr;
  // 0 inside, 1-4 the top, bottom, left and right edges, 5-8 the top-left,
  // bottom-left, top-right and bottom-right corners.
  int32_t handleCode = 0;
  // The object whose zone was hit, set only for a zone other than 0.
  kwDocObj* handleObject = nullptr;
};

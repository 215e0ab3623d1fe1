// Interim pick result of the document view: the container and the leaf under
// a point, and which handle of a selected container the point is on.
#pragma once
#include <cstdint>

class kwDocObj;
class kwPoint;

class kwPickResult {
 public:
  // Records the selected object as the container. The handles of a selected
  // object are not told apart yet: the code is always 0 (none).
  void SetHandle(const kwPoint& point, kwDocObj* object);

  kwDocObj* container = nullptr;
  kwDocObj* leaf = nullptr;
  int16_t handleCode = 0;
};

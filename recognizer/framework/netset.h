// The neural-network set: blackboard resource 1 that shares the character
// recognizer's nets; deleting it gives every net and its tables back.
#pragma once
#include <cstdint>

#include "recognizer/framework/blackboard.h"

class kwNetSet : public kwBBResource {
 public:
  kwNetSet() : kwBBResource(1) {}
  ~kwNetSet() override;
  int32_t netCount = 0;
  int32_t engineValue1 = 0;
  void** nets = nullptr;        // a net context (pool block) per net, owned
  void** outputMaps = nullptr;  // an output-map block per net, owned
  int32_t engineValue2 = 0;
};

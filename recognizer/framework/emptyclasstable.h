// The class-table resource of a process without the character recognizer
// (the framework's, the driver's and the layout's own tests): blackboard
// resource 0 with nothing in it, so that jobs run below recognition.
#pragma once

#include "recognizer/framework/blackboard.h"

class kwEmptyClassTable : public kwBBResource {
 public:
  kwEmptyClassTable() : kwBBResource(0) {}
};

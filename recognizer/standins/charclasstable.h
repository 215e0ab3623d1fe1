// Interim character-class table object of the character recognizer:
// blackboard resource 0 standing for the built-in 319 classes, which it
// reads through charclass.h. Its constructor reports
// through ConstructionStatus; the stand-in has nothing to allocate.
#pragma once

#include "recognizer/framework/blackboard.h"

class kwCharClassTable : public kwBBResource {
 public:
  kwCharClassTable() : kwBBResource(0) {}
};

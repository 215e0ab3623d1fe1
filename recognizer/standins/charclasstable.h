// Interim character-class table object: blackboard resource 0 until the
// character recognizer installs its table maker (SetCharClassTableMaker). Its constructor reports
// through ConstructionStatus; the stand-in has nothing to allocate.
#pragma once

#include "recognizer/framework/blackboard.h"

class kwInterimClassTable : public kwBBResource {
 public:
  kwInterimClassTable() : kwBBResource(0) {}
};

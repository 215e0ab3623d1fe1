#include "recognizer/layout/regionfind/rulecut.h"

int32_t CutLargeBlocks() { return 3; }

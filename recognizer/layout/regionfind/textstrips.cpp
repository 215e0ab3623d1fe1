#include "recognizer/layout/regionfind/textstrips.h"

int32_t SplitTextByStrips(kwLayoutBlock*, int32_t) { return 4; }

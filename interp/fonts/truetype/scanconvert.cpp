#include "interp/fonts/truetype/scanconvert.h"

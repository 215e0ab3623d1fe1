#include "interp/fonts/truetype/glyphload.h"

// Interface ids compared as the registry compares them.
#include "umshell/shellobjects.h"

#include <strings.h>

bool SameId(const char* a, const char* b) { return a && b && strcasecmp(a, b) == 0; }

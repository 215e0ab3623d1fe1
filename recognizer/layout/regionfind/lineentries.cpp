#include "recognizer/layout/regionfind/enginestate.h"

void RegisterRegionLineAnalysers() {}

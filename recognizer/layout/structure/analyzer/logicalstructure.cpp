#include "recognizer/layout/structure/analyzer/pagestructure.h"

Status kwPageStructureAnalyzerKS::BuildLogicalStructure() { return kStatusOk; }

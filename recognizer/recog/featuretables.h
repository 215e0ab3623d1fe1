// The lookup tables of the neural nets' feature functions.
#pragma once
#include "recognizer/framework/status.h"
#include "recognizer/layout/lines/glyphrecord.h"

// Builds the tables once (a second call leaves them); -100.
Status InitFeatureTables(kwFeatureTables* tables);

// Interim orientation test of one region: until the orientation detection
// is built, every region reads upright.
#pragma once
#include <cstdint>

#include "recognizer/app/job/jobinfo.h"
#include "recognizer/framework/status.h"

class kwRegion;

// The region's orientation code (0 upright, 2 upside down, 3 and 4 the two
// quarter turns): -100 with code 0.
Status TestRegionOrientation(kwRegion* region, const OrientOptions& options, int32_t* code);

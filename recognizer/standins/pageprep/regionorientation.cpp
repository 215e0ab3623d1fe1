/*
 * Gives every region code 0; neither the region nor the options are looked at.
 */
#include "recognizer/standins/pageprep/regionorientation.h"

Status TestRegionOrientation(kwRegion*, const OrientOptions&, int32_t* code) {
  *code = 0;
  return kStatusOk;
}

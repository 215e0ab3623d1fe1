// Predictors of the LZW and Flate filters: the default parameters.
#include "interp/stream/filters/predictors.h"

void DefaultPredictorParams(PredictorParams* p) { *p = PredictorParams{}; }

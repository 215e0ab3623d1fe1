// Predictors of the LZW and Flate filters: the predictors' parameters as the filters read them.
#pragma once
#include "codecs/predictors.h"

using PredictorParams = codecs::PredictorParams;
void DefaultPredictorParams(PredictorParams* p);

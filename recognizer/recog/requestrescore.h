// Re-scoring of a candidate list's fresh answers by the line geometry of
// the request (its baseline, heights and case class).
#pragma once

#include "recognizer/framework/status.h"

class kwRecogRequest;

// The scoring metrics from the request's baseline, heights and line height. -100.
Status SetScoringMetricsFromRequest(const kwRecogRequest& request);
// Each fresh answer scored once (both its confidences take the new value);
// the list sorted again when one changed. -100 or the first failure other than 9012.
Status RescoreRequestResults(kwRecogRequest& request);

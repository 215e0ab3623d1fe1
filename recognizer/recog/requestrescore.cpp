/*
 * Scores the fresh answers of a request against its line geometry and sorts the list again if a
 * confidence moved; the fresh mark goes before scoring, so a later pass skips an answer even when
 * its scoring failed.
 */
#include "recognizer/recog/requestrescore.h"

#include "recognizer/recog/core/charresult.h"
#include "recognizer/recog/core/rescore.h"
#include "recognizer/recog/recogrequest.h"

Status SetScoringMetricsFromRequest(const kwRecogRequest& request) {
  SetScoringMetrics(request.baseLine, request.capHeight, request.xHeight, request.descender, request.lineHeight);
  return kStatusOk;
}

Status RescoreRequestResults(kwRecogRequest& request) {
  SetScoringMetricsFromRequest(request);
  bool changed = false;
  for (kwCharResult* r = request.FirstResult(); r; r = request.NextResult()) {
    if (!r->IsFresh()) continue;
    r->SetFresh(false);
    const int16_t before = r->GetConfidence();
    // A reading without candidates has nothing to check (scored, it would rise from 0).
    if (r->GetCount() == 0) continue;
    if (before <= 0 && r->WeightedConfidence() > 0) continue;
    const Status s = ScoreResult(*r, request.GetBox(), request.caseFlag);
    if (s != kStatusOk && s != kStatusBadArgument) return s;
    if (r->GetConfidence() != before) {
      // Not an idle assignment: ScoreResult changed the one confidence, and setting it again
      // brings the other into line.
      r->SetConfidence(r->GetConfidence());
      changed = true;
    }
  }
  if (changed) {
    request.MarkUnsorted();
    request.Sort();
  }
  return kStatusOk;
}

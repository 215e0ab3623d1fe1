// The side of a character recognizer knowledge source that answers a
// recognition request (a candidate list) in place of a blackboard object:
// the super recognizers, the cutter and the manager hand their requests on
// through it.
#pragma once
#include "recognizer/framework/status.h"

class kwCandidateList;
class kwKS;

class kwRequestRecognizer {
 public:
  virtual ~kwRequestRecognizer() = default;
  // Adds the recognizer's answers to the request: -100 or a failure.
  virtual Status RecognizeRequest(kwCandidateList& request) = 0;
};

// The knowledge source's request side, or null when it has none.
inline kwRequestRecognizer* AsRequestRecognizer(kwKS* ks) { return dynamic_cast<kwRequestRecognizer*>(ks); }

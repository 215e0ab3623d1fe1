// The side of a character recognizer knowledge source that answers a
// recognition request (a candidate list) in place of a blackboard object:
// the super recognizers, the cutter and the manager hand their requests on
// through it.
#pragma once
#include <cstdint>

#include "recognizer/framework/ks.h"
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

// What a recognizer's request form needs of the super recognizer: a request
// read by its pass of the flag, that pass made current meanwhile and the one
// before made current again.
class kwSuperPassReader {
 public:
  virtual ~kwSuperPassReader() = default;
  virtual Status RecognizeInPass(uint32_t passFlag, kwCandidateList& request) = 0;
};

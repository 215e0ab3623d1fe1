// What the generated strategy parser works with: its scanner, the procedure
// being filled, the KS of the parameter section and the failed status.
#pragma once
#include <cstdint>

#include "recognizer/framework/status.h"

class kwStrategyScanner;
class kwProcedure;

struct kwStrategyParse {
  kwStrategyScanner* scanner = nullptr;
  kwProcedure* procedure = nullptr;
  int32_t ks = 0;
  Status status = kStatusOk;
};

// Parses the scanner's input: -100 when a whole form was read, the status of
// a failed effect, 1 when syntax recovery failed or the stacks overflowed.
Status RunStrategyParser(kwStrategyParse* ctx);
// The threshold of a BBO type; 9019 for a type outside the table.
Status SetStrategyThreshold(int32_t type, int32_t value);
// Whether a numeric node's target fits its action's table (KS ids 0-63,
// procedures 0-31, colours 0-9).
bool NumericTargetFits(int32_t action, int32_t target);

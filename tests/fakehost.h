// A fake shell for tests whose output, status, poll and fatal callbacks record calls.
#pragma once
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "interp/base/hostconfig.h"

struct FakeHost {
  std::string output;                 // bytes given to slot 0
  std::vector<int32_t> outputChunks;  // the count of each slot 0 call
  std::vector<std::pair<int32_t, std::string>> statuses;  // slot 2 calls
  int32_t polls = 0;
  std::vector<uint32_t> fatalCodes;
  InterpreterConfig config{};
};

// Fills host->config: slots 0, 2, 4 and 9 record into the host (slot 9 then
// throws FatalCaught, as a fatal callback does not return), the other slots
// are null, the user data is the host. Memory and file fields stay empty.
void InitFakeHost(FakeHost* host);

// Routes fatal system errors to the host's slot 9, as start-up does.
void InstallFakeHostFatalHook(FakeHost* host);

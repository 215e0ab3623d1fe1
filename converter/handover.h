// The receiver of hand-over frames: requests and second-instance blocks queue their files, nudges run the tick.
#pragma once
#include <cstdint>
#include <vector>

#include "jobshell/handover.h"

// The receiver's answer to one frame (tag and block) from connection `id`;
// it queues from a posted task, after the answer is sent. Nudges return -1
// (no answer).
int32_t ReceiveHandoverFrame(uint32_t tag, const std::vector<uint8_t>& block, uint32_t id);
// Runs the receiver's tick (set by the program).
void SetNudgeProc(void (*nudge)());

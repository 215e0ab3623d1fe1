// The hand-over protocol: requests, replies and the second-instance block on the hand-over socket.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

constexpr uint32_t kRequestTag = 0x44696E73;
constexpr uint32_t kReplyTag = 0x64616C65;
constexpr uint32_t kSecondInstanceTag = 0x5F235E2E;
// Stands for the timer message: the receiver runs its tick; no answer.
constexpr uint32_t kNudgeTag = 0x6B636974;

// Request and reply: flag or result, input path, output path.
constexpr size_t kHandoffRecordBytes = 4 + 4096 + 4096;
struct JobHandoffRecord {
  int32_t flag = 0;
  std::string input;
  std::string output;
};
std::vector<uint8_t> EncodeHandoffRecord(const JobHandoffRecord& r);
// False for a block of the wrong size or with a path that is not terminated.
bool DecodeHandoffRecord(const std::vector<uint8_t>& block, JobHandoffRecord* r);

struct SecondInstanceBlock {
  int32_t mode = 0;
  std::string output;
  std::string text;  // the names, each in double quotes
};
std::vector<uint8_t> EncodeSecondInstance(const SecondInstanceBlock& b);
bool DecodeSecondInstance(const std::vector<uint8_t>& block, SecondInstanceBlock* b);

// The receiver's answer to one frame (tag and block) from connection `id`;
// it queues from a posted task, after the answer is sent. Nudges return -1
// (no answer).
int32_t ReceiveHandoverFrame(uint32_t tag, const std::vector<uint8_t>& block, uint32_t id);
// Runs the receiver's tick (set by the program).
void SetNudgeProc(void (*nudge)());

// The hand-over protocol: the frames' tags and the records of requests, replies and second-instance blocks.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "jobshell/pathfield.h"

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

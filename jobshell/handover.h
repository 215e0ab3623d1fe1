// The hand-over protocol: the frames' tags and the records of requests, replies and second-instance blocks.
// Every integer is a little-endian int32; a path field is 4096 bytes, the
// path and at least one NUL.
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
// A request whose input field is a name list (below): the request's record,
// answer and replies, but each name is taken whole. A receiver that does
// not know the tag answers 0, a refusal.
constexpr uint32_t kNamesRequestTag = 0x656D616E;

// Request and reply: flag or result, input path, output path.
constexpr size_t kHandoffRecordBytes = 4 + 4096 + 4096;
struct JobHandoffRecord {
  int32_t flag = 0;
  std::string input;  // a request's: one or more names between blanks or commas, or in double quotes
  std::string output;
};
std::vector<uint8_t> EncodeHandoffRecord(const JobHandoffRecord& r);
// False for a block of the wrong size or with a path that is not terminated.
bool DecodeHandoffRecord(const std::vector<uint8_t>& block, JobHandoffRecord* r);

// A name list: every name followed by a NUL, so that any byte but NUL
// crosses. In a path field the list ends at the first empty name (the
// field's zero padding).
std::string EncodeNameList(const std::vector<std::string>& names);

// The request of kNamesRequestTag.
struct NamesRequest {
  int32_t flag = 0;
  std::vector<std::string> names;
  std::string output;
};
// False, with nothing encoded, when a name is empty or holds a NUL, or the
// names or the output do not fit their fields.
bool EncodeNamesRequest(const NamesRequest& r, std::vector<uint8_t>* block);
// False for a block of the wrong size or with a field that is not terminated.
bool DecodeNamesRequest(const std::vector<uint8_t>& block, NamesRequest* r);

// Mode, n, output path, then n bytes of text and a NUL. The text is the
// request's list form, or, when it holds a NUL, a name list (n counting
// every name's NUL).
struct SecondInstanceBlock {
  int32_t mode = 0;
  std::string output;
  std::string text;                // the list form
  std::vector<std::string> names;  // the names one by one, sent as a name list when there are any
};
std::vector<uint8_t> EncodeSecondInstance(const SecondInstanceBlock& b);
// False for a block whose size does not match n, that is not terminated, or
// whose name list holds an empty name.
bool DecodeSecondInstance(const std::vector<uint8_t>& block, SecondInstanceBlock* b);

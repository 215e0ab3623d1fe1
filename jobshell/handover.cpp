// Encoding and decoding the hand-over records.
#include "jobshell/handover.h"

#include <cstring>

#include "platform/handover.h"

namespace {

void PutPath(std::vector<uint8_t>* out, const std::string& path) {
  size_t n = path.size() < kPathField - 1 ? path.size() : kPathField - 1;
  out->insert(out->end(), path.begin(), path.begin() + static_cast<std::ptrdiff_t>(n));
  out->insert(out->end(), kPathField - n, 0);
}

bool GetPath(const uint8_t* field, std::string* path) {
  const void* z = std::memchr(field, 0, kPathField);
  if (!z) return false;
  path->assign(reinterpret_cast<const char*>(field), static_cast<const uint8_t*>(z) - field);
  return true;
}

}  // namespace

std::vector<uint8_t> EncodeHandoffRecord(const JobHandoffRecord& r) {
  std::vector<uint8_t> out;
  PutU32(&out, static_cast<uint32_t>(r.flag));
  PutPath(&out, r.input);
  PutPath(&out, r.output);
  return out;
}

bool DecodeHandoffRecord(const std::vector<uint8_t>& block, JobHandoffRecord* r) {
  if (block.size() != kHandoffRecordBytes) return false;
  r->flag = static_cast<int32_t>(GetU32(block.data()));
  return GetPath(block.data() + 4, &r->input) && GetPath(block.data() + 4 + kPathField, &r->output);
}

std::vector<uint8_t> EncodeSecondInstance(const SecondInstanceBlock& b) {
  std::vector<uint8_t> out;
  PutU32(&out, static_cast<uint32_t>(b.mode));
  PutU32(&out, static_cast<uint32_t>(b.text.size()));
  PutPath(&out, b.output);
  out.insert(out.end(), b.text.begin(), b.text.end());
  out.push_back(0);
  return out;
}

bool DecodeSecondInstance(const std::vector<uint8_t>& block, SecondInstanceBlock* b) {
  if (block.size() < 8 + kPathField + 1) return false;
  uint32_t n = GetU32(block.data() + 4);
  if (block.size() != 8 + kPathField + static_cast<size_t>(n) + 1 || block.back() != 0) return false;
  b->mode = static_cast<int32_t>(GetU32(block.data()));
  if (!GetPath(block.data() + 8, &b->output)) return false;
  b->text.assign(reinterpret_cast<const char*>(block.data() + 8 + kPathField), n);
  return b->text.find('\0') == std::string::npos;
}


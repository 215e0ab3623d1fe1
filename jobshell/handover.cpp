// Encoding and decoding the hand-over records.
#include "jobshell/handover.h"

#include <cstring>

#include "platform/handover.h"

namespace {

// Turns hand-over records into byte blocks and back. Encoders append fields in a fixed order and
// decoders read them at matching offsets once the block's size has been checked, so both sides
// must change together. Paths are zero-padded to kPathField bytes, and one too long is cut to
// leave room for a NUL. The names request and the second-instance block share the name list
// format.
void PutPath(std::vector<uint8_t>* out, const std::string& path) {
  size_t n = path.size() < kPathField - 1 ? path.size() : kPathField - 1;
  out->insert(out->end(), path.begin(), path.begin() + static_cast<std::ptrdiff_t>(n));
  out->insert(out->end(), kPathField - n, 0);
}

// The search stays inside the field, and without a NUL *path is left untouched.
bool GetPath(const uint8_t* field, std::string* path) {
  const void* z = std::memchr(field, 0, kPathField);
  if (!z) return false;
  path->assign(reinterpret_cast<const char*>(field), static_cast<const uint8_t*>(z) - field);
  return true;
}

// An empty name would read as the end of a list, and a NUL inside a name would split it in two.
bool UsableName(const std::string& name) { return !name.empty() && name.find('\0') == std::string::npos; }

// The names of a list up to its end or its first empty name.
std::vector<std::string> SplitNameList(const char* bytes, size_t size) {
  std::vector<std::string> names;
  size_t at = 0;
  while (at < size && bytes[at] != '\0') {
    const void* z = std::memchr(bytes + at, 0, size - at);
    // A last name without a NUL runs to the end of the bytes. For "/a\0/b\0" the names end at 2
    // and 5, and the next start, 6, ends the loop.
    size_t end = z ? static_cast<size_t>(static_cast<const char*>(z) - bytes) : size;
    names.emplace_back(bytes + at, end - at);
    at = end + 1;
  }
  return names;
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
  // A false answer can leave the flag and the input already written, so use the record only after
  // true.
  return GetPath(block.data() + 4, &r->input) && GetPath(block.data() + 4 + kPathField, &r->output);
}

std::string EncodeNameList(const std::vector<std::string>& names) {
  std::string list;
  for (const auto& n : names) {
    list += n;
    list += '\0';
  }
  return list;
}

bool EncodeNamesRequest(const NamesRequest& r, std::vector<uint8_t>* block) {
  for (const auto& n : r.names) {
    if (!UsableName(n)) return false;
  }
  std::string list = EncodeNameList(r.names);
  // The field keeps a NUL after the list's last one: its end.
  if (list.size() >= static_cast<size_t>(kPathField) || r.output.size() >= static_cast<size_t>(kPathField) ||
      r.output.find('\0') != std::string::npos)
    return false;
  // Every refusal comes before this, so a false answer leaves *block as it was.
  block->clear();
  PutU32(block, static_cast<uint32_t>(r.flag));
  block->insert(block->end(), list.begin(), list.end());
  // Adds at least one zero: a name of 4094 bytes makes a list of 4095, which leaves exactly one.
  block->insert(block->end(), kPathField - list.size(), 0);
  PutPath(block, r.output);
  return true;
}

bool DecodeNamesRequest(const std::vector<uint8_t>& block, NamesRequest* r) {
  if (block.size() != kHandoffRecordBytes) return false;
  const uint8_t* field = block.data() + 4;
  if (field[kPathField - 1] != 0) return false;
  r->flag = static_cast<int32_t>(GetU32(block.data()));
  r->names = SplitNameList(reinterpret_cast<const char*>(field), kPathField);
  return GetPath(field + kPathField, &r->output);
}

std::vector<uint8_t> EncodeSecondInstance(const SecondInstanceBlock& b) {
  // A name the list cannot carry (empty, or holding a NUL) names no file.
  std::vector<std::string> names;
  for (const auto& n : b.names) {
    if (UsableName(n)) names.push_back(n);
  }
  // The text is sent only when no usable name remains; otherwise the names replace it.
  std::string text = names.empty() ? b.text : EncodeNameList(names);
  std::vector<uint8_t> out;
  PutU32(&out, static_cast<uint32_t>(b.mode));
  PutU32(&out, static_cast<uint32_t>(text.size()));
  PutPath(&out, b.output);
  out.insert(out.end(), text.begin(), text.end());
  out.push_back(0);
  return out;
}

bool DecodeSecondInstance(const std::vector<uint8_t>& block, SecondInstanceBlock* b) {
  if (block.size() < 8 + kPathField + 1) return false;
  uint32_t n = GetU32(block.data() + 4);
  // n leaves out the closing NUL, hence the extra 1: with n = 2 the block has 8 + 4096 + 2 + 1 =
  // 4107 bytes.
  if (block.size() != 8 + kPathField + static_cast<size_t>(n) + 1 || block.back() != 0) return false;
  b->mode = static_cast<int32_t>(GetU32(block.data()));
  if (!GetPath(block.data() + 8, &b->output)) return false;
  std::string text(reinterpret_cast<const char*>(block.data() + 8 + kPathField), n);
  b->text.clear();
  b->names.clear();
  // A NUL inside is what marks a name list. Empty text also leaves here, so the checks below can
  // read its first and last byte.
  if (text.find('\0') == std::string::npos) {
    b->text = std::move(text);
    return true;
  }
  // A name list: it ends with its last name's NUL and holds no empty name.
  if (text.back() != '\0' || text[0] == '\0' || text.find(std::string(2, '\0')) != std::string::npos) return false;
  b->names = SplitNameList(text.data(), text.size());
  return true;
}

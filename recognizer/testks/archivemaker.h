// Test helper: the bytes of a data archive with the given members (name, data), and
// an entry written as asked for bad tables.
#pragma once
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

struct ArchiveEntry {
  std::string name;
  int32_t offset;
  int32_t size;
};

inline void PutLE(std::string* out, uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out->push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

// The table of the entries as given (count stored as countStored), then the body.
inline std::string ArchiveBytes(const std::vector<ArchiveEntry>& entries, int16_t countStored, const std::string& body) {
  std::string out;
  PutLE(&out, static_cast<uint16_t>(countStored), 2);
  for (const ArchiveEntry& e : entries) {
    std::string name = e.name.substr(0, 14);
    name.resize(15, '\0');
    out += name;
    PutLE(&out, static_cast<uint32_t>(e.offset), 4);
    PutLE(&out, static_cast<uint32_t>(e.size), 4);
  }
  return out + body;
}

// An archive of the members, each placed after the table in order.
inline std::string MakeArchive(const std::vector<std::pair<std::string, std::string>>& members) {
  std::vector<ArchiveEntry> entries;
  int32_t at = 2 + 23 * static_cast<int32_t>(members.size());
  std::string body;
  for (const auto& m : members) {
    entries.push_back({m.first, at, static_cast<int32_t>(m.second.size())});
    at += static_cast<int32_t>(m.second.size());
    body += m.second;
  }
  return ArchiveBytes(entries, static_cast<int16_t>(members.size()), body);
}

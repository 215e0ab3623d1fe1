// The registration record, and the self-registration entries that write the
// library's registry table into it.
#include "umshell/registration.h"

#include <strings.h>
#include <fstream>

#include "platform/xdg.h"
#include "umshell/shelllibrary.h"
#include "umshell/wholefile.h"

namespace {

// The test hook: the Nth value written from now on fails (0: none).
uint32_t g_failAt = 0;
uint32_t g_writes = 0;

bool SameKey(const std::string& a, const std::string& b) { return strcasecmp(a.c_str(), b.c_str()) == 0; }

// key is below (or is) parent, registry keys compared without regard to case.
bool UnderKey(const std::string& key, const std::string& parent) {
  if (key.size() < parent.size()) return false;
  if (strncasecmp(key.c_str(), parent.c_str(), parent.size()) != 0) return false;
  return key.size() == parent.size() || key[parent.size()] == '\\';
}

bool WriteRecord(const std::string& libraryName, const std::vector<RegistryEntry>& entries) {
  std::string path = RegistrationRecordPath(libraryName);
  if (entries.empty()) return RemoveFileIfThere(path);
  std::string bytes;
  for (const RegistryEntry& e : entries) bytes += e.key + '\t' + e.valueName + '\t' + e.value + '\n';
  return WriteWholeFile(path, bytes);
}

}  // namespace

std::string RegistrationRecordPath(const std::string& libraryName) {
  return XdgDataHome() + "/quorinth/umshell/" + libraryName + ".reg";
}

std::vector<RegistryEntry> ReadRegistrationRecord(const std::string& libraryName) {
  std::vector<RegistryEntry> entries;
  std::ifstream in(RegistrationRecordPath(libraryName), std::ios::binary);
  std::string line;
  while (std::getline(in, line)) {
    std::string::size_type t1 = line.find('\t');
    std::string::size_type t2 = t1 == std::string::npos ? t1 : line.find('\t', t1 + 1);
    if (t2 == std::string::npos) continue;
    entries.push_back({line.substr(0, t1), line.substr(t1 + 1, t2 - t1 - 1), line.substr(t2 + 1)});
  }
  return entries;
}

bool SetRegistryString(const std::string& libraryName, const std::string& key, const std::string& valueName,
                       const std::string& value) {
  if (g_failAt != 0 && ++g_writes == g_failAt) return false;
  // The record's lines cannot carry a tab or a line end inside a field.
  for (const std::string* s : {&key, &valueName, &value})
    if (s->find_first_of("\t\n") != std::string::npos) return false;
  std::vector<RegistryEntry> entries = ReadRegistrationRecord(libraryName);
  bool found = false;
  for (RegistryEntry& e : entries) {
    if (SameKey(e.key, key) && SameKey(e.valueName, valueName)) {
      e.value = value;
      found = true;
    }
  }
  if (!found) entries.push_back({key, valueName, value});
  return WriteRecord(libraryName, entries);
}

bool RegistryKeyExists(const std::string& libraryName, const std::string& key) {
  for (const RegistryEntry& e : ReadRegistrationRecord(libraryName))
    if (UnderKey(e.key, key)) return true;
  return false;
}

bool DeleteRegistryTree(const std::string& libraryName, const std::string& key) {
  std::vector<RegistryEntry> entries = ReadRegistrationRecord(libraryName);
  std::vector<RegistryEntry> kept;
  for (RegistryEntry& e : entries)
    if (!UnderKey(e.key, key)) kept.push_back(std::move(e));
  return WriteRecord(libraryName, kept);
}

UM_EXPORT int32_t RegisterThisExtension() {
  const ShellLibrary& lib = ThisShellLibrary();
  for (uint32_t i = 0; i < lib.triples; ++i) {
    const RegistryTriple& t = lib.table[i];
    if (!SetRegistryString(lib.name, t.key, t.valueName, t.value)) return 0;
  }
  // The server's own path in place of the table's placeholder.
  std::string self = ThisLibraryPath();
  if (self.empty() || lib.triples < 2 ||
      !SetRegistryString(lib.name, lib.table[1].key, lib.table[1].valueName, self))
    return 0;
  return FlushShellRegistrations() ? 1 : 0;
}

UM_EXPORT int32_t UnregisterThisExtension() {
  const ShellLibrary& lib = ThisShellLibrary();
  for (uint32_t i = 0; i < lib.triples; ++i) {
    const char* key = lib.table[i].key;
    if (RegistryKeyExists(lib.name, key) && !DeleteRegistryTree(lib.name, key)) return 0;
  }
  return FlushShellRegistrations() ? 1 : 0;
}

// Test hook: the nth registry value written from now on fails; 0 ends it.
UM_EXPORT void UmShellFailWriteAt(uint32_t n) {
  g_failAt = n;
  g_writes = 0;
}

// The registration record of a shell-extension library: the registry table's
// triples as written, kept in $XDG_DATA_HOME/quorinth/umshell/NAME.reg, one
// "key<TAB>value name<TAB>value" line each, and what the desktop learns from
// the records (the flush).
#pragma once

#include <string>
#include <vector>

struct RegistryEntry {
  std::string key, valueName, value;
};

std::string RegistrationRecordPath(const std::string& libraryName);
// The record's entries in the order they were first written (empty when none).
std::vector<RegistryEntry> ReadRegistrationRecord(const std::string& libraryName);

// Creates or replaces the value of key in the library's record; true on success.
bool SetRegistryString(const std::string& libraryName, const std::string& key, const std::string& valueName,
                       const std::string& value);
// Removes key and every key below it from the record; false when the record
// cannot be rewritten.
bool DeleteRegistryTree(const std::string& libraryName, const std::string& key);
bool RegistryKeyExists(const std::string& libraryName, const std::string& key);

// Brings the desktop's files in line with every library's record: the MIME
// types, their icons and the "Open" desktop entry; runs update-mime-database
// when it is installed. True when every file was written or removed.
bool FlushShellRegistrations();

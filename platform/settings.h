// Settings kept in key files: groups of named text values, written whole
// (temporary file, rename) under flock and read again when changed.
#pragma once
#include <map>
#include <string>

class SettingsFile {
 public:
  explicit SettingsFile(std::string path) : path_(std::move(path)) {}
  // Reads the file when it changed since the last read; a missing file is empty.
  void Refresh();
  // The value, or false when absent. Group names are never empty.
  bool Get(const std::string& group, const std::string& key, std::string* value);
  void Set(const std::string& group, const std::string& key, const std::string& value);
  // Writes the file; false when it could not be written.
  bool Save();
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
  std::map<std::string, std::map<std::string, std::string>> groups_;
  int64_t stamp_ = -1;
};

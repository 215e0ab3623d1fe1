// Settings kept in key files: groups of named text values, written whole
// (temporary file, rename) under flock and read again when changed.
#pragma once
#include <map>
#include <set>
#include <string>
#include <vector>

class SettingsFile {
 public:
  explicit SettingsFile(std::string path) : path_(std::move(path)) {}
  // Reads the file when it changed since the last read; a missing file is empty.
  // Changes not saved yet stay on top of what is read.
  void Refresh();
  // The value, or false when absent. Group names are never empty.
  bool Get(const std::string& group, const std::string& key, std::string* value);
  // False (nothing set) when a name or the value cannot be kept in a key file.
  bool Set(const std::string& group, const std::string& key, const std::string& value);
  // The key names of a group, in order; none for a group that is absent.
  std::vector<std::string> Keys(const std::string& group);
  void Remove(const std::string& group, const std::string& key);
  // Removes the group with all its values.
  void RemoveGroup(const std::string& group);
  // Writes the file; false when it could not be written. Values another
  // writer changed meanwhile stay unless changed here. Without a change to
  // what the file holds nothing is written (the file keeps its bytes and
  // time; a missing file is not made).
  bool Save();
  const std::string& Path() const { return path_; }

  // What a key file holds: UTF-8 names without brackets or control
  // characters; key names also without "=", outer blanks or a leading "#".
  static bool ValidGroupName(const std::string& name);
  static bool ValidKeyName(const std::string& name);
  static bool ValidValue(const std::string& value);

 private:
  using Groups = std::map<std::string, std::map<std::string, std::string>>;
  struct Change {
    bool removed = false;
    std::string value;
  };
  void ApplyChanges(Groups* groups) const;

  std::string path_;
  Groups groups_;
  // Changes since the last save: whole groups removed first, then keys.
  std::set<std::string> removedGroups_;
  std::map<std::string, std::map<std::string, Change>> changes_;
  int64_t stamp_ = -1;
};

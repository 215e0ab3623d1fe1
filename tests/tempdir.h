// Test helper: a temporary folder made for one test and removed with its contents afterwards.
#pragma once
#include <string>

struct TempFolder {
  std::string path;  // absolute, without a trailing "/"

  TempFolder();
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  // path + "/" + name
  std::string At(const std::string& name) const;
  // Writes (replaces) a file below the folder; folders on the way are made.
  void Write(const std::string& name, const std::string& bytes) const;
  // The file's bytes, or "<missing>".
  std::string Read(const std::string& name) const;
  bool Exists(const std::string& name) const;
  void MakeFolder(const std::string& name) const;
};

// The bytes of a host file given by its full path, or "<missing>".
std::string ReadHostFile(const std::string& path);

// Test helper: temporary folders under the system's temporary folder.
#include "tests/tempdir.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

TempFolder::TempFolder() {
  std::string pattern = (std::filesystem::temp_directory_path() / "quortest-XXXXXX").string();
  // mkdtemp replaces the X characters in place, so `pattern` holds the real folder name
  // afterwards.
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  // Symbolic links are resolved, so the path compares equal to resolved paths that a program under
  // test reports.
  path = std::filesystem::canonical(pattern).string();
}

TempFolder::~TempFolder() {
  std::error_code ec;
  // The error_code form keeps a failed removal from throwing out of the destructor.
  std::filesystem::remove_all(path, ec);
}

std::string TempFolder::At(const std::string& name) const { return path + "/" + name; }

void TempFolder::Write(const std::string& name, const std::string& bytes) const {
  std::filesystem::path p = At(name);
  std::filesystem::create_directories(p.parent_path());
  // Binary mode keeps the bytes as given.
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string TempFolder::Read(const std::string& name) const { return ReadHostFile(At(name)); }

bool TempFolder::Exists(const std::string& name) const {
  std::error_code ec;
  // A path that cannot be examined counts as not existing.
  return std::filesystem::exists(At(name), ec);
}

void TempFolder::MakeFolder(const std::string& name) const { std::filesystem::create_directories(At(name)); }

std::string ReadHostFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  // A file that exists but cannot be opened also answers "<missing>".
  if (!in) return "<missing>";
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

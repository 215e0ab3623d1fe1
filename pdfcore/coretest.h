// Test helpers of the PDF file writer: a private folder per test with the user's folders inside it, and the outside checkers.
#pragma once
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

namespace pdfcore::testing {

// A folder made for one test and removed with its contents afterwards.
// While it lives, HOME, TMPDIR and the XDG folders point into it, so that
// the checkers run read and write nothing of the user's.
class PrivateFolder {
 public:
  PrivateFolder() {
    const char* tmp = std::getenv("TMPDIR");
    std::string base = tmp && *tmp ? tmp : "/tmp";
    std::string pattern = base + "/pdfcore-test-XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back(0);
    if (!mkdtemp(name.data())) std::abort();
    path_ = name.data();
    const char* variables[][2] = {{"HOME", "home"},
                                  {"TMPDIR", "tmp"},
                                  {"XDG_CONFIG_HOME", "config"},
                                  {"XDG_CACHE_HOME", "cache"},
                                  {"XDG_DATA_HOME", "data"},
                                  {"XDG_STATE_HOME", "state"},
                                  {"XDG_RUNTIME_DIR", "runtime"}};
    for (const auto& v : variables) {
      const char* old = std::getenv(v[0]);
      saved_.push_back({v[0], old ? std::make_pair(true, std::string(old)) : std::make_pair(false, std::string())});
      std::filesystem::create_directory(At(v[1]));
      setenv(v[0], At(v[1]).c_str(), 1);
    }
  }
  ~PrivateFolder() {
    for (const auto& s : saved_) {
      if (s.second.first) {
        setenv(s.first.c_str(), s.second.second.c_str(), 1);
      } else {
        unsetenv(s.first.c_str());
      }
    }
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  PrivateFolder(const PrivateFolder&) = delete;
  PrivateFolder& operator=(const PrivateFolder&) = delete;

  std::string At(const std::string& name) const { return path_ + "/" + name; }
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
  std::vector<std::pair<std::string, std::pair<bool, std::string>>> saved_;
};

inline bool HaveProgram(const std::string& name) {
  return std::system(("command -v " + name + " >/dev/null 2>&1").c_str()) == 0;
}

// Runs a command line of our own making; its exit status, and what it
// printed on both outputs.
inline int RunCapture(const std::string& command, std::string* output) {
  output->clear();
  FILE* p = popen((command + " 2>&1").c_str(), "r");
  if (!p) return -1;
  char buffer[4096];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, p)) > 0) output->append(buffer, n);
  int status = pclose(p);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out << bytes;
}

}  // namespace pdfcore::testing

// posix_spawnp and execv over argument vectors.
#include "platform/process.h"

#include <spawn.h>
#include <unistd.h>

extern char** environ;

namespace {

std::vector<char*> Pointers(const std::vector<std::string>& argv) {
  std::vector<char*> p;
  for (const auto& a : argv) p.push_back(const_cast<char*>(a.c_str()));
  p.push_back(nullptr);
  return p;
}

}  // namespace

int SpawnProgram(const std::vector<std::string>& argv) {
  if (argv.empty()) return -1;
  auto p = Pointers(argv);
  pid_t pid = -1;
  if (posix_spawnp(&pid, p[0], nullptr, nullptr, p.data(), environ) != 0) return -1;
  return pid;
}

void ExecProgram(const std::string& path, const std::vector<std::string>& argv) {
  auto p = Pointers(argv);
  ::execv(path.c_str(), p.data());
}

std::string OwnProgramPath() {
  char buffer[4096];
  ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  if (n <= 0) return "";
  return std::string(buffer, static_cast<size_t>(n));
}

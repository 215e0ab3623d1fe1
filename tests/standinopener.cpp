// Test helper: the stand-in is a shell script in the helper's folder; each
// call writes its arguments, one a line, aside and moves them in place whole.
#include "tests/standinopener.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <thread>

namespace {

std::vector<std::string> CallFiles(const std::string& folder) {
  std::vector<std::string> files;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(folder, ec))
    if (e.path().extension() == ".call") files.push_back(e.path().string());
  return files;
}

}  // namespace

StandInOpener::StandInOpener(int status) {
  folder.MakeFolder("calls");
  EndWith(status);
  const std::string q = "'" + folder.path + "'";  // a made temporary folder: no quote in it
  folder.Write("bin/xdg-open", "#!/bin/sh\nd=" + q +
                                   "\nprintf '%s\\n' \"$@\" > \"$d/calls/$$.part\"\n"
                                   "mv \"$d/calls/$$.part\" \"$d/calls/$(date +%s%N)-$$.call\"\n"
                                   "exit \"$(cat \"$d/status\")\"\n");
  ::chmod(folder.At("bin/xdg-open").c_str(), 0755);
  const char* path = std::getenv("PATH");
  env.Set("PATH", folder.At("bin") + (path && *path ? std::string(":") + path : std::string(":/usr/bin:/bin")));
}

void StandInOpener::EndWith(int status) const { folder.Write("status", std::to_string(status) + "\n"); }

std::vector<std::string> StandInOpener::NextCall(const std::function<void()>& pump) {
  auto until = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  std::vector<std::string> files;
  while ((files = CallFiles(folder.At("calls"))).empty()) {
    if (std::chrono::steady_clock::now() > until) return {};
    if (pump) pump();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // The names begin with the time of the call: the oldest sorts first.
  std::string oldest = *std::min_element(files.begin(), files.end());
  std::istringstream in(ReadHostFile(oldest));
  std::vector<std::string> args;
  for (std::string line; std::getline(in, line);) args.push_back(line);
  ::unlink(oldest.c_str());
  return args;
}

bool StandInOpener::Called() const { return !CallFiles(folder.At("calls")).empty(); }

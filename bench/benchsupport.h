// Small helpers the benchmarks share: a steady clock, a median and the folder of the running program.
#pragma once
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/hostfs.h"

// Seconds on a steady clock.
inline double Now() { return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count(); }

// The middle value (the upper one of an even count).
inline double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// A new folder NAME-XXXXXX under $TMPDIR (or /tmp) for a benchmark's files;
// empty when none can be made.
inline std::string MakeWorkFolder(const char* name) {
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/" + name + "-XXXXXX";
  std::vector<char> path(pattern.begin(), pattern.end());
  path.push_back('\0');
  return mkdtemp(path.data()) ? std::string(path.data()) : std::string();
}

// The folder a benchmark keeps its files in: the one given (made when it is
// missing), else a new one under $TMPDIR; empty when none can be had.
inline std::string BenchFolder(const char* given, const char* name) {
  if (!given) return MakeWorkFolder(name);
  mkdir(given, 0755);
  return given;
}

// The folder that holds the running program (build/bin).
inline std::string ProgramFolder() {
  char path[kHostPathSize];
  HostProgramFolder(path);
  return path;
}

// One psrun process: its wall time, processor time (user + system), peak
// resident memory and exit status (-1 when it did not end by itself).
struct ProcessRun {
  double seconds = 0;
  double cpuSeconds = 0;
  int64_t peakKiB = 0;
  int32_t status = -1;
};

// Runs psrun with the arguments, its standard output sent to `out` and, with
// quietErrors, its standard error to /dev/null, and waits for it.
inline ProcessRun RunPsrunProcess(const std::string& psrun, const std::vector<std::string>& args, const std::string& out,
                                  bool quietErrors) {
  ProcessRun r;
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(psrun.c_str()));
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::fflush(stdout);
  double start = Now();
  pid_t pid = fork();
  if (pid == 0) {
    if (!std::freopen(out.c_str(), "w", stdout)) _exit(127);
    if (quietErrors && !std::freopen("/dev/null", "w", stderr)) _exit(127);
    execv(psrun.c_str(), argv.data());
    _exit(127);
  }
  int st = 0;
  rusage usage{};
  if (pid < 0 || wait4(pid, &st, 0, &usage) != pid) return r;
  r.seconds = Now() - start;
  r.cpuSeconds = double(usage.ru_utime.tv_sec) + usage.ru_utime.tv_usec / 1e6 + double(usage.ru_stime.tv_sec) +
                 usage.ru_stime.tv_usec / 1e6;
  r.peakKiB = usage.ru_maxrss;
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return r;
}

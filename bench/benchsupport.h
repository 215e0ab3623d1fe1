// Small helpers the benchmarks share: a steady clock, a median and the folder of the running program.
#pragma once
#include <algorithm>
#include <chrono>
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

// The folder that holds the running program (build/bin).
inline std::string ProgramFolder() {
  char path[kHostPathSize];
  HostProgramFolder(path);
  return path;
}

// When a file of an in folder has settled: the same size and modification
// time over two whole scan intervals, as seen by this program's own scans.
#pragma once
#include <sys/stat.h>

#include <cstdint>
#include <string>
#include <vector>

constexpr int32_t kSettleIntervals = 2;
// A scan that comes this much early (timer jitter) still counts as a whole interval.
constexpr uint64_t kScanSlackMs = 200;

// The same file (device and inode) with the same size and modification time.
bool SameFileContent(const struct stat& a, const struct stat& b);

// Records what a scan sees of the file at tick `now` (milliseconds): true
// once it has looked the same since a sighting two intervals of
// `intervalSeconds` ago; a change starts the count again.
bool InputHasSettled(const std::string& path, const struct stat& st, int32_t intervalSeconds, uint64_t now);
// The file changed under a job: it must settle again from `now`.
void InputSeenChanging(const std::string& path, const struct stat& st, uint64_t now);
// Drops the sightings of files of `folder` that are not among `names`.
void ForgetInputsMissingFrom(const std::string& folder, const std::vector<std::string>& names);
void ForgetAllInputSightings();

// Set while a walk found files that are still settling (or held open for
// writing): the program has work to come and does not count as idle.
bool& InputsSettling();

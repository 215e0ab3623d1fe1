// The sightings of the in folders' files, by path.
#include "converter/inputsettle.h"

#include <map>
#include <set>

namespace {

// Tracks in one map, keyed by path, how each input file last looked and since when.
// InputHasSettled compares a scan's stat with that entry: a difference replaces it and restarts
// the count, while sameness lets its age grow until it is enough.
struct Sighting {
  struct stat st;
  uint64_t since;  // the tick of the first scan that saw it so
};
std::map<std::string, Sighting> g_sightings;
bool g_settling = false;

int64_t ModifiedNs(const struct stat& st) {
  return static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
}

}  // namespace

bool SameFileContent(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size && ModifiedNs(a) == ModifiedNs(b);
}

bool InputHasSettled(const std::string& path, const struct stat& st, int32_t intervalSeconds, uint64_t now) {
  auto it = g_sightings.find(path);
  // A tick below the stored one would wrap the unsigned subtraction below to a huge age, so it
  // restarts the count too.
  if (it == g_sightings.end() || !SameFileContent(it->second.st, st) || now < it->second.since) {
    g_sightings[path] = {st, now};
    return false;
  }
  uint64_t interval = static_cast<uint64_t>(intervalSeconds < 1 ? 1 : intervalSeconds) * 1000;
  // With an interval of 3 the age must reach 6000 - 200 = 5800 ms.
  return now - it->second.since + kScanSlackMs >= kSettleIntervals * interval;
}

void InputSeenChanging(const std::string& path, const struct stat& st, uint64_t now) { g_sightings[path] = {st, now}; }

void ForgetInputsMissingFrom(const std::string& folder, const std::vector<std::string>& names) {
  // The slash keeps "in" from matching "in2/d.ps".
  std::string prefix = folder.empty() || folder.back() == '/' ? folder : folder + "/";
  std::set<std::string> present(names.begin(), names.end());
  for (auto it = g_sightings.lower_bound(prefix); it != g_sightings.end() && it->first.compare(0, prefix.size(), prefix) == 0;) {
    std::string name = it->first.substr(prefix.size());
    if (name.find('/') == std::string::npos && !present.count(name))
      it = g_sightings.erase(it);
    else
      ++it;
  }
}

void ForgetAllInputSightings() { g_sightings.clear(); }

bool& InputsSettling() { return g_settling; }

/*
 * Settles where debug output is written and what its files are called. PrepDebugFolder turns the
 * setting into an absolute path and has MakePath create it level by level, while the two public
 * stem functions share Stem and differ in whether a blank ends the name.
 */
#include "recognizer/layout/pageprep/prepdebug.h"

#include <sys/stat.h>

#include <cstring>
#include <string>

#include "recognizer/framework/hostservices/hostservices.h"
#include "recognizer/framework/kwstring.h"

namespace {

// Every folder of the path made 0700 where missing.
bool MakePath(const std::string& path) {
  for (size_t at = 1; at <= path.size(); ++at) {
    // Each prefix that ends before a slash or at the end of the path is handled in turn, parents
    // first, because mkdir makes one level only: /a/b gives /a, then /a/b.
    if (at < path.size() && path[at] != '/') continue;
    std::string part = path.substr(0, at);
    struct stat st;
    if (stat(part.c_str(), &st) == 0) {
      if (!S_ISDIR(st.st_mode)) return false;
      continue;
    }
    if (mkdir(part.c_str(), 0700) != 0) return false;
  }
  return true;
}

bool Stem(const char* fileName, bool blankEnds, char* out, size_t size) {
  const char* name = fileName ? fileName : "";
  if (*name == '\0') name = "temp";
  const char* start = name;
  for (const char* p = name; *p; ++p)
    if (*p == '\\' || *p == ':' || *p == '/') start = p + 1;
  size_t n = 0;
  while (start[n] && start[n] != '.' && !(blankEnds && start[n] == ' ')) ++n;
  // The test leaves room for the closing zero. For C:\scans\page 1.tif the stem is "page" when
  // blanks end it and "page 1" otherwise.
  if (n == 0 || n >= size) return false;
  std::memcpy(out, start, n);
  out[n] = '\0';
  return std::strcmp(out, "..") != 0;
}

}  // namespace

bool PrepDebugFolder(char* out, size_t size) {
  kwString setting;
  std::string folder;
  if (setting.ReadProfile("ScrivServe", "DebugFolder") == kStatusOk && setting.GetText()[0] == '/') {
    folder = setting.GetText();
  } else {
    char state[kHostPathChars];
    if (!StateFolderPath(nullptr, state, sizeof state)) return false;
    folder = std::string(state) + "/" +
             (setting.GetText()[0] != '\0' ? std::string(setting.GetText()) : std::string("scrivserve/debug"));
  }
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  // The length is tested first, so a buffer too small leaves no new folder behind.
  if (folder.size() >= size || !MakePath(folder)) return false;
  std::memcpy(out, folder.c_str(), folder.size() + 1);
  return true;
}

bool RasterTablesStem(const char* fileName, char* out, size_t size) { return Stem(fileName, true, out, size); }

bool ProcessedImageStem(const char* fileName, char* out, size_t size) { return Stem(fileName, false, out, size); }

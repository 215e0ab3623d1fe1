// CID resource maps: the type manager's list, the resource folders and the check for changes.
#include "converter/cidresources.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "converter/fontmaps.h"
#include "converter/shell.h"
#include "platform/cidfolders.h"

namespace {

// Keeps two maps from resource name to file path, one for CIDFonts and one for CMaps, in the
// settings that FontMapSettings gives, beside eight change values. A rebuild takes the data file's
// entries first, then lets the folders add names still missing, and saves once at the end. The
// check for changes works out the same eight values afresh and compares them as text with the
// stored ones. Candidates from both sources go through IdentifyCIDResource, which reads a file's
// head for its kind and its own name. Lookups read the maps alone and open no resource file.
constexpr const char* kValuesGroup = "CIDFontResources";
constexpr const char* kCIDFontsGroup = "CIDFonts";
constexpr const char* kCMapsGroup = "CMaps";
constexpr size_t kChunk = 4095;
constexpr size_t kHeadBytes = 1023;
// The order is shared with CurrentChangeValues and RebuildCIDResourceMap, which work by index: 0
// to 3 describe the data file, 4 and 5 the CIDFont folders, 6 and 7 the CMap folders.
constexpr const char* kChangeValues[8] = {
    "QTMDataFileSizeHigh",      "QTMDataFileSizeLow",      "QTMDataModDateHigh",    "QTMDataModDateLow",
    "CIDFontResourceFileCount", "CIDFontResourceCheckSum", "CMapResourceFileCount", "CMapResourceCheckSum",
};

// Neither would also land in the CMap group, so callers rule it out first.
const char* GroupOf(CIDResourceKind kind) { return kind == CIDResourceKind::CIDFont ? kCIDFontsGroup : kCMapsGroup; }

bool IsNameDelimiter(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v' || c == '\0' ||
         std::strchr("()<>[]{}/%", c) != nullptr;
}

// The name after the first `opener` on the rest of the line at `from`; false when there is none.
bool NameAfter(const std::string& text, size_t from, char opener, std::string* name) {
  size_t lineEnd = text.find_first_of("\r\n", from);
  if (lineEnd == std::string::npos) lineEnd = text.size();
  // The opener has to stand before the line's end, so a parenthesis on a later line is not taken.
  // In "(90ms-RKSJ-H Adobe Japan1 2)" the first space ends the name, giving 90ms-RKSJ-H.
  size_t open = text.find(opener, from);
  if (open == std::string::npos || open >= lineEnd) return false;
  size_t start = open + 1, end = start;
  while (end < text.size() && !IsNameDelimiter(text[end])) ++end;
  // The name ends at its delimiter inside the bytes read.
  if (end == start || end >= text.size() || end - start > static_cast<size_t>(kCIDNameMax)) return false;
  *name = text.substr(start, end - start);
  return true;
}

// Each half is written as a signed 32-bit decimal: a size of 3000000000 gives "0" for the high
// half and "-1294967296" for the low one.
std::string Half(uint64_t value, bool high) {
  uint32_t half = high ? static_cast<uint32_t>(value >> 32) : static_cast<uint32_t>(value & 0xFFFFFFFFu);
  return std::to_string(static_cast<int32_t>(half));
}

// Files and checksum of a kind's folders (and their subfolders).
void CountAndChecksumResources(const std::vector<std::string>& folders, int32_t* count, int32_t* checksum) {
  // Unsigned, so that a long list wraps around instead of overflowing a signed integer.
  uint32_t sum = 0;
  std::vector<ResourceFolderFile> files = ResourceFolderFiles(folders);
  // Only names enter the sum, in any order; a file rewritten under its old name changes neither
  // count nor checksum.
  for (const auto& f : files) sum += static_cast<uint32_t>(NameChecksum(f.name));
  *count = static_cast<int32_t>(files.size());
  *checksum = static_cast<int32_t>(sum);
}

// The eight change values as they are now; a data file that cannot be
// opened counts as size and time -1.
void CurrentChangeValues(std::string values[8]) {
  for (int i = 0; i < 4; ++i) values[i] = "-1";
  // O_NONBLOCK keeps the open from waiting if the path is a FIFO; the fstat below then turns away
  // what is not a regular file.
  int fd = ::open(FontPaths().dataFile.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd >= 0) {
    struct stat st;
    bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    ::close(fd);
    if (ok) {
      uint64_t size = static_cast<uint64_t>(st.st_size);
      // Nanoseconds since the epoch, so two writes within one second can still differ.
      uint64_t time =
          static_cast<uint64_t>(st.st_mtim.tv_sec) * 1000000000u + static_cast<uint64_t>(st.st_mtim.tv_nsec);
      values[0] = Half(size, true);
      values[1] = Half(size, false);
      values[2] = Half(time, true);
      values[3] = Half(time, false);
    }
  }
  int32_t count = 0, sum = 0;
  CountAndChecksumResources(CIDFontFolders(), &count, &sum);
  values[4] = std::to_string(count);
  values[5] = std::to_string(sum);
  CountAndChecksumResources(CMapFolders(), &count, &sum);
  values[6] = std::to_string(count);
  values[7] = std::to_string(sum);
}

// Once the group is gone, the check keeps answering false until a rebuild stores new values, even
// if the files return to their earlier state.
void ForgetChangeValues() {
  FontMapSettings().RemoveGroup(kValuesGroup);
  FontMapSettings().Save();
}

// One line of the data file; false for a malformed entry, which ends the reading.
bool TakeDataLine(const std::string& line, bool overlong) {
  // Tested before the length, so a comment may be longer than an entry is allowed to be.
  if (!line.empty() && line[0] == ';') return true;
  if (overlong) return false;
  // Also met between the CR and LF of one line end, since ReadDataFile ends a line at either
  // character.
  if (line.empty()) return true;
  size_t gt = line.find('>');
  if (gt == std::string::npos || gt == 0 || gt > static_cast<size_t>(kCIDNameMax)) return false;
  std::string name = line.substr(0, gt);
  std::string path = line.substr(gt + 1);
  if (path.empty() || path.size() >= static_cast<size_t>(kPathField)) return false;
  // Only absolute paths name a file; others are skipped.
  if (path[0] != '/') return true;
  // The name found inside the file replaces the entry's own as the key. A missing file or one of
  // another kind is passed over without ending the reading.
  CIDResourceKind kind = IdentifyCIDResource(&name, path);
  if (kind != CIDResourceKind::Neither) FontMapSettings().Set(GroupOf(kind), name, path);
  return true;
}

void ReadDataFile(int fd) {
  // A valid entry has at most 41 name characters, the '>' and kPathField - 1 path characters, so
  // it always fits within this limit.
  const size_t longest = static_cast<size_t>(kCIDNameMax) + 1 + static_cast<size_t>(kPathField);
  // Kept outside the read loop, so an entry cut by a chunk's end is completed from the next chunk.
  std::string line;
  bool overlong = false;
  char chunk[kChunk];
  for (;;) {
    ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    for (ssize_t i = 0; i < n; ++i) {
      char c = chunk[i];
      if (c == '\r' || c == '\n') {
        // Entries taken before a malformed line stay in the map.
        if (!TakeDataLine(line, overlong)) return;
        line.clear();
        overlong = false;
      } else if (line.size() < longest) {
        line.push_back(c);
      } else {
        overlong = true;
      }
    }
  }
  // The last line may lack a line end; after a final newline this passes an empty line, which does
  // nothing.
  TakeDataLine(line, overlong);
}

// Adds the folders' resources of that kind that the map does not name yet; stores their count and checksum.
void ScanResourceFolders(const std::vector<std::string>& folders, CIDResourceKind kind, const char* countValue,
                         const char* sumValue) {
  SettingsFile& maps = FontMapSettings();
  std::vector<ResourceFolderFile> files = ResourceFolderFiles(folders);
  uint32_t sum = 0;
  for (const auto& file : files) {
    // Summed before the kind is checked, because CountAndChecksumResources covers every listed
    // file too. Leaving out a stray text file here would make the map look changed at each check.
    sum += static_cast<uint32_t>(NameChecksum(file.name));
    std::string name = file.name, known;
    if (IdentifyCIDResource(&name, file.path) != kind) continue;
    // A name already present keeps its path, so the data file wins over the folders and an earlier
    // folder over a later one.
    if (!maps.Get(GroupOf(kind), name, &known)) maps.Set(GroupOf(kind), name, file.path);
  }
  maps.Set(kValuesGroup, countValue, std::to_string(files.size()));
  maps.Set(kValuesGroup, sumValue, std::to_string(static_cast<int32_t>(sum)));
}

}  // namespace

std::string ResourceListFile() { return JoinPath(FontPaths().resourceListFolder, "psres.upr"); }
const std::vector<std::string>& CIDFontFolders() { return FontPaths().cidFontFolders; }
const std::vector<std::string>& CMapFolders() { return FontPaths().cmapFolders; }

CIDResourceKind IdentifyCIDResource(std::string* name, const std::string& path) {
  if (!IsRegularFile(path)) return CIDResourceKind::Neither;
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return CIDResourceKind::Neither;
  char head[kHeadBytes];
  size_t got = 0;
  // A read may return fewer bytes than asked for, so it repeats until the head is full or the file
  // ends.
  while (got < sizeof head) {
    ssize_t n = ::read(fd, head + got, sizeof head - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  ::close(fd);
  // The text ends at the bytes read, or at a NUL among them.
  std::string text(head, strnlen(head, got));
  // Tried in this order, so a head holding both kinds of marker counts as a CIDFont.
  const struct {
    const char* marker;
    CIDResourceKind kind;
    bool title;
  } kMarkers[] = {
      {"Resource-CIDFont", CIDResourceKind::CIDFont, true},
      {"/CIDFontName", CIDResourceKind::CIDFont, false},
      {"Resource-CMap", CIDResourceKind::CMap, true},
      {"/CMapName", CIDResourceKind::CMap, false},
  };
  for (const auto& m : kMarkers) {
    size_t at = text.find(m.marker);
    if (at == std::string::npos) continue;
    std::string found;
    if (m.title) {
      // The title is searched from the start of the head, not from the marker; 8 is the length of
      // "%%Title:".
      size_t title = text.find("%%Title:");
      if (title != std::string::npos && NameAfter(text, title + 8, '(', &found)) *name = found;
    } else if (NameAfter(text, at + std::strlen(m.marker), '/', &found)) {
      *name = found;
    }
    // The first marker found settles the kind even when no name follows it; *name then stays as
    // the caller gave it.
    return m.kind;
  }
  return CIDResourceKind::Neither;
}

bool CIDResourceMapIsCurrent() {
  if (!IsRegularFile(ResourceListFile())) return true;
  SettingsFile& maps = FontMapSettings();
  std::string now[8];
  CurrentChangeValues(now);
  for (int i = 0; i < 8; ++i) {
    std::string stored;
    if (!maps.Get(kValuesGroup, kChangeValues[i], &stored) || stored != now[i]) {
      // One difference drops all eight values, not just the one that differs.
      ForgetChangeValues();
      return false;
    }
  }
  return true;
}

int32_t RebuildCIDResourceMap() {
  // The data file adds to the folders; without one the folders still count.
  int fd = -1;
  if (IsRegularFile(FontPaths().dataFile)) fd = ::open(FontPaths().dataFile.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd >= 0) {
    // Has to come before the folder scans, which leave names already in the map alone.
    ReadDataFile(fd);
    ::close(fd);
  }
  SettingsFile& maps = FontMapSettings();
  std::string now[8];
  CurrentChangeValues(now);
  // Only the data file's four values are stored from here; each scan stores the count and checksum
  // of the very list it entered.
  for (int i = 0; i < 4; ++i) maps.Set(kValuesGroup, kChangeValues[i], now[i]);
  ScanResourceFolders(CIDFontFolders(), CIDResourceKind::CIDFont, kChangeValues[4], kChangeValues[5]);
  ScanResourceFolders(CMapFolders(), CIDResourceKind::CMap, kChangeValues[6], kChangeValues[7]);
  return maps.Save() ? 0 : -1;
}

std::string FindCIDResourceFile(const std::string& name, CIDResourceKind kind) {
  if (kind == CIDResourceKind::Neither) return "";
  std::string path;
  // The path is returned as stored, without a look at whether the file still exists.
  if (!FontMapSettings().Get(GroupOf(kind), name, &path)) return "";
  return path;
}

// Directory scans.
#include "recognizer/framework/dirscan.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "recognizer/framework/hostservices/hostservices.h"
#include "recognizer/framework/pools.h"

// One node for each record in use, kept on a global chain. It holds the folder, the pattern and
// the open directory between calls, and the record's state points back to it.
struct DirScanStateNode {
  DirScanRecord* record = nullptr;
  DIR* find = nullptr;
  uint16_t wanted = 0;
  char folder[kHostPathChars] = {};
  char wildcard[256] = {};
  DirScanStateNode* next = nullptr;
};

namespace {

constexpr int32_t kNoMoreFiles = 18;
constexpr int32_t kFileNotFound = 2;
constexpr int32_t kPathNotFound = 3;
constexpr int32_t kNoMemory = 8;

// Notes the error in both forms and returns the code, so that callers can return the result
// directly. Running out of files is ENOENT too.
int32_t Fail(int32_t code) {
  DirScanGlobals().dosError = code > 298 ? 1 : code;
  DirScanGlobals().runtimeError = code == kNoMemory ? ENOMEM : ENOENT;
  return code;
}

// Folds only the ASCII letters; other bytes have to match exactly.
char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

DirScanState& DirScanGlobals() {
  static DirScanState state;
  return state;
}

// Closes the scans still open. Each record's state is cleared as well, so a later DirScanNext on
// it fails instead of using a freed node. A record must therefore stay in memory while its node is
// on the chain.
void ResetDirScanState() {
  DirScanState& g = DirScanGlobals();
  while (DirScanStateNode* n = g.chain) {
    g.chain = n->next;
    if (n->find) closedir(n->find);
    if (n->record) n->record->state = nullptr;
    PoolDelete(n);
  }
  g = DirScanState();
}

bool WildcardMatch(const char* pattern, const char* name) {
  // Iterative matching with one star to back up to: linear in practice, never recursive.
  const char* star = nullptr;
  // Where the last star's run ends so far. For "a*b" and "aXbYb" the star first takes "X", the
  // name goes on after the matched b, and the star is then stretched to "XbY", which succeeds.
  const char* resume = nullptr;
  while (*name) {
    if (*pattern == '*') {
      star = pattern++;
      resume = name;
    } else if (*pattern == '?' || (*pattern && Lower(*pattern) == Lower(*name))) {
      ++pattern;
      ++name;
    } else if (star) {
      pattern = star + 1;
      name = ++resume;
    } else {
      return false;
    }
  }
  while (*pattern == '*') ++pattern;
  // The name is used up, so the pattern must be too: "a?" does not match "a", and "*.*" does not
  // match a name without a dot.
  return *pattern == 0;
}

// Packs local time into the DOS form, with years from 1980 and seconds halved. 15 March 2024 gives
// 44 * 512 + 3 * 32 + 15 = 22639, and 13:45:30 gives 13 * 2048 + 45 * 32 + 15 = 28079.
void ToDosDateTime(int64_t secondsSinceEpoch, uint16_t* dosDate, uint16_t* dosTime) {
  std::time_t t = static_cast<std::time_t>(secondsSinceEpoch);
  std::tm local{};
  localtime_r(&t, &local);
  int32_t year = local.tm_year + 1900 - 1980;
  // The year has seven bits, so it is held to 1980 to 2107; month and day stay as they are.
  if (year < 0) year = 0;
  if (year > 127) year = 127;
  *dosDate = static_cast<uint16_t>(year << 9 | (local.tm_mon + 1) << 5 | local.tm_mday);
  *dosTime = static_cast<uint16_t>(local.tm_hour << 11 | local.tm_min << 5 | local.tm_sec / 2);
}

int32_t DirScanOpen(const char* pattern, uint16_t attributes, DirScanRecord* record) {
  if (!record || !pattern) return Fail(kFileNotFound);
  DirScanState& g = DirScanGlobals();
  DirScanStateNode* node = nullptr;
  // Looked up by address, so the state of a record not seen before is not read. A record used
  // again keeps its node and starts afresh.
  for (DirScanStateNode* n = g.chain; n; n = n->next)
    if (n->record == record) node = n;
  if (node) {
    if (node->find) closedir(node->find);
    node->find = nullptr;
  } else {
    node = new (PoolGlobals().utilPool) DirScanStateNode();
    if (!node) return Fail(kNoMemory);
    node->record = record;
    node->next = g.chain;
    g.chain = node;
  }
  record->state = node;
  node->wanted = attributes;
  const char* slash = std::strrchr(pattern, '/');
  size_t folderLength = slash ? static_cast<size_t>(slash - pattern) : 0;
  if (folderLength >= sizeof node->folder || std::strlen(slash ? slash + 1 : pattern) >= sizeof node->wildcard)
    return Fail(kPathNotFound);
  if (slash) {
    std::memcpy(node->folder, pattern, folderLength);
    node->folder[folderLength] = 0;
    if (folderLength == 0) std::snprintf(node->folder, sizeof node->folder, "/");
  } else {
    std::snprintf(node->folder, sizeof node->folder, ".");
  }
  std::snprintf(node->wildcard, sizeof node->wildcard, "%s", slash ? slash + 1 : pattern);
  record->dosDate = 0;
  record->dosTime = 0;
  return DirScanNext(record);
}

int32_t DirScanNext(DirScanRecord* record) {
  DirScanStateNode* node = record ? record->state : nullptr;
  if (!node) return Fail(kFileNotFound);
  // The directory is opened on the first call only. This also decides the code at the end: file
  // not found when nothing matched at all, no more files after that.
  bool first = !node->find;
  if (first) {
    node->find = opendir(node->folder);
    if (!node->find) return Fail(kPathNotFound);
  }
  while (dirent* e = readdir(node->find)) {
    if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
    if (!WildcardMatch(node->wildcard, e->d_name)) continue;
    char path[kHostPathChars + 256];
    std::snprintf(path, sizeof path, "%s/%s", node->folder, e->d_name);
    struct stat st;
    // stat follows links, so a link to nothing is passed over, as is an entry removed meanwhile.
    if (stat(path, &st) != 0) continue;
    uint16_t attributes = 0;
    if (e->d_name[0] == '.') attributes |= kAttrHidden;
    if (S_ISDIR(st.st_mode)) attributes |= kAttrDirectory;
    if ((st.st_mode & 0222) == 0) attributes |= kAttrReadOnly;
    if (S_ISREG(st.st_mode)) attributes |= kAttrArchive;
    constexpr uint16_t kSpecial = kAttrHidden | kAttrSystem | kAttrDirectory;
    // Plain files pass whatever was asked for. A hidden entry or a folder needs one of its own
    // bits in wanted, so a hidden folder passes when only folders were asked for.
    bool accept = ((node->wanted & kAttrVolume) && (attributes & kAttrVolume)) || (attributes & kSpecial) == 0 ||
                  (attributes & kSpecial & node->wanted) != 0;
    if (!accept) continue;
    record->attributes = attributes;
    ToDosDateTime(static_cast<int64_t>(st.st_mtime), &record->dosDate, &record->dosTime);
    record->size = static_cast<int32_t>(static_cast<uint32_t>(st.st_size));
    std::snprintf(record->name, sizeof record->name, "%s", e->d_name);
    // The directory stays open, and the next call goes on behind this entry.
    return 0;
  }
  return Fail(first ? kFileNotFound : kNoMoreFiles);
}

void DirScanClose(DirScanRecord* record) {
  if (!record || !record->state) return;
  DirScanState& g = DirScanGlobals();
  // Walks the links rather than the nodes, so the first node is unhooked like any other.
  for (DirScanStateNode** at = &g.chain; *at; at = &(*at)->next) {
    if (*at != record->state) continue;
    DirScanStateNode* n = *at;
    *at = n->next;
    if (n->find) closedir(n->find);
    PoolDelete(n);
    break;
  }
  // Makes a second close of the same record do nothing.
  record->state = nullptr;
}

// Part files: made with mkostemps beside their destination, renamed into place.
#include "converter/partfiles.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <vector>

#include "platform/fdwrite.h"
#include "platform/replacetarget.h"

namespace {

constexpr char kSuffix[] = ".part";
constexpr size_t kSuffixLength = sizeof kSuffix - 1;
constexpr char kOlderInfix[] = ".part-";
constexpr size_t kOlderInfixLength = sizeof kOlderInfix - 1;
constexpr size_t kRandomLength = 6;
constexpr size_t kLongestPartName = 255;

bool IsRandomChar(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

// The caller must have checked that kRandomLength characters follow from.
bool AllRandom(const std::string& name, size_t from) {
  for (size_t i = from; i < from + kRandomLength; ++i) {
    if (!IsRandomChar(name[i])) return false;
  }
  return true;
}

}  // namespace

// Wall clock time, because it is compared with the modification times of files.
int64_t RealTimeNs() {
  struct timespec ts;
  ::clock_gettime(CLOCK_REALTIME, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// When this program started: part files written since are its own or a running copy's.
static const int64_t g_programStarted = RealTimeNs();

// Finds the names MakePartFile could have given for this destination, then removes those that are
// regular files, older than this program and not open for writing. Answers how many went, and 0
// when the folder can't be read.
int32_t RemoveStalePartFilesOf(const std::string& destination) {
  size_t slash = destination.rfind('/');
  if (slash == std::string::npos) return 0;
  std::string folder = destination.substr(0, slash + 1);
  std::string name = destination.substr(slash + 1);
  constexpr size_t kAround = 1 + 1 + kRandomLength + kSuffixLength;
  // The same cut as in MakePartFile: 13 characters go around the name, so 242 are kept. If the two
  // differed, the part files of long names would not be found.
  if (name.size() > kLongestPartName - kAround) name.resize(kLongestPartName - kAround);
  const std::string prefix = "." + name + ".";
  DIR* d = ::opendir(folder.c_str());
  if (!d) return 0;
  std::vector<std::string> candidates;
  while (dirent* e = ::readdir(d)) {
    std::string n = e->d_name;
    // The exact length keeps out part files of longer names that begin alike. For report.pdf it is
    // 12 + 6 + 5 = 23 characters.
    if (n.size() == prefix.size() + kRandomLength + kSuffixLength && n.compare(0, prefix.size(), prefix) == 0 &&
        IsPartFileName(n))
      candidates.push_back(n);
  }
  ::closedir(d);
  // Looking up the open files is left out when there is nothing to remove.
  if (candidates.empty()) return 0;
  std::set<FileIdentity> writers = FilesOpenForWriting();
  int32_t removed = 0;
  for (const auto& n : candidates) {
    struct stat st;
    std::string path = folder + n;
    // lstat does not follow links, so a symbolic link with a fitting name is left alone.
    if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    int64_t written = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    if (written >= g_programStarted || writers.count(IdentityOf(st))) continue;
    if (::unlink(path.c_str()) == 0) ++removed;
  }
  return removed;
}

// Answers an open descriptor and puts the file's path in temp, or answers -1 with the reason in
// errno.
int MakePartFile(const std::string& destination, std::string* temp) {
  size_t slash = destination.rfind('/');
  if (slash == std::string::npos) {
    errno = ENOENT;
    return -1;
  }
  std::string name = destination.substr(slash + 1);
  constexpr size_t kAround = 1 + 1 + kRandomLength + kSuffixLength;
  if (name.size() > kLongestPartName - kAround) name.resize(kLongestPartName - kAround);
  *temp = destination.substr(0, slash + 1) + "." + name + "." + std::string(kRandomLength, 'X') + kSuffix;
  // mkostemps fills in the six X within temp itself and skips the suffix. As the file lies in the
  // destination's folder, the later rename stays within one directory.
  return ::mkostemps(temp->data(), static_cast<int>(kSuffixLength), O_CLOEXEC);
}

// Answers 0 or the errno of the first step that failed. Each later step runs only while error is
// 0, except close, which must happen either way.
int32_t WriteFileWhole(const std::string& destination, const std::string& text, mode_t mode) {
  ReplaceTarget target = ResolveReplaceTarget(destination);
  // This kind of target is written in place, without a part file, and mode is not applied to it.
  if (target.writeInto) {
    int fd = OpenWriteInto(target.path);
    if (fd < 0) return errno;
    int32_t error = WriteAllTo(fd, text.data(), text.size());
    if (::close(fd) != 0 && error == 0) error = errno;
    return error;
  }
  std::string part;
  int fd = MakePartFile(target.path, &part);
  if (fd < 0) return errno;
  int32_t error = WriteAllTo(fd, text.data(), text.size());
  // mkostemps creates the file for its owner only, so the wanted mode is set here, and fchmod is
  // not subject to the umask.
  if (error == 0 && ::fchmod(fd, mode) != 0) error = errno;
  // The data must be on disk before the rename, or a crash could leave the destination's name on
  // an incomplete file.
  if (error == 0 && ::fsync(fd) != 0) error = errno;
  if (::close(fd) != 0 && error == 0) error = errno;
  // The rename replaces the destination in one step, so a reader sees the old file or the whole
  // new one.
  if (error == 0 && ::rename(part.c_str(), target.path.c_str()) != 0) error = errno;
  if (error != 0) ::unlink(part.c_str());
  return error;
}

bool IsPartFileName(const std::string& name) {
  if (name.size() < 2 || name[0] != '.') return false;
  // "." NAME "." XXXXXX ".part", NAME not empty.
  constexpr size_t kTail = 1 + kRandomLength + kSuffixLength;
  // The shortest match has 14 characters, such as .a.XXXXXX.part. The size is checked first so
  // that the subtractions can't wrap below zero.
  if (name.size() >= 2 + kTail && name.compare(name.size() - kSuffixLength, kSuffixLength, kSuffix) == 0 &&
      name[name.size() - kTail] == '.' && AllRandom(name, name.size() - kTail + 1))
    return true;
  // "." NAME ".part-" XXXXXX, NAME not empty.
  constexpr size_t kOlderTail = kOlderInfixLength + kRandomLength;
  return name.size() >= 2 + kOlderTail &&
         name.compare(name.size() - kOlderTail, kOlderInfixLength, kOlderInfix) == 0 &&
         AllRandom(name, name.size() - kRandomLength);
}

int32_t RemoveStalePartFiles(const std::string& folder, int64_t startedNs, const std::set<FileIdentity>& writers) {
  int32_t removed = 0;
  // Status and removal go through this descriptor, so they act on the folder that was opened even
  // if its path is renamed meanwhile.
  int dirFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirFd < 0) return 0;
  // On success the stream owns dirFd and closedir closes it. Only a failure leaves it to be closed
  // by hand.
  DIR* d = ::fdopendir(dirFd);
  if (!d) {
    ::close(dirFd);
    return 0;
  }
  while (dirent* e = ::readdir(d)) {
    std::string name = e->d_name;
    if (!IsPartFileName(name)) continue;
    struct stat st;
    if (::fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) continue;
    int64_t written = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    // A file as new as startedNs counts as in use, and so does an older one that is among the
    // writers.
    if (written >= startedNs || writers.count(IdentityOf(st))) continue;
    if (::unlinkat(dirFd, name.c_str(), 0) == 0) ++removed;
  }
  ::closedir(d);
  return removed;
}

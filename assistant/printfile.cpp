// Print files: the spool listing, the completeness test and the PDF names.
#include "assistant/printfile.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <tuple>

namespace {

// Finds print files in a spool folder, decides whether one has been fully written and picks the
// PDF path for it. IsPrintFileComplete ties the parts together: it looks for the end mark in the
// file's tail, falls back on comparing sizes between two calls, then reads the header for a title
// and passes the resulting name to UniquePDFPath. The caller keeps the last size of each file
// between calls; nothing is stored here.
constexpr size_t kTailBytes = 20;
constexpr size_t kHeaderBytes = 4096;
constexpr size_t kNameLimit = 255;

// At least one character must stand before the extension, so a file named just ".ps" is not
// listed.
bool EndsWithPs(const std::string& name) {
  if (name.size() < 4) return false;
  const char* e = name.c_str() + name.size() - 3;
  return e[0] == '.' && (e[1] == 'p' || e[1] == 'P') && (e[2] == 's' || e[2] == 'S');
}

// Reads up to n bytes at offset; what could be read.
std::string ReadAt(int fd, uint64_t offset, size_t n) {
  std::string out(n, '\0');
  size_t got = 0;
  while (got < n) {
    ssize_t r = ::pread(fd, out.data() + got, n - got, static_cast<off_t>(offset + got));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;
    got += static_cast<size_t>(r);
  }
  out.resize(got);
  return out;
}

std::string StemOf(const std::string& path) {
  std::string name = FileNameOf(path);
  size_t dot = name.rfind('.');
  // A leading dot does not count as the start of an extension: "x.y.eps" gives "x.y", but ".ps"
  // stays whole.
  return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}

bool Taken(const std::string& path) {
  struct stat st;
  // lstat also sees a link that points to nothing. Errors other than ENOENT count as taken, so a
  // folder that cannot be searched ends in an empty path, not in a name wrongly held to be free.
  return ::lstat(path.c_str(), &st) == 0 || errno != ENOENT;
}

}  // namespace

std::string CutName(const std::string& name, size_t limit) {
  if (name.size() <= limit) return name;
  // Bytes of the form 10xxxxxx continue a UTF-8 character, so the cut moves back until the first
  // dropped byte starts one. With 250 "x" before a two-byte "é", a limit of 251 leaves 250 bytes.
  size_t end = limit;
  while (end > 0 && (static_cast<unsigned char>(name[end]) & 0xC0) == 0x80) --end;
  return name.substr(0, end);
}

std::string UniquePDFPath(const std::string& folder, const std::string& name) {
  for (int n = 1; n <= 9999; ++n) {
    std::string suffix = n == 1 ? "" : " (" + std::to_string(n) + ")";
    // The 4 is the length of ".pdf" or ".log". With a NAME_MAX of 255 the name gets 251 bytes, or
    // 247 beside " (2)".
    std::string stem = CutName(name, NAME_MAX - suffix.size() - 4) + suffix;
    if (!Taken(folder + stem + ".pdf") && !Taken(folder + stem + ".log")) return folder + stem + ".pdf";
  }
  return "";
}

std::string MakeAbsolute(const std::string& path) {
  if (path.empty() || path[0] == '/') return path;
  char here[4096];
  if (!::getcwd(here, sizeof here)) return path;
  std::string p = path;
  while (p.rfind("./", 0) == 0) p = p.substr(2);
  return std::string(here) + "/" + p;
}

std::string FolderOf(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? "" : path.substr(0, slash + 1);
}

std::string FileNameOf(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::vector<std::string> ListPrintFiles(const std::string& folder) {
  std::vector<std::tuple<int64_t, int64_t, std::string>> found;
  if (DIR* d = ::opendir(folder.c_str())) {
    while (dirent* e = ::readdir(d)) {
      std::string name = e->d_name;
      if (!EndsWithPs(name)) continue;
      std::string path = folder + "/" + name;
      struct stat st;
      // lstat does not follow links, so a link to a print file is left out along with folders.
      if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
      found.emplace_back(st.st_mtim.tv_sec, st.st_mtim.tv_nsec, path);
    }
    ::closedir(d);
  }
  // Tuples compare seconds, then nanoseconds, then the path, which gives files of equal age a
  // fixed order.
  std::sort(found.begin(), found.end());
  std::vector<std::string> out;
  for (auto& f : found) out.push_back(std::get<2>(f));
  return out;
}

size_t FindPercentMark(const std::string& bytes, const std::string& mark) {
  size_t i = 0;
  while (i < bytes.size()) {
    if (bytes[i] != '%') {
      ++i;
      continue;
    }
    if (bytes.compare(i, mark.size(), mark) == 0) return i;
    while (i < bytes.size() && bytes[i] == '%') ++i;
  }
  return std::string::npos;
}

std::string PDFNameFromHeader(const std::string& header, const std::string& fallback) {
  const std::string key = "%%Title: ";
  size_t at = FindPercentMark(header, key);
  if (at == std::string::npos) return fallback;
  size_t start = at + key.size();
  // The explicit length 3 keeps the NUL byte in the set; without it the string would end before
  // it.
  size_t lineEnd = header.find_first_of(std::string("\r\n\0", 3), start);
  if (lineEnd == std::string::npos) lineEnd = header.size();
  // A dash within the title line drops what precedes it: "Report - Budget 1997.doc" goes on from
  // "Budget", and the stops below end it at the blank.
  size_t dash = header.find('-', start);
  if (dash != std::string::npos && dash < lineEnd) {
    start = dash + 1;
    while (start < header.size() && header[start] == ' ') ++start;
  }
  if (start >= header.size() || header[start] == '(') return fallback;
  const std::string stops(". \r\n\0", 5);
  // The first character is taken as it is, unless it ends the line.
  if (header[start] == '\r' || header[start] == '\n' || header[start] == '\0') return fallback;
  // The search starts one past the first character, so a leading dot is kept: ".x.y" gives ".x".
  size_t end = header.find_first_of(stops, start + 1);
  if (end == std::string::npos) end = header.size();
  std::string name = header.substr(start, std::min(end - start, kNameLimit));
  // The name stays a name in the print file's folder.
  std::replace(name.begin(), name.end(), '/', '_');
  return name;
}

bool IsPrintFileComplete(PrintFileRecord* r, uint64_t* lastSize) {
  // O_NOFOLLOW refuses a link put in the file's place, and O_NONBLOCK keeps the open from waiting
  // on a pipe without a writer.
  int fd = ::open(r->input.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) return false;
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return false;
  }
  uint64_t size = static_cast<uint64_t>(st.st_size);
  size_t tail = static_cast<size_t>(std::min<uint64_t>(size, kTailBytes));
  // Only the last 20 bytes count, so an end mark in the middle of the file does not make it
  // complete. The tail is never longer than the file, which keeps the offset from going below
  // zero.
  bool ended = FindPercentMark(ReadAt(fd, size - tail, tail), "%%EOF") != std::string::npos;
  if (!ended) {
    // A 40-byte file without the mark fails at first and stores 40; it passes at the next call if
    // it is still 40 bytes. An empty file matches a *lastSize of 0 and is stopped by the empty
    // header below.
    if (size != *lastSize) {
      *lastSize = size;
      ::close(fd);
      return false;
    }
  }
  std::string header = ReadAt(fd, 0, kHeaderBytes - 1);
  ::close(fd);
  if (header.empty()) return false;
  r->output = UniquePDFPath(FolderOf(r->input), PDFNameFromHeader(header, StemOf(r->input)));
  return true;
}

std::string MakePDFPathFor(const std::string& input) { return FolderOf(input) + StemOf(input) + ".pdf"; }

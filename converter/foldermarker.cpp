// Marker records: a header line, then each field as its byte count in
// decimal, a newline, the bytes and a newline.
#include "converter/foldermarker.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "converter/partfiles.h"

namespace {

constexpr char kHeader[] = "quorvapr folder job 1\n";
// Both limits bind the reader only: a longer file or field is refused, one of exactly this size is
// still taken.
constexpr size_t kLongestMarker = 65536;
constexpr size_t kLongestField = 16384;

void PutField(std::string* out, const std::string& field) {
  *out += std::to_string(field.size());
  *out += '\n';
  *out += field;
  *out += '\n';
}

// Reads one field at *at and moves past it. From "7\nrunning\n" at 0 the length is 7, the bytes
// start at 2 and *at becomes 10. On false, *at and *field are unchanged.
bool TakeField(const std::string& in, size_t* at, std::string* field) {
  size_t length = 0, i = *at, digits = 0;
  for (; i < in.size() && in[i] >= '0' && in[i] <= '9'; ++i, ++digits) {
    length = length * 10 + static_cast<size_t>(in[i] - '0');
    // Tested after each digit, so a long run of digits is refused before the length can overflow.
    if (length > kLongestField) return false;
  }
  if (digits == 0 || i >= in.size() || in[i] != '\n') return false;
  ++i;
  // The extra 1 is the closing newline. The size test must come first, as it keeps the index after
  // it inside the text.
  if (in.size() - i < length + 1 || in[i + length] != '\n') return false;
  field->assign(in, i, length);
  *at = i + length + 1;
  return true;
}

// Takes digits alone: empty text, a sign or a space gives false and leaves *value as it was.
bool ParseInt64(const std::string& text, int64_t* value) {
  if (text.empty() || text.size() > 19) return false;
  int64_t v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  *value = v;
  return true;
}

}  // namespace

// The order of the fields is the format, as they carry no names; DecodeFolderJobMarker must take
// them in the same order.
std::string EncodeFolderJobMarker(const FolderJobMarker& m) {
  std::string out = kHeader;
  PutField(&out, m.phase == FolderJobPhase::Placing ? "placing" : "running");
  PutField(&out, m.input);
  PutField(&out, m.outPath);
  PutField(&out, m.pdf);
  // A negative start is written as 0, because ParseInt64 accepts no minus sign.
  PutField(&out, std::to_string(m.startedNs < 0 ? 0 : m.startedNs));
  return out;
}

bool DecodeFolderJobMarker(const std::string& bytes, FolderJobMarker* m) {
  constexpr size_t kHeaderLength = sizeof kHeader - 1;
  if (bytes.compare(0, kHeaderLength, kHeader) != 0) return false;
  size_t at = kHeaderLength;
  std::string phase, started;
  FolderJobMarker r;
  // Bytes left over after the fifth field make the marker invalid. Everything is read into r, so
  // *m changes only when the whole marker is good.
  if (!TakeField(bytes, &at, &phase) || !TakeField(bytes, &at, &r.input) || !TakeField(bytes, &at, &r.outPath) ||
      !TakeField(bytes, &at, &r.pdf) || !TakeField(bytes, &at, &started) || at != bytes.size())
    return false;
  if (phase == "running")
    r.phase = FolderJobPhase::Running;
  else if (phase == "placing")
    r.phase = FolderJobPhase::Placing;
  else
    return false;
  if (!ParseInt64(started, &r.startedNs) || r.input.empty() || r.outPath.empty()) return false;
  *m = std::move(r);
  return true;
}

int32_t WriteFolderJobMarker(const std::string& path, const FolderJobMarker& m) {
  return WriteFileWhole(path, EncodeFolderJobMarker(m), 0600);
}

bool ReadFolderJobMarker(const std::string& path, FolderJobMarker* m) {
  // O_NOFOLLOW makes the open fail when the path itself is a symbolic link.
  int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  std::string bytes;
  std::vector<char> block(8192);
  for (;;) {
    ssize_t n = ::read(fd, block.data(), block.size());
    if (n < 0 && errno == EINTR) continue;
    // A read error ends the loop like the end of the file; a marker cut short by it then fails to
    // decode.
    if (n <= 0) break;
    bytes.append(block.data(), static_cast<size_t>(n));
    // Stops an oversized file early, at most one block past the limit; the size test below then
    // refuses it.
    if (bytes.size() > kLongestMarker) break;
  }
  ::close(fd);
  return bytes.size() <= kLongestMarker && DecodeFolderJobMarker(bytes, m);
}

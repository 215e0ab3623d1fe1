// What a file is by its first bytes.
#include "recognizer/image/imagesniff.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

bool StartsWith(const uint8_t* bytes, size_t count, const char* text, size_t length) {
  return count >= length && std::memcmp(bytes, text, length) == 0;
}

uint32_t Little32(const uint8_t* p) {
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

bool IsTiff(const uint8_t* b, size_t n) {
  if (n < 4) return false;
  return (b[0] == 'I' && b[1] == 'I' && (b[2] == 42 || b[2] == 43) && b[3] == 0) ||
         (b[0] == 'M' && b[1] == 'M' && b[2] == 0 && (b[3] == 42 || b[3] == 43));
}

// "BM" alone starts many texts: the reserved words are zero and the
// second header has one of the sizes the format knows (its high half, when
// the bytes reach it, zero).
bool IsBmp(const uint8_t* b, size_t n) {
  if (n < 16 || b[0] != 'B' || b[1] != 'M' || Little32(b + 6) != 0) return false;
  if (n >= 18 && (b[16] != 0 || b[17] != 0)) return false;
  switch (uint32_t{b[14]} | uint32_t{b[15]} << 8) {
    case 12: case 16: case 40: case 52: case 56: case 64: case 108: case 124:
      return true;
    default:
      return false;
  }
}

// "P1" to "P7" and a white-space byte.
bool IsNetpbm(const uint8_t* b, size_t n) {
  return n >= 3 && b[0] == 'P' && b[1] >= '1' && b[1] <= '7' &&
         (b[2] == ' ' || b[2] == '\t' || b[2] == '\n' || b[2] == '\r');
}

bool ContainsPdfHeader(const uint8_t* b, size_t n) {
  static const char kHeader[] = "%PDF-";
  for (size_t i = 0; i + 5 <= n; ++i)
    if (std::memcmp(b + i, kHeader, 5) == 0) return true;
  return false;
}

// UTF-8 throughout (a sequence cut by the end of the sample counts).
bool IsUtf8(const uint8_t* b, size_t n) {
  for (size_t i = 0; i < n;) {
    uint8_t c = b[i];
    size_t follow = c < 0x80 ? 0 : (c & 0xE0) == 0xC0 && c >= 0xC2 ? 1 : (c & 0xF0) == 0xE0 ? 2
                    : (c & 0xF8) == 0xF0 && c <= 0xF4 ? 3 : 9;
    if (follow == 9) return false;
    for (size_t k = 1; k <= follow && i + k < n; ++k)
      if ((b[i + k] & 0xC0) != 0x80) return false;
    i += follow + 1;
  }
  return true;
}

// Text: no NUL and no control byte but white space and escape; UTF-8, or
// a single-byte code page's text, where letters beyond ASCII are few.
bool IsText(const uint8_t* b, size_t n) {
  size_t high = 0;
  for (size_t i = 0; i < n; ++i) {
    uint8_t c = b[i];
    if (c >= 0x80) ++high;
    if (c >= 0x20 && c != 0x7F) continue;
    if (c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r' || c == 0x1B) continue;
    return false;
  }
  return high == 0 || IsUtf8(b, n) || 4 * high <= n;
}

}  // namespace

ImageFileKind SniffImageBytes(const uint8_t* b, size_t n) {
  if (!b || n == 0) return ImageFileKind::kEmpty;
  if (n > kImageSniffBytes) n = kImageSniffBytes;
  if (IsTiff(b, n)) return ImageFileKind::kTiff;
  if (StartsWith(b, n, "\x89PNG\r\n\x1A\n", 8)) return ImageFileKind::kPng;
  if (n >= 3 && b[0] == 0xFF && b[1] == 0xD8 && b[2] == 0xFF) return ImageFileKind::kJpeg;
  if (StartsWith(b, n, "GIF87a", 6) || StartsWith(b, n, "GIF89a", 6)) return ImageFileKind::kGif;
  if (n >= 12 && StartsWith(b, n, "RIFF", 4) && std::memcmp(b + 8, "WEBP", 4) == 0) return ImageFileKind::kWebp;
  if (StartsWith(b, n, "\0\0\0\x0CjP  \r\n\x87\n", 12) || StartsWith(b, n, "\xFF\x4F\xFF\x51", 4))
    return ImageFileKind::kJpeg2000;
  if (IsBmp(b, n)) return ImageFileKind::kBmp;
  if (StartsWith(b, n, "\xC5\xD0\xD3\xC6", 4) || StartsWith(b, n, "%!", 2) || StartsWith(b, n, "\x04%!", 3))
    return ImageFileKind::kPostScript;
  // A PDF reader looks for the header within the first kilobyte.
  if (ContainsPdfHeader(b, n)) return ImageFileKind::kPdf;
  if (IsNetpbm(b, n)) return ImageFileKind::kNetpbm;
  if (IsText(b, n)) return ImageFileKind::kText;
  return ImageFileKind::kOther;
}

bool SniffImageFile(const char* path, ImageFileKind* kind) {
  *kind = ImageFileKind::kOther;
  struct stat st;
  if (!path || stat(path, &st) != 0) return false;
  // Only a regular file is opened: opening a pipe would wait for its writer.
  if (!S_ISREG(st.st_mode)) {
    *kind = ImageFileKind::kNotAFile;
    return true;
  }
  int fd = open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return false;
  // Replaced by something else between the two looks.
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    *kind = ImageFileKind::kNotAFile;
    return true;
  }
  uint8_t bytes[kImageSniffBytes];
  size_t have = 0;
  while (have < sizeof bytes) {
    ssize_t got = read(fd, bytes + have, sizeof bytes - have);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      int saved = errno;
      close(fd);
      errno = saved;
      return false;
    }
    if (got == 0) break;
    have += static_cast<size_t>(got);
  }
  close(fd);
  *kind = SniffImageBytes(bytes, have);
  return true;
}

bool IsPageImageKind(ImageFileKind kind) {
  return kind == ImageFileKind::kTiff || kind == ImageFileKind::kPng || kind == ImageFileKind::kJpeg;
}

const char* ImageFileKindText(ImageFileKind kind) {
  switch (kind) {
    case ImageFileKind::kEmpty: return "an empty file";
    case ImageFileKind::kTiff: return "a TIFF image";
    case ImageFileKind::kPng: return "a PNG image";
    case ImageFileKind::kJpeg: return "a JPEG image";
    case ImageFileKind::kPdf: return "a PDF document";
    case ImageFileKind::kPostScript: return "a PostScript file";
    case ImageFileKind::kGif: return "a GIF image";
    case ImageFileKind::kBmp: return "a BMP image";
    case ImageFileKind::kText: return "a text file";
    case ImageFileKind::kWebp: return "a WebP image";
    case ImageFileKind::kJpeg2000: return "a JPEG 2000 image";
    case ImageFileKind::kNetpbm: return "a Netpbm image";
    case ImageFileKind::kNotAFile: return "a folder, a pipe or a device";
    case ImageFileKind::kOther: break;
  }
  return "a file of unknown kind";
}

#include "recognizer/image/imagesniff.h"

#include <cstring>

namespace {

bool StartsWith(const uint8_t* bytes, size_t count, const char* mark, size_t length) {
  return count >= length && std::memcmp(bytes, mark, length) == 0;
}

// "%PDF-" where readers look for it: within the first bytes, after any
// junk a producer put before it.
bool HasPdfMark(const uint8_t* bytes, size_t count) {
  for (size_t i = 0; i + 5 <= count; ++i)
    if (std::memcmp(bytes + i, "%PDF-", 5) == 0) return true;
  return false;
}

// Text: no NUL and no control character other than the white-space ones
// and escape; bytes above 127 pass (UTF-8 or a code page).
bool LooksLikeText(const uint8_t* bytes, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    const uint8_t c = bytes[i];
    if (c >= 0x20 && c != 0x7F) continue;
    if (c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v' || c == 0x1B) continue;
    return false;
  }
  return true;
}

}  // namespace

ImageFileKind SniffImageBytes(const uint8_t* bytes, size_t count) {
  if (!bytes || count == 0) return ImageFileKind::kEmpty;
  if (count > kImageSniffBytes) count = kImageSniffBytes;
  // Classic and big TIFF, both byte orders.
  if (StartsWith(bytes, count, "II*\0", 4) || StartsWith(bytes, count, "MM\0*", 4) ||
      StartsWith(bytes, count, "II+\0", 4) || StartsWith(bytes, count, "MM\0+", 4))
    return ImageFileKind::kTiff;
  if (StartsWith(bytes, count, "\x89PNG\r\n\x1a\n", 8)) return ImageFileKind::kPng;
  if (StartsWith(bytes, count, "\xFF\xD8\xFF", 3)) return ImageFileKind::kJpeg;
  if (StartsWith(bytes, count, "GIF87a", 6) || StartsWith(bytes, count, "GIF89a", 6)) return ImageFileKind::kGif;
  if (HasPdfMark(bytes, count)) return ImageFileKind::kPdf;
  // PostScript, also as a printer driver sends it (a leading ^D) and as a
  // DOS EPS file's binary header.
  if (StartsWith(bytes, count, "%!", 2) || StartsWith(bytes, count, "\x04%!", 3) ||
      StartsWith(bytes, count, "\xC5\xD0\xD3\xC6", 4))
    return ImageFileKind::kPostScript;
  if (LooksLikeText(bytes, count)) return ImageFileKind::kText;
  // Two letters only: looked at after text, so that a note beginning "BM" stays a text file.
  if (StartsWith(bytes, count, "BM", 2) && count >= 14) return ImageFileKind::kBmp;
  return ImageFileKind::kOther;
}

bool IsPageImageKind(ImageFileKind kind) {
  return kind == ImageFileKind::kTiff || kind == ImageFileKind::kPng || kind == ImageFileKind::kJpeg;
}

const char* ImageFileKindText(ImageFileKind kind) {
  switch (kind) {
    case ImageFileKind::kEmpty:
      return "an empty file";
    case ImageFileKind::kTiff:
      return "a TIFF image";
    case ImageFileKind::kPng:
      return "a PNG image";
    case ImageFileKind::kJpeg:
      return "a JPEG image";
    case ImageFileKind::kPdf:
      return "a PDF document";
    case ImageFileKind::kPostScript:
      return "a PostScript file";
    case ImageFileKind::kGif:
      return "a GIF image";
    case ImageFileKind::kBmp:
      return "a BMP image";
    case ImageFileKind::kText:
      return "a text file";
    case ImageFileKind::kOther:
      break;
  }
  return "a file of unknown kind";
}

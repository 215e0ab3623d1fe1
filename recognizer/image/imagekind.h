// The kind of an image file, known by its first bytes whatever its name:
// the kinds the image input reads (TIFF, PNG, JPEG) and the kinds a user is
// likely to hand it instead, so that a refusal can say what the file is.
#pragma once
#include <cstddef>
#include <cstdint>

enum class ImageFileKind : int16_t {
  kUnknown = 0,   // none of the kinds below
  kEmpty,         // no bytes at all
  kNotAFile,      // a folder, a pipe, a device or a socket
  kTiff,          // classic TIFF or BigTIFF, either byte order
  kPng,
  kJpeg,
  kPdf,
  kPostScript,    // PostScript or EPS (also the DOS EPS binary header)
  kGif,
  kBmp,
  kWebp,
  kJpeg2000,      // the JP2 box form or a bare codestream
  kNetpbm,        // PBM, PGM, PPM, PAM
  kText,          // printable text without NUL bytes
};

// The first bytes the kind is judged by; fewer (a short file) are enough.
constexpr size_t kImageKindBytes = 1024;

// The kind of a file whose first count bytes are these.
ImageFileKind ImageKindOfBytes(const uint8_t* bytes, size_t count);
// The kind of the file at path, from its first kImageKindBytes bytes. A
// pipe or a device is never read (nor waited on): it is kNotAFile. False,
// with errno set, when the file does not open or a read fails.
bool ImageKindOfFile(const char* path, ImageFileKind* kind);
// Whether the image input reads files of the kind (TIFF, PNG, JPEG).
bool IsImageInputKind(ImageFileKind kind);
// What the kind is, as a user reads it after "The file is ": "a TIFF
// image", "a PDF document", "text", "empty", "of an unknown kind", ...
const char* ImageKindText(ImageFileKind kind);

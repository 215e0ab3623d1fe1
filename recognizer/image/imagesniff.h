// What a file is by its first bytes, whatever its name: one of the page
// image kinds the image input reads (TIFF, PNG, JPEG), or what else it is,
// in words that a message can name ("a PDF document", "a text file" ...).
#pragma once
#include <cstddef>
#include <cstdint>

enum class ImageFileKind : int32_t {
  kEmpty,       // no bytes at all
  kTiff,        // classic TIFF or BigTIFF, either byte order
  kPng,
  kJpeg,
  kPdf,
  kPostScript,  // also as a printer driver sends it (a leading ^D) and as a DOS EPS file
  kGif,
  kBmp,
  kText,        // no NUL and no control byte but white space and escape
  kWebp,
  kJpeg2000,    // the JP2 box form or a bare codestream
  kNetpbm,      // PBM, PGM, PPM, PAM
  kNotAFile,    // a folder, a pipe, a socket or a device
  kOther,       // none of the kinds above
};

// The bytes a sniff looks at: enough for every signature, for a PDF
// header where readers look for it and for telling text from binary data.
constexpr size_t kImageSniffBytes = 1024;

// The kind of a file that begins with these bytes (count 0: an empty file);
// bytes past kImageSniffBytes are not looked at.
ImageFileKind SniffImageBytes(const uint8_t* bytes, size_t count);
// The kind of the file at path, from its first bytes. Only a regular file
// is opened (a pipe or a device is kNotAFile, never read nor waited on).
// False, with errno set, when the file does not open or a read fails.
bool SniffImageFile(const char* path, ImageFileKind* kind);
// Whether the image input reads files of this kind as page images.
bool IsPageImageKind(ImageFileKind kind);
// The kind in words, with its article: "a TIFF image", "a PDF document",
// "an empty file", "a file of unknown kind".
const char* ImageFileKindText(ImageFileKind kind);

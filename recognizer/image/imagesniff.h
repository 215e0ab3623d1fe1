// What a file is by its first bytes: one of the page image kinds the image
// input reads (TIFF, PNG, JPEG), or what else it is, in words that a
// message can name ("a PDF document", "a text file" ...). Nothing here
// opens a file: the caller hands over the bytes it read.
#pragma once
#include <cstddef>
#include <cstdint>

enum class ImageFileKind : int32_t {
  kEmpty,
  kTiff,
  kPng,
  kJpeg,
  kPdf,
  kPostScript,
  kGif,
  kBmp,
  kText,
  kOther,
};

// The bytes a sniff looks at: enough for every signature and for telling
// text from binary data.
constexpr size_t kImageSniffBytes = 512;

// The kind of a file that begins with these bytes (count 0: an empty file).
ImageFileKind SniffImageBytes(const uint8_t* bytes, size_t count);
// Whether the image input reads files of this kind as page images.
bool IsPageImageKind(ImageFileKind kind);
// The kind in words, with its article: "a TIFF image", "a PDF document",
// "an empty file", "a file of unknown kind".
const char* ImageFileKindText(ImageFileKind kind);

// Image file output: the bitmap of a kwInputImageRequest written to the
// request's path in a format of the writable-format list (the built-in TIFF
// writer or an export plug-in). The format is found and the checks made
// before any file is touched; the file is written under a temporary name
// beside the target and renamed into place (with appendPage, the temporary
// file starts as a copy of the old one), so a failed write leaves the old
// file as it was.
#pragma once
#include "recognizer/image/inputrequest.h"

// Not enough free space for the image.
constexpr Status kStatusNoDiskRoom = 9017;
// The file (or its folder) cannot be written; the path is the message argument.
constexpr Status kStatusFileNotWritable = 9094;

// The module of the built-in TIFF writer in the writable-format list.
constexpr const char* kBuiltInFormatModule = "_DEFAULT";

// What the image file output needs of the writable-format list.
struct WritableFormatHooks {
  // The module of the writable format for the path and formatNumber (a
  // 0-based index into the list; -1 chooses by the file's extension):
  // kBuiltInFormatModule or a plug-in's path; none when no format matches.
  const char* (*find)(const char* path, int16_t formatNumber) = nullptr;
  // Writes request.bitmap into the file path through the plug-in module.
  Status (*writePlugin)(const char* module, const char* path, kwInputImageRequest& request) = nullptr;
};
// Replaces the hooks; a null member keeps the built-in one: find knows the
// built-in list alone (one TIFF entry, "*.tif;"), writePlugin refuses with 9019.
void SetWritableFormatHooks(const WritableFormatHooks& hooks);
// The writable-format lookup on the built-in list: an index other than -1
// is that entry (0, the TIFF one); -1 takes the three characters after the
// last "." of the file name, lower-cased ("qsi", the temporary image files,
// read as "tif"), which must be "tif"; a name without "." takes the first entry.
const char* FindBuiltInWritableFormat(const char* path, int16_t formatNumber);

// Writes the request's bitmap to its path:
// 9019 no bitmap or no matching format; 9017 when the image (rows x packed
// row bytes) exceeds 1.1 x the free bytes of the target's folder (taken from
// GetDiskFreeBytes, which tests can replace); 9094 an existing file that is
// not writable, or a folder where no file can be made; then the format's
// writer's status; 9016 when the written file cannot be put in place.
Status WriteImageFile(kwInputImageRequest& request);

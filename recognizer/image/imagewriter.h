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

// Writes the request's bitmap to its path in the format that the writable
// list (imageformats.h, built when missing) gives for the path and
// request.formatNumber (0-based, -1 by the file's extension): the built-in
// TIFF writer or a plug-in's write. 9019 no bitmap or no matching format;
// 9017 when the image (rows x packed row bytes) exceeds 1.1 x the free bytes of the target's folder (taken from
// GetDiskFreeBytes, which tests can replace); 9094 an existing file that is
// not writable, or a folder where no file can be made; then the format's
// writer's status; 9016 when the written file cannot be put in place.
Status WriteImageFile(kwInputImageRequest& request);

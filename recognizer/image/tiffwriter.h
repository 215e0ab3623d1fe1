// The built-in TIFF writer over libtiff: a bitmap's whole image as one new
// TIFF directory, LZW-compressed, with our tags (Software "Tessaly Quorinth
// Scrivan", resolution in inches, photometric 0, 3 or 2 by depth, the
// colour map at 4 and 8 bits, private tag 1687).
#pragma once
#include "recognizer/image/inputrequest.h"

// The private tag every written directory carries (value 1).
constexpr uint32_t kTIFFTagQuorinthPage = 1687;
// What the writer puts in the Software tag.
constexpr const char* kTIFFSoftware = "Tessaly Quorinth Scrivan";

// Writes request.bitmap to request.path: a new file, or with
// request.appendPage a new directory after the file's last one. Progress
// (kind 12) and the user stop as the request asks. 9014 when libtiff refuses
// the file, a tag or a row (a partly written file is removed); 9065 when the
// file to append to is damaged; 9026 on a stop; BLock's failures pass
// through. libtiff's errors and warnings go to the debug log.
Status WriteTIFFThroughISIS(kwInputImageRequest& request);
// The same into another file than request.path (the name the image file
// output writes under before it renames the file into place).
Status WriteTIFFFile(kwInputImageRequest& request, const char* path);

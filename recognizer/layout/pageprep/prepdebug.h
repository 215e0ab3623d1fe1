// Where page preparation's debug files go and how they are named: the
// debug folder of the settings (DebugFolder in [ScrivServe], a folder
// under the state folder when relative; default scrivserve/debug), and the
// stems taken from the page image's file name.
#pragma once
#include <cstddef>

// The debug folder, made 0700 when missing; false when it cannot be had or does not fit.
bool PrepDebugFolder(char* out, size_t size);
// The stem of the raster tables' file: the name after its last '\', ':'
// or '/', up to the first '.' or blank; "temp" for a page without a file
// name. False for a stem that is empty or "..", or does not fit.
bool RasterTablesStem(const char* fileName, char* out, size_t size);
// The stem of the processed image's file: the same, ended by the first '.' only.
bool ProcessedImageStem(const char* fileName, char* out, size_t size);

// A file written whole: into a temporary beside it, then renamed over it, so
// that a reader never sees half of it.
#pragma once
#include <string>

// Makes the folders on the way; true when the file holds bytes.
bool WriteWholeFile(const std::string& path, const std::string& bytes);
// Removes the file; true when it is gone (also when it never was).
bool RemoveFileIfThere(const std::string& path);

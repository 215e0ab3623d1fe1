// File and folder choosers; paths are native file names.
#pragma once
#include <string>

// Open: PostScript and EPS filters and all files, starting in `folder`.
bool GtkChooseOpenFile(const std::string& folder, std::string* path);
// Save: starting in `folder` with `name`, asking before it overwrites.
bool GtkChooseSaveFile(const std::string& folder, const std::string& name, std::string* path);
bool GtkChooseFolder(const std::string& folder, std::string* path);

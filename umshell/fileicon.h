// Whether a file carries an icon of its own: an icon resource file (the
// ".ico" form: reserved 0, type 1, at least one image).
#pragma once
#include <string>

bool FileHasOwnIcon(const std::string& path);
// The first "*.ufi" file of the folder (extension compared without regard to
// case; the first name in byte order, so that the answer does not depend on
// the directory's order); empty when there is none.
std::string FirstUfiFileIn(const std::string& folder);

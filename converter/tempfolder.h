// The program's private temporary folder: "quorvapr-PID-XXXXXX" below the
// temporary root (0700), locked (flock) for as long as the program runs; and
// the start-up sweep of the folders that killed programs left behind.
#pragma once
#include <cstdint>
#include <string>

// Makes the folder and takes its lock (held until the process ends): its
// path, or empty with errno set.
std::string MakeProgramTempFolder(const std::string& root);
// Removes this user's folders of that form whose program is gone: nobody
// holds the folder's lock and no other process has the pid in its name.
// Called before this process makes its own. The number removed.
int32_t RemoveStaleTempFolders(const std::string& root);

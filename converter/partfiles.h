// Files written under a temporary name beside their destination and then
// renamed over it: ".NAME.XXXXXX.part" (and the older ".NAME.part-XXXXXX"),
// NAME the final file name, six random characters; and the start-up sweep
// of those a killed program left behind.
#pragma once
#include <sys/types.h>

#include <cstdint>
#include <set>
#include <string>

#include "platform/openfiles.h"

// Makes ".NAME.XXXXXX.part" beside `destination` exclusively (mode 0600), the
// name shortened when the whole would be too long for the folder: the open
// descriptor with its path in *temp, or -1 with errno set.
int MakePartFile(const std::string& destination, std::string* temp);
// Writes the text whole under such a temporary name, synced, and renames it
// over `destination`: 0, or the system error code (the temporary file is
// gone then and the old destination untouched).
int32_t WriteFileWhole(const std::string& destination, const std::string& text, mode_t mode = 0644);
// A name of one of those forms.
bool IsPartFileName(const std::string& name);
// Removes the part files of `folder` that no process holds open for writing
// (`writers`) and that were last written before `startedNs` (the running
// program's start, nanoseconds of the real-time clock): their writer is
// gone. Links and other non-files are left. The number removed.
int32_t RemoveStalePartFiles(const std::string& folder, int64_t startedNs, const std::set<FileIdentity>& writers);
// Removes the part files of `destination` alone (its own ".NAME.XXXXXX.part")
// that a killed earlier run left: written before this program started and
// held open for writing by no process. The number removed.
int32_t RemoveStalePartFilesOf(const std::string& destination);
// The real-time clock in nanoseconds.
int64_t RealTimeNs();

// Where a file made whole under a temporary name beside its destination
// goes when it is done. A rename replaces whatever has the destination's
// name: a symbolic link would become a plain file and a device, a FIFO or a
// socket would be gone (run as root, `-o /dev/null` removed the system's
// /dev/null). So a link is followed to the file it names, and a destination
// that is no plain file is written into as it is.
#pragma once
#include <string>

struct ReplaceTarget {
  std::string path;        // the file to make the temporary one beside and rename over
  bool writeInto = false;  // an existing device, FIFO or socket: open it and write, never rename
};

ReplaceTarget ResolveReplaceTarget(const std::string& destination);

// Opens a writeInto target for writing (no O_CREAT, no truncation: a device
// or FIFO has nothing to cut); -1 with errno as open leaves it.
int OpenWriteInto(const std::string& path);

// Writes the whole of the file from into the writeInto target path: 0, or the
// errno of what failed.
int CopyFileInto(const std::string& path, const std::string& from);

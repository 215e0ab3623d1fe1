// Files written whole.
#include "umshell/wholefile.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <fstream>

#include "platform/xdg.h"

bool WriteWholeFile(const std::string& path, const std::string& bytes) {
  std::string::size_type slash = path.rfind('/');
  // For "a/b/c" this makes "a/b"; a bare name has no slash and skips it.
  if (slash != std::string::npos && !MakeFolders(path.substr(0, slash), 0700)) return false;
  std::string temp = path + ".new";
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    out << bytes;
    // Buffered bytes go out now, so a full disk fails the test below, not unnoticed in the
    // destructor.
    out.flush();
    if (!out) {
      unlink(temp.c_str());
      return false;
    }
  }
  // The block above has closed the stream, so every byte has left its buffer before the rename.
  if (std::rename(temp.c_str(), path.c_str()) != 0) {
    unlink(temp.c_str());
    return false;
  }
  return true;
}

bool RemoveFileIfThere(const std::string& path) { return unlink(path.c_str()) == 0 || errno == ENOENT; }

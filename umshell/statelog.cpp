// Lines appended to a state log.
#include "umshell/statelog.h"

#include <cstdio>

#include "platform/xdg.h"

// Each call creates the folder if needed, opens the file for append and closes it again; a failed
// open drops the line silently.
void AppendStateLog(const std::string& name, const std::string& line) {
  std::string folder = XdgStateHome() + "/quorinth";
  MakeFolders(folder, 0700);
  if (FILE* f = std::fopen((folder + "/" + name).c_str(), "a")) {
    std::fprintf(f, "%s\n", line.c_str());
    std::fclose(f);
  }
}

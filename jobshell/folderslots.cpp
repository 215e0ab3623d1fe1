// The watched folders' list value, read by quorvapr and vaprwatch alike.
#include "jobshell/folderslots.h"

#include <algorithm>

#include "jobshell/pathfield.h"
#include "jobshell/slotlist.h"

std::vector<std::string> DecodeFolderSlots(const std::string& text, int32_t count) {
  std::vector<std::string> folders;
  for (auto& folder : DecodeSlotList(text, std::min(count, kMostWatchedFolders), kPathField)) {
    if (!folder.empty()) folders.push_back(std::move(folder));
  }
  return folders;
}

// The watched folders' list in the settings: its group, its most folders and the folders its slots hold.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

constexpr int32_t kMostWatchedFolders = 100;
constexpr const char* kWatchedGroup = "WatchedFolderOptions";

// The non-empty folders of a list value (jobshell/slotlist, slots of a path
// field each), at most 100.
std::vector<std::string> DecodeFolderSlots(const std::string& text, int32_t count);

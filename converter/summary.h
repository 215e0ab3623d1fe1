// The settings summary "dtime.txt" of a watched folder's out folder.
#pragma once
#include <cstdint>
#include <string>

#include "converter/joboptions.h"

// The watched-folder values the summary shows.
struct FolderSummarySettings {
  int32_t interval = 60;          // seconds
  int32_t deletePostScript = 0;   // inputs deleted after conversion, else moved
  int32_t purgeOut = 0;           // old files in out/ deleted
  int32_t purgeAge = 0;           // days
};

// Builds the summary template once; 0, or 1 when it cannot be built.
int32_t BuildSettingsTemplate();
const std::string& SettingsTemplate();

// The summary text for the values, options and date text.
std::string FillSettingsSummary(const FolderSummarySettings& folder, const JobOptionsRecord& options,
                                const std::string& dateText);

// Writes out/dtime.txt with the default options under the folder's dprefs
// (beside the in folder). Returns 0; nothing is written when the file cannot be created.
int32_t WriteFolderSettingsFile(const std::string& inPath, const std::string& outPath,
                                const FolderSummarySettings& folder);

// Directory scan: the files of a folder whose names match a wildcard pattern
// ("*", "?", without regard to case), with DOS date and time of the local mtime.
#pragma once
#include <cstdint>

constexpr uint16_t kAttrReadOnly = 0x01;
constexpr uint16_t kAttrHidden = 0x02;
constexpr uint16_t kAttrSystem = 0x04;
constexpr uint16_t kAttrVolume = 0x08;
constexpr uint16_t kAttrDirectory = 0x10;
constexpr uint16_t kAttrArchive = 0x20;

struct DirScanStateNode;
struct DirScanRecord {
  DirScanStateNode* state = nullptr;
  uint16_t attributes = 0;
  uint16_t dosTime = 0;
  uint16_t dosDate = 0;
  int32_t size = 0;  // the low 32 bits
  char name[256] = {};
};

struct DirScanState {
  DirScanStateNode* chain = nullptr;
  int32_t dosError = 0;
  int32_t runtimeError = 0;
};
DirScanState& DirScanGlobals();
// Closes and frees every scan.
void ResetDirScanState();

// Starts a scan of a pattern "FOLDER/WILDCARD" for a record: 0 and the first
// file, or an error code (2 no file, 3 no folder, 8 no memory).
int32_t DirScanOpen(const char* pattern, uint16_t attributes, DirScanRecord* record);
// The next file: 0, or 18 when none is left.
int32_t DirScanNext(DirScanRecord* record);
// Ends the scan of a record.
void DirScanClose(DirScanRecord* record);
// Whether a name matches a wildcard pattern without regard to case.
bool WildcardMatch(const char* pattern, const char* name);
// DOS date ((year - 1980) << 9 | month << 5 | day) and time (hour << 11 | minute << 5 | second / 2).
void ToDosDateTime(int64_t secondsSinceEpoch, uint16_t* dosDate, uint16_t* dosTime);

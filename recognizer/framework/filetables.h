// The file-kind tables: for each of 19 kinds of files up to 50 entries of a
// pattern ("*.log", "*.tif;"), a description and a value.
#pragma once
#include <cstdint>

#include "recognizer/framework/status.h"

constexpr int16_t kFileKinds = 19;
constexpr int16_t kFileKindEntries = 50;
constexpr int16_t kFileKindLog = 14;

class kwString;
struct FileTableEntry;
struct FileTableState {
  FileTableEntry* entries[kFileKinds][kFileKindEntries] = {};
  int16_t counts[kFileKinds] = {};
  bool built = false;
  char text[4096] = {};
};
FileTableState& FileTableGlobals();
void ResetFileTableState();

// Makes all 950 entries empty; 9011 (recorded) when out of memory.
Status BuildFileTables();
Status FreeFileTables();
int16_t GetFileTableCount(int16_t kind);
// Fills the next entry of the kind; 9012 for a kind outside 0 to 18, 9020 when its 50 entries are taken.
Status AddFileTableEntry(int16_t kind, const char* pattern, const char* description, int16_t value);
// The pattern of entry n without its first two characters, cut at the first
// ';' ("*.qsi;" gives "qsi"); none for a kind outside 0 to 18 or n not below the count.
const char* GetFileTableText(int16_t kind, int16_t n);
// The description of entry n; none as above.
const char* GetFileTableValueText(int16_t kind, int16_t n);
int16_t GetFileTableValue(int16_t kind, int16_t n);

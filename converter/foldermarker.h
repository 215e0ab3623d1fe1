// The marker of the watched-folder job that runs now, kept in the state
// folder: a record of fields that hold any name (newlines and all), so that
// the next start knows which input a killed or crashed program was
// converting and how far it got.
#pragma once
#include <cstdint>
#include <string>

enum class FolderJobPhase : uint8_t {
  Running = 0,  // the interpreter runs the job
  Placing = 1,  // the job ended; its PDF and log are being put in place
};

struct FolderJobMarker {
  FolderJobPhase phase = FolderJobPhase::Running;
  std::string input;    // the file in the in folder
  std::string outPath;  // its out folder
  std::string pdf;      // the PDF destination the job was given
  int64_t startedNs = 0;  // when the job started, real-time clock
};

// The record as bytes, and back: false for anything but a whole record.
std::string EncodeFolderJobMarker(const FolderJobMarker& m);
bool DecodeFolderJobMarker(const std::string& bytes, FolderJobMarker* m);
// Writes the marker whole (synced, renamed into place): 0 or the system error.
int32_t WriteFolderJobMarker(const std::string& path, const FolderJobMarker& m);
// Reads a marker: false when there is none or it is not a whole record.
bool ReadFolderJobMarker(const std::string& path, FolderJobMarker* m);

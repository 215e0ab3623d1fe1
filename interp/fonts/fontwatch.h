// The font-program watcher: runs a font file token by token and leaves its charstrings in the file.
#pragma once
#include <cstdint>

#include "interp/base/objects.h"
#include "interp/fonts/fontfiles.h"

// Flag bits of a watcher record.
constexpr uint32_t kWatchExecute = 0x1;         // execute the current token
constexpr uint32_t kWatchExecuteNext = 0x2;     // execute from the next token on
constexpr uint32_t kWatchKeepWatching = 0x4;
constexpr uint32_t kWatchDirectoryTest = 0x8;   // a font-directory test was met
constexpr uint32_t kWatchBooleanMet = 0x10;     // the alternative-set key was met
constexpr uint32_t kWatchBooleanValue = 0x20;
constexpr uint32_t kWatchRecordNothing = 0x40;
constexpr uint32_t kWatchPad229 = 0x80;
constexpr uint32_t kWatchProcDict = 0x100;      // the procedure dictionary was substituted

// Section bits.
constexpr uint32_t kSectionFontType = 0x1;
constexpr uint32_t kSectionPassword = 0x4;
constexpr uint32_t kSectionSubrs = 0x10;
constexpr uint32_t kSectionCharStrings = 0x20;

// A recorded charstring.
struct WatchItem {
  WatchItem* next;
  PSObject key;
  uint32_t index;
  uint16_t length;
  uint16_t state;
  uint32_t position;
};

struct WatcherRecord {
  WatcherRecord* enclosing;
  const FontFileKind* kind;
  char* fileName;
  PSObject fontDict;
  PSObject existingFont;
  PSObject recordObject;
  PSObject watchedFile;
  PSObject fontFile;
  uint8_t stateBytes[2];
  uint32_t sections;
  const WatchTableEntry* tables[2];  // executable names, literal names
  const WatchTableEntry* saved[2];
  bool tablesSaved;
  int32_t state;  // 0 before the font dictionary, 1 inside it, 2 after the literal CharStrings
  WatchItem* head;
  WatchItem* tail;
  uint32_t itemCount;
  uint32_t declared;
  uint32_t flags;
  PSObject token;  // the token being dispatched
  FontDataSegment* segments;
  FontDataSegment* segmentTail;
};

// Start-up: reason 0 registers the collector's marking of running loads.
void InitFontWatcher(InitReason reason);

// The loader operator: file name -> ; the file stays on the execution stack,
// at its start unless the watcher ran it.
void RunFontFileWatched();

// Handler of the first pair whose system name is the name (or the default).
void DispatchName(WatcherRecord* w, const WatchTableEntry* table, const PSObject& name);
// A second push without a pop stops watching.
void PushWatchTables(WatcherRecord* w, const WatchTableEntry* executable, const WatchTableEntry* literal);
void PopWatchTables(WatcherRecord* w);
WatcherRecord* NewWatcherRecord(WatcherRecord* outer);
void FreeWatcherRecords(WatcherRecord* w);

// Builds a font-file record from the segments recorded, for the handlers of
// data-recording kinds; the segments are freed.
PSObject MakeSegmentRecord(WatcherRecord* w);


// Host files as "Unix" streams opened with PostScript access texts, and the host services around them.
#pragma once
#include <cstdint>

#include "interp/base/hostconfig.h"

struct StreamRecord;
struct StreamProcs;

// The private bytes of a "Unix" stream.
struct HostStreamData {
  int32_t descriptor;
  uint32_t bufferWord;  // kHostBuffer* bits, buffer size in bits 8-23
  uint8_t spare[4];     // the buffer of an unbuffered stream, or when none could be had
};
static_assert(sizeof(HostStreamData) == 12, "twelve private bytes");

constexpr uint32_t kHostBufferNone = 0x1;   // every byte goes to the host at once
constexpr uint32_t kHostBufferOwned = 0x2;  // freed at close
constexpr uint32_t kHostBufferLine = 0x4;   // output written at each line feed
constexpr int32_t kHostBufferSize = 1024;

// The "Unix" class.
extern const StreamProcs kHostFileProcs;

// Opens a host file: access "r", "w" or "a", with "+" as second character
// for update mode. Null when the host refuses (its error code is left for
// the caller; none for an access text it does not know) or memory is short.
StreamRecord* OpenOSFileStream(const char* name, const char* access);
// A stream over an open descriptor; update mode when access[1] is "+".
StreamRecord* OpenOSStreamOnHandle(int32_t descriptor, const char* access);
// Descriptors 0 ("r"), 1 ("w", line buffered on a terminal) and 2 ("w",
// unbuffered) become the standard streams.
void OpenStdStreams();

// 0, or a negative value with the host error code set.
int32_t DeleteOSFile(const char* name);
int32_t RenameOSFile(const char* oldName, const char* newName);
// 0 and {size, last access, last modification} in seconds, or nonzero.
int32_t OSFileStatus(const char* name, int32_t words[3]);

// A new text (FreeHostText) naming the file found: the name itself when no
// list is given, else the first directory of the list joined with the name
// whose file opens for reading. Null when none is found, when an attempt
// fails for another reason than a missing file, or without memory.
char* LocateOSFile(const char* name, const DirectoryList* directories);

// Texts from the engine's pool; the shell's lookup hooks allocate theirs here.
char* AllocHostText(int32_t bytes);
char* CopyHostText(const char* text);
void FreeHostText(char* text);

// Sleeps for ms milliseconds (0 or less returns at once).
void WaitMilliseconds(int32_t ms);
// The stored value before the call; a value other than -1 replaces it.
int32_t JobTimeoutValue(int32_t value);
[[noreturn]] void ExitProgram(int32_t code);

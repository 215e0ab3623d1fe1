// Temporary streams: the files through which every PDF stream passes before its length is known.
#pragma once
#include <cstdint>

#include "interp/base/objects.h"

struct StreamRecord;

// Entry flags.
constexpr uint32_t kTempInUse = 0x1;
constexpr uint32_t kTempOpen = 0x2;
constexpr uint32_t kTempMadeInJob = 0x4;  // made while a job's output was active

// One temporary stream. Objects are interpreter file objects in global VM:
// 0 the file, 1 and 2 the encoding filters stacked on it, innermost first.
struct TempStreamEntry {
  uint32_t flags;
  char* name;            // allocated
  int32_t length;        // recorded at close; -1 before
  StreamRecord* stream;  // the top stream: the outermost filter, or the file
  PSObject objects[3];
  int32_t objectCount;
};

// The table of the interpreter run: room for 50 entries, growing by 50.
void InitTempStreams();
// The folder of the file names ("" takes TMPDIR, or /tmp); it is one of the
// job's temporary folders for the file-access policy.
void SetTempStreamFolder(const char* folder);
// Entries that are open (the table's number of slots ever used, and its capacity).
int32_t TempStreamSlotsUsed();
int32_t TempStreamCapacity();

// "wb" and "w+b"; the kind letter names what the stream holds (P page
// content, O form, A pattern, T Type 3 glyph, B halftone, F function, G
// pdfmark, I image, M substituted font, Z font program). Answers the index.
int32_t CreateTempStream(char kind);
int32_t CreateTempStreamReadWrite(char kind);
int32_t OpenTempStream(char kind, const char* mode);
// Reopens a closed entry's file for appending ("ab", "a+b"); nothing when open.
void AppendTempStream(int32_t index);
void AppendTempStreamReadWrite(int32_t index);
// Stacks the encoding filter named by the name table index (with the
// parameter dictionary unless null); 0 when three objects are in use.
int32_t PushTempStreamFilter(int32_t index, int32_t nameIndex, const PSObject* parameters);
// The page filters: nothing and 0 when content compression is off;
// otherwise ASCII85 (when on), then Flate or LZW, and 1.
int32_t PushStreamFilters(int32_t index);
// Closes the filters down to the file; answers the file stream.
StreamRecord* PopTempStreamFilters(int32_t index);
bool TempStreamHasFilters(int32_t index);
// Flushes and closes every level and records the length; ioerror after a
// level failed (the others are still closed).
void CloseTempStream(int32_t index);
// Closes, deletes the file and frees the entry; a failed close still deletes.
void RemoveTempFile(int32_t index);
// The entries made during a job, or every entry with all set; the job's
// name counter restarts (and the other one with all).
void RemoveAllTempFiles(bool all, int32_t ignored);

const char* TempStreamName(int32_t index);
int32_t TempStreamLength(int32_t index);
StreamRecord* TempStreamStream(int32_t index);
const TempStreamEntry* TempStreamAt(int32_t index);

// Calls proc with every file and filter object of every open entry.
using TempStreamObjectProc = void (*)(const PSObject& object, void* value);
void ForEachTempStreamObject(TempStreamObjectProc proc, void* value);

// Writes a closed entry's bytes to an open stream.
void WriteTempStreamTo(int32_t index, StreamRecord* to);
// Copies a closed stream into a new closed stream of the kind through the
// stream filters: ASCII85 (when on), then Flate or LZW. An error removes the
// new stream's file and passes on.
int32_t CopyTempStreamFiltered(int32_t index, char kind);
// Copies a closed stream into a new stream of the kind through the ASCII85
// encoder; the new index in out; 1.
int32_t CopyTempStreamASCII85(int32_t index, int32_t* out, char kind);
// The same through the Flate encoder; keeps the copy (1) only when it is
// shorter than the source, else removes it (0, out -1).
int32_t CompressTempStreamIfSmaller(int32_t index, int32_t* out, char kind);

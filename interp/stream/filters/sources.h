// Data sources and targets of filters (strings, procedures), SubFileDecode and NullEncode.
#pragma once
#include <cstdint>

#include "interp/base/objects.h"
#include "interp/stream/filters/framework.h"
#include "interp/stream/stream.h"

// The execution loop's services for procedure streams. Run executes proc
// inside a handler frame (a write call first pushes *string and the boolean
// more) and pops a readable string; it answers the null object when the
// procedure raised an error or left no readable string. InterruptPending
// tells whether an interrupt waits; EmptyString makes an empty string of the
// current VM.
struct DataProcHooks {
  PSObject (*Run)(const PSObject& proc, const PSObject* string, bool more);
  bool (*InterruptPending)();
  PSObject (*EmptyString)();
};
void SetDataProcHooks(const DataProcHooks* hooks);

// Owned "!ReadFromString" (decode) or "!WriteToString" stream over the
// string's own bytes; null when memory is exhausted.
StreamRecord* OpenStringStream(const PSObject& string, bool decode);
// Owned "!!ReadFromProc" and "!!WriteToProc" streams; null when memory is
// exhausted.
StreamRecord* OpenProcReadStream(const PSObject& proc);
StreamRecord* OpenProcWriteStream(const PSObject& proc);

// SubFileDecode: passes the source up to eodCount occurrences of the n bytes
// eod (kept as object 1 when it is a string), or eodCount bytes when n is 0;
// eodCount 0: up to the first occurrence, or everything. Null when memory is
// exhausted or an argument is out of range.
StreamRecord* OpenSubFileDecode(const FilterLink& source, int32_t eodCount, const uint8_t* eod, int32_t n,
                                const PSObject& eodObject);

// NullEncode: a target that is an owned string or procedure stream loses
// its owned mark and is answered itself; otherwise a filter that passes the
// bytes on unchanged. Null when memory is exhausted.
StreamRecord* OpenNullEncode(const FilterLink& target);

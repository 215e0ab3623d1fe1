// Resource database files ("psres.upr"): lazily read resource lists that map resource names to files.
#pragma once
#include <cstdint>

#include "interp/base/hostconfig.h"

struct StreamRecord;

// Answers nonzero to stop an enumeration.
using ResourceVisitProc = int32_t (*)(const char* name, void* data);

// Size of ReadResourceLine's buffer.
constexpr int32_t kResourceLineSize = 256;

// The resource list file read in every directory (copied).
void ResourceDatabaseSetFileName(const char* name);

// The entries of category whose names match pattern (MatchWildcard; null
// matches all), in file order and the files in list order: their names and
// values go to two new arrays (ResourceDatabaseFreeMatches). An empty
// directory entry, or no list, stands for base. Raises ioerror for a
// malformed file and limitcheck without memory.
int32_t ResourceDatabaseLookup(const DirectoryList* directories, const char* base, const char* category,
                               const char* pattern, const char*** names, const char*** values);
void ResourceDatabaseFreeMatches(const char** names, const char** values);

// Calls visit(prefix + name, data) for each matching entry of category until
// it answers nonzero; that value, or 0.
int32_t ResourceDatabaseEnumerate(const DirectoryList* directories, const char* base, const char* category,
                                  const char* pattern, const char* prefix, ResourceVisitProc visit, void* data);

// The next logical line (joined at backslash line ends, comments and
// trailing blanks removed, empty lines skipped, cut at size - 1 bytes), or
// null at the end of the stream.
char* ReadResourceLine(char* buffer, int32_t size, StreamRecord* s);

// Memory start-up: forgets every file read (their memory went with it).
void ResetResourceDatabase();

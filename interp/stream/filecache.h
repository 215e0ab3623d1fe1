// The open-file cache "OpenFiles": read-only host streams kept open after their users closed them.
#pragma once
#include <cstdint>

struct StreamRecord;

// The caller's open procedure (for example the device open of named files).
using FileOpenProc = StreamRecord* (*)(const char* name, const char* access);

// Entries kept, and hash buckets of the cache.
constexpr int32_t kOpenFileCacheLimit = 5;
constexpr int32_t kOpenFileCacheBuckets = 13;

// A parked stream of the same name, access and opener, rewound to its start;
// else opener(name, access), cached when it is a readable plain file. Null
// when the opener gives none. Closing a cached stream parks it.
StreamRecord* OpenCachedFile(const char* name, const char* access, FileOpenProc opener);

// Creates the cache (closing what an earlier one kept) and registers its
// memory-pressure procedure. Called by ResetStreams.
void ResetOpenFileCache();

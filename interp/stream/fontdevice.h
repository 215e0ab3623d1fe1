// The font-outline device "genericresource": resource names to host files, and the PFB segment stream.
#pragma once
#include <cstdint>

#include "interp/base/hostconfig.h"

struct FileDevice;
struct StreamRecord;
struct StreamProcs;

// Answers nonzero to stop an enumeration.
using ResourceNameVisitProc = int32_t (*)(const char* name, void* data);

// The shell's font-file lookup: a host path for (resource name, category),
// or null. *owned starts at 1; the hook sets it to 0 when the caller must not
// free the text (otherwise it comes from AllocHostText).
using FontFileLookupProc = char* (*)(const char* name, const char* category, int32_t* owned);
// The shell's font-file enumerator: visit(reportedPrefix + name, data) for
// names it knows; 0, or the value at which it stopped.
using FontFileEnumeratorProc = int32_t (*)(const char* pattern, const char* category, const char* devicePrefix,
                                           const char* reportedPrefix, ResourceNameVisitProc visit, void* data);
// The PDF font embedding's substitute: a host path the caller does not free, or null.
using FontOutlineResolverProc = const char* (*)(const char* name);

void SetFontFileLookup(FontFileLookupProc proc);
void SetFontFileEnumerator(FontFileEnumeratorProc proc);
void SetFontOutlineResolver(FontOutlineResolverProc proc);

// Creates the device over the font directories (copied; null for none),
// names the resource list file, clears the lookup and enumerator hooks, makes
// the directories readable to jobs and adds the device. Start-up only.
void NewFontOutlineDevice(const DirectoryList* directories, const char* resourceListFile);
FileDevice* FontOutlineDevice();

// Entries of the name cache.
constexpr int32_t kFontNameCacheSize = 50;

// The host path of a resource name ("Category/Name"; a plain name and the
// category "Font" mean FontOutline), or null with the host error code set.
// *callerFrees tells whether the caller must free the path (FreeHostText).
const char* ResolveResourceName(const char* name, bool* callerFrees, bool* fontOutline, bool* cacheHit);

// The busy word that the font code sets around some of its operations.
void SetFontDeviceBusy(int32_t value);

// The "Pfb" class: delivers the data bytes of the ASCII and binary segments
// of the PFB stream below it (which it owns), without the segment headers.
extern const StreamProcs kPfbStreamProcs;
// Null when memory is exhausted (the stream below is then left open).
StreamRecord* OpenPfbStream(StreamRecord* underlying);

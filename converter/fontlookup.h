// The host procedures that find font and CID resource files for the interpreter, and the folders jobs may read them from.
#pragma once
#include <cstdint>

#include "interp/base/hostconfig.h"
#include "interp/stream/fontdevice.h"

// The file of one resource: "FontOutline" from the font folders, "CIDFont"
// and "CMap" from their maps. The path lives in a static buffer until the
// next call (*owned is set to 0); null for no file.
char* FontFileLookup(const char* name, const char* category, int32_t* owned);
// Lists the names of a category on "%genericresource%" for the pattern "*";
// stops when visit answers nonzero and returns that value, else 0.
int32_t FontFileEnumerator(const char* pattern, const char* category, const char* devicePrefix,
                           const char* reportedPrefix, ResourceNameVisitProc visit, void* data);

// After the interpreter started: installs both procedures and makes the
// resource folders, the table's folders and the CID files' folders readable to jobs.
void InstallFontFileHooks(const DirectoryList* resourceFolders);
// Sets the readable font folders again (after the table changed).
void SetFontAccessFolders();

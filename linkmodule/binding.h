// The module's binding to its host: the state the exports share, the host
// library found and loaded at initialisation, and the host services, each
// called through a wrapper that first checks the host's table holds it.
#pragma once
#include <cstdint>
#include <string>

#include "linkmodule/paxabi.h"

namespace quillet {

// Where the host library is found: keys of paxhost.conf in the
// configuration folder ([Directories] MaxUtilities, [MaxMate] OptionsFile,
// [MaxLink32DllName] MaxLink32DllName) and the options file's
// [Directories] MaxUtilities.
std::string HostConfigPath();
// The library to load: folder + "/" + name (no second "/"), or the bare
// name for dlopen's own search when no folder is set; empty when no name is.
std::string HostLibraryPath();

// The module's own file name without its folder (for the boxes).
std::string ModuleFileName();

// The host's table as copied at initialisation.
bool HostBound();
int32_t LinkContext();

// The host services (named by their offset in the host's table).
int32_t HostService3C(int32_t version);
pax::Slot HostService40(pax::Slot* record);
void HostService44(pax::Slot handle);
int32_t HostService50(int32_t what);
int32_t HostService54(const pax::Item& item);
int32_t HostService58(const pax::Item& item);
pax::Item HostService5C(const pax::Item& item, int32_t page);
int32_t HostService6C(const pax::Item& item, pax::Slot* description);
pax::Slot HostService78(int32_t what);
pax::Slot HostService80(pax::Slot exportHandle);
int32_t HostService84(const pax::Item& item, const char* fileName, pax::Slot exportHandle);
int32_t HostService88(const pax::Item& item, pax::Slot exportHandle, pax::Slot value, int32_t* zero);
void HostService90();
const char* HostServiceAC();
pax::Slot* HostServiceC4(int32_t bytes);
void HostServiceCC(pax::Slot* block);
int32_t HostServiceD8(int32_t kind, const char* title, const char* line1, const char* line2, int32_t percent);
int32_t HostServiceDC(pax::Slot handle, int32_t one);
const char* HostServiceE4(pax::Slot value, int32_t one, int32_t zero);
int32_t HostService12C(const pax::Item& item, int32_t zero, int32_t two, char* buffer, int32_t size);
pax::Slot* HostService178(const pax::Item& item, int32_t firstRow, int32_t rows, pax::Slot* request);

}  // namespace quillet

// The exports the host calls.
extern "C" {
int32_t PAXLINK_Initialize();
int32_t PAXLINK_Uninitialize();
int32_t PAXLINK_GetCaps(pax::Slot a, pax::Slot b, pax::Slot c);
int32_t PAXLINK_Send(pax::Slot a, pax::Slot b, pax::Slot c, pax::Slot d, pax::Slot e, pax::Slot f, pax::Slot g);
int32_t PAXLINK_Get(pax::Slot a, pax::Slot b, pax::Slot c, pax::Slot d, pax::Slot e);
int32_t PAXLINK_Setup(pax::Slot a, pax::Slot b);
int32_t PAXLINK_CheckPresence();
}

// Page procedures of devices: the page-device state a device may carry, erasepage, BeginPage, the number of copies and the page-device hooks.
#pragma once
#include <cstdint>

#include "interp/base/objects.h"

struct DeviceRecord;

// What makes a device a page device.
struct PageDeviceState {
  void* odmDict;       // the output device manager's page-device dictionary
  PSObject pageDict;   // the read-only PostScript page-device dictionary
  PSObject beginPage;  // its BeginPage procedure
  PSObject endPage;    // its EndPage procedure
  int32_t numCopies;   // its NumCopies when an integer, else -1
};

// The page-device operators' hooks, set at engine start by the page-device
// procedures; null until then.
struct PageDeviceHooks {
  void* (*toODMDict)(const PSObject& dict);
  void (*pushPageDict)(void* odmDict, int32_t readOnly);
  int32_t (*pushErrorInfo)(void* errorArray, int32_t zero);
  void* (*makeDevice)(void* odmDict);
  int32_t (*getPageHookInfo)(DeviceRecord* device, int32_t* first, int32_t* second, int32_t* third,
                             int32_t* sheet);
};
const PageDeviceHooks* GetPageDeviceHooks();
void SetPageDeviceConversionHooks(void* (*toODMDict)(const PSObject&), void (*pushPageDict)(void*, int32_t),
                                  int32_t (*pushErrorInfo)(void*, int32_t));
void SetMakeDeviceHook(void* (*makeDevice)(void*));
void SetPageHookInfoHook(int32_t (*getPageHookInfo)(DeviceRecord*, int32_t*, int32_t*, int32_t*, int32_t*));

// A device with a page-device state.
bool IsPageDevice(const DeviceRecord* d);
// Slot 23 with the current device colour, then the PDF device's erase.
void ErasePageOnDevice();
// erasepage: the page is painted white; colour and overprint are kept.
void ErasePageOperator();
// The current page device's BeginPage with the page count (its errors end
// it and are dropped).
void RunBeginPage();
// BeginPage once for each newly installed page device; limitcheck when a
// BeginPage for another device is running.
void EnsureBeginPage();
// NumCopies of the page device when 0 or more, else #copies when an integer
// of 0 or more, else 1.
int32_t GetNumCopies();
// Frees a page device's state (the device is being freed).
void FreePageDeviceState(DeviceRecord* d);

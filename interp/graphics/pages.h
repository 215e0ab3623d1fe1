// Page procedures of devices: the page-device state a device may carry, erasepage, BeginPage, the number of copies, the page-device hooks and the accessors the PDF output reads the page device through.
#pragma once
#include <cstdint>

#include "interp/base/objects.h"

struct DeviceRecord;

// What makes a device a page device.
struct PageDeviceState {
  uint32_t odmDict;    // the output device manager's page-device dictionary (a handle)
  PSObject pageDict;   // the read-only PostScript page-device dictionary
  PSObject beginPage;  // its BeginPage procedure
  PSObject endPage;    // its EndPage procedure
  int32_t numCopies;   // its NumCopies when an integer, else -1
};

// The page-device operators' hooks, set at engine start by the page-device
// procedures; null until then. Dictionaries and arrays are output device
// manager handles.
struct PageDeviceHooks {
  // The request of a PostScript dictionary.
  uint32_t (*toODMDict)(const PSObject& dict);
  // Pushes a new PostScript dictionary of the entries, read-only when asked.
  void (*pushPageDict)(uint32_t odmDict, int32_t readOnly);
  // Pushes the error array as a PostScript array; false (nothing left
  // pushed) when an element cannot be converted.
  int32_t (*pushErrorInfo)(uint32_t errorArray, int32_t zero);
  // Makes and installs the output device; answers the dictionary. *owned is
  // set once the device owns the dictionary, also when a later step raises.
  uint32_t (*makeDevice)(uint32_t odmDict, bool* owned);
  int32_t (*getPageHookInfo)(DeviceRecord* device, int32_t* first, int32_t* second, int32_t* third,
                             int32_t* sheet);
};
const PageDeviceHooks* GetPageDeviceHooks();
void SetPageDeviceConversionHooks(uint32_t (*toODMDict)(const PSObject&), void (*pushPageDict)(uint32_t, int32_t),
                                  int32_t (*pushErrorInfo)(uint32_t, int32_t));
void SetMakeDeviceHook(uint32_t (*makeDevice)(uint32_t, bool*));
void SetPageHookInfoHook(int32_t (*getPageHookInfo)(DeviceRecord*, int32_t*, int32_t*, int32_t*, int32_t*));

// A device with a page-device state.
bool IsPageDevice(const DeviceRecord* d);
// Slot 23 with the current device colour, then the PDF device's erase.
void ErasePageOnDevice();
// erasepage: the page is painted white; colour and overprint are kept.
void ErasePageOperator();
// The current page device's BeginPage with the page count (its errors end
// it, are reported and dropped).
void RunBeginPage();
// BeginPage once for each newly installed page device; limitcheck when a
// BeginPage for another device is running.
void EnsureBeginPage();
// NumCopies of the page device when 0 or more, else #copies when an integer
// of 0 or more, else 1.
int32_t GetNumCopies();
// Frees a page device's state (the device is being freed).
void FreePageDeviceState(DeviceRecord* d);

// Runs a page-device procedure (BeginPage, EndPage, Install, PolicyReport)
// whose errors are not raised: an error (or a stop) ends it, goes to the
// message channel under the procedure's name (none: nowhere) and is
// forgotten, and the operand stack goes back to the depth (its operands and
// what it left are dropped). An interrupt, timeout or abort of the host
// stays pending for the job. True when it ran to its end.
bool RunPageProcedure(const PSObject& proc, const char* name, uint32_t depth);
// "%%[ Warning: NAME in PROCEDURE, not raised ]%%" on the message channel.
void ReportPageProcedureError(const char* procedure, PSObject errorName);

// --- the page device as the PDF output reads it -----------------------------------------------------

// The device is not null and has a page-device state.
bool DeviceHasPageDict(const DeviceRecord* device);
// HWResolution of the page-device dictionary: undefined when it is absent,
// typecheck when an element is not a number. The caller checks
// DeviceHasPageDict first.
void GetDeviceResolution(const DeviceRecord* device, float* x, float* y);
// PageSize of the page-device dictionary; false when it is absent.
bool GetDevicePageSize(const DeviceRecord* device, float* width, float* height);
// Orientation of the page-device dictionary (its value word as an integer);
// false when it is absent.
bool GetDeviceOrientation(const DeviceRecord* device, int32_t* orientation);

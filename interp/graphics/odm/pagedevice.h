// Page-device procedures: the record that ties a page-device dictionary to its output device, the device's activation and release, the making of the device with its page scale, the page hook information, the per-context statics and the host start-up.
#pragma once
#include <cstdint>

#include "interp/graphics/device.h"
#include "interp/graphics/odm/odmdata.h"
#include "interp/graphics/pagehost.h"

struct ODMState;

// Ties an output device manager page-device dictionary to the device made
// for it; the device owns it once made (its free hook releases both).
struct PageDeviceRecord {
  ODMHandle dict;
  DeviceRecord* device;
  uint32_t installed;       // set the first time the record becomes current
  DeviceHooks previous;     // the device's hooks before the page-device hooks
  void* previousData;
};

// The per-context statics block.
struct PageDeviceStatics {
  PageDeviceRecord* current;
  int32_t sheetSide;  // sheets output since the record became current
  ODMState* odmState;  // the context's output device manager state
};

// Engine start: keeps the device maker and installs the page-device hooks
// and the procedure keys. Errors are fatal.
void InitPageDeviceHost(OutputDeviceMaker maker);
// VM start: firstside in statusdict, errordevice in internaldict, and the
// pgHookInfo procedure of $pgdevicedict. Fatal without InitPageDeviceHost.
void DefinePageDeviceProcs();
// The contexts package's init: the statics block at reset.
void RegisterPageDeviceStatics(InitReason reason);

// Makes the output device for the dictionary and installs it; answers the
// dictionary. *owned is set once the device owns the dictionary (also when a
// later step raises). limitcheck when no device can be made.
ODMHandle MakeDevice(ODMHandle dict, bool* owned);
// In (0, 1]: the scale that fits the requested page on its medium.
float PageScaleFactor(ODMHandle dict);
// The sheet number (the sheet-side counter, counted up) and what the
// pgHookInfo procedure answers; 0 for a device that is not a page device.
int32_t GetPageHookInfo(DeviceRecord* device, int32_t* first, int32_t* second, int32_t* third, int32_t* sheet);

// The device hooks of a record.
void ActivatePageDevice(void* record);
void PageDeviceDeactivate(void* record);
void PageDeviceGone(void* record);
// The current installed record's device erases with the device colour -1.
void DeactivateCurrentDevice();
void EndJobPageDevice();

PageDeviceStatics* CurrentPageDeviceStatics();
// firstside and errordevice.
void FirstSideOperator();
void ErrorDeviceOperator();

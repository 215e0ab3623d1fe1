// The page-device host: the entry points of the page-device machinery that the host layer, the engine, the contexts, the parameters and the graphics state call; the library that builds page devices installs them.
#pragma once
#include <cstdint>

#include "interp/base/hostconfig.h"
#include "interp/initreason.h"

struct DeviceRecord;
struct EngineHostRecord;

// Makes the output device for a page-device dictionary (an output device
// manager handle); null when it cannot.
using OutputDeviceMaker = DeviceRecord* (*)(uint32_t request);
using ProgressProc = decltype(HostCallbackTable::progress);

struct PageDeviceHost {
  // Start-up, once per StartInterpreter: registers the "Printer" output
  // device and sets the hook record's device maker.
  void (*registerPrinterDevice)(uint32_t printerArgument1, uint32_t printerArgument2,
                                const DirectoryList* directories, EngineHostRecord* hookRecord,
                                ProgressProc progress, void* userData);
  // Engine start, with the engine's device maker.
  void (*initPageDeviceHost)(OutputDeviceMaker maker);
  // VM start (the page-device start-up text).
  void (*definePageDeviceProcs)();
  // The end of every job.
  void (*endJobPageDevice)();
  // The contexts package's init, every reason: the library's statics and
  // operators.
  void (*initPackage)(InitReason reason);
  // Before a graphics-state restore changes the device: the page of the
  // outgoing page device is finished.
  void (*deactivatePageDevice)();
  // The PageCount system parameter: pages the printer device completed.
  int32_t (*pageCount)();
};

// The installed host; without one, no page device is ever made (the hook
// record's maker answers null, the other entries do nothing).
const PageDeviceHost* PageDevices();
// null: back to none.
void SetPageDeviceHost(const PageDeviceHost* host);

// Stand-ins for the graphics, font, rasterizer, device and page-device entry points that start-up calls, until those subsystems exist.
#include "interp/standins.h"

#include "interp/access.h"
#include "interp/base/errors.h"
#include "interp/base/fatalids.h"
#include "interp/base/messages.h"
#include "interp/dicts.h"
#include "interp/engine.h"
#include "interp/exec.h"
#include "interp/packages.h"
#include "interp/stacks.h"
#include "interp/vm/vmroot.h"

struct DeviceRecord {
  uint32_t placeholder;
};

namespace {

constexpr uint32_t kFatalNoPageHost = kFatalNoId;  // DefinePageDeviceProcs before InitPageDeviceHost

DeviceRecord g_unboundDevice{0};
DeviceRecord* g_gstateDevice = nullptr;
OutputDeviceMaker g_deviceMaker = nullptr;
bool g_pageHostPresent = false;

struct PrinterState {
  uint32_t argument1;
  uint32_t argument2;
  decltype(HostCallbackTable::progress) progress;
  void* userData;
  int32_t pageCount;
};
PrinterState g_printer{};

}  // namespace

int32_t RegisterType1Rasterizer(FontEngineProcs* table) {
  if (table) *table = FontEngineProcs{};
  return 0;
}

int32_t RegisterTrueTypeRasterizer(FontEngineProcs* table, const TrueTypeConfig*, int32_t) {
  if (table) *table = FontEngineProcs{};
  return 0;
}

void InitGraphicsPackage(InitReason) {}
void RegisterType1Fonts(FontEngineProcs*) {}
void RegisterType42Fonts(FontEngineProcs*) {}

void InitDeviceModule() {}
DeviceRecord* NewUnboundForwardingDevice() { return &g_unboundDevice; }
void SetGStateDevice(DeviceRecord* device) { g_gstateDevice = device; }
DeviceRecord* CurrentGStateDevice() { return g_gstateDevice; }

void InitPageDeviceHost(OutputDeviceMaker maker) {
  g_deviceMaker = maker;
  g_pageHostPresent = true;
}

void DefinePageDeviceProcs() {
  if (!g_pageHostPresent) FatalSystemError(kFatalNoPageHost);
  ResetPollCount(0x7FFFFFFF);
}

void EndJobPageDevice() {}
void RegisterPageDeviceStatics(InitReason) {}
void ReleasePSValues() {}

void RegisterPrinterDevice(uint32_t printerArgument1, uint32_t printerArgument2, const DirectoryList*,
                           EngineHostRecord* hookRecord, decltype(HostCallbackTable::progress) progress,
                           void* userData) {
  g_printer = PrinterState{};
  g_printer.argument1 = printerArgument1;
  g_printer.argument2 = printerArgument1 ? printerArgument2 : 0;
  g_printer.progress = progress;
  g_printer.userData = userData;
  if (hookRecord) {
    hookRecord->makeDevice = MakePrinterPageDevice;
    hookRecord->makerData = userData;
  }
}

DeviceRecord* MakePrinterPageDevice(void*, void*) { return nullptr; }

int32_t PrinterPageCount() { return g_printer.pageCount; }

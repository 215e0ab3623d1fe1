// The page-device host: the entry points of the page-device machinery that the host layer, the engine, the contexts, the parameters and the graphics state call; the library that builds page devices installs them.
#include "interp/graphics/pagehost.h"

#include "interp/engine.h"
#include "interp/exec.h"

namespace {

DeviceRecord* NoDevice(uint32_t, void*) { return nullptr; }

void RegisterNoPrinter(uint32_t, uint32_t, const DirectoryList*, EngineHostRecord* hookRecord, ProgressProc,
                       void* userData) {
  if (!hookRecord) return;
  hookRecord->makeDevice = NoDevice;
  hookRecord->makerData = userData;
}
void KeepNoMaker(OutputDeviceMaker) {}
// The start-up text's one effect that does not need page devices.
void NoPollDuringStartUp() { ResetPollCount(0x7FFFFFFF); }
void Nothing() {}
void NoStatics(InitReason) {}
int32_t NoPages() { return 0; }

const PageDeviceHost kNoPageDevices = {RegisterNoPrinter, KeepNoMaker, NoPollDuringStartUp, Nothing,
                                       NoStatics,         Nothing,     NoPages};

const PageDeviceHost* g_host = &kNoPageDevices;

}  // namespace

const PageDeviceHost* PageDevices() { return g_host; }

void SetPageDeviceHost(const PageDeviceHost* host) { g_host = host ? host : &kNoPageDevices; }

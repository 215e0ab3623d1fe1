// Wiring of the page-device library into the core: the host layer, the engine, the contexts and the graphics state reach the page-device procedures, the page-device operators and the "Printer" device through it.
#include "interp/graphics/odm/install.h"

#include "interp/graphics/odm/convert.h"
#include "interp/graphics/odm/pagedevice.h"
#include "interp/graphics/odm/pagedevops.h"
#include "interp/graphics/odm/printer.h"
#include "interp/graphics/pagehost.h"

namespace {

void InitPageDevicePackage(InitReason reason) {
  RegisterPageDeviceStatics(reason);
  InitPageDeviceOperators(reason);
}

const PageDeviceHost kPageDevices = {RegisterPrinterDevice, InitPageDeviceHost,   DefinePageDeviceProcs,
                                     EndJobPageDevice,      InitPageDevicePackage, DeactivatePageDevice,
                                     PrinterPageCount};

}  // namespace

void InstallPageDevices() {
  EnsureODMPackageHook();
  SetPageDeviceHost(&kPageDevices);
}

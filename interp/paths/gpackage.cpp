// The graphics package's start-up: the init that runs every graphics module's init for each start-up reason.
#include "interp/paths/gpackage.h"

#include "interp/graphics/cie.h"
#include "interp/graphics/color.h"
#include "interp/graphics/device.h"
#include "interp/graphics/forms.h"
#include "interp/graphics/gnames.h"
#include "interp/graphics/gopsets.h"
#include "interp/graphics/gsave.h"
#include "interp/graphics/gstate.h"
#include "interp/graphics/halftone.h"
#include "interp/graphics/screens.h"
#include "interp/graphics/transfer.h"
#include "interp/paths/offsetfill.h"
#include "interp/paths/pagedtables.h"
#include "interp/paths/painting.h"
#include "interp/paths/pathrecords.h"
#include "interp/paths/upathops.h"
#include "interp/vm/statics.h"

namespace {

// The modules' inits in the package's order. The screens and halftones
// come after the page-device operators, which register the sets that the
// halftones install their operators into; the CIE-based colours, forms and
// patterns follow the colours.
using ModuleInit = void (*)(InitReason reason);
const ModuleInit kModuleInits[] = {
    InitNullDevice,       InitPaths,         InitDeviceFillSink, RegisterUPathParams, InitPageDeviceOps,
    InitGStateAccessors,  InitGraphicsStateOps, InitColors,      InitCIE,             InitScreens,
    InitHalftones,        InitTransfer,      InitFormsAndPatterns, InitOffsetFill,    ResetPagedTables,
};

}  // namespace

void InitGraphicsPackage(InitReason reason) {
  if (reason == InitReason::ResetStatics) {
    g_activeFormDependency = nullptr;
    ForgetGraphicsRoot();
    RegisterStaticBlock(reinterpret_cast<void**>(&g_gstateChain), sizeof(GStateChain), GraphicsStaticsNotify, 0xF);
  }
  for (ModuleInit init : kModuleInits) init(reason);
}

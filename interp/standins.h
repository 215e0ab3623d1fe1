// Stand-ins for the graphics, font, rasterizer, device and page-device entry points that start-up calls, until those subsystems exist.
#pragma once
#include <cstdint>

#include "interp/base/hostconfig.h"
#include "interp/initreason.h"

struct DeviceRecord;
struct EngineHostRecord;

// --- glyph rasterizers -------------------------------------------------------------------

// A rasterizer's procedure table: sixteen procedure slots and a version word.
struct FontEngineProcs {
  void* procs[16];
  uint32_t version;
};

// The TrueType rasterizer's configuration: nine words, zero but for the
// allocation procedure.
struct TrueTypeConfig {
  void* (*allocate)(uint32_t size);
  uint32_t words[8];
};

// Answer 0 and leave the table empty (no rasterizer is built in yet).
int32_t RegisterType1Rasterizer(FontEngineProcs* table);
int32_t RegisterTrueTypeRasterizer(FontEngineProcs* table, const TrueTypeConfig* config, int32_t zero);

// --- fonts and graphics ----------------------------------------------------------------------

// The graphics package's init: nothing to do yet.
void InitGraphicsPackage(InitReason reason);
// Font technologies: nothing is registered.
void RegisterType1Fonts(FontEngineProcs* table);
void RegisterType42Fonts(FontEngineProcs* table);

// --- devices ----------------------------------------------------------------------------------

// The executive start-up of the device module: nothing to set up.
void InitDeviceModule();
// The executive context's first device: a placeholder record that draws nothing.
DeviceRecord* NewUnboundForwardingDevice();
// Records the device as the current graphics state's (there is no graphics state yet).
void SetGStateDevice(DeviceRecord* device);
DeviceRecord* CurrentGStateDevice();

// --- the page device --------------------------------------------------------------------------

// Makes the output device for a page-device request (null when it fails).
using OutputDeviceMaker = DeviceRecord* (*)(void* request);
// Engine start: keeps the maker and sets the host-present flag.
void InitPageDeviceHost(OutputDeviceMaker maker);
// VM start: requires the host-present flag (fatal otherwise) and sets the
// poll threshold to 0x7FFFFFFF. firstside, errordevice and pgHookInfo are not
// made (the VM image's statusdict holds firstside as { true }).
void DefinePageDeviceProcs();
// End of a job: there is no page device to deactivate.
void EndJobPageDevice();
// The page-device statics (reason 0): nothing to register.
void RegisterPageDeviceStatics(InitReason reason);
// The output device manager's shutdown: it holds no PostScript objects.
void ReleasePSValues();

// --- the default printer output device -----------------------------------------------------------

// Called once by StartInterpreter: keeps the arguments and the progress
// procedure, and sets the hook record's default device maker to
// MakePrinterPageDevice with the user data. No output device manager exists
// to register "Printer" with yet.
void RegisterPrinterDevice(uint32_t printerArgument1, uint32_t printerArgument2, const DirectoryList* directories,
                           EngineHostRecord* hookRecord, decltype(HostCallbackTable::progress) progress,
                           void* userData);
// The default device maker: answers null (no raster output device exists yet).
DeviceRecord* MakePrinterPageDevice(void* request, void* userData);
// Pages the printer device completed (the PageCount parameter).
int32_t PrinterPageCount();

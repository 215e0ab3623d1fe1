// The default output device "Printer": its output device manager dictionaries, its checks of page-device requests, the raster page device it makes, its page count and progress reports.
#pragma once
#include <cstdint>

#include "interp/graphics/pagehost.h"

struct DeviceRecord;
struct EngineHostRecord;

// Once per start-up: the hook record's device maker becomes
// MakePrinterPageDevice (with the user data), the printer's state returns to
// PageSize 612 by 792, HWResolution 72 by 72 and no pages, and the output
// device manager starts with "Printer" as its one output device.
void RegisterPrinterDevice(uint32_t printerArgument1, uint32_t printerArgument2, const DirectoryList* directories,
                           EngineHostRecord* hookRecord, ProgressProc progress, void* userData);
// The raster device for a page-device dictionary (PageSize and HWResolution
// in their negotiated forms); each page it completes adds its copies to the
// page count and reports each copy to the progress procedure. Null without
// memory.
DeviceRecord* MakePrinterPageDevice(uint32_t request, void* userData);
// Copies completed since start-up (the PageCount parameter).
int32_t PrinterPageCount();

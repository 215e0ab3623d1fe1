// The PDF output's tables as the interpreter sees them.
#include "interp/pdfdevice.h"

const PDFDeviceClass* g_pdfDeviceClass = nullptr;
PDFDevice* g_currentPDFDevice = nullptr;

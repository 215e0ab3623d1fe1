// The font-outline device "genericresource" and the PFB segment stream.
#include "interp/stream/fontdevice.h"

static int32_t g_fontDeviceBusy = 0;

void SetFontDeviceBusy(int32_t value) { g_fontDeviceBusy = value; }

// The font-outline device "genericresource": resource names to host files, and the PFB segment stream.
#pragma once
#include <cstdint>

// The busy word that the font code sets around some of its operations.
void SetFontDeviceBusy(int32_t value);

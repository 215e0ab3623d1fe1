// Raster devices: the host's page raster device, the derived devices and sub-devices it makes.
#pragma once
#include <cstdint>

#include "interp/graphics/device.h"

// The page output procedure: (showpage flag, copies, data).
using RasterOutputProc = int32_t (*)(int32_t showpage, int32_t copies, void* data);

struct RasterDevice : DeviceRecord {
  Matrix defaultMatrix;
  int32_t width;
  int32_t height;
  DeviceRect box;  // device space, centred on the raster
  RasterOutputProc outputProc;
  void* outputData;
  uint32_t subRefCount;
  uint32_t madeBySlot18;
  uint32_t madeBySlot19;
};

// The host's page raster: the matrix re-centred on the raster; null when the
// record cannot be had.
DeviceRecord* NewRasterOutputDevice(const Matrix* m, int32_t width, int32_t height, uint32_t value,
                                    RasterOutputProc output, const DeviceHooks* hooks, void* hookData);
// Live sub-devices made by slot 18 and by slot 19.
int32_t LiveSubDevices(int32_t slot);

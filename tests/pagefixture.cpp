// A 72-dpi page for graphics tests: a US Letter raster output device with a page device's default matrix, installed as the current device, and the job fixture and job cases on it.
#include "tests/pagefixture.h"

#include <gtest/gtest.h>

#include <string>

#include "interp/base/errors.h"
#include "interp/graphics/device.h"
#include "interp/graphics/gsave.h"
#include "interp/graphics/raster.h"

DeviceRecord* InstallTestPage() {
  const Matrix page = {1.0f, 0.0f, 0.0f, -1.0f, 0.0f, 792.0f};
  DeviceRecord* d = NewRasterOutputDevice(&page, 612, 792, 0, nullptr, nullptr, nullptr);
  if (!d) RaiseLimitCheck();
  // The raster device centres its matrix on the raster; a page device's does not.
  auto* r = static_cast<RasterDevice*>(d);
  r->defaultMatrix = page;
  r->box = DeviceRect{0, 612, 0, 792};
  SetGStateDevice(d);
  InitGraphicsOperator();
  return d;
}

void RunPathJobCases(const std::vector<PathJobCase>& cases) {
  for (const PathJobCase& c : cases) EXPECT_EQ(RunForStack(std::string("newpath ") + c.job), c.stack) << c.job;
}

// What the blackboard's objects ask of the bitmaps they hold by handle:
// resolutions, a counted reference and its release. The image library
// registers the bitmap cache's functions (BStartup does); until then a
// handle has no resolution and references are the handle itself.
#pragma once
#include <cstdint>

#include "recognizer/framework/status.h"

// A bitmap handle as the image library hands it out: 0 none, bases multiples of 256.
using kwImageHandle = int16_t;

struct kwPageImageServices {
  uint16_t (*xResolution)(kwImageHandle handle);
  uint16_t (*yResolution)(kwImageHandle handle);
  // A new derived handle on the handle's base (copy-on-write as asked).
  Status (*makeDerived)(kwImageHandle handle, bool copyOnWrite, kwImageHandle* out);
  Status (*free)(kwImageHandle handle);
};

// The services from now on (null: none); the reset of the recognizer's state forgets them.
void RegisterPageImageServices(const kwPageImageServices* services);
const kwPageImageServices* GetPageImageServices();

// Through the registered services; without them: resolution 0, the same handle, -100.
uint16_t PageImageXRes(kwImageHandle handle);
uint16_t PageImageYRes(kwImageHandle handle);
Status PageImageDerive(kwImageHandle handle, bool copyOnWrite, kwImageHandle* out);
Status PageImageFree(kwImageHandle handle);

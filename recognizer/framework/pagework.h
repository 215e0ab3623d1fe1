// What a page asks of the image code when it goes: the image maker's reset
// (everything it handed out for the page is freed) and the release of the
// page's working rasters. The image library registers them (its image maker
// and its rasters do, when first used); until then there is nothing to reset
// and no raster to free.
#pragma once

class kwPageRaster;

struct kwPageWorkServices {
  void (*resetImageMaker)();
  // Frees the raster's tables and the raster itself.
  void (*freeRaster)(kwPageRaster* raster);
};

// The services from now on (null: none); the reset of the recognizer's state forgets them.
void RegisterPageWorkServices(const kwPageWorkServices* services);

// Through the registered services; without them nothing happens.
void PageWorkResetImageMaker();
void PageWorkFreeRaster(kwPageRaster* raster);

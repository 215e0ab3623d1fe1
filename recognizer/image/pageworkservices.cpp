// The image code's page work as the services the page object calls.
#include "recognizer/image/pageworkservices.h"

#include "recognizer/framework/pagework.h"
#include "recognizer/image/imagemaker.h"
#include "recognizer/image/pageraster.h"

namespace {

void ResetMaker() { TheImageMaker().Reset(); }

void FreeRaster(kwPageRaster* raster) { delete raster; }

const kwPageWorkServices kImagePageWork = {ResetMaker, FreeRaster};

}  // namespace

void RegisterImagePageWork() { RegisterPageWorkServices(&kImagePageWork); }

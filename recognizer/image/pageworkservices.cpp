// The image code's page work as the services the page object calls.
#include "recognizer/image/pageworkservices.h"

#include "recognizer/framework/pagework.h"
#include "recognizer/image/pageraster.h"

namespace {

void FreeRaster(kwPageRaster* raster) { delete raster; }

const kwPageWorkServices kImagePageWork = {nullptr, FreeRaster};

}  // namespace

void RegisterImagePageWork() { RegisterPageWorkServices(&kImagePageWork); }

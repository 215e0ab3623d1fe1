#include "recognizer/framework/pagework.h"

#include "recognizer/framework/recstate.h"

namespace {

const kwPageWorkServices*& Registered() {
  static const kwPageWorkServices* services = nullptr;
  return services;
}

void ForgetServices() { Registered() = nullptr; }

}  // namespace

void RegisterPageWorkServices(const kwPageWorkServices* services) {
  static bool registered = (RegisterStateReset(ForgetServices), true);
  (void)registered;
  Registered() = services;
}

void PageWorkResetImageMaker() {
  const kwPageWorkServices* s = Registered();
  if (s && s->resetImageMaker) s->resetImageMaker();
}

void PageWorkFreeRaster(kwPageRaster* raster) {
  const kwPageWorkServices* s = Registered();
  if (raster && s && s->freeRaster) s->freeRaster(raster);
}

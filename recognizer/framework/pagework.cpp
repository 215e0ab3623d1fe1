/*
 * Passes a page's clean-up requests to the registered table, held in one static pointer, and skips
 * a call when the table, its entry or the raster is null.
 */
#include "recognizer/framework/pagework.h"

#include "recognizer/framework/recstate.h"

namespace {

const kwPageWorkServices*& RegisteredPageWork() {
  static const kwPageWorkServices* services = nullptr;
  return services;
}

void ForgetPageWorkServices() { RegisteredPageWork() = nullptr; }

}  // namespace

void RegisterPageWorkServices(const kwPageWorkServices* services) {
  // Adds the reset hook on the first registration only.
  static bool registered = (RegisterStateReset(ForgetPageWorkServices), true);
  (void)registered;
  RegisteredPageWork() = services;
}

void PageWorkResetImageMaker() {
  const kwPageWorkServices* s = RegisteredPageWork();
  if (s && s->resetImageMaker) s->resetImageMaker();
}

void PageWorkFreeRaster(kwPageRaster* raster) {
  const kwPageWorkServices* s = RegisteredPageWork();
  if (raster && s && s->freeRaster) s->freeRaster(raster);
}

/*
 * Forwards requests on a bitmap handle to the registered table, read afresh from one static
 * pointer on each call, and gives a fallback result when the table or the entry asked for is null.
 */
#include "recognizer/framework/pageimages.h"

#include "recognizer/framework/recstate.h"

namespace {

const kwPageImageServices*& Registered() {
  static const kwPageImageServices* services = nullptr;
  return services;
}

void ForgetServices() { Registered() = nullptr; }

}  // namespace

void RegisterPageImageServices(const kwPageImageServices* services) {
  // The static initializer runs once, so however often services are registered, the reset hook is
  // added a single time.
  static bool registered = (RegisterStateReset(ForgetServices), true);
  (void)registered;
  Registered() = services;
}

const kwPageImageServices* GetPageImageServices() { return Registered(); }

uint16_t PageImageXRes(kwImageHandle handle) {
  const kwPageImageServices* s = Registered();
  return s && s->xResolution ? s->xResolution(handle) : 0;
}

uint16_t PageImageYRes(kwImageHandle handle) {
  const kwPageImageServices* s = Registered();
  return s && s->yResolution ? s->yResolution(handle) : 0;
}

Status PageImageDerive(kwImageHandle handle, bool copyOnWrite, kwImageHandle* out) {
  const kwPageImageServices* s = Registered();
  if (s && s->makeDerived) return s->makeDerived(handle, copyOnWrite, out);
  *out = handle;
  return kStatusOk;
}

Status PageImageFree(kwImageHandle handle) {
  const kwPageImageServices* s = Registered();
  return s && s->free ? s->free(handle) : kStatusOk;
}

/*
 * Keeps one image maker for the process; the first TheImageMaker call registers its reset with the
 * recognizer's state.
 */
#include "recognizer/standins/imagemaker.h"

#include "recognizer/framework/recstate.h"

namespace {

kwImageMaker& Maker() {
  static kwImageMaker maker;
  return maker;
}

void ResetImageMaker() { Maker() = kwImageMaker(); }

}  // namespace

kwImageMaker& TheImageMaker() {
  static bool registered = (RegisterStateReset(ResetImageMaker), true);
  (void)registered;
  return Maker();
}

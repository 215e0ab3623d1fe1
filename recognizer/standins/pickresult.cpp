// The interim pick result.
#include "recognizer/standins/pickresult.h"

void kwPickResult::SetHandle(const kwPoint&, kwDocObj* object) {
  container = object;
  handleCode = 0;
}

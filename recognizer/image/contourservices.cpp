#include "recognizer/image/contourservices.h"

namespace {
const kwContourServices* registered = nullptr;
}  // namespace

void RegisterContourServices(const kwContourServices* services) { registered = services; }

const kwContourServices* GetContourServices() { return registered; }

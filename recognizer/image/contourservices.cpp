/*
 * Keeps the one registered pointer to the service table, not a copy, so the table must outlive its
 * registration.
 */
#include "recognizer/image/contourservices.h"

namespace {
const kwContourServices* registeredServices = nullptr;
}  // namespace

void RegisterContourServices(const kwContourServices* services) { registeredServices = services; }

const kwContourServices* GetContourServices() { return registeredServices; }

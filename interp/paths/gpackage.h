// The graphics package's start-up: the init that runs every graphics module's init for each start-up reason.
#pragma once

#include "interp/initreason.h"

// Reason 0 first registers the graphics statics; then every reason runs the
// modules' inits in the package's order.
void InitGraphicsPackage(InitReason reason);

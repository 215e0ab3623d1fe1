// The pools the line and blob finders place their objects and work areas in.
#pragma once

#include "recognizer/framework/pools.h"

// Blackboard objects go to the page's pool for them (the blackboard's without one).
inline Pool* ObjectPool() { return PoolGlobals().bboPool ? PoolGlobals().bboPool : PoolGlobals().bbPool; }
// Work areas of a run (the blackboard's pool without a pool of their own).
inline Pool* WorkPool() { return PoolGlobals().ksPool ? PoolGlobals().ksPool : PoolGlobals().bbPool; }

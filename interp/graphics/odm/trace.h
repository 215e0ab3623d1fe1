// The ODM trace channel: diagnostic lines by class, off unless a mask is set, and dumps of ODM values.
#pragma once
#include <cstdint>

#include "interp/graphics/odm/odmdata.h"

struct StreamRecord;

// Trace classes.
constexpr uint32_t kODMTracePolicies = 1;  // policies and matching
constexpr uint32_t kODMTraceMerge = 2;
constexpr uint32_t kODMTraceDevices = 4;   // output devices and persistent dictionaries
constexpr uint32_t kODMTraceGeometry = 8;
constexpr uint32_t kODMTraceAlways = 0xFFFF;  // whenever any class is on

// Nothing in the system sets the mask; tests and developers do.
void SetODMTraceMask(uint32_t mask);
bool ODMTracing(uint32_t classes);
// One formatted text (the integer-only formatter) on the channel.
void ODMTrace(uint32_t classes, const char* format, ...);

// The stream whose flushed text goes to the channel with mask 0xffff;
// made once, limitcheck when it cannot be.
StreamRecord* ODMTraceStream();

// One line per entry, two blanks of indent per level.
void DumpODMDict(uint32_t classes, const char* title, ODMHandle dict);
void DumpODMValue(uint32_t classes, ODMValue value, int32_t level);

// Fatal-error ids of streams: file devices, eexec streams, file objects and the DCT codecs.
#pragma once
#include <cstdint>

#include "interp/base/fatalids.h"
#include "interp/memory/fatalids.h"

// Lists the stream code's fatal errors once, as rows of name, number and text that a macro passed
// as X expands in whatever form it needs. The registry line below takes the whole list together
// with the memory and base ids. A new error needs one row with a number not yet used. A line
// comment must not go between the rows: the backslash would carry it on over the rows that follow.
#define STREAM_FATAL_IDS(X) \
  X(kFatalDeviceNotListed,   0x25000101, "RemoveFileDevice of a device not in the list") \
  X(kFatalDeviceParamSet,    0x25000102, "a parameter set that no device owns") \
  X(kFatalDeviceParamKind,   0x25000103, "a parameter the handler does not know") \
  X(kFatalCheckersFull,      0x25000104, "more file-name checkers than slots") \
  X(kFatalDeviceParamSlots,  0x25000105, "more devices with parameter sets than slots") \
  X(kFatalEexecMode,         0x25000201, "a mode other than 0 or 1") \
  X(kFatalNotEexec,          0x25000202, "EexecStreamMode of another stream") \
  X(kFatalNodeWithoutStream, 0x25000301, "closing a node that holds no stream") \
  X(kFatalNodeNotListed,     0x25000302, "a discarded node missing from its list") \
  X(kFatalNoStdError,        0x25000303, "no standard error stream at start-up") \
  X(kFatalNoPlaceholder,     0x25000304, "no memory for the placeholder stream") \
  X(kFatalDCTRelocation,     0x25DC0001, "an unknown request to the DCT codecs' memory client")

QUOR_FATAL_REGISTRY(STREAM_FATAL_IDS, kStreamFatalIds, kMemoryFatalIds, kBaseFatalIds);

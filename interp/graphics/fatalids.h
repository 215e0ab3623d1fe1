// Fatal-error ids of the graphics package: devices and the chain of graphics states.
#pragma once
#include <cstdint>

#include "interp/base/fatalids.h"
#include "interp/fatalids.h"
#include "interp/memory/fatalids.h"
#include "interp/paths/fatalids.h"
#include "interp/stream/fatalids.h"

// Each row gives a constant, its id and a text for the condition that was met. The upper half of
// an id picks a group and the lower half counts from 1 within it, so 0x23130002 is the second id
// of group 0x2313. A new row takes the next free number of its group and leaves the existing ids
// as they are.
#define GRAPHICS_FATAL_IDS(X) \
  X(kFatalNoForwardTarget,  0x23100001, "slots 29 and 31 of an unbound forwarding device") \
  X(kFatalCallbackReturned, 0x23100002, "a callback device's procedure returned") \
  X(kFatalRegionStart,      0x23100003, "the region module did not start") \
  X(kFatalChainEmpty,       0x23110001, "grestore left no state") \
  X(kFatalVMReason,         0x23110002, "a save/restore event of another reason") \
  X(kFatalKindReason,       0x23110003, "a gstate record event of another reason") \
  X(kFatalNoDependency,     0x23110004, "a note without an active dependency record") \
  X(kFatalGStateAlignment,  0x23110005, "a gstate record the VM placed unaligned") \
  X(kFatalImageGState,      0x23120001, "an image colour function called under another graphics state") \
  X(kFatalColorKind,        0x23120002, "colour bytes asked for a space of kind 0") \
  X(kFatalNoFormEntry,      0x23130001, "execform found no form entry") \
  X(kFatalNoPattern,        0x23130002, "a pattern cell built for no pattern") \
  X(kFatalCIEKind,          0x23150001, "a CIE conversion of a space that is not CIE-based") \
  X(kFatalHalftoneKind,     0x23160001, "a halftone dictionary asked for of an unknown kind") \
  X(kFatalHalftoneParam,    0x23160002, "a halftone parameter request of another kind") \
  X(kFatalScreenNoDefault,  0x23170001, "a screen without a Default or Gray cell") \
  X(kFatalScreenEntries,    0x23170002, "a spot cell with more pixels than work entries") \
  X(kFatalScreenPixelTwice, 0x23170003, "a screen pixel given a threshold twice")

// Joins the rows above into kGraphicsFatalIds and names the tables of the five packages whose
// headers are included at the top. Another package's table can be named here only when the header
// that declares it is included as well.
QUOR_FATAL_REGISTRY(GRAPHICS_FATAL_IDS, kGraphicsFatalIds,
                    kPathFatalIds, kInterpFatalIds, kStreamFatalIds, kMemoryFatalIds, kBaseFatalIds);

// Internal error ids of the PDF output: the numbers of the writer's consistency checks and the states it reports as fatal.
#pragma once
#include <cstdint>

#include "interp/base/fatalids.h"
#include "interp/fatalids.h"
#include "interp/fonts/fatalids.h"
#include "interp/graphics/fatalids.h"
#include "interp/graphics/odm/fatalids.h"
#include "interp/memory/fatalids.h"
#include "interp/paths/fatalids.h"
#include "interp/stream/fatalids.h"

// The writer's consistency checks (RaiseInternalPDFError): the number becomes
// the job's internal error number, which the job-end message shows as
// "Internal Vapriller Error %d".
#define PDFOUT_INTERNAL_ERROR_IDS(X) \
  X(kInternalNestedObject, 3, "an object begun while an object or a stream is open (limitcheck)") \
  X(kInternalNeverWritten, 4, "an object number handed out but never written (undefined)") \
  X(kInternalWrittenTwice, 5, "an object written twice (undefined)")

QUOR_FATAL_REGISTRY(PDFOUT_INTERNAL_ERROR_IDS, kPDFOutInternalErrorIds,
                    kODMFatalIds, kFontFatalIds, kGraphicsFatalIds, kPathFatalIds, kInterpFatalIds, kStreamFatalIds,
                    kMemoryFatalIds, kBaseFatalIds);

// States that cannot occur. The output reports them as fatal system errors
// with no id of their own (the report names the fault address instead), so
// each stands here once by its name, all with kFatalNoId.
#define PDFOUT_ADDRESS_FAULTS(X) \
  X(kFatalAttachState,     "InitPDFOutput after a half-done attach") \
  X(kFatalJob,             "no current device at a mark, no default graphics state") \
  X(kFatalDevice,          "resume below zero, a second content stream") \
  X(kFatalTempIndex,       "a temporary stream index that names no entry in use") \
  X(kFatalNoFreeRecord,    "a chunk that counts room holds no free record") \
  X(kFatalChunkCount,      "a job record its chunk does not count") \
  X(kFatalNestedGrowth,    "an object hash table that grows while it grows") \
  X(kFatalObjectSize,      "a kind smaller than the pooled-object head") \
  X(kFatalPageTree,        "a page without a parent, or a page tree that lost its shape") \
  X(kFatalHalftoneType,    "a halftone type the interpreter never makes, or a type 5 entry without its halftone") \
  X(kFatalImageFilter,     "an image without filters while ASCII85 is on") \
  X(kFatalRenderingIntent, "a rendering intent code outside 0-4") \
  X(kFatalCMYKBits,        "a CMYK row of other than 4 or 8 bits per component") \
  X(kFatalType3,           "a Type 3 glyph in progress count that is not 1") \
  X(kFatalBaseFont,        "a base font asked for a slot no base font serves")

#define QUOR_ADDRESS_FAULT_CONSTANT(name, fault) inline constexpr uint32_t name = kFatalNoId;
PDFOUT_ADDRESS_FAULTS(QUOR_ADDRESS_FAULT_CONSTANT)
#undef QUOR_ADDRESS_FAULT_CONSTANT

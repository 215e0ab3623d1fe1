// Fatal-error ids of the output device manager and the page devices built on it.
#pragma once
#include <cstdint>

#include "interp/base/fatalids.h"
#include "interp/fatalids.h"
#include "interp/fonts/fatalids.h"
#include "interp/graphics/fatalids.h"
#include "interp/memory/fatalids.h"
#include "interp/paths/fatalids.h"
#include "interp/stream/fatalids.h"

// Lists the fatal errors of this layer once, as rows of constant, id and text that a macro passed
// as X can expand into whatever form is needed. The registry below the list turns the rows into
// kODMFatalIds, and the page geometry hands the constants to FatalSystemError. Each row needs an
// id of its own under 0x2A000000; the rows are not in numeric order, since 0x2A00000E stands after
// 0x2A000010, so look through the whole list before taking a number.
#define ODM_FATAL_IDS(X) \
  X(kODMFatalNullArgument, 0x2A000001, "a null argument where a handle or an output is required") \
  X(kODMFatalDuplicate,    0x2A000002, "a key present, a parent left, a container owned") \
  X(kODMFatalNull,         0x2A000003, "a null handle where an object must be") \
  X(kODMFatalOwned,        0x2A000006, "an owned container stored again") \
  X(kODMFatalMissing,      0x2A000007, "an entry that must be there") \
  X(kODMFatalFailedKeys,   0x2A000008, "the failed-key policy dictionary in a request that failed no key") \
  X(kODMFatalNoText,       0x2A000009, "a length without a text") \
  X(kODMFatalCycle,        0x2A00000A, "a container made its own ancestor") \
  X(kODMFatalInternalKey,  0x2A00000B, "an internal key or block class where none may be") \
  X(kODMFatalPolicy3Key,   0x2A00000C, "policy 3 for another key than PageSize alone, or a value of the wrong length") \
  X(kODMFatalBad,          0x2A00000D, "a bad handle, kind, index or count") \
  X(kODMFatalFilled,       0x2A00000F, "a filled slot, or a text not in the table") \
  X(kODMFatalNegative,     0x2A000010, "a negative length or count") \
  X(kODMFatalPageSide,     0x2A00000E, "a requested page side that is not above 0") \
  X(kODMFatalSkewedMatrix, 0x2A000011, "a device matrix that neither keeps nor swaps the axes") \
  X(kODMFatalRollTooLarge, 0x2A000012, "a roll-fed medium larger than the page both ways") \
  X(kODMFatalScaleAboveOne, 0x2A000013, "a page scale above 1") \
  X(kODMFatalBoxType,      0x2A000014, "a page box of a type outside 0-3") \
  X(kODMFatalPageOffset,   0x2A000015, "a PageOffset of another length than 2") \
  X(kODMFatalKeyAtom,      0x2A000068, "the key atoms could not be made") \
  X(kODMFatalWrongKind,    0x2A000069, "a value of another kind than the one asked for") \
  X(kODMFatalPersistent,   0x2A00006A, "an error while the persistent dictionaries are rebuilt") \
  X(kODMFatalInit,         0x2A00006B, "an error while the manager starts") \
  X(kODMFatalDevice,       0x2A00006C, "an error while an output device takes its parameters")

// The seven registries named after kODMFatalIds come from the headers included above, so a
// registry added here needs its include as well. Every row but the last must end in a backslash,
// or the list stops short of the rows after it.
QUOR_FATAL_REGISTRY(ODM_FATAL_IDS, kODMFatalIds,
                    kFontFatalIds, kGraphicsFatalIds, kPathFatalIds, kInterpFatalIds, kStreamFatalIds, kMemoryFatalIds,
                    kBaseFatalIds);

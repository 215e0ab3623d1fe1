// Fatal-error ids of memory: the page arbiter, heaps, pools, the relocatable heap, parameter sets and caches.
#pragma once
#include <cstdint>

#include "interp/base/fatalids.h"

// Holds the fatal errors of the memory code as one table, each row giving a constant's name, its
// id and a short text, so that the three are kept together. The macro passes every row to whatever
// X it is given and does nothing by itself. Code such as the heaps and caches hands these names to
// FatalSystemError. The ids are unique and rise down the table in runs by subject, so a new one
// belongs at the end of its run. Each row but the last ends in a backslash; a line comment inside
// the table would swallow the rows after it.
#define MEMORY_FATAL_IDS(X) \
  X(kFatalBadRegion,          0x21000001, "null, unaligned or foreign region block") \
  X(kFatalNotInRegion,        0x21000002, "an address in no region") \
  X(kFatalPageTable,          0x21000003, "inconsistent page-table entries") \
  X(kFatalClientIndex,        0x21000004, "a handle of no registered client") \
  X(kFatalTooManyClients,     0x21000005, "the client table is full") \
  X(kFatalPagesLeft,          0x21000006, "pages owned after unregistering") \
  X(kFatalReclaimOff,         0x21000007, "PurgeAndCompact before EnableReclaim") \
  X(kFatalReclaimMode,        0x21000008, "unknown reclaim window mode") \
  X(kFatalNoCallback,         0x21000009, "a callback is needed and missing") \
  X(kFatalArbiter,            0x2100000A, "the arbiter's fatal operation (ArbiterFatal)") \
  X(kFatalNoDefaultAllocator, 0x2100000B, "bookkeeping memory asked for before the default allocator exists") \
  X(kFatalBuiltinClient,      0x2100000C, "unregistering a built-in client") \
  X(kFatalBadStorageClass,    0x21000101, "not 0-9 or 254, or not set up") \
  X(kFatalHeapTwice,          0x21000102, "a class heap initialised twice") \
  X(kFatalHeapExhausted,      0x21000103, "AllocOrFail or a strict view got nothing") \
  X(kFatalHeapAlignment,      0x21000104, "bad alignment or misaligned pages") \
  X(kFatalHeapBlock,          0x21000105, "freeing a block that is not one in use") \
  X(kFatalNullAllocator,      0x21000106, "an operation of a released class") \
  X(kFatalBuiltinAllocator,   0x21000107, "a built-in view met where it cannot be") \
  X(kFatalHeapOp,             0x21000108, "unknown callback op or slot 7") \
  X(kFatalHeapChain,          0x21000109, "a class heap's chain or free lists are inconsistent") \
  X(kFatalNullPool,           0x21000201, "an operation on a null pool") \
  X(kFatalPoolOp,             0x21000202, "unknown callback op") \
  X(kFatalPoolRecord,         0x21000203, "impossible record size for a movable pool") \
  X(kFatalPoolBlock,          0x21000204, "a page the pool does not own") \
  X(kFatalRelHeapTag,         0x21000301, "a block that is not the heap's, or a header with the wrong tag") \
  X(kFatalRelHeapOp,          0x21000302, "unknown callback op") \
  X(kFatalRelHeapSegment,     0x21000303, "a segment the heap does not own") \
  X(kFatalParamVisibleTwice,  0x24000001, "a name already registered and visible") \
  X(kFatalParamDuplicate,     0x24000002, "a name twice in one table") \
  X(kFatalParamEmptyTable,    0x24000003, "a parameter table with no entries") \
  X(kFatalParamNullShadow,    0x24000004, "a string or name shadow read as null") \
  X(kFatalParamDefault,       0x24000005, "applying a default raised an error") \
  X(kFatalParamRestore,       0x24000006, "undoing a SetParams raised an error") \
  X(kFatalCacheNameTwice,     0x24100001, "a cache name registered twice") \
  X(kFatalCacheKeyTwice,      0x24100002, "a key entered twice in one cache") \
  X(kFatalCacheNotListed,     0x24100003, "an entry missing from its cache's list") \
  X(kFatalCacheBuckets,       0x24100004, "a bucket count below 1")

// The table is put to use here, at the one place that names it, together with the base ids from
// the included header. A row added above therefore needs no second entry elsewhere in this header.
// The tests compare these constants with what FatalIdOf answers, so renaming one means changing
// its uses too.
QUOR_FATAL_REGISTRY(MEMORY_FATAL_IDS, kMemoryFatalIds, kBaseFatalIds);

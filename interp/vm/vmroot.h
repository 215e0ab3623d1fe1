// The root record at the start of every VM's first segment (also the VM image's root).
#pragma once
#include <cstddef>
#include <cstdint>

#include "interp/base/memref.h"
#include "interp/base/objects.h"

// Bits of rootFlags.
constexpr uint32_t kRootSingleVM = 0x2;    // the image is a single-VM image
constexpr uint32_t kRootJobServer = 0x4;   // startjob is allowed
constexpr uint32_t kRootExecutive = 0x8;   // the VM belongs to the executive space

// Bit of saveFlags: the global save is enabled at level 1.
constexpr uint8_t kRootGlobalSave = 0x1;

constexpr uint8_t kRootVersion = 'e';

// Indexes of the root dictionaries in the per-VM tables.
enum class LocalRootDict : uint16_t { userdict = 1, errordict = 2, dollarError = 3, statusdict = 4, FontDirectory = 5 };
enum class GlobalRootDict : uint16_t { systemdict = 1, globaldict = 2 };
constexpr uint16_t kLocalRootDictCount = 5;
constexpr uint16_t kGlobalRootDictCount = 2;

struct VMRootRecord {
  uint32_t header;              // 0: size of the record
  PSObject globalDictTable;     // 4: array of the global root dictionaries by index
  PSObject localDictTable;      // 12: array of this VM's root dictionaries by index
  Ref trackedList;              // 20: tracked objects, newest first
  Ref spaceRecord;              // 24: identifier record of the owning space
  uint32_t rootFlags;           // 28
  uint32_t useCount;            // 32: bumped by the version check
  uint8_t version;              // 36: 'e'
  uint8_t stateBytes[2];        // 37
  uint8_t pad0;                 // 39
  Ref newestSave;               // 40
  Ref globalSave;               // 44
  uint8_t localLevel;           // 48
  uint8_t globalLevel;          // 49
  uint8_t saveFlags;            // 50
  uint8_t nameShift;            // 51: log2 of the bucket count
  uint16_t nameMask;            // 52: bucket count - 1
  uint16_t handlerHighWater;    // 54: handler slots claimed by operator sets
  uint16_t membershipCounter;   // 56: next dictionary membership bit
  uint16_t pad1;                // 58
  uint32_t counters[2];         // 60
  Ref nameTable;                // 68: NameTable record
  PSObject packageRoots;        // 72: array; element p is package p's root array
  PSObject opSetNameArrays;     // 80: array; element i names the set at position i
  PSObject opSetCodes;          // 88: string of 16-bit set codes, ended by 0
  PSObject systemDict;          // 96
  PSObject internalDict;        // 104
  PSObject systemNameTable;     // 112: array of names for binary tokens
  Ref fileNodeList;             // 120: file nodes of this VM, newest first
  uint32_t reserved[7];         // 124
};
static_assert(sizeof(VMRootRecord) == 152);
static_assert(offsetof(VMRootRecord, globalDictTable) == 4);
static_assert(offsetof(VMRootRecord, localDictTable) == 12);
static_assert(offsetof(VMRootRecord, trackedList) == 20);
static_assert(offsetof(VMRootRecord, useCount) == 32);
static_assert(offsetof(VMRootRecord, version) == 36);
static_assert(offsetof(VMRootRecord, newestSave) == 40);
static_assert(offsetof(VMRootRecord, globalSave) == 44);
static_assert(offsetof(VMRootRecord, localLevel) == 48);
static_assert(offsetof(VMRootRecord, globalLevel) == 49);
static_assert(offsetof(VMRootRecord, saveFlags) == 50);
static_assert(offsetof(VMRootRecord, fileNodeList) == 120);

// The global VM's root record (the image root), and the current local VM's.
extern VMRootRecord* g_globalRoot;
extern VMRootRecord* g_localRoot;

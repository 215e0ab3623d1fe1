// Package roots, the VM and language package initialisation, and the bootstrap VM.
#pragma once
#include <cstdint>

#include "interp/base/objects.h"
#include "interp/initreason.h"

struct VMRecord;

// Entries of the language package's root array.
constexpr uint32_t kLanguageRootLength = 47;
constexpr uint32_t kLangIOErrorRepeat = 2;  // RecordError keeps the first of repeated ones
constexpr uint32_t kLangDictOpen = 3;       // <<
constexpr uint32_t kLangMarkerKey = 4;      // procedure-backed dictionaries
constexpr uint32_t kLangDictClose = 6;      // >>
constexpr uint32_t kLangUserObjects = 8;
constexpr uint32_t kLangByteOrder = 10;     // statusdict's byte-order entry
constexpr uint32_t kLangDollarError = 12;
constexpr uint32_t kLangErrorInfo = 13;
constexpr uint32_t kLangInterrupt = 16;
constexpr uint32_t kLangRealFormat = 17;    // statusdict's real-format entry
constexpr uint32_t kLangWhereWatch = 20;
constexpr uint32_t kLangTimeout = 21;
constexpr uint32_t kLangBuildTime = 23;     // internaldict's build time
constexpr uint32_t kLangTypeNames = 24;     // type codes and subtypes 0-22
// The resource machinery: the key of a category's name and of its file-name
// procedure in its implementation dictionary, and the names in internaldict
// of the resource procedures.
constexpr uint32_t kLangCategory = 0;
constexpr uint32_t kLangResourceFileName = 7;
constexpr uint32_t kLangDefineResource = 11;
constexpr uint32_t kLangFindResource = 14;
constexpr uint32_t kLangResourceInstance = 15;
constexpr uint32_t kLangResourceForAll = 18;
constexpr uint32_t kLangResourceStatus = 19;
constexpr uint32_t kLangUndefineResource = 22;

// The elements of a package's root array; a wrong kind or length is fatal.
PSObject* GetPackageRoot(uint32_t package, uint32_t expectedLength);
// An entry of the language root (null before the package has taken it).
PSObject LanguageRootEntry(uint32_t index);

// Texts that the bootstrap VM gives the package roots.
extern const char* const kLanguageRootTexts[kLanguageRootLength];

void InitVMPackage(InitReason reason);
void InitLanguagePackage(InitReason reason);

// The root dictionary objects (indexed form).
PSObject LocalRootDictObject(uint16_t index);
PSObject GlobalRootDictObject(uint16_t index);

// Builds an empty global VM with its root record: the name table, the package
// roots 0 and 1, the operator-set tables, systemdict, internaldict and the root
// dictionaries (the first half of the VM image generator).
void CreateBootstrapVM();
// The root record of a new local VM: the shared global table and a fresh copy
// of the image's local table. Selects the VM as the local VM.
void InitLocalVMRoots(VMRecord* vm);

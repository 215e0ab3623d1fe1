// The Level 2 system name table: the names that binary tokens and binary object sequences give by index.
#pragma once
#include <cstdint>

#include "interp/base/objects.h"

constexpr uint32_t kSystemNameCount = 427;

// The text at index; null where no name is assigned.
const char* SystemNameText(uint32_t index);

// The bootstrap VM's table: an array of literal names (null where none) in
// global VM, entered in the global root record.
void CreateSystemNameTable();

// The literal name at index of the VM's table; false when the index is
// outside the table or its entry is empty.
bool SystemNameAt(uint32_t index, PSObject* out);

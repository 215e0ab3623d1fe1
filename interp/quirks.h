// Workarounds for the PostScript of particular producers: FreeHand's where, and the saves a driver defines.
#pragma once

#include "interp/base/objects.h"

// where for FreeHand's ndf procedure: while ndf runs from FreeHandDict, the
// watched key is looked up in FreeHandDict alone. False when the rule does
// not apply; otherwise known tells whether the key is there.
bool FreeHandWhere(const PSObject& key, PSObject* dictOut, bool* known);

// def of a save object as msorigstate or NoKanjiPS at save level 1 runs the
// restore that the save package installs instead of the definition; true
// when it did.
bool DefRunsDriverRestore(const PSObject& key, const PSObject& value);
// The restore that def runs for msorigstate and NoKanjiPS (set by the save package).
extern void (*g_defRestoreProc)();

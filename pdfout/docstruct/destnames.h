// Named destinations: the DEST pdfmark, the sorted index of names, and its writing as a name tree or a Dests dictionary.
#pragma once
#include <cstdint>
#include <string>

#include "interp/base/objects.h"

// The DEST pdfmark.
void AddDestMark(const PSObject& dict);
// A name a link, outline item or action refers to: entered when new.
void ReferDestName(const std::string& name);
// True when names are written as strings (name-tree mode).
bool DestNamesAsStrings();
void ClearDestNames();
// At file end, by the mode: the name tree or the Dests dictionary; its number, 0 when there is none.
int32_t WriteNameTree();
int32_t WriteDestsDictionary();

// The document outline built by OUT pdfmarks: items nested by their Count, written pre-order at file end.
#pragma once
#include <cstdint>

#include "interp/base/objects.h"

// The OUT pdfmark.
void AddOutlineMark(const PSObject& dict);
void ClearOutlines();
// Writes the outline tree at file end: the Outlines object's number, 0 when there is none.
int32_t WriteOutlines();

// The document outline built by OUT pdfmarks: items nested by their Count, written pre-order at file end.
#pragma once
#include <cstdint>

#include "interp/base/objects.h"

// The OUT pdfmark.
void AddOutlineMark(const PSObject& dict);
void ClearOutlines();

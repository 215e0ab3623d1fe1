// Article threads: ARTICLE pdfmarks add beads to the thread of a title; the chains are closed into rings at file end.
#pragma once
#include <cstdint>

#include "interp/base/objects.h"

// The ARTICLE pdfmark.
void AddArticleMark(const PSObject& dict);
void ClearThreads();

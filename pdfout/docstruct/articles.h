// Article threads: ARTICLE pdfmarks add beads to the thread of a title; the chains are closed into rings at file end.
#pragma once
#include <cstdint>

#include "interp/base/objects.h"

// The ARTICLE pdfmark.
void AddArticleMark(const PSObject& dict);
void ClearThreads();
// Writes the article threads at file end: the Threads array's number, 0 when there is none.
int32_t WriteThreads();
// A thread action's thread, found or made by its title: the thread's number
// once it has a bead, else 0 (the action then names it by title; a thread
// that never gets a bead is not written and its number is freed).
int32_t ThreadForAction(const PSObject& title);

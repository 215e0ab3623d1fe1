// The set-page-device request: the negotiation loop that turns a request into a new page-device dictionary or a configurationerror naming the failing key.
#pragma once
#include <cstdint>

#include "interp/graphics/odm/odmdata.h"

// The new page-device dictionary, owned by the caller. request and current
// may be null; persist (save level 0) replaces the output device's
// persistent dictionary. On failure an internal error code is raised
// (configurationerror 521 for policy failures; 515, 516, 517, 522 from
// checks and storage) with the failing key and a copy of its value in
// elements 0 and 1 of the two-element error array.
ODMHandle ODMSetPageDevice(ODMHandle request, ODMHandle current, int32_t persist, ODMHandle errorArray);

void NewODMDict(ODMHandle request, ODMHandle current);
[[noreturn]] void HandleFailedKey();
// Null-terminated; the caller frees it with FreePolicy2Array.
ODMHandle* GetPolicy2Array(ODMHandle rejected, int32_t matched);
void FreePolicy2Array(ODMHandle* keys);
int32_t NegotiateMedia(ODMHandle request, ODMHandle current);
void FinishPageSize(ODMHandle newDict, uint32_t matchCode);

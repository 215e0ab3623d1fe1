// The user-path operators (uappend, ufill, ueofill, ustroke, ustrokepath, upath) and the user-path cache's operators and parameters.
#pragma once
#include <cstdint>

#include "interp/initreason.h"

// Reason 0 registers MaxUPathCache and CurUPathCache (system) and
// MaxUPathItem (user); shut-down hides them.
void RegisterUPathParams(InitReason reason);
// A new context's MaxUPathItem: 5000.
void InitUserPathContext();
// The current context's MaxUPathItem and the system's MaxUPathCache.
int32_t MaxUPathItem();
int32_t MaxUPathCache();

void UAppendOperator();
void UFillOperator();
void UEoFillOperator();
void UStrokeOperator();
void UStrokePathOperator();
void UPathOperator();
void UCacheStatusOperator();
void SetUCacheParamsOperator();

struct RegionList;
struct UserPathState;
// The region of filling a popped user path by the rule (its box is read
// first); the caller frees it.
RegionList* BuildUserPathRegion(UserPathState* s, int32_t evenOdd);

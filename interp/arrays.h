// Arrays and packed arrays: elements, subarrays, intervals, forall, and the array operators (array astore aload).
#pragma once
#include <cstdint>

#include "interp/base/memref.h"
#include "interp/base/objects.h"
#include "interp/initreason.h"

void GetSubarray(uint32_t tag, Ref value, uint32_t start, uint32_t count, PSObject* out);
void ArrayGetChecked(const PSObject& array, uint32_t index, PSObject* out);
void ArrayGetElement(const PSObject& array, uint32_t index, PSObject* out);
void ArrayPutChecked(const PSObject& array, uint32_t index, PSObject* obj);
void ArrayPutNoAccessCheck(const PSObject& array, uint32_t index, PSObject* obj);
void PutArrayInterval(const PSObject& source, uint32_t index, const PSObject& destination);
// The forall core for arrays and packed arrays (procedure already checked).
void ArrayForall(const PSObject& array, const PSObject& proc);

// --- operators -----------------------------------------------------------------------------

void ArrayOperator();
void AstoreOperator();
void AloadOperator();
// The continuation of forall over an array (@arrayforall).
void ArrayForallStep();
// The @arrayforall operator object (defined at init).
extern PSObject g_arrayForallOp;

// Reason 0 forgets @arrayforall, reason 1 defines it.
void InitArrayForall(InitReason reason);

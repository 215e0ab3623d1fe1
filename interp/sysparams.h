// System, user and device parameters: their procedures, the parameter operators, passwords and the host parameters.
#pragma once
#include <cstdint>

#include "interp/base/objects.h"
#include "interp/initreason.h"

// Longest password, without its terminating zero.
constexpr int32_t kMaxPasswordLength = 32;
// Longest JobName kept.
constexpr int32_t kMaxJobNameLength = 100;

// Password states of a context.
enum : uint32_t {
  kPasswordNormal = 0,
  kPasswordPrivileged = 1,  // every parameter change allowed (the start-up)
  kPasswordLocked = 2,      // system-parameter access always refused
};

// True when the object is the stored password of that system parameter
// (absent: false; an empty password matches anything; an integer stands for
// its decimal text; a string longer than 32 bytes never matches; any other
// type raises typecheck).
bool PasswordMatches(const PSObject& object, const char* parameterName);

// Device operators: invalidaccess (unless superexec) when system-parameter
// access is not allowed. Flag 0 allows it without a password, outside the
// executive VM or in the privileged state; a nonzero flag only in the
// privileged state. The locked state always refuses.
void CheckSystemParamsAccess(int32_t flag);

// Pops a boolean: true makes the current context privileged, false normal
// (the start-up runs its procedure privileged).
void RefreshPasswordState();

// The wait after a wrong password (WaitMilliseconds unless a test installs
// its own; null restores it).
using PasswordWaitProc = void (*)(int32_t milliseconds);
void SetPasswordWaitProc(PasswordWaitProc proc);

// Operators.
void SetUserParamsOperator();
void CurrentUserParamsOperator();
void SetSystemParamsOperator();
void CurrentSystemParamsOperator();
void SetDevParamsOperator();
void CurrentDevParamsOperator();
void CheckPasswordOperator();
void SerialNumberOperator();
void ParamsForAllOperator();
void SetPasswordStateOperator();
void CurrentPasswordStateOperator();

// The start-up's host parameters: the shadow set ("shadow_params", applied)
// and the tables "system", "internal", "Vevidudezo" and the two JobTimeout
// tables, with the product name of the configuration. Call once per memory
// start, before the packages register their tables.
void RegisterHostParams(const char* productName, const char* reservedText);

// The parameter package: 0 registers the system and user tables (and the
// per-context values); 1 installs the operators and defines paramsforall in
// internaldict; 2 defines checkpassword and the statusdict and systemdict
// entries; 3 unregisters the tables.
void InitParamsPackage(InitReason reason);

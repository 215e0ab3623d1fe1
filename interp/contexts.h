// Contexts and spaces: creation, switching and destruction, identifiers, pending host events and the contexts package.
#pragma once
#include <cstdint>

#include "interp/base/objects.h"
#include "interp/initreason.h"

struct DeviceRecord;
struct PSSpace;
struct StreamRecord;
struct VMRecord;

// Context state record.
struct PSContextState {
  uint32_t id;            // bits 0-9 table index, 10-31 generation
  struct PSContext* next; // next context of the same space
  void* statics;          // the per-context statics block
  PSObject initial;       // the initial object
  uint32_t flags;         // kContextTerminated
  int32_t holdCount;      // interrupt hold count, never below 0
};

constexpr uint32_t kContextTerminated = 0x1;

struct PSContext {
  PSSpace* space;
  PSContextState* state;
  void* task;             // what the task hook answered (contexts with an initial object)
  StreamRecord* stdIn;
  StreamRecord* stdOut;
  uint32_t pending;       // 1 while an event waits
  uint32_t pendingKind;   // kEvent* below
};

struct PSSpace {
  PSSpace* next;
  uint32_t id;
  PSContext* contexts;
  uint32_t reserved;
  VMRecord* vm;
};

// Pending event kinds.
enum : uint32_t {
  kEventYield = 0,      // control code -9
  kEventTerminate = 1,  // -8 (quit, host signal 3)
  kEventInterrupt = 2,  // -5
  kEventTimeout = 3,    // -10
  kEventAbort = 4,      // -11 (InterruptJob)
};

// Identifier table capacity (index 0 is never handed out).
constexpr uint32_t kContextTableCapacity = 3;

// --- spaces ----------------------------------------------------------------------------------

// Kind 0: a new VM with a fresh copy of the image's global root table;
// kind 1: sharing the other VM's global root table; kind 2: the start-up
// space, on the image root's own table. A nonzero flag gives the VM the
// executive flag (kind 0 only). Null when a space exists or creation failed.
PSSpace* CreateSpace(VMRecord* vm, int32_t kind, int32_t flag);
inline PSSpace* CreateStartupSpace() { return CreateSpace(nullptr, 2, 0); }
// Kind 1 with that space's VM, or kind 0 for null.
PSSpace* CreateSpaceFor(PSSpace* space, int32_t flag);
// 0 while the space has contexts; else frees it and answers 1.
int32_t FreeSpace(PSSpace* space);

// --- contexts ---------------------------------------------------------------------------------

// The new context, current on return. Errors are raised.
PSContext* CreateContext(PSSpace* space, StreamRecord* input, StreamRecord* output, const PSObject& initial);
// A context named by the text, with the device installed and systemdict,
// globaldict and userdict begun; the previous context stays current. Null on
// failure.
PSContext* CreateNamedContext(PSSpace* space, StreamRecord* input, StreamRecord* output, DeviceRecord* device,
                              const char* name);
// Over systemdict: globaldict (at level 2 and above), then userdict.
void BeginGlobalAndUserDicts();
// 1 when the context is (or became) current, 0 when another context holds
// the space exclusively.
int32_t SwitchContext(PSContext* context);
// Destroys the current context.
void DestroyContext();
PSContext* CurrentContext();

// --- events -----------------------------------------------------------------------------------

void PostContextEvent(PSContext* context, uint32_t kind);
// The control code due for the execution loop (0 when none).
int32_t PendingControlCode();
// Runs a due event at the engine's poll; an error of the run is raised again.
void ProcessPendingEvent();

// --- identifiers and enumeration ---------------------------------------------------------------

PSContext* FindContextById(uint32_t id);
uint32_t CurrentContextId();
// Fatal when no such context exists.
void* ContextStaticsById(uint32_t id);
// The next context of the VM after id (0 starts); 0 when none.
uint32_t NextContextIdOfVM(VMRecord* vm, uint32_t id);
// The VM of the space after the one of vm (null starts); null when none.
VMRecord* NextSpaceVM(VMRecord* vm);

// --- services ---------------------------------------------------------------------------------

// The execution loop's poll count.
void SetPollThreshold(int32_t count);
// Installs the device in the current graphics state; erase also erases the
// page. No current context is fatal.
void SetContextDevice(DeviceRecord* device, bool erase);

// Operators of the sets kOpSetContexts, kOpSetContextsLevel2 and kOpSetInterruptHold.
void QuitOperator();
void RealTimeOperator();
void UserTimeOperator();
void CurrentGlobalOperator();
void SetGlobalOperator();
void ResetInterruptHoldOperator();
void HoldInterruptsOperator();
void ReleaseInterruptsOperator();

// The output device manager's share of the package init (reason 1 registers
// its collector roots, reason 3 releases the PostScript objects it holds);
// the manager installs it when it starts. Null: none.
using ODMPackageHook = void (*)(InitReason reason);
void SetODMPackageHook(ODMPackageHook hook);

// The contexts and device package.
void InitContextPackage(InitReason reason);

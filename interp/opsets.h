// Operator sets: the handler array, set registration against the VM's name arrays, operators by name.
#pragma once
#include <cstdint>

#include "interp/base/objects.h"
#include "interp/initreason.h"

using OperatorHandler = void (*)();

// Set codes: package * 256 + set.
constexpr uint16_t kOpSetVM = 1;                   // save restore vmstatus
constexpr uint16_t kOpSetVMLevel2 = 2;             // setvmthreshold vmreclaim
constexpr uint16_t kOpSetLanguage = 257;
constexpr uint16_t kOpSetLanguageLevel2 = 258;
constexpr uint16_t kOpSetLanguageInternal = 261;   // the job frame, password state, standard files
constexpr uint16_t kOpSetResourceInternal = 262;   // the resource procedures
constexpr uint16_t kOpSetGraphics = 513;
constexpr uint16_t kOpSetGraphicsLevel2 = 514;
constexpr uint16_t kOpSetGraphicsInternal = 516;  // the spot-function sampler, the default page device
constexpr uint16_t kOpSetFonts = 769;
constexpr uint16_t kOpSetContexts = 1025;          // quit realtime usertime
constexpr uint16_t kOpSetContextsLevel2 = 1026;    // the allocation and sharing modes
constexpr uint16_t kOpSetInterruptHold = 1028;
constexpr uint16_t kOpSetPdfmark = 1537;
constexpr uint16_t kOpSetPDFOutput = 1538;          // the encoding definition and the output controls
constexpr uint16_t kOpSetByNameFirst = 1792;
constexpr uint32_t kByNameSetSize = 50;
constexpr uint32_t kHandlerSlack = 50;
// Capacity of the code table of a new VM, in set codes.
constexpr uint32_t kOpSetCodeCapacity = 64;

void DefaultOperatorHandler();
// The handler table, inline for the execution loop's calls.
extern OperatorHandler* g_handlers;
extern uint32_t g_handlerCapacity;
// The handler of an index (DefaultOperatorHandler when never registered).
inline OperatorHandler OperatorHandlerAt(uint32_t index) {
  if (index >= g_handlerCapacity || !g_handlers[index]) return DefaultOperatorHandler;
  return g_handlers[index];
}
uint32_t HandlerHighWater();

void RegisterOperatorSet(const OperatorHandler* table, uint32_t count, uint16_t code);
// Position of the code in the code table (appended when asked); -1 when absent.
int32_t FindOperatorSet(uint16_t code, bool append, uint32_t* firstIndex);
void EnsureHandlerSlots(uint32_t first, uint32_t count);
void SetOperatorHandler(uint32_t index, OperatorHandler proc);
void OperatorObjectByIndex(uint32_t index, PSObject* out);
void DefaultOperatorHandler();
void BindNamedOperator(const PSObject& name, OperatorHandler proc, PSObject* out);
void RegisterOperatorByName(const char* text, OperatorHandler proc);
void DefineControlOperator(const char* text, OperatorHandler proc, ControlKind kind, PSObject* out);

// Bootstrap (the VM image generator): sets that the VM does not name take
// their names from the tables below and define every operator in systemdict.
void SetOperatorBootstrap(bool on);
bool OperatorBootstrap();

struct OpSetNames {
  uint16_t code;
  uint16_t count;
  const char* const* names;
};
// The names of a set in handler order; null when the set has no table.
const OpSetNames* BootstrapNamesOf(uint16_t code);
// The handler index of a named operator of a registered set (-1 when the set
// is not registered or has no such name).
int32_t OperatorIndexByName(uint16_t code, const char* name);

// A positional handler table of a set built from {name, handler} pairs.
struct NamedHandler {
  const char* name;
  OperatorHandler handler;
};
void BuildHandlerTable(uint16_t code, const NamedHandler* pairs, uint32_t pairCount, OperatorHandler* out,
                       uint32_t count);
// Installs handlers by name in a set already registered (a set that is not
// registered is left alone).
void InstallSetHandlers(uint16_t code, const NamedHandler* pairs, uint32_t pairCount);

// Reason 0 clears the by-name state; reason 1 allocates the handler array.
void InitOperatorTable(InitReason reason);

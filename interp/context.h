// The per-context execution state and the current context's stacks.
#pragma once
#include <cstdint>

#include "interp/base/objects.h"

struct PSStack;

// The per-context statics block of the language package.
struct ContextState {
  uint32_t pushOffending;     // push the current object on a PostScript error
  PSStack* overflowingStack;  // the stack whose growth failed
  int32_t superexecDepth;
  PSObject notedDict;         // dictionary and key under check, for errorinfo
  PSObject notedKey;
  int32_t pendingCode;
  uint32_t echo;              // echo of the line-editing devices (lineedit)
  uint32_t pollFlag;
  int32_t nestingDepth;
  int32_t jobFrameCount;
  uint32_t startjobPermission;
  int32_t jobSaveLevel;
  uint32_t newContextWord;
  uint32_t packing;           // setpacking
  uint32_t objectFormat;
  PSStack* operandStack;
  PSStack* execStack;
  PSStack* dictStack;
  PSObject stdIn;
  PSObject stdOut;
  uint32_t mathWord;
  uint32_t nameCacheGeneration;
  int32_t procDictCount;      // procedure-backed dictionaries on the dictionary stack
  uint32_t passwordState;
  void* extraRecord;
};

// The current context's block (null while no context is current).
extern ContextState* g_contextState;

// Notify procedure of the ContextState block.
void ContextStateNotify(uint32_t kind);

// Pending interrupt or control code of the current context.
inline int32_t PendingInterrupt() { return g_contextState ? g_contextState->pendingCode : 0; }
void SetPendingInterrupt(int32_t code);
void RequestPoll();

// Registers the ContextState block and installs the superexec query and the
// poll request (language package, reason 0).
void RegisterContextState();

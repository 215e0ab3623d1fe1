// The ODM state of a context: persistent dictionaries, the last input slot, the ring of carried PostScript objects and the working dictionaries of a request.
#pragma once
#include <cstdint>

#include "interp/graphics/odm/odmdata.h"

struct OutputDeviceDescription;
struct PdlSpecificRecord;

struct PersistentDictNode {
  ODMHandle dict;
  PersistentDictNode* next;
};

struct ODMState {
  ODMHandle currentPersistent;     // of the current output device
  PersistentDictNode* persistent;  // one per output device
  int32_t lastInSlot;              // chosen by the last successful request; -1 at first
  PdlSpecificRecord* ring;         // carried PostScript objects
  int32_t rebuild;                 // persistent dictionaries lost carried objects
  ODMHandle defaultDict;           // what the request is merged into
  ODMHandle newDict;               // the candidate
  ODMHandle argDict;               // the request as accumulated
  ODMHandle dmsDict;               // the printer state for deferred media selection
  ODMHandle rejectedDict;          // key -> policy, this check's rejections
  ODMHandle previousNewDict;       // newDict as last parsed
  ODMHandle failedKeyPolicyDict;   // key -> policy applied
  ODMHandle printerStateDict;      // while setting up
  OutputDeviceDescription* currentDevice;
  int32_t attrKeyCount;            // of the current input-attribute descriptor
  ODMState* nextState;             // every state, for the collector
};

// The current context's state (null when none yet).
ODMState* CurrentODMState();
// The same, made from the system allocator when there is none (last InSlot
// -1); limitcheck when it cannot be had.
ODMState* EnsureODMState();
// The page-device statics switch states with their contexts.
void SetCurrentODMState(ODMState* state);
// Every state made since memory started, newest first.
ODMState* FirstODMState();

// The state, fatal when there is none (inside a request it always exists).
ODMState* RequestState();

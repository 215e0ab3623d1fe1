// Output devices, the host's dictionary of device defaults, the persistent dictionary of each device and the private record of every page-device dictionary.
#pragma once
#include <cstdint>

#include "interp/graphics/odm/odmdata.h"

struct AttrDesc;
struct OutputDeviceDescription;

// Called by outDevParamsOk with each key it cannot take.
using ODMRejectProc = void (*)(ODMHandle key, void* data);

// Each may be null.
struct OutputDeviceProcs {
  // Told a page-device dictionary when it becomes current.
  void (*setOutDevParams)(OutputDeviceDescription* device, ODMHandle dict, int32_t persistent);
  // Fills the dictionary with the printer's state for a reason 0-4.
  void (*getOutDevParams)(OutputDeviceDescription* device, ODMHandle dict, int32_t reason);
  // Fills the dictionary with the slots (input) or bins that exist.
  void (*getAttributeSpec)(OutputDeviceDescription* device, ODMHandle dict, int32_t input);
  // Checks the candidate, calling reject(key, data) for each key it refuses.
  void (*outDevParamsOk)(OutputDeviceDescription* device, ODMHandle candidate, int32_t matched, ODMRejectProc reject,
                         void* data);
  // Null to confirm (changes put into the change dictionary), else the key it refuses.
  ODMHandle (*getOdpConfirmation)(OutputDeviceDescription* device, ODMHandle candidate, ODMHandle change,
                                  const ODMHandle* keys);
};

// Made by the host; a host that needs state of its own embeds it.
struct OutputDeviceDescription {
  const char* name;  // at most 63 characters
  const OutputDeviceProcs* procs;
  OutputDeviceDescription* next;  // the ODM's list, newest first
};

// getOutDevParams reasons.
enum : int32_t {
  kOutDevWholecloth = 0,      // building a persistent dictionary
  kOutDevJobSetup = 1,        // a newly selected output device
  kOutDevUpdateAttributes = 2,
  kOutDevDMSTrue = 3,
  kOutDevDMSFalse = 4,
};

// Stored under "ODM private" in every persistent and page-device dictionary.
struct ODMPrivateRecord {
  OutputDeviceDescription* device;
  int32_t persistent;
  AttrDesc* input;
  AttrDesc* output;
};

// Answers whether two dictionaries under the key at the level are merged
// entry by entry (true) or the destination's replaced whole.
using ODMMergeFilter = int32_t (*)(int32_t level, ODMHandle key);

// Start-up: the dictionary (DefaultDevice -> atom, name -> device defaults)
// belongs to the ODM from now on; an earlier one is freed. The host's merge
// filter is consulted first when given.
void ODM_Init(ODMHandle outputDevicesDict, ODMMergeFilter* filter);
ODMHandle OutputDevicesDict();
ODMMergeFilter HostMergeFilter();

void RegisterOutputDevice(OutputDeviceDescription* device);
OutputDeviceDescription* FindOutputDevice(const char* name);
OutputDeviceDescription* CurrentOutputDevice();
// Fatal when no device has the name.
void SetCurrentOutputDevice(const char* name);
// A page-device dictionary became current.
void NotifyOutputDevice(ODMHandle dict);
// The current output device's getOutDevParams (reasons 0-4, others fatal).
void GetOutDevParams(ODMHandle dict, int32_t reason);

// Pieces of a request.
void CheckOutputDevicesDict();
void CreatePersistentDicts();
void RebuildPersistentDicts();
// defaults may be null; old entries are copied into fresh without carried
// objects that were released.
void SanitizeInto(ODMHandle defaults, ODMHandle old, ODMHandle fresh);

void RegisterPrivateRecord(int32_t persistent, ODMHandle dict);
ODMPrivateRecord* GetPrivateRecord(ODMHandle dict);
OutputDeviceDescription* SetPrivateDevice(int32_t persistent, ODMHandle dict);
const char* DeviceNameOfDict(ODMHandle dict);
uint32_t ODMPrivateKind();

ODMHandle FindPersistentDict(const char* name);
// A copy, or null when there is none.
ODMHandle CopyPersistentDict(const char* name);

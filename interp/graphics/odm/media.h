// Media matching: attribute descriptors, match codes that rank slots, the choice of input slot and output bin.
#pragma once
#include <cstdint>

#include "interp/graphics/odm/odmdata.h"

// Per attribute key: does the request match the slot's value, the value a
// slot gives when the request is dropped (answers 0 for none), and whether a
// request entry agrees with the hardware's.
using ODMMatchProc = bool (*)(ODMValue request, ODMValue slotValue);
using ODMDefaultProc = int32_t (*)(ODMHandle slot, ODMValue* out);
using ODMCompareProc = bool (*)(ODMValue requested, ODMValue hardware);

struct AttrEntry {
  ODMHandle key;
  uint32_t bit;
  ODMMatchProc match;
  ODMDefaultProc defaultValue;
  ODMCompareProc compare;
};

// Seven input attributes and one output attribute: a code fits one word.
constexpr int32_t kMaxAttrEntries = 8;

// One for input, one for output, per persistent dictionary; counted.
struct AttrDesc {
  int32_t output;
  int32_t count;
  AttrEntry entries[kMaxAttrEntries];
  int32_t refs;
};

AttrDesc* BuildAttrDesc(ODMHandle dict, const ODMHandle* preferred, int32_t input);
void RetainAttrDesc(AttrDesc* desc);
void ReleaseAttrDesc(AttrDesc* desc);
// Of the current output device's persistent dictionary.
AttrDesc* AttrDescOf(int32_t input);
const AttrEntry* AttrDescEntry(int32_t input, ODMHandle key);
// The compare procedure of a key of the attribute table (null when none).
ODMCompareProc MediaCompareProc(ODMHandle key);

// A code: one bit per key in each policy class, lower is better. Class 0 in
// bits 24-31, class 2 in 16-23, class 3 in 8-15, class 1 in 0-7.
constexpr uint32_t kWorstMatchCode = 0xFFFFFFFFu;
uint32_t MatchCodeClass(uint32_t code, int32_t policyClass);
uint32_t MatchCodeBit(int32_t policyClass, uint32_t bit);

// The chosen slot atom and slot atom -> code.
struct SlotChoice {
  ODMHandle slot;
  ODMHandle codes;
};

void MatchMedia(int32_t input, SlotChoice* record);
int32_t MatchAttributes(ODMHandle newDict, const AttrDesc* desc, uint32_t* best, ODMHandle* codes);
ODMHandle ChooseSlot(ODMHandle newDict, int32_t input, ODMHandle forced, uint32_t best, ODMHandle codes,
                     ODMHandle attributes);
ODMHandle ForcePageSizeSlot(ODMHandle newDict, ODMHandle codes);
void UpdateAttributes(ODMHandle newDict, int32_t input);
[[noreturn]] void ReportMatchFailure(uint32_t best, const AttrDesc* desc);

bool MediaPositionRequested(ODMHandle newDict, int32_t input);
// Whether either side was a real; ordered puts the smaller first.
bool SlotPageSize(ODMHandle newDict, ODMHandle slot, bool ordered, float* w, float* h);
bool SamePageSize(ODMHandle a, ODMHandle b, ODMHandle attributes);
bool IsSlotEntry(ODMHandle key, ODMValue value);
bool LookupPath(ODMHandle dict, ODMHandle key1, ODMHandle key2, ODMValue* out);
// The InputAttributes entry of the slot, null when none.
ODMValue FindSlotEntry(ODMHandle dict, int32_t slot);
float ArrayRealAt(ODMValue array, int32_t index, bool* wasReal);

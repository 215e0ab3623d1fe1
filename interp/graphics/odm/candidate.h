// The candidate page-device dictionary: the default dictionary a request starts from, the request accumulated, unsupported keys removed, merges by level and parsing through the validators.
#pragma once
#include <cstdint>

#include "interp/graphics/odm/devices.h"
#include "interp/graphics/odm/odmdata.h"

void SetUpDicts(ODMHandle request, ODMHandle current, int32_t flag);
void CandidateDict(int32_t flag);
// Null when the current dictionary stays the default.
ODMHandle ChooseDefaultDict(ODMHandle current, ODMHandle argDict);
void MergeRequestIntoArgDict(ODMHandle request);
void RemoveUnsupportedKeys();

// Replaces the dictionary in the field by its parsed form.
void ParseDict(ODMHandle* field);
void ParseFeature(ODMHandle previous, ODMHandle key, ODMValue value, ODMHandle target);

void MergeDicts(ODMMergeFilter filter, ODMHandle source, ODMHandle destination);
void MergeValues(ODMMergeFilter filter, ODMValue source, ODMValue base, ODMValue* out);
void MergeAllLevels(ODMHandle source, ODMHandle destination);
int32_t NeverMergeFilter(int32_t level, ODMHandle key);
int32_t AlwaysMergeFilter(int32_t level, ODMHandle key);
// Merges Policies, InputAttributes, FaxOptions and OutputAttributes one level deep.
int32_t MergeFilter(int32_t level, ODMHandle key);

// Null, integer, real and boolean values as they are, other kinds as copies.
void DictPutValue(ODMHandle dict, ODMHandle key, ODMValue value);

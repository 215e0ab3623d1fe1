// The image job options: where the image keys live and how they are looked up.
#pragma once
#include <cstdint>

#include "interp/base/objects.h"

// The image parameter dictionary: the writer parameters, where the shell
// writes the image keys. False when internaldict lacks it.
bool FindImageParamsDict(PSObject* out);
// The dictionary, raising undefined when missing.
PSObject ImageParamsDict();

// Looks a key up in the dictionary by its index in the writer's name table
// (the image memory budget ImageMemory, the raise booleans
// RaiseColorImageDepth, RaiseGrayImageDepth and RaiseMonoImageDepth and the
// Indexed reduction switch ConvertImagesToIndexed among them).
bool FindImageParam(const PSObject& params, int32_t nameIndex, PSObject* out);
// True only when present, Boolean and true.
bool ImageParamIsTrue(const PSObject& params, int32_t nameIndex);

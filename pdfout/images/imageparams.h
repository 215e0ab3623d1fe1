// The image job options: where the image keys live and the keys outside the writer's name table.
#pragma once
#include <cstdint>

#include "interp/base/objects.h"

// The image parameter dictionary: the writer parameters, where the shell
// writes the image keys. False when internaldict lacks it.
bool FindImageParamsDict(PSObject* out);
// The dictionary, raising undefined when missing.
PSObject ImageParamsDict();

// Keys that the shell does not write, by their text.
extern const char kImageMemoryKey[];             // integer: the image memory budget in bytes
extern const char kConvertImagesToIndexedKey[];  // Boolean: Indexed reduction
extern const char kRaiseColorImageDepthKey[];    // Booleans: a depth above the source's may be taken
extern const char kRaiseGrayImageDepthKey[];
extern const char kRaiseMonoImageDepthKey[];

// Looks a key up in the dictionary by name-table index or by text.
bool FindImageParam(const PSObject& params, int32_t nameIndex, PSObject* out);
bool FindImageParamText(const PSObject& params, const char* key, PSObject* out);
// True only when present, Boolean and true.
bool ImageParamIsTrue(const PSObject& params, int32_t nameIndex);
bool ImageParamTextIsTrue(const PSObject& params, const char* key);

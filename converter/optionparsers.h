// The job-options text parsers: SetJobConfig arrays, setvaprillerparams and setpagedevice dictionaries into writer parameters.
#pragma once
#include <cstdint>
#include <string>

#include "converter/writerparams.h"

// Results: 0, 7 an error with its message, 9 "null string", "general parser
// failure" or "memory exhausted". A record the parser makes (when *params is
// null) is released again on error and the reference cleared.
constexpr int32_t kParseOk = 0;
constexpr int32_t kParseError = 7;
constexpr int32_t kParseFailure = 9;

// An array and the word SetJobConfig; a record it makes starts unset.
int32_t ParseSetJobConfig(const char* text, WriterParamsRecord** params, std::string* error);
// A dictionary and the word setvaprillerparams; a record it makes starts at 0.
// The cursor moves past what was read.
int32_t ParseVaprillerParams(const char** text, WriterParamsRecord** params, std::string* error);
// A dictionary and the word setpagedevice: the resolution and the page size.
int32_t ParseSetPageDevice(const char* text, WriterParamsRecord** params, std::string* error);

// DCT filters: the JPEG codec cores as the "!DCTDecodeFilter" and "!DCTEncodeFilter" stream classes.
#pragma once
#include <cstdint>

#include "interp/stream/filters/dct_common.h"
#include "interp/stream/filters/dct_encode.h"
#include "interp/stream/filters/framework.h"

// The "Filter:DCT" memory client that holds the codecs' working blocks:
// made by DCTPoolInit (the DCTDecode row's init), forgotten by ResetDCTPool
// when memory starts again.
void DCTPoolInit();
void ResetDCTPool();

// A readable DCTDecode filter over the source, not started yet; null when
// memory is exhausted.
StreamRecord* NewDCTDecodeFilter(const FilterLink& source);
// Starts the decoder; -1 with DCTFilterError set for a bad parameter.
int32_t StartDCTDecode(StreamRecord* s, const DCTCommonParams* params);

// A writable DCTEncode filter over the target, not set up yet; null when
// memory is exhausted.
StreamRecord* NewDCTEncodeFilter(const FilterLink& target);
// Checks the parameters and prepares the encoder; -1 with DCTFilterError
// set (and *key naming the table parameter concerned, DCTEncodeKey).
int32_t StartDCTEncode(StreamRecord* s, const DCTEncodeParams* params, int32_t* key);

// Why the DCT filter failed.
const DCTError* DCTFilterError(StreamRecord* s);
// The PostScript level's report of a codec failure met while reading or
// writing (it raises); the failure is recorded through it once per filter.
// Without one only the stream's error flag tells of the failure.
using DCTFailureReport = void (*)(const DCTError* error, StreamRecord* s);
void SetDCTFailureReport(DCTFailureReport report);

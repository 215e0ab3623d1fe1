// DCT filters: the JPEG coders as the "!DCTDecodeFilter" and "!DCTEncodeFilter" stream classes.
#pragma once
#include <cstdint>

#include "codecs/dct_common.h"
#include "codecs/dct_encode.h"
#include "interp/stream/filters/framework.h"

using codecs::kColorTransformUnset;
using codecs::kDCTFlagsRestartFirst;
using DCTCommonParams = codecs::DCTCommonParams;
using DCTEncodeParams = codecs::DCTEncodeParams;
using DCTHuffSpec = codecs::DCTHuffSpec;
using codecs::DCTEncodeKey;
using codecs::kDCTKeyHuffTables;
using codecs::kDCTKeyNone;
using codecs::kDCTKeyQuantTables;

// Why a DCT filter failed: kDCTErrorName (raise the filter package's DCT
// error name) or one of the internal codes of interp/errors.h
// (kErrRangeCheck, kErrLimitCheck, kErrIOError), and the coder's message.
// An empty text means the failure has no message of its own (a failed
// source or target: the file operator's ioerror is enough).
constexpr int32_t kDCTErrorName = 1;

struct DCTError {
  int32_t code;
  char text[160];
};

// The "Filter:DCT" memory client that holds the coders' working blocks:
// made by DCTPoolInit (the DCTDecode row's init), forgotten by ResetDCTPool
// when memory starts again.
void DCTPoolInit();
void ResetDCTPool();

// The relocation procedure of the "Filter:DCT" memory client, called as the
// callback allocator's adapter calls it: request 1 (may the block move?)
// answers 0; request 2 moves the block of size bytes from oldBlock to
// newBlock and makes its coder and its filter's window follow; requests 5
// to 7 answer 0; any other request is a fatal system error.
int32_t DCTRelocate(int32_t request, void* oldBlock, uint32_t size, void* newBlock, void* userData);
// The client's block of a DCT filter (null when it holds none) and its size.
void* DCTFilterBlock(StreamRecord* s, uint32_t* size);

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

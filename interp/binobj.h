// Binary object sequences: reading them from a stream into objects, writing objects as sequences, and the object format.
#pragma once
#include <cstdint>

#include "interp/base/objects.h"
#include "interp/initreason.h"

struct StreamRecord;

// Largest object area of a sequence read.
constexpr uint32_t kMaxBinObjSeqArea = 4718592;
// Deepest array nesting that printobject and writeobject write.
constexpr uint32_t kMaxBinObjSeqDepth = 10;

// The scanner's reader (token types 128-131): header holds the 4 bytes read,
// with room for the 4 more of the extended form. The result is an
// executable array of the top-level objects. Errors are syntaxerror with the
// reader's text as the raise's message, limitcheck for a long name, and
// undefined for a missing system or user name (pushed) or an unbound
// immediately evaluated name (pushed).
void ReadBinObjSeq(StreamRecord* s, uint8_t header[8], PSObject* out);

// Pops the tag and the object and writes them as a sequence in the object
// format to s; with s null (writeobject) to the file popped below them.
void WriteBinObjSeq(StreamRecord* s);

// Operators.
void PrintObjectOperator();
void WriteObjectOperator();
void SetObjectFormatOperator();
void CurrentObjectFormatOperator();

// The package: 0 installs the reader and registers RealFormat and
// ByteOrder; 1 installs the operators; 2 copies RealFormat's text from
// statusdict, sets statusdict's byte-order entry and BuildTime; 3
// unregisters the parameters.
void InitBinaryObjects(InitReason reason);

// The VM file: loading a global VM image with its relocation table, and writing one.
#pragma once
#include <cstdint>

#include "interp/initreason.h"

struct StreamRecord;

// Relocatable address: segment index in the top byte, offset in the low 24 bits.
constexpr uint32_t kVMFileOffsetBits = 24;

// The header, segment record and trailer sizes of the file.
constexpr uint32_t kVMFileHeaderSize = 36;
constexpr uint32_t kVMFileSegmentSize = 40;
constexpr uint32_t kVMFileTrailerSize = 8;

// Where the loader reports a failed load after the header (the message
// stream of the start-up); the standard error stream when none is set.
void SetVMFileMessageStream(StreamRecord* s);

// Loads the global VM from the stream: 1 on success, 0 on failure (with the
// loader's messages). The new VM becomes the global VM and allocation global.
int32_t LoadVMImage(StreamRecord* stream);

// Writes the global VM as an image: a global collection first, whose walk
// gives the relocation table. 0 when the VM holds what no image may (a
// graphics state, a font, an open file, an open save level, an address
// outside the global VM) or the stream fails; the reason goes to the
// standard error stream.
int32_t WriteVMImage(StreamRecord* stream);

// Package initialisation (part of the VM package): reason 0 forgets the
// message stream and any load cut short.
void InitVMFile(InitReason reason);

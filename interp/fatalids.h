// Fatal-error ids of the interpreter: the VM, names, stacks, dictionaries, execution, scanning and contexts.
#pragma once
#include <cstdint>

#include "interp/base/fatalids.h"
#include "interp/memory/fatalids.h"
#include "interp/stream/fatalids.h"

// Gathers the interpreter's fatal-error ids in one list macro: each row holds a constant's name, a
// 32-bit id and a message, and nothing is defined until the list meets a macro X taking those
// three arguments. The registry line below passes the list on together with the ids of the lower
// layers. The upper 16 bits of an id mark a group and the lower 16 count up from 1 inside it, so
// 0x2104000A is the tenth row of group 0x2104. Each row but the last must end in a backslash, and
// a // comment between rows would swallow the rest.
#define INTERP_FATAL_IDS(X) \
  X(kFatalNoSegment,       0x21010001, "address in no segment") \
  X(kFatalCommit,          0x21010002, "commit not at the top") \
  X(kFatalScratch,         0x21010003, "scratch region out of step") \
  X(kFatalStatics,         0x21010004, "unknown statics block") \
  X(kFatalStaticsReg,      0x21010005, "bad statics registration") \
  X(kFatalNoAllocVM,       0x21010006, "an allocation with no VM to take it from") \
  X(kFatalFirstSegment,    0x21010007, "shrinking would give back the first segment of a VM") \
  X(kFatalNoSuchName,      0x21020001, "identifier names no record") \
  X(kFatalCacheContext,    0x21020002, "context index above 1023") \
  X(kFatalStackBottom,     0x21030001, "a stack walk left its segments") \
  X(kFatalStringKey,       0x21040001, "a string reached the hash") \
  X(kFatalIndexed,         0x21040002, "an indexed dictionary outside its table, or a table entry that is no direct dictionary") \
  X(kFatalRehash,          0x21040003, "growing or compacting the table could not place a key") \
  X(kFatalProcBacked,      0x21040004, "operation not defined for it") \
  X(kFatalComputed,        0x21040005, "computed entries in a dictionary being emptied") \
  X(kFatalEnumeration,     0x21040006, "enumeration lost its key") \
  X(kFatalEvent,           0x21040007, "unknown event reason") \
  X(kFatalNoProcs,         0x21040008, "computed entry without procedures") \
  X(kFatalDirectIndexed,   0x21040009, "a direct object of a dictionary that has a table index") \
  X(kFatalNoMarker,        0x2104000A, "a procedure-backed dictionary without its marker entry") \
  X(kFatalMarkerNotFirst,  0x2104000B, "the marker entry defined in a dictionary that has entries") \
  X(kFatalSequence,        0x21050001, "skipped back past the start") \
  X(kFatalHandlerIndex,    0x21060001, "index at or above the high-water mark") \
  X(kFatalOperatorIndex,   0x21060002, "index beyond all sets") \
  X(kFatalHandlerName,     0x21060003, "handler table names an unknown operator") \
  X(kFatalPackageRoot,     0x21070001, "root of the wrong kind or length") \
  X(kFatalNextElementType, 0x21080001, "NextArrayElement on another type") \
  X(kFatalSaveList,        0x21080002, "the save list does not lead down to the restore target") \
  X(kFatalGCFailed,        0x21090001, "an error inside a collection") \
  X(kFatalGCObject,        0x21090002, "a never-composite object on a mark stack") \
  X(kFatalGCHooks,         0x21090003, "a context hook or package procedure missing") \
  X(kFatalGCChunk,         0x21090004, "no mark-stack chunk to be had") \
  X(kFatalStreamMarkProcs, 0x21090005, "more stream marking procedures than slots") \
  X(kFatalRelocIndex,      0x210A0001, "a relocation names no segment") \
  X(kFatalSecondLoad,      0x210A0002, "a load while a table is held") \
  X(kFatalRelocOffset,     0x210A0003, "a relocation beyond its segment's bytes") \
  X(kFatalExecBottom,      0x210B0001, "no control frame down to the bottom") \
  X(kFatalFrameKind,       0x210B0002, "a frame of kind 0 or 3") \
  X(kFatalNestedEnd,       0x210B0003, "-7 caught as an error") \
  X(kFatalNoUndefined,     0x210B0004, "errordict lacks undefined") \
  X(kFatalOverflowStack,   0x210B0005, "overflow of an unknown stack") \
  X(kFatalPutBack,         0x210C0001, "a byte could not be given back to the stream") \
  X(kFatalExitFrame,       0x210D0001, "exit met a frame of kind 0 or 3") \
  X(kFatalUnknownType,     0x21300001, "a type code no object has") \
  X(kFatalTableFull,       0x21420001, "no identifier left") \
  X(kFatalCacheIndex,      0x21420002, "a name-cache context index above 1023") \
  X(kFatalSwitchVM,        0x21420003, "the switched-to context's VM did not become current") \
  X(kFatalNoContext,       0x21420004, "destroying or setting a device without a context") \
  X(kFatalTerminated,      0x21420005, "an event for a terminated context") \
  X(kFatalSpaceVM,         0x21420006, "space creation failed after its VM was made") \
  X(kFatalSpaceKind,       0x21420007, "a space kind outside 0-2") \
  X(kFatalUnknownContext,  0x21420008, "statics of an identifier no context has") \
  X(kFatalRunReturned,     0x21420009, "a context's run procedure came to its end") \
  X(kFatalObjectLength,    0x21430001, "length of a type without one") \
  X(kFatalObjectText,      0x21430002, "text of a type without one") \
  X(kFatalNumberArrayType, 0x21430003, "number array that is no array") \
  X(kFatalSequenceType,    0x21470001, "the reader called for a type outside 128-131") \
  X(kFatalRealFormat,      0x21470002, "statusdict's real format is not a string") \
  X(kFatalRectClip,        0x53540001, "RectClipOperator reached before forms and patterns exist") \
  X(kFatalHalftoneFree,    0x53540002, "FreeHalftoneRecord reached before halftones exist") \
  X(kFatalHalftoneCell,    0x53540003, "MakeHalftoneCellFor reached before halftone cells exist") \
  X(kFatalTransfer,        0x53540004, "RenderTransfer or ReleaseTransfer of a record reached before transfer functions exist") \
  X(kFatalCIEConversion,   0x53540005, "ConvertCIEColorsCore or ConvertCIESamplesCore reached before CIE colour exists") \
  X(kFatalAppendPath,      0x53540006, "AppendPathToPath reached before the fill and stroke front ends exist")

// INTERP_FATAL_IDS stands here without parentheses, so the preprocessor does not expand it at this
// point: the registry macro receives the list itself and can apply it to a row macro of its own.
// kInterpFatalIds is the name supplied for this list, while the three names after it are not
// declared in this header and come in through its includes, which therefore have to stay above. A
// new row in the list needs no change here. Messages may contain commas, as kFatalIndexed's does,
// because a comma inside a string literal does not split a macro argument.
QUOR_FATAL_REGISTRY(INTERP_FATAL_IDS, kInterpFatalIds, kStreamFatalIds, kMemoryFatalIds, kBaseFatalIds);

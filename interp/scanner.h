// The scanner: PostScript text and binary tokens from a stream or a string, turned into objects.
#pragma once
#include <cstdint>

#include "interp/base/memref.h"
#include "interp/base/objects.h"
#include "interp/initreason.h"

struct StreamRecord;

// Reads one token from the stream. Answers 1 with the token in out, 0 at the
// end of the data (or a stream error: the stream's flags tell which).
// Execution mode (execMode true): literal tokens at procedure depth 0 are
// pushed on the operand stack and scanning goes on; only executable tokens
// (executable names, the executable non-procedure value of //name, binary
// object sequences) are returned. Token mode: every token is returned.
// A returned string may lie in the scratch region: push it before scanning
// again. Errors are raised (syntaxerror, limitcheck, undefined, ...) with
// the offending object already pushed.
int32_t ScanToken(StreamRecord* s, PSObject* out, bool execMode);

// Scans one token from the string (tag, value) as ScanToken does; rest is
// the string without the bytes consumed. Answers false when it holds no
// token (rest is then the empty string).
bool ScanTokenFromString(uint32_t tag, Ref value, PSObject* rest, PSObject* token, bool execMode);

// Makes an array of the operands above the topmost mark and pops them and
// the mark. The bracket form (]) always makes a literal array; the
// procedure form makes an executable one, packed when packing is on.
void MakeArrayFromMark(PSObject* out, bool bracketForm);

// For the statement editor: 1 when the text read forms complete statements
// (or holds an error that the scanner will report), 0 when more lines are
// needed. Reads the stream up to its end.
int32_t IsStatementComplete(StreamRecord* s);

// The reader of binary object sequences (token types 128-131). header holds
// the 4 bytes the scanner read, with room for 4 more: a reader that meets
// the extended form stores bytes 4-7 there. It raises its errors as
// PostScript errors, with its own text as the raise's message.
using BinObjSeqReader = void (*)(StreamRecord* s, uint8_t header[8], PSObject* out);
// Without a reader a sequence is a syntaxerror.
void SetBinObjSeqReader(BinObjSeqReader reader);

// The homogeneous number array of token type 149, its 4 header bytes
// already read: a literal array of integers or reals in the current VM.
void ReadNumberArray(StreamRecord* s, const uint8_t header[4], PSObject* out);

// Operators: token, and ] ([ is mark).
void TokenOperator();
void ArrayCloseOperator();

// Reason 0 installs the scanner in the execution loop; reason 1 registers
// [ and ] by name and takes the names the scanner makes.
void InitScanner(InitReason reason);

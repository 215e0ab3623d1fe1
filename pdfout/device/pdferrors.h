// The PostScript errors that every part of the PDF output raises, the internal writer errors and the job-end error name.
#pragma once
#include <cstdint>

#include "interp/base/objects.h"
#include "pdfout/fatalids.h"

[[noreturn]] void PDFRaiseIOError();
// Also the answer to every failed allocation of the output.
[[noreturn]] void PDFRaiseLimitCheck();
[[noreturn]] void PDFRaiseRangeCheck();
[[noreturn]] void PDFRaiseTypeCheck();
[[noreturn]] void PDFRaiseInvalidFont();
[[noreturn]] void PDFRaiseUndefined();

// Kinds of RaisePDFObjectError; any other kind raises undefined.
enum : int32_t {
  kPDFObjectLimitCheck = 1,
  kPDFObjectTypeCheck = 2,
  kPDFObjectRangeCheck = 3,
};
// The error with the two objects recorded beside it.
[[noreturn]] void RaisePDFObjectError(int32_t kind, const PSObject& a, const PSObject& b);

// Stores the number (one of the internal error ids of pdfout/fatalids.h) as the job's internal error number and raises limitcheck
// (kind 1) or undefined, with the writer's name and the number recorded.
[[noreturn]] void RaiseInternalPDFError(int32_t kind, int32_t number);

// The pending error's name for the job-end message: one of the ten the
// message knows, "undefined" for any other.
const char* CurrentErrorName();

// The PostScript errors that every part of the PDF output raises, the internal writer errors and the job-end error name.
#include "pdfout/device/pdferrors.h"

#include "interp/base/errors.h"
#include "pdfout/device/jobstate.h"
#include "pdfout/device/nametable.h"

// Gives the output code one place to raise PostScript errors, from plain ones to those that carry
// two objects. Internal errors pass through RaisePDFObjectError after their number is kept in
// g_pdfJob, and CurrentErrorName later turns the pending error into text.
void PDFRaiseIOError() { RaisePSErrorCode(PSError::ioerror); }
void PDFRaiseLimitCheck() { RaiseLimitCheck(); }
void PDFRaiseRangeCheck() { RaiseRangeCheck(); }
void PDFRaiseTypeCheck() { RaiseTypeCheck(); }
void PDFRaiseInvalidFont() { RaiseInvalidFont(); }
void PDFRaiseUndefined() { RaiseUndefined(); }

void RaisePDFObjectError(int32_t kind, const PSObject& a, const PSObject& b) {
  PSError e = kind == kPDFObjectLimitCheck   ? PSError::limitcheck
              : kind == kPDFObjectTypeCheck  ? PSError::typecheck
              : kind == kPDFObjectRangeCheck ? PSError::rangecheck
                                             : PSError::undefined;
  RaisePSErrorWithArgs(ErrorNameObject(e), a, b);
}

void RaiseInternalPDFError(int32_t kind, int32_t number) {
  // Stored first, because the raise below does not return.
  g_pdfJob.internalErrorNumber = number;
  // Only kind 1 is passed on; another kind becomes 0, which maps to undefined. Kind 2 therefore
  // gives undefined here, not typecheck.
  RaisePDFObjectError(kind == 1 ? kPDFObjectLimitCheck : 0, PDFName(pdfname::PDFWriter), MakeInteger(number));
}

const char* CurrentErrorName() {
  static const PSError kKnown[] = {PSError::invalidaccess, PSError::invalidfileaccess, PSError::invalidfont,
                                   PSError::ioerror,       PSError::limitcheck,        PSError::rangecheck,
                                   PSError::typecheck,     PSError::undefined,         PSError::undefinedfilename,
                                   PSError::undefinedresult};
  // Runs in step with kKnown, index by index, and the loop's count of 10 has to match both tables.
  static const char* const kTexts[] = {"invalidaccess", "invalidfileaccess", "invalidfont", "ioerror",
                                       "limitcheck",    "rangecheck",        "typecheck",   "undefined",
                                       "undeffilename", "undefresult"};
  PSObject pending = *ErrorNameSlot();
  for (int i = 0; i < 10; ++i) {
    PSObject n = ErrorNameObject(kKnown[i]);
    // Both objects must be names before their values are compared, since equal values mean nothing
    // between different types.
    if (ObjType(pending) == PSObjectType::Name && ObjType(n) == PSObjectType::Name && n.value == pending.value)
      return kTexts[i];
  }
  return "undefined";
}

// The image job options: the dictionary and key lookups.
#include "pdfout/images/imageparams.h"

#include "interp/access.h"
#include "pdfout/device/nametable.h"
#include "pdfout/device/params.h"
#include "pdfout/device/pdferrors.h"
#include "pdfout/device/pdfnames.h"

// Both the internal dictionary and the entry found in it must be dictionaries. The type is tested
// after the lookup, so out may hold an object even when the result is false.
bool FindImageParamsDict(PSObject* out) {
  PSObject internal;
  GetInternalDict(&internal);
  return ObjType(internal) == PSObjectType::Dictionary &&
         DictFind(internal, PDFName(pdfname::vaprillerparams), out) && ObjType(*out) == PSObjectType::Dictionary;
}

PSObject ImageParamsDict() {
  PSObject d;
  if (!FindImageParamsDict(&d)) PDFRaiseUndefined();
  return d;
}

bool FindImageParam(const PSObject& params, int32_t nameIndex, PSObject* out) {
  return DictFind(params, PDFName(nameIndex), out);
}

// The type is tested before the value is read, so a key set to an integer counts as false.
bool ImageParamIsTrue(const PSObject& params, int32_t nameIndex) {
  PSObject v;
  return FindImageParam(params, nameIndex, &v) && ObjType(v) == PSObjectType::Boolean && ObjBool(v);
}

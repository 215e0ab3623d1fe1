// The writer parameters: the dictionary in internaldict that the shell's job options fill, read afresh at each use.
#include "pdfout/device/params.h"

#include "interp/access.h"
#include "pdfout/device/nametable.h"
#include "pdfout/device/pdferrors.h"

PDFFileParams g_pdfFileParams{};

namespace {

struct ParamCaches {
  bool levelValid;
  PDFCompatibility level;
  bool rotationValid;
  int32_t rotation;
};
ParamCaches g_caches{};

PSObject RequireParam(int32_t nameIndex) {
  PSObject value;
  if (!FindWriterParam(nameIndex, &value)) PDFRaiseUndefined();
  return value;
}

bool NameParamIs(int32_t key, int32_t valueName) {
  PSObject v = GetWriterNameParam(key);
  return IsPDFName(v, valueName);
}

// A Boolean parameter with a default for an absent or mistyped value.
bool BoolParamOr(int32_t nameIndex, bool absent) {
  PSObject v;
  if (!FindWriterParam(nameIndex, &v) || ObjType(v) != PSObjectType::Boolean) return absent;
  return ObjBool(v);
}

}  // namespace

PSObject WriterParamsDict() {
  PSObject internal, params;
  GetInternalDict(&internal);
  if (ObjType(internal) != PSObjectType::Dictionary) PDFRaiseUndefined();
  if (!DictFind(internal, PDFName(pdfname::vaprillerparams), &params)) PDFRaiseUndefined();
  if (ObjType(params) != PSObjectType::Dictionary) PDFRaiseUndefined();
  return params;
}

bool FindWriterParam(int32_t nameIndex, PSObject* out) { return DictFind(WriterParamsDict(), PDFName(nameIndex), out); }

float GetWriterNumberParam(int32_t nameIndex) {
  PSObject v = RequireParam(nameIndex);
  if (ObjType(v) == PSObjectType::Integer) return static_cast<float>(ObjInt(v));
  if (ObjType(v) != PSObjectType::Real) PDFRaiseTypeCheck();
  return ObjReal(v);
}

bool GetWriterBoolParam(int32_t nameIndex) {
  PSObject v = RequireParam(nameIndex);
  if (ObjType(v) != PSObjectType::Boolean) PDFRaiseTypeCheck();
  return ObjBool(v);
}

PSObject GetWriterNameParam(int32_t nameIndex) {
  PSObject v = RequireParam(nameIndex);
  if (ObjType(v) != PSObjectType::Name) PDFRaiseTypeCheck();
  return v;
}

PDFCompatibility WriterCompatibility() {
  if (!g_caches.levelValid) {
    g_caches.level = CompatibilityOfPDFVersion(GetWriterNumberParam(pdfname::CompatibilityLevel));
    g_caches.levelValid = true;
  }
  return g_caches.level;
}

float CompatibilityLevel() { return PDFVersionNumber(WriterCompatibility()); }

bool IsLevel12OrLater() { return WriterCompatibility() == PDFCompatibility::PDF12; }
bool CompatAtLeast12() { return IsLevel12OrLater(); }

bool UseFlateForStreams() { return IsLevel12OrLater() && GetWriterBoolParam(pdfname::FlateCompression); }

int32_t AutoRotateMode() {
  if (!g_caches.rotationValid) {
    PSObject v = GetWriterNameParam(pdfname::TextRotation);
    if (IsPDFName(v, pdfname::Document)) {
      g_caches.rotation = 1;
    } else if (IsPDFName(v, pdfname::EachPage)) {
      g_caches.rotation = 2;
    } else if (IsPDFName(v, pdfname::None)) {
      g_caches.rotation = 0;
    } else {
      PDFRaiseTypeCheck();
    }
    g_caches.rotationValid = true;
  }
  return g_caches.rotation;
}

bool CheckColorConversionParam() {
  PSObject v = GetWriterNameParam(pdfname::TransferFunctionInfo);
  return !IsPDFName(v, pdfname::Preserve) && !IsPDFName(v, pdfname::Remove);
}

bool PreserveTransferFunctions() { return NameParamIs(pdfname::TransferFunctionInfo, pdfname::Preserve); }
bool PreserveUCRandBG() { return NameParamIs(pdfname::UCRandBGInfo, pdfname::Preserve); }
bool PreserveOPICommentsParam() { return GetWriterBoolParam(pdfname::PreserveOPIComments); }

void ForgetWriterParamCaches() { g_caches = ParamCaches{}; }

void ReadPDFFileParams() {
  PDFFileParams p{};
  PSObject v = RequireParam(pdfname::CompressPages);
  p.compressPages = ObjType(v) == PSObjectType::Boolean && ObjBool(v);
  p.ascii85 = BoolParamOr(pdfname::ASCII85EncodePages, true);
  p.subsetFonts = BoolParamOr(pdfname::SubsetFonts, true);
  p.subsetFraction = 0.1f;
  if (FindWriterParam(pdfname::MaxSubsetPct, &v) && ObjType(v) == PSObjectType::Integer && ObjInt(v) >= 1 &&
      ObjInt(v) <= 100)
    p.subsetFraction = static_cast<float>(ObjInt(v)) * 0.01f;
  p.eexecEncrypt = 1;
  p.compatibility = WriterCompatibility();
  g_pdfFileParams = p;
}

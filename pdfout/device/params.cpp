// The writer parameters: the dictionary in internaldict that the shell's job options fill, read afresh at each use; the colour parameters a mark depends on are kept until they may have changed.
#include "pdfout/device/params.h"

#include "interp/access.h"
#include "pdfout/device/nametable.h"
#include "pdfout/device/pdferrors.h"

// Looks up writer parameters in the vaprillerparams dictionary and turns them into checked C++
// values. Lookups go through FindWriterParam, and the typed getters raise an error for a missing
// key or a wrong type. The level and rotation stay cached until ForgetWriterParamCaches, the
// colour parameters until that or WriterParamsChanged. g_pdfFileParams is a separate snapshot that
// changes only when ReadPDFFileParams runs.
PDFFileParams g_pdfFileParams{};
uint32_t g_writerColorParamsSerial = 1;

namespace {

// Each value has its own flag because zero is a real reading: rotation 0 means None.
struct ParamCaches {
  bool levelValid;
  PDFCompatibility level;
  bool rotationValid;
  int32_t rotation;
};
ParamCaches g_caches{};

// The name parameters every mark's colour and graphics state read, by
// what they name; kept from the first good reading until the parameters
// may have changed (a failed reading is not kept: it fails again).
enum : int32_t { kNameOther = 0, kNamePreserve, kNameRemove };
struct ColorParamCache {
  bool transferValid;
  int32_t transfer;  // TransferFunctionInfo
  bool ucrValid;
  int32_t ucr;  // UCRandBGInfo
  bool strategyValid;
  int32_t strategy;  // ColorConversionStrategy as ColorConversionStrategyCode gives it
};
ColorParamCache g_colorParams{};

void ForgetColorParams() {
  g_colorParams = ColorParamCache{};
  // The serial skips zero when it wraps: 4294967295 goes to 1, so a stored zero never matches a
  // current serial.
  if (++g_writerColorParamsSerial == 0) g_writerColorParamsSerial = 1;
}

// A missing parameter or one that is not a name raises an error here; kNameOther stands only for a
// name other than the two tested.
int32_t NameParamKind(int32_t key) {
  PSObject v = GetWriterNameParam(key);
  if (IsPDFName(v, pdfname::Preserve)) return kNamePreserve;
  if (IsPDFName(v, pdfname::Remove)) return kNameRemove;
  return kNameOther;
}

int32_t TransferFunctionInfoKind() {
  if (!g_colorParams.transferValid) {
    g_colorParams.transfer = NameParamKind(pdfname::TransferFunctionInfo);
    g_colorParams.transferValid = true;
  }
  return g_colorParams.transfer;
}

int32_t UCRandBGInfoKind() {
  if (!g_colorParams.ucrValid) {
    g_colorParams.ucr = NameParamKind(pdfname::UCRandBGInfo);
    g_colorParams.ucrValid = true;
  }
  return g_colorParams.ucr;
}

PSObject RequireParam(int32_t nameIndex) {
  PSObject value;
  if (!FindWriterParam(nameIndex, &value)) PDFRaiseUndefined();
  return value;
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

// False means the key is absent. A missing dictionary raises undefined instead, even for callers
// that have a default.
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
  // The flag is set last, so an error raised while reading leaves the cache empty and the next
  // call reads again.
  if (!g_caches.levelValid) {
    g_caches.level = CompatibilityOfPDFVersion(GetWriterNumberParam(pdfname::CompatibilityLevel));
    g_caches.levelValid = true;
  }
  return g_caches.level;
}

float CompatibilityLevel() { return PDFVersionNumber(WriterCompatibility()); }

// Equality is enough while PDF12 is the highest level; adding a higher one means changing this
// test.
bool IsLevel12OrLater() { return WriterCompatibility() == PDFCompatibility::PDF12; }
bool CompatAtLeast12() { return IsLevel12OrLater(); }

// The order matters: below 1.2 a missing FlateCompression raises nothing.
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

// This and PreserveTransferFunctions share one cached reading; they are never both true, and for
// Remove both are false.
bool CheckColorConversionParam() { return TransferFunctionInfoKind() == kNameOther; }
bool PreserveTransferFunctions() { return TransferFunctionInfoKind() == kNamePreserve; }
bool PreserveUCRandBG() { return UCRandBGInfoKind() == kNamePreserve; }
bool PreserveOPICommentsParam() { return GetWriterBoolParam(pdfname::PreserveOPIComments); }

// Unlike the other name parameters, a missing key gives -1 and not an error, and that -1 is cached
// like any other code.
int32_t ColorConversionStrategyCode() {
  if (!g_colorParams.strategyValid) {
    PSObject v;
    int32_t code = -1;
    if (!FindWriterParam(pdfname::ColorConversionStrategy, &v)) code = -1;
    else if (IsPDFName(v, pdfname::LeaveColorUnchanged)) code = 0;
    else if (IsPDFName(v, pdfname::UseDeviceDependentColor)) code = 1;
    else if (IsPDFName(v, pdfname::UseDeviceIndependentColor)) code = 2;
    g_colorParams.strategy = code;
    g_colorParams.strategyValid = true;
  }
  return g_colorParams.strategy;
}

// Leaves the level and rotation caches alone, so a CompatibilityLevel changed after its first
// reading is not seen until ForgetWriterParamCaches runs.
void WriterParamsChanged() { ForgetColorParams(); }

void ForgetWriterParamCaches() {
  g_caches = ParamCaches{};
  ForgetColorParams();
}

void ReadPDFFileParams() {
  // Filled locally and copied at the end, so an error from a required parameter leaves the
  // previous snapshot whole.
  PDFFileParams p{};
  PSObject v = RequireParam(pdfname::CompressPages);
  p.compressPages = ObjType(v) == PSObjectType::Boolean && ObjBool(v);
  p.ascii85 = BoolParamOr(pdfname::ASCII85EncodePages, true);
  p.subsetFonts = BoolParamOr(pdfname::SubsetFonts, true);
  p.subsetFraction = 0.1f;
  // An integer 35 gives 0.35, while 0, 101 or a real 35.0 keeps 0.1. The lookup must come first,
  // since v still holds CompressPages when the key is absent.
  if (FindWriterParam(pdfname::MaxSubsetPct, &v) && ObjType(v) == PSObjectType::Integer && ObjInt(v) >= 1 &&
      ObjInt(v) <= 100)
    p.subsetFraction = static_cast<float>(ObjInt(v)) * 0.01f;
  p.eexecEncrypt = 1;
  // Uses the cached level, so the caches must be forgotten before this runs for a new job, or the
  // earlier job's level is kept.
  p.compatibility = WriterCompatibility();
  g_pdfFileParams = p;
}

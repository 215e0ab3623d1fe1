// The writer parameters: the dictionary in internaldict that the shell's job options fill, read afresh at each use.
#pragma once
#include <cstdint>

#include "interp/base/objects.h"
#include "pdfout/device/compatibility.h"

// The writer-parameters dictionary (undefined when internaldict lacks it).
PSObject WriterParamsDict();
// Answers whether the parameter is present, and its value in out.
bool FindWriterParam(int32_t nameIndex, PSObject* out);

// Missing dictionary or key: undefined; another type: typecheck.
float GetWriterNumberParam(int32_t nameIndex);
bool GetWriterBoolParam(int32_t nameIndex);
PSObject GetWriterNameParam(int32_t nameIndex);

// The level the CompatibilityLevel parameter names (CompatibilityOfPDFVersion); cached for the job.
PDFCompatibility WriterCompatibility();
// Its PDF version number, 1.1 or 1.2.
float CompatibilityLevel();
bool IsLevel12OrLater();
bool CompatAtLeast12();
// Level 1.2 or later and FlateCompression true (the parameter is not read below 1.2).
bool UseFlateForStreams();
// TextRotation: 0 None, 1 Document, 2 EachPage (typecheck for other names); cached for the job.
int32_t AutoRotateMode();
// TransferFunctionInfo is neither Preserve nor Remove: transfers are applied to colours.
bool CheckColorConversionParam();
bool PreserveTransferFunctions();
bool PreserveUCRandBG();
bool PreserveOPICommentsParam();
// ColorConversionStrategy: 0 LeaveColorUnchanged, 1 UseDeviceDependentColor,
// 2 UseDeviceIndependentColor, -1 anything else or missing.
int32_t ColorConversionStrategyCode();
// TransferFunctionInfo, UCRandBGInfo and ColorConversionStrategy are read
// when first asked for after a job starts or setvaprillerparams runs (every
// mark reads them), and kept until then. The serial changes whenever they
// may have changed: what was made from them is made again.
extern uint32_t g_writerColorParamsSerial;
inline uint32_t WriterColorParamsSerial() { return g_writerColorParamsSerial; }
// setvaprillerparams ran: the colour parameters are read again.
void WriterParamsChanged();
// Job start: the cached level and rotation mode, and the colour parameters,
// are read again.
void ForgetWriterParamCaches();

// The values read when the PDF file is created and kept for the job.
struct PDFFileParams {
  int32_t compressPages;   // CompressPages (must be present; false when not a Boolean)
  int32_t ascii85;         // ASCII85EncodePages (true when absent or not a Boolean)
  int32_t subsetFonts;     // SubsetFonts (true when absent or not a Boolean)
  float subsetFraction;    // MaxSubsetPct x 0.01 for an integer 1..100, else 0.1
  int32_t eexecEncrypt;    // embedded Type 1 programs are encrypted: always
  PDFCompatibility compatibility;  // the level of the file
};
extern PDFFileParams g_pdfFileParams;
void ReadPDFFileParams();

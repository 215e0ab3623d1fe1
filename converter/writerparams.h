// The job options as writer parameters: the record, its conversions, its dictionary and the three PostScript texts.
#pragma once
#include <cstdint>
#include <optional>
#include <string>

#include "converter/joboptions.h"
#include "converter/optionvalue.h"

enum FilterKind : int32_t {
  kFilterDCT = 0,
  kFilterCCITT = 1,
  kFilterLZW = 2,
  kFilterZip = 3,
  kFilterRunLength = 4,
  kFilterNone = 5,
};
const char* FilterKindName(int32_t kind);

// A chain of owned font names without their slash.
struct NameChain {
  char* name;
  NameChain* next;
};
void FreeNameChain(NameChain** chain);

struct ImageClassParams {
  int32_t AutoFilter = -2;
  int32_t Downsample = -2;
  int32_t DownsampleType = 2;  // 0 Average, 1 Subsample
  int32_t Resolution = -2;
  int32_t Depth = -2;  // -1, 1, 2, 4 or 8
  int32_t Encode = -2;
  int32_t FilterKind = kFilterNone;
  float ACSQFactor = -2.0f;  // the automatic filter's JPEG quality factor
  float QFactor = -2.0f;     // the manual JPEG quality factor
  int32_t K = -2;            // CCITT
};

// The key names of one image class; mono has no automatic filter keys.
struct ImageClassKeys {
  const char* downsample;
  const char* downsampleType;
  const char* resolution;
  const char* depth;
  const char* encode;
  const char* filter;
  const char* dict;
  const char* autoFilter;
  const char* autoDict;
};
extern const ImageClassKeys kColorImageKeys;
extern const ImageClassKeys kGrayImageKeys;
extern const ImageClassKeys kMonoImageKeys;
// The values of TransferFunctionInfo and UCRandBGInfo, and of ColorConversionStrategy, by number.
extern const char* const kTransferNames[3];
extern const char* const kColorStrategyNames[3];

// Every field starts unset; MergeWriterParams skips unset fields.
struct WriterParamsRecord {
  std::optional<PDFCompatibility> CompatibilityLevel;
  int32_t CompressPages = -2;
  int32_t ASCII85EncodePages = -2;
  int32_t PreserveOPIComments = -2;
  int32_t PreserveOverprintSettings = -2;
  int32_t PreserveHalftoneInfo = -2;
  int32_t ConvertCMYKImagesToRGB = -2;
  int32_t TransferFunctionInfo = 3;     // 0 Remove, 1 Preserve, 2 Apply
  int32_t UCRandBGInfo = 3;             // 0 Remove, 1 Preserve
  int32_t ColorConversionStrategy = 3;  // LeaveColorUnchanged, UseDeviceDependentColor, UseDeviceIndependentColor
  int32_t PageSizeUnits = 4;
  int32_t PageWidth = -2;
  int32_t PageHeight = -2;
  int32_t HWResolution = -2;
  int32_t MaxSubsetPct = -2;
  int32_t SubsetFonts = -2;
  int32_t EmbedAllFonts = -2;
  NameChain* AlwaysEmbed = nullptr;
  NameChain* NeverEmbed = nullptr;
  ImageClassParams Color, Gray, Mono;
  OptionValue* Dictionary = nullptr;  // the setvaprillerparams dictionary

  WriterParamsRecord() = default;
  WriterParamsRecord(const WriterParamsRecord&) = delete;
  WriterParamsRecord& operator=(const WriterParamsRecord&) = delete;
  ~WriterParamsRecord();
};

WriterParamsRecord* NewUnsetWriterParams();
// A record whose every field is 0 (the level unset).
WriterParamsRecord* NewZeroWriterParams();
void FreeWriterParams(WriterParamsRecord** params);

// The lossless filter of a level: LZW below 3.0, Zip from 3.0.
int32_t LosslessKind(PDFCompatibility level);
// The filter of a dialog index; QFactor (colour, gray) or K (mono) set when the kind takes one.
int32_t FilterKindForIndex(int32_t index, bool mono, PDFCompatibility level, float* qfactor, int32_t* k);
// The quality index of a JPEG factor: the nearer table entry.
int32_t QualityIndex(float factor);
// The SetJobConfig compression code of a class.
int32_t SetJobConfigCode(const ImageClassParams& c, bool mono);

void JobOptionsToWriterParams(const JobOptionsRecord* options, WriterParamsRecord* params);
void WriterParamsToJobOptions(const WriterParamsRecord* params, JobOptionsRecord* options);
// 0, 7 (a damaged dictionary) or 11 (out of memory).
int32_t BuildWriterParamsDict(WriterParamsRecord* params);

// The texts: 0, 11 when memory runs out, 7 when the dictionary is missing.
int32_t WriteSetJobConfigText(std::string* text, const WriterParamsRecord* params);
int32_t WriteVaprillerParamsText(std::string* text, WriterParamsRecord* params, bool dropVersion);
int32_t WriteSetPageDeviceText(std::string* text, const WriterParamsRecord* params);

// Copies the set fields of source (with onlyChanges, those that differ);
// true when anything was copied, and the target's dictionary is then rebuilt.
bool MergeWriterParams(WriterParamsRecord* target, const WriterParamsRecord* source, bool onlyChanges);

// Runs the options' setvaprillerparams and setpagedevice texts as lasting jobs.
void SendJobOptionsToInterpreter(const JobOptionsRecord* options);

// Options confirmed but not yet applied (with the shell's JobOptionsPending).
JobOptionsRecord& PendingJobOptions();
// Saves pending options as the defaults, then sends the defaults to the interpreter.
void ApplyJobOptions();
// Saves pending options as the defaults (the program's end); nothing is sent.
void SavePendingJobOptions();

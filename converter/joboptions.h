// The job options record: its defaults, ranges, font-name lists and the [JobOptions] settings.
#pragma once
#include <cstdint>

#include "pdfout/device/compatibility.h"

// A font-name list: one block of 42-byte entries, each a NUL-terminated
// name with its leading "/" (at most 40 characters after it), ended by an
// entry whose first byte is 0. None is a null pointer.
constexpr int32_t kFontNameEntry = 42;
constexpr int32_t kFontNameMax = 40;

// The record owns its three lists; copy and move it with the functions below.
struct JobOptionsRecord {
  int32_t ASCII85EncodePages = 0;
  int32_t PageSizeUnits = 0;  // 0 points, 1 picas, 2 inches, 3 centimetres
  int32_t PageWidth = 612;
  int32_t PageHeight = 792;
  int32_t HWResolution = 600;
  int32_t CompressPages = 1;
  int32_t DownsampleColorImages = 1;
  int32_t EncodeColorImages = 0;
  int32_t AutoFilterColorImages = 1;
  int32_t ColorImageResolution = 72;
  int32_t ColorImageDownsampleType = 0;
  int32_t ColorAutoFilter = 2;
  int32_t ColorImageFilter = 2;  // 0..4 JPEG high to low, 5 lossless 4 bit, 6 lossless 8 bit
  int32_t ColorImageDepth = -1;
  int32_t DownsampleGrayImages = 1;
  int32_t EncodeGrayImages = 0;
  int32_t AutoFilterGrayImages = 1;
  int32_t GrayImageResolution = 72;
  int32_t GrayImageDownsampleType = 0;
  int32_t GrayAutoFilter = 2;
  int32_t GrayImageFilter = 2;
  int32_t GrayImageDepth = -1;
  int32_t DownsampleMonoImages = 1;
  int32_t EncodeMonoImages = 1;
  int32_t MonoImageResolution = 300;
  int32_t MonoImageDownsampleType = 0;
  int32_t MonoImageFilter = 1;  // 0 CCITT G3, 1 CCITT G4, 2 lossless, 3 run length
  int32_t MonoImageDepth = -1;
  char* UserFontList = nullptr;
  char* AlwaysInclude = nullptr;
  char* NeverInclude = nullptr;
  int32_t EmbedAllFonts = 0;
  int32_t SubsetFonts = 1;
  int32_t MaxSubsetPct = 35;
  PDFCompatibility CompatibilityLevel = PDFCompatibility::PDF12;
  int32_t ProcessPrologueAndEpilogue = 0;
  int32_t FolderOptions = 0;
  int32_t PreserveOPIComments = 0;
  int32_t PreserveOverprintSettings = 0;
  int32_t PreserveHalftoneInfo = 0;
  int32_t ConvertCMYKImagesToRGB = 1;
  int32_t TransferFunctionInfo = 2;  // 0 remove, 1 preserve, 2 apply
  int32_t UCRandBGInfo = 0;          // 0 remove, 1 preserve
  int32_t ColorConversionStrategy = 0;

  JobOptionsRecord() = default;
  JobOptionsRecord(const JobOptionsRecord&) = delete;
  JobOptionsRecord& operator=(const JobOptionsRecord&) = delete;
  ~JobOptionsRecord();
};

// The JPEG quality factors of the quality indexes 0..4.
extern const float kQualityFactors[5];

// The level the compatibility prompt chose (3.0 until it is known).
PDFCompatibility& DefaultCompatibility();
// The current default options: loaded at start, sent before jobs.
JobOptionsRecord& DefaultJobOptions();

void SetDefaultJobOptions(JobOptionsRecord* record);
// True when the compatibility prompt was answered (or the settings cannot be had).
bool LoadJobOptions(JobOptionsRecord* record);
void SaveJobOptions(const JobOptionsRecord* record);
// The value within minimum..maximum; outside, the message is shown and *shown set.
int32_t ClampDialogValue(int32_t value, int32_t minimum, int32_t maximum, const char* message, bool* shown);
void ClampJobOptions(JobOptionsRecord* record);
void DeriveImageDepths(JobOptionsRecord* record);

// Font-name lists.
char* CopyFontNameList(const char* list);
void FreeFontNameList(char** list);
// Entries counting the end entry (names + 1); 0 for none.
int32_t FontNameListLength(const char* list);
// A font name that PostScript text reads back as one name: printable, without
// white space and without the characters that end or open a token.
bool IsPlainFontName(const char* name);
// A new list of the names (each with one leading "/"); names longer than 40
// characters and names that are not plain are left out.
char* MakeFontNameList(const char* const* names, int32_t count);

void CopyJobOptionsRecord(const JobOptionsRecord* source, JobOptionsRecord* destination);
void MoveJobOptionsRecord(JobOptionsRecord* source, JobOptionsRecord* destination);

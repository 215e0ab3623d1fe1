// The job options record: defaults, clamping, font-name lists and their settings values.
#include "converter/joboptions.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "converter/compatprompt.h"
#include "converter/shell.h"
#include "jobshell/slotlist.h"

// Keeps the default job options and carries records between memory and the JobOptions group of the
// settings. LoadJobOptions first settles the default compatibility, then fills the record with
// defaults and reads the stored values over them; SaveJobOptions walks the same field tables to
// write them. The three font lists are heap blocks owned by their record, made of
// kFontNameEntry-byte slots and closed by an empty slot. Copying, moving and freeing them must go
// through the functions here.
const float kQualityFactors[5] = {1.3f, 0.9f, 0.5f, 0.25f, 0.1f};

namespace {

constexpr const char* kJobOptionsGroup = "JobOptions";
// Lists longer than this many entries are not believed.
constexpr int32_t kMaxFontNames = 10000;

// LoadJobOptions sets it, and SetDefaultJobOptions puts it into each record it resets.
PDFCompatibility g_defaultCompatibility = PDFCompatibility::PDF12;

// Pairs a settings key with a record member, so loading and saving share one table: a new row is
// both read and written. Changing a name cuts the link to values already stored under it.
struct IntField {
  const char* name;
  int32_t JobOptionsRecord::* field;
};

// The stored integer values in settings order: the image values first, the rest after the font lists.
const IntField kImageFields[] = {
    {"ASCII85EncodePages", &JobOptionsRecord::ASCII85EncodePages},
    {"PageSizeUnits", &JobOptionsRecord::PageSizeUnits},
    {"PageWidth", &JobOptionsRecord::PageWidth},
    {"PageHeight", &JobOptionsRecord::PageHeight},
    {"HWResolution", &JobOptionsRecord::HWResolution},
    {"CompressPages", &JobOptionsRecord::CompressPages},
    {"DownsampleColorImages", &JobOptionsRecord::DownsampleColorImages},
    {"EncodeColorImages", &JobOptionsRecord::EncodeColorImages},
    {"AutoFilterColorImages", &JobOptionsRecord::AutoFilterColorImages},
    {"ColorImageResolution", &JobOptionsRecord::ColorImageResolution},
    {"ColorImageDownsampleType", &JobOptionsRecord::ColorImageDownsampleType},
    {"ColorAutoFilter", &JobOptionsRecord::ColorAutoFilter},
    {"ColorImageFilter", &JobOptionsRecord::ColorImageFilter},
    {"DownsampleGrayImages", &JobOptionsRecord::DownsampleGrayImages},
    {"EncodeGrayImages", &JobOptionsRecord::EncodeGrayImages},
    {"AutoFilterGrayImages", &JobOptionsRecord::AutoFilterGrayImages},
    {"GrayImageResolution", &JobOptionsRecord::GrayImageResolution},
    {"GrayImageDownsampleType", &JobOptionsRecord::GrayImageDownsampleType},
    {"GrayAutoFilter", &JobOptionsRecord::GrayAutoFilter},
    {"GrayImageFilter", &JobOptionsRecord::GrayImageFilter},
    {"DownsampleMonoImages", &JobOptionsRecord::DownsampleMonoImages},
    {"EncodeMonoImages", &JobOptionsRecord::EncodeMonoImages},
    {"MonoImageResolution", &JobOptionsRecord::MonoImageResolution},
    {"MonoImageDownsampleType", &JobOptionsRecord::MonoImageDownsampleType},
    {"MonoImageFilter", &JobOptionsRecord::MonoImageFilter},
};
const IntField kOtherFields[] = {
    {"EmbedAllFonts", &JobOptionsRecord::EmbedAllFonts},
    {"SubsetFonts", &JobOptionsRecord::SubsetFonts},
    {"MaxSubsetPct", &JobOptionsRecord::MaxSubsetPct},
    {"ProcessPrologueAndEpilogue", &JobOptionsRecord::ProcessPrologueAndEpilogue},
    {"PreserveOPIComments", &JobOptionsRecord::PreserveOPIComments},
    {"PreserveOverprintSettings", &JobOptionsRecord::PreserveOverprintSettings},
    {"PreserveHalftoneInfo", &JobOptionsRecord::PreserveHalftoneInfo},
    {"ConvertCMYKImagesToRGB", &JobOptionsRecord::ConvertCMYKImagesToRGB},
    {"TransferFunctionInfo", &JobOptionsRecord::TransferFunctionInfo},
    {"UCRandBGInfo", &JobOptionsRecord::UCRandBGInfo},
    {"ColorConversionStrategy", &JobOptionsRecord::ColorConversionStrategy},
};

// Each list takes two settings values, the text and its count, and the count includes the end
// entry.
struct ListField {
  const char* name;
  const char* lengthName;
  char* JobOptionsRecord::* field;
};
const ListField kListFields[] = {
    {"UserFontList", "UserFontListLength", &JobOptionsRecord::UserFontList},
    {"AlwaysInclude", "AlwaysIncludeLength", &JobOptionsRecord::AlwaysInclude},
    {"NeverInclude", "NeverIncludeLength", &JobOptionsRecord::NeverInclude},
};

// A level of the settings; none when the value is absent, holds no number or 0.
std::optional<PDFCompatibility> ReadLevel(const char* name) {
  std::string text;
  if (!ShellSettings().Get(kJobOptionsGroup, name, &text)) return std::nullopt;
  return CompatibilityFromSettingsText(text);
}

// The count value and the list value: the entries' names joined by "|", the
// empty end entry last (converter/slotlist, which also reads the padded form).
char* ReadFontNameList(const char* name, const char* lengthName) {
  int32_t count = 0;
  ReadRegInt(kJobOptionsGroup, lengthName, &count);
  // A count of zero or less gives no list, whatever the list value holds.
  if (count <= 0) return nullptr;
  std::string text;
  ShellSettings().Get(kJobOptionsGroup, name, &text);
  // No more entries than the value holds, and an end entry after the last name.
  std::vector<std::string> names = DecodeSlotList(text, std::min(count, kMaxFontNames - 1), kFontNameEntry);
  // The limit above is one below kMaxFontNames, which leaves room for the end entry added here.
  if (names.empty() || !names.back().empty()) names.emplace_back();
  count = static_cast<int32_t>(names.size());
  // Zeroed memory ends names shorter than their slot and makes the last slot the empty one that
  // FontNameListLength looks for.
  auto* list = static_cast<char*>(std::calloc(static_cast<size_t>(count), kFontNameEntry));
  if (!list) {
    ShowText("Not enough memory for font list.");
    return nullptr;
  }
  for (size_t i = 0; i < names.size(); ++i) std::memcpy(list + i * kFontNameEntry, names[i].data(), names[i].size());
  return list;
}

void WriteFontNameList(const char* name, const char* lengthName, const char* list) {
  SettingsFile& s = ShellSettings();
  int32_t count = FontNameListLength(list);
  s.Set(kJobOptionsGroup, lengthName, std::to_string(count));
  // For no list only the count 0 is written. An older list value may stay in the settings, but
  // ReadFontNameList ignores it because of the count.
  if (count == 0) return;
  std::vector<std::string> names;
  for (int32_t i = 0; i < count; ++i) {
    const char* entry = list + static_cast<size_t>(i) * kFontNameEntry;
    // The bound keeps the read inside the slot even if the entry has no terminating zero.
    names.emplace_back(entry, strnlen(entry, kFontNameEntry - 1));
  }
  s.Set(kJobOptionsGroup, name, EncodeSlotList(names, kFontNameEntry));
}

}  // namespace

// Frees the lists, so two records must never be left holding the same pointer.
JobOptionsRecord::~JobOptionsRecord() {
  FreeFontNameList(&UserFontList);
  FreeFontNameList(&AlwaysInclude);
  FreeFontNameList(&NeverInclude);
}

PDFCompatibility& DefaultCompatibility() { return g_defaultCompatibility; }

JobOptionsRecord& DefaultJobOptions() {
  static JobOptionsRecord record;
  return record;
}

// Resets the record but keeps its PageSizeUnits, FolderOptions and font lists. The list pointers
// of r must be null or valid beforehand.
void SetDefaultJobOptions(JobOptionsRecord* r) {
  JobOptionsRecord d;
  d.PageSizeUnits = r->PageSizeUnits;
  d.FolderOptions = r->FolderOptions;
  d.UserFontList = r->UserFontList;
  d.AlwaysInclude = r->AlwaysInclude;
  d.NeverInclude = r->NeverInclude;
  d.CompatibilityLevel = g_defaultCompatibility;
  // The lists of r were put into d first, so this copy writes the same pointers back and loses no
  // block.
  std::memcpy(static_cast<void*>(r), &d, sizeof d);
  // Without this the destructor of d would free the lists that r still uses.
  d.UserFontList = d.AlwaysInclude = d.NeverInclude = nullptr;  // r keeps them
}

// Returns true when no level was stored, even if no window was there to ask, and also when there
// is no settings file; in that last case the record is left untouched.
bool LoadJobOptions(JobOptionsRecord* r) {
  if (Paths().settingsFile.empty()) return true;
  std::optional<PDFCompatibility> level = ReadLevel("DefaultCompatibility");
  bool prompted = !level;
  if (!level) {
    if (View().HasWindow()) {
      level = RunCompatPrompt();
      WriteRegString(kJobOptionsGroup, "DefaultCompatibility", CompatibilitySettingsText(*level));
    } else {
      // Nobody is asked without a window: 3.0 for this run, nothing stored.
      level = PDFCompatibility::PDF12;
    }
  }
  // Must come before SetDefaultJobOptions, which copies this level into the record.
  g_defaultCompatibility = *level;
  SetDefaultJobOptions(r);
  r->PageSizeUnits = 0;
  // SetDefaultJobOptions kept the old lists; they are freed before new pointers replace them
  // below.
  FreeFontNameList(&r->UserFontList);
  FreeFontNameList(&r->AlwaysInclude);
  FreeFontNameList(&r->NeverInclude);
  for (const auto& f : kImageFields) ReadRegInt(kJobOptionsGroup, f.name, &(r->*f.field));
  // The depths are not stored but worked out from the encode and filter values, so those must have
  // been read by now.
  DeriveImageDepths(r);
  for (const auto& f : kListFields) r->*f.field = ReadFontNameList(f.name, f.lengthName);
  // The record's own level wins over the default: DefaultCompatibility=3.0 with
  // CompatibilityLevel=2.1 gives 2.1.
  r->CompatibilityLevel = ReadLevel("CompatibilityLevel").value_or(r->CompatibilityLevel);
  for (const auto& f : kOtherFields) ReadRegInt(kJobOptionsGroup, f.name, &(r->*f.field));
  return prompted;
}

// Writes neither the default compatibility, which LoadJobOptions stores when it has asked for it,
// nor the image depths, which are derived again on loading.
void SaveJobOptions(const JobOptionsRecord* r) {
  if (Paths().settingsFile.empty()) return;
  SettingsFile& s = ShellSettings();
  for (const auto& f : kImageFields) s.Set(kJobOptionsGroup, f.name, std::to_string(r->*f.field));
  for (const auto& f : kListFields) WriteFontNameList(f.name, f.lengthName, r->*f.field);
  s.Set(kJobOptionsGroup, "CompatibilityLevel", CompatibilitySettingsText(r->CompatibilityLevel));
  for (const auto& f : kOtherFields) s.Set(kJobOptionsGroup, f.name, std::to_string(r->*f.field));
  s.Save();
}

// Sets the flag but never clears it, so one flag can gather the result of several calls.
int32_t ClampDialogValue(int32_t value, int32_t minimum, int32_t maximum, const char* message, bool* shown) {
  if (value >= minimum && value <= maximum) return value;
  ShowText(message);
  if (shown) *shown = true;
  return value < minimum ? minimum : maximum;
}

void ClampJobOptions(JobOptionsRecord* r) {
  static const char kPage[] =
      "The value for a page dimension is out-of-range; It will be replaced with the closest allowed value.";
  static const char kResolution[] =
      "The value for page resolution is out-of-range; It will be replaced with the closest allowed value.";
  static const char kDpi[] =
      "The value for dots per inch is out-of-range; It will be replaced with the closest allowed value.";
  static const char kThreshold[] =
      "The value for embedding threshold is out-of-range; It will be replaced with the closest allowed value.";
  bool shown = false;
  // Both limits are allowed values: 72 stays, 50 becomes 72 and 5000 becomes 3240. Each field out
  // of range shows its message.
  r->PageWidth = ClampDialogValue(r->PageWidth, 72, 3240, kPage, &shown);
  r->PageHeight = ClampDialogValue(r->PageHeight, 72, 3240, kPage, &shown);
  r->HWResolution = ClampDialogValue(r->HWResolution, 72, 2400, kResolution, &shown);
  r->ColorImageResolution = ClampDialogValue(r->ColorImageResolution, 9, 2400, kDpi, &shown);
  r->GrayImageResolution = ClampDialogValue(r->GrayImageResolution, 9, 2400, kDpi, &shown);
  r->MonoImageResolution = ClampDialogValue(r->MonoImageResolution, 9, 2400, kDpi, &shown);
  r->MaxSubsetPct = ClampDialogValue(r->MaxSubsetPct, 1, 100, kThreshold, &shown);
}

void DeriveImageDepths(JobOptionsRecord* r) {
  // Filter 5 means 4 bits and filter 6 means 8. Other filters, or encoding switched off, give -1.
  auto depth = [](int32_t encode, int32_t filter) { return !encode ? -1 : filter == 5 ? 4 : filter == 6 ? 8 : -1; };
  r->ColorImageDepth = depth(r->EncodeColorImages, r->ColorImageFilter);
  r->GrayImageDepth = depth(r->EncodeGrayImages, r->GrayImageFilter);
  r->MonoImageDepth = -1;
}

int32_t FontNameListLength(const char* list) {
  if (!list) return 0;
  // Counts the end slot too: a list of one name gives 2, an empty list 1 and null 0. A list
  // without an empty slot would be read past its end.
  int32_t n = 1;
  while (list[(n - 1) * kFontNameEntry] != 0) ++n;
  return n;
}

char* CopyFontNameList(const char* list) {
  if (!list) return nullptr;
  // The length includes the end slot, so the copy is closed as well.
  size_t bytes = static_cast<size_t>(FontNameListLength(list)) * kFontNameEntry;
  auto* copy = static_cast<char*>(std::malloc(bytes));
  if (!copy) {
    ShowText("Not enough memory for font list.");
    return nullptr;
  }
  std::memcpy(copy, list, bytes);
  return copy;
}

// Clears the caller's pointer, so a second call or the destructor finds null and frees nothing.
void FreeFontNameList(char** list) {
  std::free(*list);
  *list = nullptr;
}

bool IsPlainFontName(const char* name) {
  if (!name || !*name) return false;
  for (const unsigned char* c = reinterpret_cast<const unsigned char*>(name); *c; ++c) {
    // Refuses blanks, control characters and the PostScript delimiters, which would end or break a
    // name. Bytes from 0x80 up pass; as signed characters they would be negative and fail the
    // first comparison.
    if (*c <= ' ' || *c == 0x7F || std::strchr("()<>[]{}/%", *c)) return false;
  }
  return true;
}

char* MakeFontNameList(const char* const* names, int32_t count) {
  // One slot more than there are names, so an empty one remains at the end even if each name is
  // kept.
  auto* list = static_cast<char*>(std::calloc(static_cast<size_t>(count) + 1, kFontNameEntry));
  if (!list) {
    ShowText("Not enough memory for font list.");
    return nullptr;
  }
  int32_t at = 0;
  for (int32_t i = 0; i < count; ++i) {
    const char* n = names[i];
    while (*n == '/') ++n;
    size_t len = std::strlen(n);
    // A name that is too long or not plain is left out without a message. Since "at" moves only
    // for kept names, no empty slot arises between them to end the list early.
    if (len > static_cast<size_t>(kFontNameMax) || !IsPlainFontName(n)) continue;
    char* entry = list + static_cast<size_t>(at++) * kFontNameEntry;
    // Leading slashes were skipped above, so "Courier" and "/Courier" are both stored as
    // "/Courier".
    entry[0] = '/';
    std::memcpy(entry + 1, n, len);
  }
  return list;
}

void CopyJobOptionsRecord(const JobOptionsRecord* source, JobOptionsRecord* destination) {
  // Copying a record onto itself would free the lists before they are copied.
  if (source == destination) return;
  FreeFontNameList(&destination->UserFontList);
  FreeFontNameList(&destination->AlwaysInclude);
  FreeFontNameList(&destination->NeverInclude);
  // For a moment both records hold the same list pointers; the next lines give the destination its
  // own copies. A copy that fails leaves null there.
  std::memcpy(static_cast<void*>(destination), source, sizeof(JobOptionsRecord));
  destination->UserFontList = CopyFontNameList(source->UserFontList);
  destination->AlwaysInclude = CopyFontNameList(source->AlwaysInclude);
  destination->NeverInclude = CopyFontNameList(source->NeverInclude);
}

void MoveJobOptionsRecord(JobOptionsRecord* source, JobOptionsRecord* destination) {
  if (source == destination) return;
  FreeFontNameList(&destination->UserFontList);
  FreeFontNameList(&destination->AlwaysInclude);
  FreeFontNameList(&destination->NeverInclude);
  std::memcpy(static_cast<void*>(destination), source, sizeof(JobOptionsRecord));
  // The lists now belong to the destination alone; the source keeps its other values and can still
  // be destroyed.
  source->UserFontList = source->AlwaysInclude = source->NeverInclude = nullptr;
}

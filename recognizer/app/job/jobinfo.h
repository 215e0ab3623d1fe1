// The job information: the one record that carries a recognition job from
// the client to the server's parts: the settings the client writes, the
// input, document and output names, and the page in work. The job
// controller holds one; the page driver, page preparation, the export, the
// status window and the job log read it.
#pragma once
#include <cstdint>
#include <cstring>

#include "recognizer/framework/kwstring.h"
#include "recognizer/framework/rect.h"
#include "recognizer/framework/skiplist.h"
#include "recognizer/image/bitmap.h"
#include "recognizer/image/filename.h"

class kwMarkView;

// The strategy's file kind (".kwx") and the document's (".qsd").
constexpr int32_t kStrategyFileKind = 9;
constexpr int32_t kDocumentFileKind = 4;
// The data folder's strategies/, where the strategy a job names by its stem is.
const char* StrategyFolder();
// Output formats a job can ask for.
constexpr int32_t kJobFormatSlots = 16;

// The page orientations a job allows: 0 upright, 1 turned by 90 degrees,
// 2 by 270, 3 by 180. Upright and 90 after construction.
class OrientOptions {
 public:
  OrientOptions() = default;
  // Indexes other than 0 to 3 are ignored (Get: false).
  void Set(int32_t index, bool value) {
    if (index >= 0 && index < 4) flags_[index] = value ? 1 : 0;
  }
  bool Get(int32_t index) const { return index >= 0 && index < 4 && flags_[index] != 0; }
  int32_t Count() const { return flags_[0] + flags_[1] + flags_[2] + flags_[3]; }
  void CopyFrom(const OrientOptions& other) { std::memcpy(flags_, other.flags_, sizeof flags_); }

 private:
  uint8_t flags_[4] = {1, 1, 0, 0};
};

// A page of the job: its file, bitmap, image description and rectangle,
// and where it stands in the file and the job.
struct kwPageSource {
  kwFileSpec fileSpec;
  BitmapHandle bitmap = -1;
  kwBitmapInfo imageInfo;
  kwRect pageRect;
  int16_t fileNumber = 0;  // of the input page: the files started in the job
  int16_t pageIndex = 0;   // the page of the file, from 0
  int16_t pageCount = 0;   // of the input page: the pages of the file
  bool halfLines = false;  // the page came with every row (or column, on its side) twice: a standard fax
  // Empty stem, no kind, no bitmap, no resolutions, a cleared rectangle, counters 0.
  void Reset();
};

// The file texts and values of the last work image the page driver wrote,
// and whether one is pending: texts[0] the path written, value the bitmap,
// value1 its format number, value2 the append flag.
struct kwSavedImageRecord {
  static constexpr size_t kTextBytes = 256;
  char texts[4][kTextBytes] = {};
  int32_t value = 0;
  int16_t value1 = 0;
  int16_t value2 = 0;
  int16_t pending = 0;
  // Copies a text, cut to fit (index 0 to 3).
  void SetText(int32_t index, const char* text);
};

class kwJobInfo {
 public:
  // The members' own values, then ResetToDefaults.
  kwJobInfo();
  virtual ~kwJobInfo();
  kwJobInfo(const kwJobInfo&) = delete;
  kwJobInfo& operator=(const kwJobInfo&) = delete;

  // The client's defaults (ResetJobInfo): what the reset sets; the zone
  // list goes. Orientation, suspect settings, output names and feedback
  // texts stay as they are.
  void ResetToDefaults();
  // The settings of another job, its zones copied one by one; not its
  // pages, counters, view or document file. 9011 when a zone cannot be
  // had (the copy then holds no zones).
  Status CopyFrom(const kwJobInfo& other);

  // The zone list the record owns from now on (none: no zones); the old one goes.
  void SetZoneList(kwSkipList* zones);
  // A zone in page pixels added to the list, made on first use; an equal
  // zone is there already: one is enough. -100, 9011.
  Status AddZone(int16_t top, int16_t bottom, int16_t left, int16_t right);
  void FreeZones();

  static void* operator new(size_t size) noexcept { return PoolNew(size); }
  static void* operator new(size_t size, Pool* pool) noexcept { return PoolAlloc(size, 0, pool); }
  static void operator delete(void* block) noexcept { PoolFree(block); }
  static void operator delete(void* block, Pool*) noexcept { PoolFree(block); }

  int16_t imageCount = 0;
  kwSkipList* zoneList = nullptr;  // kwRect members, top then left first
  int32_t jobType = 5;
  OrientOptions orientOptions;
  int32_t languageId = 1;
  kwFileSpec strategyFile;
  uint8_t graphicFeedback = 1;
  uint8_t confirmStop = 1;
  int16_t suspectPrefs = 245;
  int16_t suspectThreshold = 95;
  uint8_t keepDocument = 0;
  uint8_t appendPages = 0;
  int16_t imageOutRes = 75;
  kwString outBaseName;
  kwString outPath;
  int16_t outputFormatCount = 0;
  int16_t outputFormats[kJobFormatSlots] = {};  // ascending export codes
  kwMarkView* spyView = nullptr;                 // not owned
  int32_t parentWindow = 0;
  kwString inputFeedback;
  kwString outputFeedback;
  kwPageSource inputPage;
  kwPageSource documentPage;
  int16_t pagesFinished = 0;
  int16_t documentPageNumber = 0;
  kwFileSpec documentFile;
  kwSavedImageRecord savedImage;

 private:
  // An empty zone list; 9011 (and none) when it cannot be had.
  Status MakeZoneList();
};

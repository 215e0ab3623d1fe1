// Interim job information of the application: the fields the page driver
// and page preparation read (job type, orientation options, language, strategy, zones, graphic feedback, spy view,
// output and document files, the page image and rectangle, append pages,
// page number), the image file and page being recognized and the suspect
// settings that the document built from the blackboard takes, and the
// saved-image record that keeping the work image fills. The record belongs
// to the application; it holds file specifications, so it stands with the
// page driver above the image library.
#pragma once
#include <cstdint>
#include <cstring>

#include "recognizer/framework/pageimages.h"
#include "recognizer/framework/rect.h"
#include "recognizer/framework/skiplist.h"
#include "recognizer/image/filespec.h"
#include "recognizer/standins/driver/orientoptions.h"

class kwMarkView;

// The file texts and values of the last work image written, and whether one
// is pending: texts[0] the path written (the request has no other text),
// value the bitmap written, value1 its format number, value2 the append flag.
struct kwSavedImageRecord {
  static constexpr size_t kTextBytes = 256;
  char texts[4][kTextBytes] = {};
  int32_t value = 0;
  int16_t value1 = 0;
  int16_t value2 = 0;
  int16_t pending = 0;
  // Copies a text, cut to fit (index 0 to 3).
  void SetText(int32_t index, const char* text) {
    if (index < 0 || index > 3) return;
    const char* from = text ? text : "";
    size_t n = strnlen(from, kTextBytes - 1);
    std::memcpy(texts[index], from, n);
    texts[index][n] = '\0';
  }
};

// The strategy's file kind (".kwx").
constexpr int32_t kStrategyFileKind = 9;

class kwJobInfo {
 public:
  kwJobInfo() : strategyFile("default", kStrategyFileKind, 0, "") {}
  ~kwJobInfo() { FreeZones(); }
  kwJobInfo(const kwJobInfo&) = delete;
  kwJobInfo& operator=(const kwJobInfo&) = delete;

  // A zone in page pixels; the list is sorted, made on first use and owned. -100, 9011.
  Status AddZone(int16_t top, int16_t bottom, int16_t left, int16_t right) {
    if (!zoneList) {
      zoneList = new kwSkipList(4, true);
      if (!zoneList) return kStatusNoMemory;
      if (!zoneList->HasHead()) {
        FreeZones();
        return kStatusNoMemory;
      }
      zoneList->SetDeleteMode(kDeleteModeOwn);
    }
    kwRect* zone = new kwRect(top, bottom, left, right);
    if (!zone) return kStatusNoMemory;
    // An equal zone is there already: one is enough.
    if (!zoneList->Add(*zone)) delete zone;
    return kStatusOk;
  }
  void FreeZones() {
    if (!zoneList) return;
    zoneList->SetDeleteMode(kDeleteModeOwn);
    delete zoneList;
    zoneList = nullptr;
  }

  int32_t jobType = 5;
  OrientOptions orientOptions;
  int32_t languageId = 1;
  kwFileSpec strategyFile;
  kwSkipList* zoneList = nullptr;  // kwRect members, top then left first
  uint8_t graphicFeedback = 1;
  kwMarkView* spyView = nullptr;  // not owned
  kwFileSpec outputFile;
  kwImageHandle pageImage = -1;
  kwRect pageRect;
  uint8_t appendPages = 0;
  int16_t pageNumber = 0;
  kwFileSpec documentFile;
  kwSavedImageRecord savedImage;
  // The image file of the page being recognized and the page's index in it (from 0).
  kwFileSpec currentInputFile;
  int16_t currentPageInFile = 0;
  // The suspect-word flags and confidence threshold of the job's document.
  int16_t suspectFlags = 245;
  int16_t suspectThreshold = 95;
};

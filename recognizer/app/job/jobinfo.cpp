// The job information.
#include "recognizer/app/job/jobinfo.h"

#include <cstdio>

#include "recognizer/framework/hostservices/hostservices.h"
#include "recognizer/framework/object.h"

void kwPageSource::Reset() {
  fileSpec = kwFileSpec();
  // The bitmap handle is only forgotten, not freed.
  bitmap = -1;
  // Of the image description only the resolutions are cleared; its other fields keep their values.
  imageInfo.xResolution = 0;
  imageInfo.yResolution = 0;
  pageRect.Set(0, 0, 0, 0);
  fileNumber = pageIndex = pageCount = 0;
  halfLines = false;
}

void kwSavedImageRecord::SetText(int32_t index, const char* text) {
  if (index < 0 || index > 3) return;
  const char* from = text ? text : "";
  // Stops at 255 bytes to leave room for the terminator: a text of 300 bytes keeps its first 255
  // and the zero goes to index 255.
  size_t n = strnlen(from, kTextBytes - 1);
  std::memcpy(texts[index], from, n);
  texts[index][n] = '\0';
}

const char* StrategyFolder() {
  // The static buffer keeps the returned pointer valid after the call; every call writes it again.
  static char folder[kHostPathChars];
  std::snprintf(folder, sizeof folder, "%s/strategies", GetModuleFolderText());
  return folder;
}

kwJobInfo::kwJobInfo() { ResetToDefaults(); }

kwJobInfo::~kwJobInfo() { FreeZones(); }

void kwJobInfo::ResetToDefaults() {
  imageCount = 0;
  // Also runs from the constructor, where zoneList is already null from its initializer, so
  // nothing is deleted.
  FreeZones();
  jobType = 5;
  languageId = 1;
  strategyFile.Set("default", kStrategyFileKind, 0, StrategyFolder());
  graphicFeedback = 1;
  confirmStop = 1;
  keepDocument = 0;
  appendPages = 0;
  imageOutRes = 75;
  outputFormatCount = 0;
  // All slots are set to -1, not just those that were in use.
  for (int16_t& code : outputFormats) code = -1;
  spyView = nullptr;
  parentWindow = 0;
  inputPage.Reset();
  documentPage.Reset();
  pagesFinished = 0;
  documentPageNumber = 0;
  documentFile = kwFileSpec();
}

Status kwJobInfo::CopyFrom(const kwJobInfo& other) {
  // Without this a copy onto itself would free the very zones it is about to read.
  if (&other == this) return kStatusOk;
  imageCount = other.imageCount;
  jobType = other.jobType;
  orientOptions.CopyFrom(other.orientOptions);
  languageId = other.languageId;
  strategyFile = other.strategyFile;
  graphicFeedback = other.graphicFeedback;
  confirmStop = other.confirmStop;
  suspectPrefs = other.suspectPrefs;
  suspectThreshold = other.suspectThreshold;
  keepDocument = other.keepDocument;
  appendPages = other.appendPages;
  imageOutRes = other.imageOutRes;
  outBaseName.Assign(other.outBaseName);
  outPath.Assign(other.outPath);
  outputFormatCount = other.outputFormatCount;
  std::memcpy(outputFormats, other.outputFormats, sizeof outputFormats);
  inputFeedback.Assign(other.inputFeedback);
  outputFeedback.Assign(other.outputFeedback);
  parentWindow = other.parentWindow;
  FreeZones();
  if (!other.zoneList) return kStatusOk;
  for (const kwSkipList::Node* n = other.zoneList->FirstNode(); n != other.zoneList->EndNode(); n = n->forward[0]) {
    const kwRect& zone = static_cast<const kwRect&>(*n->object);
    if (AddZone(zone.top, zone.bottom, zone.left, zone.right) != kStatusOk) {
      // The settings copied above stay; only the zones are dropped, so the caller never sees part
      // of a list.
      FreeZones();
      return kStatusNoMemory;
    }
  }
  // A source with an empty list gives an empty list of our own.
  return zoneList ? kStatusOk : MakeZoneList();
}

Status kwJobInfo::MakeZoneList() {
  zoneList = new kwSkipList(4, true);
  if (!zoneList || !zoneList->HasHead()) {
    FreeZones();
    return kStatusNoMemory;
  }
  // From here on the list deletes its zones when it goes.
  zoneList->SetDeleteMode(kDeleteModeOwn);
  return kStatusOk;
}

void kwJobInfo::SetZoneList(kwSkipList* zones) {
  // Handing in the list already held must not free it.
  if (zones == zoneList) return;
  FreeZones();
  zoneList = zones;
  if (zoneList) zoneList->SetDeleteMode(kDeleteModeOwn);
}

Status kwJobInfo::AddZone(int16_t top, int16_t bottom, int16_t left, int16_t right) {
  if (!zoneList && MakeZoneList() != kStatusOk) return kStatusNoMemory;
  kwRect* zone = new kwRect(top, bottom, left, right);
  if (!zone) return kStatusNoMemory;
  // An equal zone counts as success, and the new one is deleted since the list didn't take it.
  if (zoneList->Find(*zone)) {
    delete zone;
    return kStatusOk;
  }
  // Until Add succeeds the zone belongs to this method, which must delete it on failure.
  if (!zoneList->Add(*zone)) {
    delete zone;
    return kStatusNoMemory;
  }
  return kStatusOk;
}

void kwJobInfo::FreeZones() {
  if (!zoneList) return;
  // Set again before the delete, so that the zones go with the list whatever mode it had. The null
  // afterwards makes a second call harmless.
  zoneList->SetDeleteMode(kDeleteModeOwn);
  delete zoneList;
  zoneList = nullptr;
}

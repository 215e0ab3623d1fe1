// REJECT_ANALYZER (KS 54): after recognition, what could not be read becomes
// picture: text lines or whole text regions with too many doubtful
// characters and words, loose blobs, and (on request) words no recognizer
// saw. Image regions found inside text regions move up to the page. Every
// change of the tree is gathered first and made at the end of the page.
#pragma once
#include <cstdint>

#include "recognizer/framework/bbolist.h"
#include "recognizer/framework/ks.h"
#include "recognizer/framework/rect.h"
#include "recognizer/framework/status.h"

class kwPageBBO;
class kwRectSet;

constexpr int32_t kRejectAnalyzerId = 54;

class kwRejectAnalyzerKS : public kwKS {
 public:
  explicit kwRejectAnalyzerKS(int32_t id = kRejectAnalyzerId);
  ~kwRejectAnalyzerKS() override;
  kwRejectAnalyzerKS(const kwRejectAnalyzerKS&) = delete;
  kwRejectAnalyzerKS& operator=(const kwRejectAnalyzerKS&) = delete;

  // A page: analysed, -100; any other object 9019.
  Status RunOnBBO(kwBBO* object) override;
  Status RunOnList(kwBBOList* list) override;
  // CONVERT_NONWORDS, REJECT_BY_LINE, REJECT_BY_REGION 0 or 1; REJECT_THRESHOLD 0 to 100; else 9019.
  Status SetParameter(int32_t parameterId, int32_t value) override;

  Status AnalyzePage(kwPageBBO& page);
  // A text region's lines counted, and the lines and the region rejected as
  // the switches say; 9019 for another object.
  Status AnalyzeRegion(kwBBO& region);
  // The counts of the object and everything under it, into the current line.
  Status CountRejects(kwBBO& object);
  // The doubtful share of the line (or of the whole region for -1) exceeds the threshold.
  bool DecideReject(int16_t line) const;
  // One image region over the area (copied) for the objects of the list, their moves queued.
  Status MakeImageRegion(kwBBO& source, const kwRectSet& area, kwBBOList& objects);

  uint8_t convertNonWords = 0;
  int16_t rejectThreshold = 80;
  uint8_t rejectByLine = 0;
  uint8_t rejectByRegion = 1;

  // One queued move: the object leaves its old parent for the new region.
  struct Todo {
    kwBBO* object;
    kwBBO* oldParent;
    kwBBO* newRegion;
  };

 private:
  void FreeLineArrays();
  void FreePageLists();
  Status QueueMove(kwBBO* object, kwBBO* newRegion);
  void ApplyChanges(kwPageBBO& page, kwBBOList& changedLines, kwBBOList& innerImages);

  kwBBOList* newRegions = nullptr;
  kwBBOList* regionsToRemove = nullptr;
  Todo* pendingMoves = nullptr;
  int32_t moveCount = 0;
  int32_t moveRoom = 0;
  uint8_t* lineRejected = nullptr;
  int16_t* lowConfCount = nullptr;
  int16_t* noResultCount = nullptr;
  int16_t* charCount = nullptr;
  int16_t* rejectMarkCount = nullptr;
  int16_t lineIndex = 0;
  int16_t lineCount = 0;
};

// The box of the line's children (or of the list's objects) into the line
// (its projected length too) and into out, each when given.
void RecomputeLineBox(kwBBO* line, const kwBBOList* list, kwRect* out);

// REJECT_ANALYZER in the factory's maker slot.
void RegisterRejectAnalyzerKS();

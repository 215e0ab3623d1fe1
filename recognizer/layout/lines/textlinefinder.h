// TEXT_LINE_FINDER: the blobs of a TEXT_REGION or GRAPHIC_REGION grouped
// into text lines in one sweep, wide flat blobs placed after it, fragments
// merged, doubtful lines dissolved, a common slant set and the lines put in
// reading order with strictly increasing sort values (textlinemerge.cpp).
#pragma once
#include <cstdint>

#include "recognizer/framework/ks.h"

class kwTextLine;
class kwBBO;
class kwBBOList;

constexpr int32_t kTextLineFinderId = 7;
constexpr int32_t kParamTextLineGap = 45;
// A merge cost that forbids the merge.
constexpr int16_t kNoMerge = 32767;

// The working record of one line being built.
struct LineRecord {
  kwTextLine* line;
  int16_t left, top, right, bottom;
  // Running mean line and baseline of the x band.
  int16_t xline, base;
  int16_t lastBase;
  int16_t firstTop, firstBottom, firstBase;
  int16_t drift;
  // Blobs that joined after the first.
  int16_t count;
  LineRecord* next;
};

class kwTextLineFinderKS : public kwKS {
 public:
  kwTextLineFinderKS();
  ~kwTextLineFinderKS() override;
  // 45 TEXT_LINE_GAP, kept within 9..192 as an unsigned number; others as every KS.
  Status SetParameter(int32_t parameterId, int32_t value) override;
  // FindLines on a TEXT_REGION or GRAPHIC_REGION; 9019 for another object.
  Status RunOnBBO(kwBBO* bbo) override;
  // Each in order; the first status other than -100 ends the run.
  Status RunOnList(kwBBOList* list) override;

  int16_t GetTextLineGap() const { return textLineGap_; }
  // The cost of adding fragment n to line s; kNoMerge when they must not merge.
  int16_t MergeCost(const LineRecord& n, const LineRecord& s) const;
  // Whether a comes before b in reading order.
  static bool LineBefore(const LineRecord& a, const LineRecord& b);
  // Sets the resolutions and their thresholds (a run takes them from the region's image).
  void SetResolution(int16_t xres, int16_t yres);

 private:
  Status FindLines(kwBBO* region);
  Status GroupBlobs(kwBBO* region);
  Status PlaceWideBlobs(kwBBO* region);
  Status MergeFragments();
  Status MergeRecords(LineRecord* s, LineRecord* n, LineRecord* p);
  void FinishLines(kwBBO* region);
  void OrderLines();
  // The blobs back under the region, the line deleted, the record unlinked and freed.
  bool DissolveLine(kwBBO* region, LineRecord* record, LineRecord* previous);
  bool Accepts(const LineRecord& s, const kwBBO& blob) const;
  void Join(LineRecord& s, kwBBO* blob);
  bool RejectedByFilter(const kwBBO& blob) const;
  Status NewRecord(kwBBO* blob, bool counted);
  void FreeRecords(kwBBO* region, bool dissolve);
  void Unlink(LineRecord* record, LineRecord* previous);

  int16_t textLineGap_ = 9;
  int16_t xres_ = 0, yres_ = 0;
  int16_t xres2_ = 0, xres4_ = 0, yres2_ = 0, yres4_ = 0, yres16_ = 0;
  LineRecord* head_ = nullptr;
  LineRecord* tail_ = nullptr;
  int16_t recordCount_ = 0;
  // The wide flat blobs of a run, between the two passes (not owned).
  kwBBO** wide_ = nullptr;
  int32_t wideCount_ = 0;
  int32_t wideCapacity_ = 0;
};

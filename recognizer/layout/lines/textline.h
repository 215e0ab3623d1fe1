// The text line: a TEXT_LINE blackboard object over the blobs, words or
// lines that lie on it, with its colours, projected height and length,
// metrics, spacing fields, its baseline and slant worked out from the
// children and the sort key that orders lines.
#pragma once
#include <cstdint>
#include <ostream>

#include "recognizer/framework/bbo.h"
#include "recognizer/framework/bboclassmem.h"
#include "recognizer/framework/textlineinfo.h"
#include "recognizer/layout/structure/objects/slope.h"

class kwRectSet;
class kwBBOList;

class kwTextLine : public kwBBO, public kwTextLineInfo {
 public:
  // Not attached; the type is TEXT_LINE.
  kwTextLine(int32_t type, const kwRect& position);
  // The location goes with the line.
  ~kwTextLine() override;
  uint32_t GetClassId() const override { return kClassTextLine; }
  const char* GetClassName() const override { return "kwTextLine_CLASS"; }
  uint32_t GetHash() const override { return 1; }
  // "Line : { h=H; l=L}", then "Children " and the child list.
  void PrintOn(std::ostream& out) const override;
  // Sort value, then left edge, then serial; other objects as every BBO.
  bool IsLessThan(const kwObject& other) const override;
  // The strategy's threshold of TEXT_LINE is at most MeanChildConfidence.
  bool IsSolved() const override;
  void PrintDetails(std::ostream& out) const override;
  kwBBOMemStats* GetMemStats() const override;
  // As every BBO, then the location's rectangles under "lineLocationData".
  void AccountMemoryOf(bool recurse) const override;
  void GetOwnSize(int32_t* size, int32_t* heapSize) const override;

  uint32_t GetForegroundColor() const { return foregroundColor; }
  void SetForegroundColor(uint32_t c) { foregroundColor = c; }
  uint32_t GetBackgroundColor() const override { return backgroundColor; }
  void SetBackgroundColor(uint32_t c) { backgroundColor = c; }
  int16_t GetProjHeight() const override { return projHeight; }
  void SetProjHeight(int16_t v) { projHeight = v; }
  int16_t GetProjLength() const { return projLength; }
  void SetProjLength(int16_t v) { projLength = v; }
  kwBBOList* GetAuxList() const { return auxList; }
  void SetAuxList(kwBBOList* list) { auxList = list; }
  int16_t GetCapHeight() const override { return capHeight; }
  void SetCapHeight(int16_t v) override { capHeight = v; }
  int16_t GetDescender() const override { return descender; }
  void SetDescender(int16_t v) override { descender = v; }
  int16_t GetXHeight() const override { return xHeight; }
  void SetXHeight(int16_t v) override { xHeight = v; }
  int16_t GetEWidth() const override { return eWidth; }
  void SetEWidth(int16_t v) override { eWidth = v; }
  // The slant itself: callers read and change it in place.
  kwSlope& GetSlant() { return slant; }
  const kwSlope& GetSlant() const override { return slant; }
  void SetSlant(const kwSlope& s) { slant = s; }
  // Neither setter clears the sort value.
  void SetBaseLine(int16_t v) { baseLine = v; }
  void SetWordSpacingCriteria(int16_t v) { wordSpacingCriteria = v; }
  void SetMonoSpacing(uint8_t on) { monoSpacing = on; }
  void SetPitch(int16_t v) { pitch = v; }
  int16_t GetItalicValue() const override { return italicness; }
  // The line's place in document units, as the layout analysis's output
  // coordinates give it (empty and 0 until then): its rectangle and its baseline.
  const kwRect& GetLocationRect() const { return locationRect; }
  void SetLocationRect(const kwRect& rect) { locationRect = rect; }
  int16_t GetBaselineUnits() const { return baselineUnits; }
  void SetBaselineUnits(int16_t baseline) { baselineUnits = baseline; }

  // The baseline, worked out first when it is 0 or negative.
  int16_t GetBaseLine();
  int16_t BaseLine() override { return GetBaseLine(); }
  // The median bottom of the children followed along the slant.
  void ComputeBaseLine();
  // Slant and its reliability from neighbouring children; the baseline -1.
  void EstimateSlant();
  // The baseline carried back to x = 0 along the slant; once worked out it
  // is kept (a 0 is stored as 1, since 0 means not yet worked out).
  int16_t GetSortValue();
  // Children's first-result confidences weighted by width; 0 without weight.
  int32_t MeanChildConfidence() const;

  static void ResetMemStats();
  // "kwTextLine", its four counters and "lineLocationData".
  static void ReportMemoryUse(std::ostream& out);

  uint32_t foregroundColor = 0;
  uint32_t backgroundColor = 0xFFFFFF;
  int16_t projHeight = 0;
  int16_t projLength = 0;
  // Layout analysis's list; not owned.
  kwBBOList* auxList = nullptr;
  kwSlope slant;
  int16_t capHeight = -1;
  int16_t descender = -1;
  int16_t xHeight = -1;
  // 0 never worked out, -1 invalidated, positive valid.
  int16_t baseLine = 0;
  int16_t eWidth = -1;
  // Owned; deleted with the line.
  kwRectSet* location = nullptr;
  int16_t sortValue = 0;
  int16_t slantReliability = 0;
  uint8_t monoSpacing = 0;
  int16_t pitch = -1;
  int16_t wordSpacingCriteria = -1;
  int16_t italicness = 50;
  // The style values FONT_CLASSIFIER gives the line with its italicness.
  int32_t styleClass = 0;
  int16_t styleLevel = 0;
  kwRect locationRect;
  int16_t baselineUnits = 0;

 private:
  void RefineSlant();
};

// The text line class's memory section and its extra counter.
kwBBOClassMemStats& TextLineMemStats();
kwStatCounter& TextLineLocationCounter();

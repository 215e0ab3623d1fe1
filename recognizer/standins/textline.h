// Interim text line of the line finders: a TEXT_LINE blackboard object whose
// metrics are unset (-1), whose baseline is its bottom until one is given,
// level, of italic value 0 and white background unless given another, with
// the place in document units that the layout analysis gives it (empty and
// 0 until then).
#pragma once
#include <cstdint>

#include "recognizer/framework/bbo.h"
#include "recognizer/framework/textlineinfo.h"

class kwTextLine : public kwBBO, public kwTextLineInfo {
 public:
  explicit kwTextLine(const kwRect& position, int32_t listLevel = 0) : kwBBO(BBO_TEXT_LINE, position, listLevel) {}
  uint32_t GetClassId() const override { return kClassTextLine; }
  // The baseline given, or the bottom while none is (a baseline not above 0).
  int16_t BaseLine() override { return baseline_ > 0 ? baseline_ : Position().bottom; }
  void SetBaseLine(int16_t baseline) { baseline_ = baseline; }
  int16_t GetCapHeight() const override { return -1; }
  int16_t GetDescender() const override { return -1; }
  int16_t GetXHeight() const override { return -1; }
  int16_t GetEWidth() const override { return -1; }
  const kwSlope& GetSlant() const override { return slant_; }
  int16_t GetItalicValue() const override { return 0; }
  uint32_t GetBackgroundColor() const override { return background_; }
  void SetBackgroundColor(uint32_t colour) { background_ = colour; }

  // The line in document units: its rectangle and its baseline.
  const kwRect& GetLocationRect() const { return location_; }
  void SetLocationRect(const kwRect& rect) { location_ = rect; }
  int16_t GetBaselineUnits() const { return baselineUnits_; }
  void SetBaselineUnits(int16_t baseline) { baselineUnits_ = baseline; }

 private:
  int16_t baseline_ = 0;
  uint32_t background_ = 0xFFFFFF;
  kwRect location_;
  int16_t baselineUnits_ = 0;
  kwSlope slant_;
};

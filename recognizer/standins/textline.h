// Interim text line of the line finders: a TEXT_LINE blackboard object whose
// metrics are unset (-1), whose baseline is its bottom, level, of italic
// value 0 and white background, until the line finders exist.
#pragma once
#include <cstdint>

#include "recognizer/framework/bbo.h"
#include "recognizer/framework/textlineinfo.h"

class kwTextLine : public kwBBO, public kwTextLineInfo {
 public:
  explicit kwTextLine(const kwRect& position, int32_t listLevel = 0) : kwBBO(BBO_TEXT_LINE, position, listLevel) {}
  uint32_t GetClassId() const override { return kClassTextLine; }
  int16_t BaseLine() override { return Position().bottom; }
  int16_t GetCapHeight() const override { return -1; }
  int16_t GetDescender() const override { return -1; }
  int16_t GetXHeight() const override { return -1; }
  int16_t GetEWidth() const override { return -1; }
  kwSlope GetSlant() const override { return kwSlope(); }
  int16_t GetItalicValue() const override { return 0; }
  uint32_t GetBackgroundColor() const override { return 0xFFFFFF; }
};

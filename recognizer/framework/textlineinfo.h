// What a word reads of the text line it stands on: the line's metrics,
// slant and italic value; and the metrics the lettering analysis writes
// back to it. The text-line class of the line finders
// implements it beside its blackboard object.
#pragma once
#include <cstdint>

#include "recognizer/framework/bbo.h"
#include "recognizer/layout/structure/objects/slope.h"

class kwTextLineInfo {
 public:
  virtual ~kwTextLineInfo() = default;
  // The baseline in page pixels (worked out on first use when not positive).
  virtual int16_t BaseLine() = 0;
  virtual int16_t GetCapHeight() const = 0;
  virtual int16_t GetDescender() const = 0;
  virtual int16_t GetXHeight() const = 0;
  virtual int16_t GetEWidth() const = 0;
  virtual const kwSlope& GetSlant() const = 0;
  // 0 to 100.
  virtual int16_t GetItalicValue() const = 0;
  virtual uint32_t GetBackgroundColor() const = 0;
  virtual int16_t GetProjHeight() const = 0;
  virtual void SetCapHeight(int16_t v) = 0;
  virtual void SetDescender(int16_t v) = 0;
  virtual void SetXHeight(int16_t v) = 0;
  virtual void SetEWidth(int16_t v) = 0;
};

// The text-line side of a blackboard object, or null.
inline kwTextLineInfo* AsTextLine(kwBBO* bbo) { return dynamic_cast<kwTextLineInfo*>(bbo); }

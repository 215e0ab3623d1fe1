// The graphic-line object, a straight ruling line of the page, and the
// graphic-block object, a rectangular graphic area with a colour or value.
#pragma once
#include <cstdint>
#include <ostream>

#include "recognizer/framework/bbo.h"
#include "recognizer/framework/bboclassmem.h"

class kwGrLine : public kwBBO {
 public:
  kwGrLine(int32_t type, const kwRect& position) : kwBBO(type, position) {}
  uint32_t GetClassId() const override { return kClassGrLine; }
  // "GRAPHIC LINE start=", the start point, " end=", the end point, " width=", the width.
  void PrintOn(std::ostream& out) const override;
  kwBBOMemStats* GetMemStats() const override;
  void GetOwnSize(int32_t* size, int32_t* heapSize) const override;

  void SetLine(const kwPoint& start, const kwPoint& end, int16_t width) {
    start_ = start;
    end_ = end;
    width_ = width;
  }
  const kwPoint& GetStart() const { return start_; }
  const kwPoint& GetEnd() const { return end_; }
  int16_t GetWidth() const { return width_; }
  void SetUserData(int32_t value) { userData_ = value; }
  int32_t GetUserData() const { return userData_; }

  // The line finders' own values.
  kwPoint point3;
  kwPoint point4;
  kwRect extent;
  // The line's place on the page as scanned, in 1/1200 inch (the layout
  // analysis's output coordinates): its ends, its width and its box.
  kwPoint outputStart;
  kwPoint outputEnd;
  int32_t outputWidth = 0;
  kwRect outputBox;

 private:
  kwPoint start_;
  kwPoint end_;
  int16_t width_ = 0;
  int32_t userData_ = 0;
};

// Light grey, the colour of a block made without data.
constexpr int32_t kGrBlockGrey = 0xC0C0C0;

class kwGrBlock : public kwBBO {
 public:
  kwGrBlock(int32_t type, const kwRect& position) : kwBBO(type, position) {}
  // A block holding the value (null when out of memory).
  static kwGrBlock* CreateWithData(int32_t type, const kwRect& position, int32_t value);
  uint32_t GetClassId() const override { return kClassGrBlock; }
  // v = top + d / 16 - other's top with d the left edges' difference (16
  // bits, the division toward minus infinity): v < 0 first; at v = 0 the
  // smaller d, then the smaller serial.
  bool IsLessThan(const kwObject& other) const override;
  void PrintOn(std::ostream& out) const override;
  void PrintDetails(std::ostream& out) const override;
  kwBBOMemStats* GetMemStats() const override;
  void GetOwnSize(int32_t* size, int32_t* heapSize) const override;

  void SetData(int32_t value) { data_ = value; }
  int32_t GetData() const { return data_; }

  int32_t blockValue = 0;
  kwRect extent;

 private:
  int32_t data_ = kGrBlockGrey;
};

// The memory records of the graphic lines ("kwGrLine") and blocks ("kwGrBlock").
kwBBOClassMemStats& GrLineMemStats();
kwBBOClassMemStats& GrBlockMemStats();

// Test fixture of the cut-point record: a word image drawn as rows of text
// ('#' ink) at a page position, its run image and column-wise form, and
// the record filled from them with the word's metrics.
#pragma once
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "recognizer/framework/pools.h"
#include "recognizer/recog/core/charimage.h"
#include "recognizer/recog/cutpointanalysis.h"
#include "recognizer/testks/recenv.h"

class CutPointTest : public RecTest {
 protected:
  static constexpr int16_t kTop = 100;
  static constexpr int16_t kLeft = 200;
  void SetUp() override {
    RecTest::SetUp();
    CreatePools();
    PoolGlobals().ksPool = PoolGlobals().bbPool;
    record_ = std::make_unique<kwCutPointAnalysis>();
  }
  void TearDown() override {
    record_.reset();
    group_.reset();
    columns_.reset();
    RecTest::TearDown();
  }
  // The record over the text with the metrics; the runs and outlines built. The build's status.
  Status Load(const std::vector<std::string>& text, int16_t xHeight, int16_t eWidth, int16_t baseline = -1) {
    width_ = static_cast<int16_t>(text.empty() ? 0 : text[0].size());
    height_ = static_cast<int16_t>(text.size());
    rowBytes_ = static_cast<int16_t>(((width_ + 31) / 32) * 4);
    bits_.assign(static_cast<size_t>(rowBytes_) * text.size(), 0);
    rows_.clear();
    for (size_t y = 0; y < text.size(); ++y) {
      for (size_t x = 0; x < text[y].size(); ++x)
        if (text[y][x] == '#') bits_[y * rowBytes_ + (x >> 3)] |= static_cast<uint8_t>(0x80 >> (x & 7));
      rows_.push_back(&bits_[y * rowBytes_]);
    }
    group_ = std::make_unique<kwCharImage>();
    columns_ = std::make_unique<kwCharImage>();
    EXPECT_EQ(group_->SetFromRuns(bits_.data(), height_, rowBytes_), kStatusOk);
    // Page coordinates: rows from the word's top, edges from its left.
    group_->firstRow = kTop;
    for (int32_t r = 0; r < group_->runs.RowCount(); ++r)
      for (int32_t i = 0; i < group_->runs.EdgeCount(r); ++i)
        group_->runs.SetEdge(r, i, static_cast<int16_t>(group_->runs.EdgeAt(r, i) + kLeft));
    const kwRect box(kTop, static_cast<int16_t>(kTop + height_), kLeft, static_cast<int16_t>(kLeft + width_));
    EXPECT_EQ(columns_->SetTransposed(*group_, &box), kStatusOk);
    kwCutPointAnalysis& a = *record_;
    a.SetImage(rows_.data(), width_, height_, rowBytes_, kTop, kLeft);
    a.SetBaseline(1, 0, 0, baseline >= 0 ? baseline : static_cast<int16_t>(height_ - 1));
    a.xHeight = xHeight;
    a.eWidth = eWidth;
    EXPECT_EQ(a.AllocColumnArrays(), kStatusOk);
    return a.BuildRunsFrom(*group_, *columns_);
  }
  kwCutPointAnalysis& record() { return *record_; }
  // The boundary point at a column's list entry (1: the first run's top).
  kwOutlinePoint* At(int16_t x, int16_t entry) { return record().colPoints[x][entry]; }

  std::unique_ptr<kwCutPointAnalysis> record_;
  std::unique_ptr<kwCharImage> group_, columns_;
  std::vector<uint8_t> bits_;
  std::vector<uint8_t*> rows_;
  int16_t width_ = 0, height_ = 0, rowBytes_ = 0;
};

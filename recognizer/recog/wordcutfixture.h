// Test fixture of the word cutter: RR's fixture with words drawn as rows of
// text ('#' ink) on a text line, their one character read as a reading.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "recognizer/recog/charrecrr.h"
#include "recognizer/recog/core/scoredfixture.h"
#include "recognizer/recog/rrfixture.h"

// An l whose foot serif runs into an n: the word "ln", read as one unsure h.
inline const std::vector<std::string> kTouching = {
    "......................",
    ".###..................",
    ".###..................",
    ".###..................",
    ".###..................",
    ".###..................",
    ".###..................",
    ".###....###########...",
    ".###....###########...",
    ".###....###########...",
    ".###....###.....###...",
    ".###....###.....###...",
    ".###....###.....###...",
    ".###....###.....###...",
    ".###....###.....###...",
    ".###....###.....###...",
    ".###....###.....###...",
    ".###....###.....###...",
    ".##########.....###...",
    ".##########.....###...",
    ".##########.....###...",
    "......................",
};

class WordCutTest : public RRTest {
 protected:
  static constexpr int16_t kTop = 100;
  static constexpr int16_t kLeft = 40;
  // A word of the drawing on a text line, its one character read as the reading.
  KW_WORD* WordOf(const std::vector<std::string>& rows, char reading, int16_t confidence, int16_t xHeight,
                  bool onLine = true) {
    const int16_t h = static_cast<int16_t>(rows.size()), w = static_cast<int16_t>(rows[0].size());
    const kwRect box(kTop, static_cast<int16_t>(kTop + h), kLeft, static_cast<int16_t>(kLeft + w));
    auto* word = new KW_WORD(BBO_WORD, box);
    word->SetBaseline(static_cast<int16_t>(kTop + h - 1));
    word->SetXHeight(xHeight);
    word->SetCapHeight(h);
    word->SetDescender(4);
    if (onLine) {
      line_ = new kwTextLine(BBO_TEXT_LINE, kwRect(0, 400, 0, 2000));
      line_->SetProjHeight(h);
      line_->SetBaseLine(static_cast<int16_t>(kTop + h - 1));
      EXPECT_TRUE(TheBlackboard().AddRoot(line_));
      EXPECT_TRUE(TheBlackboard().AddChild(word, line_));
    } else {
      EXPECT_TRUE(TheBlackboard().AddRoot(word));
    }
    KW_CHAR* c = Drawn(word, kTop, kLeft, rows);
    EXPECT_EQ(c->AddSingleCandidateResult(kCharRecRRKSId, Shape(reading), confidence), kStatusOk);
    MarkScored(c);
    return word;
  }
};

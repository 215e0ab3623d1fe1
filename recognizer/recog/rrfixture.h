// Test fixture of the recognizers around RR: pools, the class table and the
// blackboard; RR's classification call scripted (the answers it gives in
// turn, the last one again, and the contexts it was asked with); characters
// drawn as rows of text ('#' ink) in a word of a text line.
#pragma once
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "recognizer/framework/blackboard.h"
#include "recognizer/framework/blob.h"
#include "recognizer/framework/charclass.h"
#include "recognizer/framework/word.h"
#include "recognizer/layout/lines/textline.h"
#include "recognizer/recog/classtable.h"
#include "recognizer/recog/core/character.h"
#include "recognizer/recog/rrengine.h"
#include "recognizer/testks/datafoldertest.h"

struct ScriptedRR {
  std::vector<RRAnswer> answers;
  size_t next = 0;
  std::vector<std::array<int16_t, 3>> contexts;
};

inline ScriptedRR& Script() {
  static ScriptedRR script;
  return script;
}

inline int32_t ScriptedProcessChar(const int16_t* context, RRAnswer* answer) {
  ScriptedRR& s = Script();
  s.contexts.push_back({context[0], context[1], context[2]});
  if (s.answers.empty()) {
    answer->count = 0;
    return 1;
  }
  *answer = s.answers[s.next < s.answers.size() ? s.next : s.answers.size() - 1];
  ++s.next;
  return answer->count > 0 ? 0 : 1;
}

// An answer of classes with confidences.
inline RRAnswer Answer(std::initializer_list<std::pair<int16_t, int16_t>> items) {
  RRAnswer a{};
  for (const auto& [cls, conf] : items) {
    a.classes[a.count] = cls;
    a.confidences[a.count] = conf;
    ++a.count;
  }
  return a;
}

class RRTest : public DataFolderTest {
 protected:
  void SetUp() override {
    DataFolderTest::SetUp();
    InstallCharClassTable();
    PoolGlobals().bboPool = PoolGlobals().bbPool;
    PoolGlobals().ksPool = PoolGlobals().bbPool;
    PoolGlobals().lastPool = PoolGlobals().bbPool;
    if (!PoolGlobals().pointPool) {
      ASSERT_EQ(CreateFixedPool(&PoolGlobals().pointPool, kPointPoolBlockBytes, 200000), kStatusOk);
    }
    ASSERT_EQ(TheBlackboard().Setup(), kStatusOk);
    Script() = ScriptedRR();
    SetRRProcessCall(ScriptedProcessChar);
  }
  void TearDown() override {
    SetRRProcessCall(nullptr);
    DataFolderTest::TearDown();
  }
  // A text line of projected height p with one word of the baseline, x-height and italicness.
  KW_WORD* Word(int16_t p, int16_t baseline, int16_t xHeight = -1, int16_t italic = 50) {
    line_ = new kwTextLine(BBO_TEXT_LINE, kwRect(0, 400, 0, 2000));
    line_->SetProjHeight(p);
    line_->italicness = italic;
    line_->SetBaseLine(baseline);
    EXPECT_TRUE(TheBlackboard().AddRoot(line_));
    auto* word = new KW_WORD(BBO_WORD, kwRect(0, 400, 0, 2000));
    word->SetBaseline(baseline);
    if (xHeight >= 0) word->SetXHeight(xHeight);
    word->ownItalic = italic;
    EXPECT_TRUE(TheBlackboard().AddChild(word, line_));
    return word;
  }
  // A character under the parent whose rows from (top, left) are the texts, '#' ink; one blob.
  static KW_CHAR* Drawn(kwBBO* parent, int16_t top, int16_t left, const std::vector<std::string>& rows) {
    int16_t width = 0;
    for (const std::string& r : rows) width = std::max(width, static_cast<int16_t>(r.size()));
    const kwRect box(top, static_cast<int16_t>(top + rows.size()), left, static_cast<int16_t>(left + width));
    auto* c = new KW_CHAR(box, 0);
    EXPECT_TRUE(TheBlackboard().AddChild(c, parent));
    AddBlob(c, box, rows);
    return c;
  }
  static void AddBlob(kwBBO* parent, const kwRect& box, const std::vector<std::string>& rows) {
    std::vector<kwRunRecord> runs;
    for (size_t y = 0; y < rows.size(); ++y) {
      const std::string& r = rows[y];
      for (size_t x = 0; x < r.size(); ++x) {
        if (r[x] != '#' || (x > 0 && r[x - 1] == '#')) continue;
        size_t end = x;
        while (end < r.size() && r[end] == '#') ++end;
        runs.push_back(kwRunRecord{{static_cast<int16_t>(box.top + y), static_cast<int16_t>(box.left + x), nullptr},
                                   static_cast<int16_t>(box.left + end)});
      }
    }
    for (size_t i = 0; i + 1 < runs.size(); ++i) runs[i].next = &runs[i + 1];
    auto* blob = new kwBlob(BBO_BLOB, box);
    EXPECT_EQ(blob->SetRunsFromRunList(runs.empty() ? nullptr : &runs[0]), kStatusOk);
    EXPECT_TRUE(TheBlackboard().AddChild(blob, parent));
  }
  // A filled block of rows x columns as text.
  static std::vector<std::string> Block(int32_t rows, int32_t columns) {
    return std::vector<std::string>(static_cast<size_t>(rows), std::string(static_cast<size_t>(columns), '#'));
  }
  static std::vector<kwCharResult*> Results(KW_CHAR& c) {
    std::vector<kwCharResult*> out;
    // Read as the recognizers left them: not re-scored by the line geometry.
    for (int32_t i = 0; c.kwBBO::GetKSEntry(i); ++i) out.push_back(static_cast<kwCharResult*>(c.kwBBO::GetKSEntry(i)));
    return out;
  }
  // The shape class of a character code.
  static int32_t Shape(int32_t code) { return CharToClassIndex(code); }

  kwTextLine* line_ = nullptr;
};

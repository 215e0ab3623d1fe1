// The word's characters rebuilt from readings that span several of them or
// split one: the new characters' boxes, ink and readings.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "recognizer/framework/blackboard.h"
#include "recognizer/framework/blob.h"
#include "recognizer/framework/charclass.h"
#include "recognizer/framework/pools.h"
#include "recognizer/framework/word.h"
#include "recognizer/recog/core/character.h"
#include "recognizer/testks/inkedchar.h"
#include "recognizer/testks/recenv.h"

namespace {
namespace QUOR_UNITY_ID {

int32_t C(char c) { return CharToClassIndex(static_cast<uint8_t>(c)); }

class RebuildCharsTest : public RecTest {
 protected:
  void SetUp() override {
    RecTest::SetUp();
    CreatePools();
    ASSERT_EQ(TheBlackboard().Setup(), kStatusOk);
    word_ = new KW_WORD(BBO_WORD, kwRect(0, 40, 0, 200));
    ASSERT_TRUE(TheBlackboard().AddRoot(word_));
  }
  // A character inked all over, with one reading.
  KW_CHAR* Char(int16_t left, int16_t right, int32_t ks, int16_t conf, const std::vector<int32_t>& codes,
                const std::vector<kwRect>& boxes = {}) {
    KW_CHAR* c = FilledChar(word_, kwRect(10, 30, left, right));
    auto* r = new (PoolGlobals().bbPool) kwCharResult(ks, conf);
    EXPECT_EQ(r->SetCandidates(codes.data(), boxes.empty() ? nullptr : boxes.data(), static_cast<int16_t>(codes.size())),
              kStatusOk);
    r->SetFresh(false);
    EXPECT_EQ(c->AddKSEntry(r), kStatusOk);
    return c;
  }
  struct Got {
    int16_t left, right;
    std::string text;  // the first reading's characters
    int32_t ks, conf;
    int32_t blobs, ink;  // blob children and their black pixels
    bool operator==(const Got& o) const {
      return left == o.left && right == o.right && text == o.text && ks == o.ks && conf == o.conf &&
             blobs == o.blobs && ink == o.ink;
    }
  };
  friend void PrintTo(const Got& g, std::ostream* out) {
    *out << "{" << g.left << ", " << g.right << ", \"" << g.text << "\", " << g.ks << ", " << g.conf << ", " << g.blobs
         << ", " << g.ink << "}";
  }
  std::vector<Got> Chars() {
    std::vector<Got> out;
    const kwBBOList& children = word_->GetChildren();
    for (const kwBBOList::Node* n = children.FirstNode(); n != kwBBOList::EndNode(); n = n->forward[0]) {
      auto* c = dynamic_cast<KW_CHAR*>(n->object);
      if (!c) continue;
      Got g{c->Position().left, c->Position().right, "", -1, -1, c->GetChildren().Count(), c->GetBlackCount()};
      if (auto* r = dynamic_cast<kwCharResult*>(c->FirstKSEntry())) {
        for (int16_t j = 0; j < r->GetCount(); ++j)
          g.text += r->GetShapes()[j] >= 0 ? static_cast<char>(ClassCharCode(r->GetShapes()[j])) : '|';
        g.ks = r->GetKSId();
        g.conf = r->GetConfidence();
      }
      out.push_back(g);
    }
    return out;
  }
  KW_WORD* word_ = nullptr;
};

TEST_F(RebuildCharsTest, ASpanningReadingMergesItsCharacters) {
  // m read over r and n: one character over both, with both blobs.
  Char(10, 20, 22, 85, {C('m'), kCandidateEnd});
  Char(20, 30, 28, 60, {C('n')});
  Char(40, 50, 28, 95, {C('e')});
  ASSERT_EQ(word_->RebuildChars(), kStatusOk);
  EXPECT_EQ(Chars(), (std::vector<Got>{{10, 30, "m", 22, 85, 2, 400}, {40, 50, "e", 28, 95, 1, 200}}));
}

TEST_F(RebuildCharsTest, BoxesOfItsOwnSplitACharacter) {
  // One blob read as r and n with their boxes: two characters, the ink with
  // the part it overlaps most.
  Char(10, 30, 43, 80, {C('r'), C('n')}, {kwRect(10, 30, 10, 18), kwRect(10, 30, 18, 30)});
  ASSERT_EQ(word_->RebuildChars(), kStatusOk);
  EXPECT_EQ(Chars(), (std::vector<Got>{{10, 18, "r", 43, 80, 0, 0}, {18, 30, "n", 43, 80, 1, 400}}));
}

TEST_F(RebuildCharsTest, WhatStaysAsItWas) {
  // A reading of two characters without boxes or span, an ordinary
  // reading, and a spanning reading weaker than what it would replace.
  Char(10, 20, 44, 70, {C('r'), C('n')});
  Char(30, 40, 28, 80, {C('a')});
  Char(50, 60, 22, 75, {C('w'), kCandidateEnd});
  Char(60, 70, 28, 75, {C('v')});
  const std::vector<Got> before = Chars();
  ASSERT_EQ(word_->RebuildChars(), kStatusOk);
  EXPECT_EQ(Chars(), before);
}

TEST_F(RebuildCharsTest, AReadingOfAsManyCharactersAsItSpansKeepsTheirBoxes) {
  // The engine's "ab" over two characters, and "abc" over two that share
  // their width; a reading on the last character that spans past it has
  // nothing to replace.
  Char(10, 20, 24, 90, {C('a'), C('b'), kCandidateEnd});
  Char(20, 30, 28, 60, {C('h')});
  Char(40, 70, 24, 90, {C('a'), C('b'), C('c'), kCandidateEnd});
  Char(70, 100, 28, 60, {C('m')});
  Char(110, 120, 24, 90, {C('x'), kCandidateEnd, kCandidateEnd});
  ASSERT_EQ(word_->RebuildChars(), kStatusOk);
  EXPECT_EQ(Chars(), (std::vector<Got>{{10, 20, "a", 24, 90, 1, 200},
                                       {20, 30, "b", 24, 90, 1, 200},
                                       {40, 60, "a", 24, 90, 1, 600},
                                       {60, 80, "b", 24, 90, 0, 0},
                                       {80, 100, "c", 24, 90, 1, 600},
                                       {110, 120, "x||", 24, 90, 1, 200}}));
}

TEST_F(RebuildCharsTest, OutOfMemoryLeavesTheCharactersAsTheyWere) {
  // Each allocation of the rebuild failing in turn: 9011 and the word's
  // characters untouched, or the whole rebuild once none fails. The work
  // arrays come from a pool of their own.
  PoolGlobals().ksPool = PoolGlobals().utilPool;
  for (Pool* pool : {PoolGlobals().bbPool, PoolGlobals().ksPool}) {
    bool rebuilt = false;
    int32_t failures = 0;
    for (int32_t n = 1; n < 40 && !rebuilt; ++n) {
      word_ = new KW_WORD(BBO_WORD, kwRect(0, 40, 0, 200));
      ASSERT_TRUE(TheBlackboard().AddRoot(word_));
      Char(10, 20, 22, 85, {C('m'), kCandidateEnd});
      Char(20, 30, 28, 60, {C('n')});
      Char(40, 70, 43, 80, {C('r'), C('n')}, {kwRect(10, 30, 40, 50), kwRect(10, 30, 50, 70)});
      const std::vector<Got> before = Chars();
      PoolFailNthAllocation(pool, n);
      const Status s = word_->RebuildChars();
      PoolFailNthAllocation(pool, 0);
      if (s == kStatusOk) {
        rebuilt = true;
        EXPECT_EQ(Chars(), (std::vector<Got>{{10, 30, "m", 22, 85, 2, 400},
                                             {40, 50, "r", 43, 80, 0, 0},
                                             {50, 70, "n", 43, 80, 1, 600}}))
            << n;
        continue;
      }
      EXPECT_EQ(s, kStatusNoMemory) << n;
      ++failures;
      // A failure in the second group keeps the first group's rebuild.
      const std::vector<Got> got = Chars();
      if (got.size() == 2) {
        EXPECT_EQ(got[0], (Got{10, 30, "m", 22, 85, 2, 400})) << n;
        EXPECT_EQ(got[1], before[2]) << n;
      } else {
        EXPECT_EQ(got, before) << n;
      }
    }
    EXPECT_TRUE(rebuilt);
    EXPECT_GT(failures, 2);
  }
}

}  // namespace QUOR_UNITY_ID
}  // namespace

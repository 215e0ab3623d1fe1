/*
 * Builds words whose single character has a drawn shape, and checks which texts are turned into
 * marks and what an accepted result looks like. MakeWord turns a function giving the ink of each
 * row into a run list, a blob, a character and a word. The fixture holds one word at a time in
 * word_, which must be deleted before the next is made. The shapes cover the filled square, the
 * hollow box and several refusals.
 */
#include "recognizer/layout/regionfind/bulletmark.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "recognizer/framework/bbolist.h"
#include "recognizer/framework/blob.h"
#include "recognizer/framework/pools.h"
#include "recognizer/recog/core/wordresult.h"
#include "recognizer/testks/recenv.h"

namespace {

struct InkRun {
  int16_t row, x0, x1;
};

class BulletMarkTest : public RecTest {
 protected:
  // The pool pointers are set after CreatePools because they all take the one pool that it
  // provides.
  void SetUp() override {
    RecTest::SetUp();
    CreatePools();
    PoolGlobals().bboPool = PoolGlobals().ksPool = PoolGlobals().lastPool = PoolGlobals().bbPool;
  }
  void TearDown() override {
    // Deleting null is harmless, so tests that have already released their word can end here too.
    delete word_;
    word_ = nullptr;
    RecTest::TearDown();
  }
  // A word whose first child is a CHAR of size w x h at (100, 100) holding
  // one blob with the runs that ink(row) gives (pairs of edges from x = 100).
  void MakeWord(int16_t w, int16_t h, const std::function<std::vector<std::pair<int, int>>(int)>& ink) {
    // Records are collected row by row, and within a row in the order that ink gives them.
    std::vector<kwRunRecord> records;
    for (int16_t r = 0; r < h; ++r)
      for (const auto& run : ink(r))
        records.push_back(kwRunRecord{{static_cast<int16_t>(100 + r), static_cast<int16_t>(100 + run.first), nullptr},
                                      static_cast<int16_t>(100 + run.second)});
    // Linked only after the last push_back, since a growing vector moves its records and would
    // leave earlier next pointers dangling.
    for (size_t i = 0; i + 1 < records.size(); ++i) records[i].next = &records[i + 1];
    const kwRect box(100, static_cast<int16_t>(100 + h), 100, static_cast<int16_t>(100 + w));
    auto* blob = new kwBlob(BBO_BLOB, box);
    ASSERT_EQ(blob->SetRunsFromRunList(records.empty() ? nullptr : &records[0]), kStatusOk);
    auto* character = new kwBBO(BBO_CHAR, box);
    ASSERT_TRUE(character->GetChildren().Add(*blob));
    word_ = new kwBBO(BBO_WORD, box);
    ASSERT_TRUE(word_->GetChildren().Add(*character));
  }
  kwBBO* word_ = nullptr;
};

std::vector<std::pair<int, int>> Full(int, int w) { return {{0, w}}; }

TEST_F(BulletMarkTest, MarksByShape) {
  // The literal "\xA4" "1" is split because a hex escape would otherwise swallow the digit. The
  // square of 8 pixels fails the height test, "x" is no candidate, and the bar is too wide for its
  // height. The "~" row expects false together with a changed text.
  struct Row {
    const char* what;
    const char* text;
    int16_t w, h;
    std::function<std::vector<std::pair<int, int>>(int)> ink;
    bool replaced;
    std::string result;
  } rows[] = {
      {"filled square read m", "m", 20, 20, [](int r) { return Full(r, 20); }, true, "\xA4"},
      {"filled square read mmm", "mmm", 20, 20, [](int r) { return Full(r, 20); }, true, "\xA4\xA4\xA4"},
      {"filled square read m, 8 pixels high", "m", 8, 8, [](int r) { return Full(r, 8); }, false, "m"},
      {"filled square read x", "x", 20, 20, [](int r) { return Full(r, 20); }, false, "x"},
      {"filled square read c1", "c1", 20, 20, [](int r) { return Full(r, 20); }, true, "\xA4" "1"},
      {"filled square read ~", "~", 20, 20, [](int r) { return Full(r, 20); }, false, "\xA4"},
      {"hollow box read O", "O", 20, 20,
       [](int r) {
         // Rows 3 to 16 have two walls of 3 pixels, hence two runs, while the full span of 20
         // keeps them from counting as narrow.
         return r < 3 || r > 16 ? std::vector<std::pair<int, int>>{{0, 20}}
                                : std::vector<std::pair<int, int>>{{0, 3}, {17, 20}};
       },
       true, "\x90"},
      {"flat bar read -", "-", 40, 10, [](int r) { return Full(r, 40); }, false, "-"},
  };
  for (const Row& r : rows) {
    MakeWord(r.w, r.h, r.ink);
    char text[16];
    // The classifier writes into its argument, so the literal is copied to a buffer first.
    std::snprintf(text, sizeof text, "%s", r.text);
    EXPECT_EQ(ClassifyBulletShape(text, *word_), r.replaced) << r.what;
    EXPECT_EQ(std::string(text), r.result) << r.what;
    delete word_;
    word_ = nullptr;
  }
}

TEST_F(BulletMarkTest, AcceptedResultIsCertain) {
  MakeWord(20, 20, [](int r) { return Full(r, 20); });
  kwWordResult result(5, 40);
  ASSERT_EQ(result.SetString("m"), kStatusOk);
  // Set beforehand so that the check below shows the flag being cleared.
  result.SetWordSpells(true);
  ASSERT_EQ(AcceptBulletResult(*word_, &result), kStatusOk);
  EXPECT_EQ(std::string(result.GetString().GetText()), "\xA4");
  EXPECT_FALSE(result.GetWordSpells());
  EXPECT_EQ(result.GetKind(), 16);

  // The image is the same filled square, so the refusal comes from the text alone.
  kwWordResult other(5, 40);
  ASSERT_EQ(other.SetString("x"), kStatusOk);
  EXPECT_EQ(AcceptBulletResult(*word_, &other), kStatusBadArgument);
  EXPECT_EQ(std::string(other.GetString().GetText()), "x");
}

}  // namespace

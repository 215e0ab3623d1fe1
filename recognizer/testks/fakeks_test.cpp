/*
 * Checks the fakes from their texts to their effects. The first tests cover parsing, the ids that
 * may be registered and the registrars asked about unknown texts. The later ones run registered
 * fakes on test objects and compare statuses, results and the recorded trace. Because trace and
 * sink belong to the recognizer's state, the order of registering, running and resetting matters
 * in them.
 */
#include "recognizer/testks/fakeks.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "recognizer/framework/ksentry.h"
#include "recognizer/framework/pools.h"
#include "recognizer/framework/userstop.h"
#include "recognizer/testks/recenv.h"

namespace {

class FakeKSTest : public RecTest {
 protected:
  // The pools come first, since fakes are made in the pool the factory hands to their maker.
  void SetUp() override {
    RecTest::SetUp();
    CreatePools();
  }
};

TEST_F(FakeKSTest, TextsReadOrRefused) {
  struct Case {
    const char* text;
    bool ok;
    FakeKind kind;
    int32_t a, b;
  };
  // In the refused rows the kind and numbers are only fillers; the loop leaves them unread.
  const Case cases[] = {
      {"trace", true, FakeKind::kTrace, 0, 0},        {"make:WORD*3", true, FakeKind::kMake, 7, 3},
      {"make:6*2", true, FakeKind::kMake, 6, 2},      {"result:95", true, FakeKind::kResult, 95, 0},
      {"fail:9013", true, FakeKind::kFail, 9013, 0},  {"stop", true, FakeKind::kStop, 0, 0},
      {"sleep:50", true, FakeKind::kSleep, 50, 0},    {"divide", true, FakeKind::kDivide, 0, 0},
      {"nullwrite", true, FakeKind::kNullWrite, 0, 0}, {"throw", true, FakeKind::kThrow, 0, 0},
      {"make:WORD", false, FakeKind::kTrace, 0, 0},   {"make:NOTATYPE*2", false, FakeKind::kTrace, 0, 0},
      {"make:14*1", false, FakeKind::kTrace, 0, 0},   {"result:100", false, FakeKind::kTrace, 0, 0},
      {"fail:", false, FakeKind::kTrace, 0, 0},       {"fail:12x", false, FakeKind::kTrace, 0, 0},
      {"trace:1", false, FakeKind::kTrace, 0, 0},     {"sleep:-1", false, FakeKind::kTrace, 0, 0},
      {"explode", false, FakeKind::kTrace, 0, 0},     {"workimage:270", true, FakeKind::kWorkImage, 270, 0},
      {"workimage:0", true, FakeKind::kWorkImage, 0, 0}, {"workimage:45", false, FakeKind::kTrace, 0, 0},
      {"workimage", false, FakeKind::kTrace, 0, 0},    {"workimage:-90", false, FakeKind::kTrace, 0, 0},
      {"none", true, FakeKind::kNone, 0, 0},           {"none:1", false, FakeKind::kTrace, 0, 0},
  };
  for (const Case& c : cases) {
    FakeSpec s;
    EXPECT_EQ(ParseFakeSpec(c.text, &s), c.ok) << c.text;
    // A refused text yields no spec, so there is nothing further to compare.
    if (!c.ok) continue;
    EXPECT_EQ(s.kind, c.kind) << c.text;
    EXPECT_EQ(s.a, c.a) << c.text;
    EXPECT_EQ(s.b, c.b) << c.text;
  }
}

TEST_F(FakeKSTest, RegisteredOnlyForIdsWithAClass) {
  EXPECT_TRUE(RegisterFakeKS(27, "trace"));
  EXPECT_FALSE(RegisterFakeKS(0, "trace"));   // NULL_KS
  EXPECT_FALSE(RegisterFakeKS(5, "trace"));   // PAGE_LANDSCAPE
  EXPECT_FALSE(RegisterFakeKS(64, "trace"));
  EXPECT_FALSE(RegisterFakeKS(20, "nonsense"));
  EXPECT_TRUE(RegisterFakeKSArgument("WORD_MAKER=fail:9013"));
  EXPECT_TRUE(RegisterFakeKSArgument("7=make:TEXT_LINE*1"));
  EXPECT_FALSE(RegisterFakeKSArgument("NO_SUCH_KS=trace"));
  EXPECT_FALSE(RegisterFakeKSArgument("WORD_MAKER"));
  // Both ids give null for different reasons: 5 has no class and was refused above, while 30 was
  // not given a maker.
  EXPECT_EQ(CreateKS(5), nullptr);
  EXPECT_EQ(CreateKS(30), nullptr);  // no maker
  // none empties a slot that had a maker.
  kwKS* made = CreateKS(27);
  EXPECT_NE(made, nullptr);
  // What CreateKS returns is the caller's to delete.
  delete made;
  EXPECT_TRUE(RegisterFakeKSArgument("27=none"));
  EXPECT_EQ(CreateKS(27), nullptr);
}

// A registrar that takes "other" and nothing else, and remembers the ids it was asked for.
std::vector<int32_t>& Asked() {
  static std::vector<int32_t> ids;
  return ids;
}
// Says true without putting a maker in the slot, which is enough here because the test looks only
// at the answers and the ids asked.
bool OtherRegistrar(int32_t id, const std::string& text) {
  Asked().push_back(id);
  return text == "other";
}

TEST_F(FakeKSTest, TextsNoFakeReadsGoToTheAddedRegistrars) {
  // The list is a static and would otherwise keep ids from an earlier run of the test in the same
  // process.
  Asked().clear();
  AddFakeKSRegistrar(OtherRegistrar);
  AddFakeKSRegistrar(OtherRegistrar);  // once is enough
  EXPECT_TRUE(RegisterFakeKSArgument("WORD_MAKER=other"));
  EXPECT_FALSE(RegisterFakeKSArgument("WORD_MAKER=another"));
  EXPECT_TRUE(RegisterFakeKSArgument("WORD_MAKER=trace"));  // the fakes' own texts first
  EXPECT_FALSE(RegisterFakeKS(5, "other"));                 // no class: not asked
  // One question comes from "other" and one from "another". Had the registrar been kept twice,
  // "another" would have been offered to both entries and the list would hold three ids.
  EXPECT_EQ(Asked(), std::vector<int32_t>({20, 20}));
}

TEST_F(FakeKSTest, FakesDoWhatTheyAreNamedAfter) {
  ASSERT_TRUE(RegisterFakeKSArgument("TEXT_LINE_FINDER=make:TEXT_LINE*3"));
  ASSERT_TRUE(RegisterFakeKSArgument("WORD_MAKER=fail:9013"));
  ASSERT_TRUE(RegisterFakeKSArgument("CHAR_REC_NN=result:95"));
  ASSERT_TRUE(RegisterFakeKSArgument("CHAR_REC_RR=stop"));
  ASSERT_TRUE(RegisterFakeKSArgument("CHAR_MATCHER=throw"));
  kwTestBBO page(BBO_PAGE, kwRect(0, 99, 0, 99));
  // Adds three lines with their tops at 0, 10 and 20; the first of them is the object of the runs
  // that follow.
  EXPECT_EQ(GetKS(7)->RunOnBBO(&page), kStatusOk);
  ASSERT_EQ(page.GetChildren().Count(), 3);
  EXPECT_EQ(page.CountChildrenOfType(BBO_TEXT_LINE), 3);
  kwBBO* line = page.GetChildren().ItemAt(0);
  EXPECT_EQ(line->GetParent(), &page);
  EXPECT_EQ(GetKS(20)->RunOnBBO(line), 9013);

  // The failed run added no result, so the line has nothing to compare with its threshold.
  EXPECT_FALSE(line->IsSolved());
  EXPECT_EQ(GetKS(27)->RunOnBBO(line), kStatusOk);
  EXPECT_TRUE(line->HasResult());
  EXPECT_TRUE(line->IsSolved());  // 95 reaches the default threshold 90
  // The threshold is read at each call, so the same result of 95 no longer suffices.
  KSGlobals().thresholds[BBO_TEXT_LINE] = 96;
  EXPECT_FALSE(line->IsSolved());

  EXPECT_FALSE(CheckUserStop(false));
  // The fake itself reports ok; the stop shows only when CheckUserStop is asked afterwards.
  EXPECT_EQ(GetKS(28)->RunOnBBO(line), kStatusOk);
  EXPECT_TRUE(CheckUserStop(false));
  EXPECT_FALSE(CheckUserStop(false));  // one request stops one run

  EXPECT_THROW(GetKS(32)->RunOnBBO(line), std::exception);

  // Serials are taken from the objects, so the expected text does not depend on how many were made
  // before.
  std::string serialPage = std::to_string(page.GetSerial()), serialLine = std::to_string(line->GetSerial());
  // Five runs give five lines in the order they were run, with the failed and the throwing run
  // among them.
  EXPECT_EQ(FakeTrace(), "TEXT_LINE_FINDER PAGE " + serialPage + "\nWORD_MAKER TEXT_LINE " + serialLine +
                             "\nCHAR_REC_NN TEXT_LINE " + serialLine + "\nCHAR_REC_RR TEXT_LINE " + serialLine +
                             "\nCHAR_MATCHER TEXT_LINE " + serialLine + "\n");
}

// Lives outside the recognizer's state, so the lines can still be compared after the reset.
std::string& SunkLines() {
  static std::string lines;
  return lines;
}
// A sink is a plain function pointer without a context, hence the shared string. The mark in front
// shows that a line came through the sink; the line brings its own newline.
void Sink(const char* line) { SunkLines() += "> " + std::string(line); }

TEST_F(FakeKSTest, TheSinkGetsEachLineAsItIsRecorded) {
  SunkLines().clear();
  ASSERT_TRUE(RegisterFakeKSArgument("WORD_MAKER=trace"));
  ASSERT_TRUE(RegisterFakeKSArgument("CHAR_MATCHER=throw"));
  std::string serial;
  {
    // The inner block ends the page's life before the state is reset below; its serial is copied
    // out for the comparisons.
    kwTestBBO page(BBO_PAGE, kwRect(0, 99, 0, 99));
    serial = std::to_string(page.GetSerial());
    EXPECT_EQ(GetKS(20)->RunOnBBO(&page), kStatusOk);  // no sink yet
    SetFakeTraceSink(Sink);
    EXPECT_EQ(GetKS(20)->RunOnBBO(&page), kStatusOk);
    EXPECT_THROW(GetKS(32)->RunOnBBO(&page), std::exception);  // the line comes before the throw
  }
  // The sink has two lines and the trace three, because the first run came before the sink was
  // set.
  EXPECT_EQ(SunkLines(), "> WORD_MAKER PAGE " + serial + "\n> CHAR_MATCHER PAGE " + serial + "\n");
  EXPECT_EQ(FakeTrace(), "WORD_MAKER PAGE " + serial + "\nWORD_MAKER PAGE " + serial + "\nCHAR_MATCHER PAGE " +
                             serial + "\n");
  ResetRecognizerState();  // the sink goes with the state
  // Pools and fake are set up anew after the reset, so the next run is recorded as usual but has
  // no sink to call.
  CreatePools();
  ASSERT_TRUE(RegisterFakeKSArgument("WORD_MAKER=trace"));
  kwTestBBO other(BBO_PAGE, kwRect(0, 99, 0, 99));
  EXPECT_EQ(GetKS(20)->RunOnBBO(&other), kStatusOk);
  // Unchanged from before the reset: the last run did not reach the old sink.
  EXPECT_EQ(SunkLines(), "> WORD_MAKER PAGE " + serial + "\n> CHAR_MATCHER PAGE " + serial + "\n");
}

}  // namespace

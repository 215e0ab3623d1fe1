/*
 * Runs text from memory through the strategy scanner and compares the token and value pairs that
 * come out. The fixture gives each test new pools, cleared strategy tables and a sink that gathers
 * diagnostics in one string. Scan drains a scanner to kTokEnd, then reads its failure and line
 * count. Since kTokEnd also follows a failure, tests of limits and memory look at the failure as
 * well as the tokens.
 */
#include "recognizer/framework/strategyscanner.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "recognizer/framework/bbo.h"
#include "recognizer/framework/pools.h"
#include "recognizer/framework/strategy.h"
#include "recognizer/testks/recenv.h"

namespace {
namespace QUOR_UNITY_ID {

// The sink is a plain function pointer with no context argument, so the gathered text has to live
// in static storage. It outlasts a test, which is why SetUp clears it.
std::string& Diagnostics() {
  static std::string text;
  return text;
}
void Collect(const char* text) { Diagnostics() += text; }

class StrategyScannerTest : public RecTest {
 protected:
  // The pools must exist before a scanner is built, because its token buffer comes from one of
  // them.
  void SetUp() override {
    RecTest::SetUp();
    CreatePools();
    ResetStrategyTables();
    Diagnostics().clear();
    SetStrategyDiagnosticSink(Collect);
  }
  // The sink is taken away first, so diagnostics written after the test no longer land in the
  // string.
  void TearDown() override {
    SetStrategyDiagnosticSink(nullptr);
    RecTest::TearDown();
  }
  struct Tok {
    int32_t token, value;
    bool operator==(const Tok&) const = default;
  };
  std::vector<Tok> Scan(const std::string& text, Status* failure = nullptr, int32_t* line = nullptr) {
    // The cast is harmless because mode "r" only reads. The stream reads the string's own bytes,
    // so the text must live until fclose.
    FILE* f = fmemopen(const_cast<char*>(text.data()), text.size(), "r");
    std::vector<Tok> out;
    {
      // The inner block ends the scanner before its file is closed.
      kwStrategyScanner s(f);
      int32_t v, t;
      while ((t = s.Next(&v)) != kTokEnd) out.push_back({t, v});
      if (failure) *failure = s.Failure();
      if (line) *line = s.Line();
    }
    fclose(f);
    return out;
  }
};

using V = std::vector<std::pair<int32_t, int32_t>>;

// Keywords without a value of their own give 0. Spellings may share a token yet differ in value
// (ltgrey 6, ltgray 7) or share both (CHAR_RECOGNIZER_1 and CHAR_REC_NN, 27). Only a small x
// starts a hexadecimal number: "0X1" is the number 0 followed by the name X1.
TEST_F(StrategyScannerTest, TokenTable) {
  struct Case {
    const char* text;
    std::vector<int32_t> tokens;  // token, value pairs
  };
  const Case cases[] = {
      {"run on this PAGE;", {kTokAction, 1, kTokScope, 2, kTokBBOType, BBO_PAGE}},
      {"TEXT_LINEs KW_TEXT_LINE KW_TEXT_LINEs", {kTokBBOType, 6, kTokBBOType, 6, kTokBBOType, 6}},
      {"mark paint do run", {kTokAction, 3, kTokAction, 3, kTokAction, 2, kTokAction, 1}},
      {"red blue green purple yellow aqua ltgrey ltgray dkgrey dkgray",
       {kTokColour, 0, kTokColour, 1, kTokColour, 2, kTokColour, 3, kTokColour, 4, kTokColour, 5, kTokColour, 6,
        kTokColour, 7, kTokColour, 8, kTokColour, 9}},
      {"parent this component level-2 level-3",
       {kTokScope, 1, kTokScope, 2, kTokScope, 3, kTokScope, 4, kTokScope, 5}},
      {"if not solved if solved if no result if has result",
       {kTokIfNotSolved, 0, kTokIfSolved, 0, kTokIfNoResult, 0, kTokIfHasResult, 0}},
      {"confidence thresholds unsolved procedure parameters generic GENERIC",
       {kTokThresholds, 0, kTokUnsolved, 0, kTokProcedure, 0, kTokParameters, 0, kTokGeneric, 0, kTokGeneric, 0}},
      {"### #P #K #T", {kTokNumericForm, 0, kTokNumProcedure, 0, kTokNumParameter, 0, kTokNumThreshold, 0}},
      {"12 -7 0x1F 0xff 0", {kTokNumber, 12, kTokNumber, -7, kTokNumber, 31, kTokNumber, 255, kTokNumber, 0}},
      {"0xFFFFFFFF 0X1 0xG", {kTokNumber, -1, kTokNumber, 0, kTokIdent, 0, kTokNumber, 0, kTokIdent, 1}},
      {"global GLOBAL NULL_KS WORD_MAKER CHAR_RECOGNIZER_1 CHAR_REC_NN",
       {kTokKSName, 0, kTokKSName, 0, kTokKSName, 0, kTokKSName, 20, kTokKSName, 27, kTokKSName, 27}},
      {"WORD_MAKER_MODE SPEED GENERIC_CUTTER GENERIC_CHAR_RECOGNIZER",
       {kTokParamName, 49, kTokParamName, 8, kTokGenericName, 1, kTokGenericName, 2}},
      {"{ } = [ ]", {'{', 0, '}', 0, '=', 0, '[', 0, ']', 0}},
      // Unmatched characters are passed over; "on" and ";" are noise.
      {", . + _run on ; - #", {kTokAction, 1}},
      {"// a comment PAGE\nWORD", {kTokBBOType, 7}},
      // Names that are no keyword: case, blanks and a longer word.
      {"Run runner pagex onion", {kTokIdent, 0, kTokIdent, 1, kTokIdent, 2, kTokIdent, 3}},
      // Procedure numbers by first sight, a name twice keeps its number.
      {"main sub main", {kTokIdent, 0, kTokIdent, 1, kTokIdent, 0}},
      // Two blanks or a tab: separate words.
      {"if  solved", {kTokIdent, 0, kTokIdent, 1}},
      {"if\tnot solved", {kTokIdent, 0, kTokIdent, 1, kTokIdent, 2}},
      {"confidence  thresholds", {kTokIdent, 0, kTokIdent, 1}},
      // A keyword as a prefix of a longer form stays a name.
      {"if not", {kTokIdent, 0, kTokIdent, 1}},
  };
  // Tables are emptied before every case so that its first unknown name is numbered 0 again.
  for (const Case& c : cases) {
    FreeStrategy();
    ResetStrategyTables();
    std::vector<Tok> want;
    // The flat list is folded two by two: {kTokAction, 1, kTokScope, 2} becomes two tokens. A
    // leftover odd entry would be ignored.
    for (size_t i = 0; i + 1 < c.tokens.size(); i += 2) want.push_back({c.tokens[i], c.tokens[i + 1]});
    Status failure;
    EXPECT_EQ(Scan(c.text, &failure), want) << c.text;
    EXPECT_EQ(failure, kStatusOk) << c.text;
  }
}

// The expected values fit the symbol number less 3: gamma is symbol 3 and gives 0, alpha is still
// symbol 1 and gives -2.
TEST_F(StrategyScannerTest, ProcedureNumbersRestartWhileSymbolsNumberOn) {
  Scan("alpha beta");
  ResetStrategyTables();
  // The symbols go on counting (3, 4...), the procedures begin at 0 again.
  std::vector<Tok> t = Scan("gamma alpha");
  ASSERT_EQ(t.size(), 2u);
  EXPECT_EQ(t[0].value, 0);
  EXPECT_EQ(t[1].value, -2);  // alpha kept its symbol from before the reset
}

// Counting starts at 1 and the text has three newlines, hence 4. A carriage return neither counts
// as a line nor leaves a diagnostic.
TEST_F(StrategyScannerTest, LinesCountedAndCarriageReturnsDropped) {
  int32_t line;
  Status failure;
  std::vector<Tok> t = Scan("run\r\n\r\nPAGE\r\n", &failure, &line);
  ASSERT_EQ(t.size(), 2u);
  EXPECT_EQ(t[1].token, kTokBBOType);
  EXPECT_EQ(line, 4);
  EXPECT_EQ(Diagnostics(), "");
}

// The limit is 99 characters, one below the buffer size. A comment counts its slashes and its
// newline: 2 + 96 + 1 = 99 fits, 2 + 97 + 1 = 100 overflows.
TEST_F(StrategyScannerTest, TokenAndCommentLimits) {
  struct Case {
    std::string text;
    bool overflow;
  };
  const Case cases[] = {
      {std::string(99, 'a'), false},
      {std::string(100, 'a'), true},
      {std::string(99, '7'), false},
      {std::string(100, '7'), true},
      {"//" + std::string(96, 'c') + "\nPAGE", false},
      {"//" + std::string(97, 'c') + "\nPAGE", true},
      {"//" + std::string(96, 'c'), false},
  };
  for (const Case& c : cases) {
    ResetStrategyTables();
    Diagnostics().clear();
    Status failure;
    Scan(c.text, &failure);
    EXPECT_EQ(failure, c.overflow ? kStatusBadFormat : kStatusOk) << c.text.size();
    // Comparing the whole string also proves that the message is written just once.
    EXPECT_EQ(Diagnostics(), c.overflow ? "Token buffer overflow\n" : "") << c.text.size();
  }
}

TEST_F(StrategyScannerTest, NoMemoryForTheBufferOrAName) {
  PoolFailNthAllocation(PoolGlobals().bbPool, 1);
  {
    kwStrategyScanner s(nullptr);
    EXPECT_EQ(s.InitStatus(), kStatusNoMemory);
    int32_t v;
    EXPECT_EQ(s.Next(&v), kTokEnd);
  }
  // The buffer is the first allocation, so the second is the one for the name "somename". PAGE is
  // delivered before it, and WORD is never reached.
  PoolFailNthAllocation(PoolGlobals().bbPool, 2);
  Status failure;
  EXPECT_EQ(Scan("PAGE somename WORD", &failure), (std::vector<Tok>{{kTokBBOType, 1}}));
  PoolFailNthAllocation(PoolGlobals().bbPool, 0);
  EXPECT_EQ(failure, kStatusNoMemory);
}

}  // namespace QUOR_UNITY_ID
}  // namespace

/*
 * Loads strategies written as string literals and checks what each one leaves in the shared
 * tables. The fixture's Load gives the status; the nodes are then read through GetProcedure, the
 * parameters and thresholds through KSGlobals, and the syntax messages through
 * StrategyDiagnostics. Both forms are covered: the one in words, and the numeric one that opens
 * with "###". A recovered syntax error still gives kStatusOk, so tests of recovery compare the
 * messages and the surviving nodes as well as the status.
 */
#include "recognizer/framework/strategy.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "recognizer/framework/bbo.h"
#include "recognizer/framework/ks.h"
#include "recognizer/framework/ksentry.h"
#include "recognizer/framework/pools.h"
#include "recognizer/framework/strategyscanner.h"
#include "recognizer/testks/fakeks.h"
#include "recognizer/testks/strategyenv.h"

namespace {


// The first statement has "on" and a closing ";", the others do without, and the expected nodes
// show no trace of either. One threshold is written in hex: 0x46 must come out as 70.
const char kSample[] =
    "// page reading\n"
    "procedure main {\n"
    "  run PREPARE_PAGE on this PAGE;\n"
    "  run REGION_FINDER this PAGE\n"
    "  do lines component TEXT_REGION\n"
    "  if solved mark component TEXT_REGION ltgray\n"
    "}\n"
    "procedure lines {\n"
    "  if not solved run TEXT_LINE_FINDER this TEXT_REGION\n"
    "  run CHAR_REC_NN unsolved level-2 WORD\n"
    "}\n"
    "global parameters { SHOW_FOCUS = 0 LOG_TIMING = 1 }\n"
    "WORD_MAKER parameters { WORD_MAKER_MODE = 2 SPEED = 5 }\n"
    "confidence thresholds { WORD = 80 CHAR = 0x46 }\n"
    "generic GENERIC_CHAR_RECOGNIZER { CHAR_REC_NN CHAR_REC_RR }\n";

// The six loaded numbers of a kwStrategyNode without its link and run count, so that a whole node
// list compares with one ==.
struct NodeView {
  int32_t condition, action, target, extra, scope, type;
  bool operator==(const NodeView&) const = default;
};

// Copies a procedure's list in order. An undefined procedure and a defined one without nodes both
// give an empty vector; a test that must tell them apart has to ask GetProcedure.
std::vector<NodeView> Nodes(int32_t procedure) {
  std::vector<NodeView> out;
  if (kwProcedure* p = GetProcedure(procedure))
    for (kwStrategyNode* n = p->First(); n; n = n->next)
      out.push_back({n->condition, n->action, n->target, n->extraCondition, n->scope, n->bboType});
  return out;
}

using StrategyTest = StrategyFileTest;

TEST_F(StrategyTest, TextFormLoads) {
  ASSERT_EQ(Load(kSample), kStatusOk);
  // Names are numbered from 0 as they are met: "main" is 0 and "lines" is 1, so "do lines" becomes
  // action 2 with target 1. "ltgray" is colour 7.
  EXPECT_EQ(Nodes(0), (std::vector<NodeView>{{0, 1, 1, 0, 2, BBO_PAGE},
                                            {0, 1, 2, 0, 2, BBO_PAGE},
                                            {0, 2, 1, 0, 3, BBO_TEXT_REGION},
                                            {2, 3, 7, 0, 3, BBO_TEXT_REGION}}));
  // "unsolved" is extra condition 1 and "level-2" is scope 4, hence {0, 1, 27, 1, 4, BBO_WORD} for
  // the second statement.
  EXPECT_EQ(Nodes(1), (std::vector<NodeView>{{1, 1, 7, 0, 2, BBO_TEXT_REGION}, {0, 1, 27, 1, 4, BBO_WORD}}));
  KSState& g = KSGlobals();
  // WORD_MAKER_MODE is parameter 49 and WORD_MAKER is KS 20: the store keeps the value together
  // with the KS whose section set it.
  EXPECT_EQ(g.owner[49], 20);
  EXPECT_EQ(g.value[49], 2);
  EXPECT_EQ(g.speed[20], 5);
  EXPECT_EQ(g.owner[8], 0);  // SPEED goes to the table only
  EXPECT_TRUE(g.logTiming);
  EXPECT_FALSE(g.showFocus);
  EXPECT_EQ(g.thresholds[BBO_WORD], 80);
  EXPECT_EQ(g.thresholds[BBO_CHAR], 70);
  // The sample sets no threshold for TEXT_LINE, so this one keeps its default of 90.
  EXPECT_EQ(g.thresholds[BBO_TEXT_LINE], 90);
  // The generic word packs bytes: 1 in the lowest and 3 in the third, which DumpStrategy prints as
  // 1/0/3.
  EXPECT_EQ(g.generic[27], 1 | (3 << 16));
  EXPECT_EQ(StrategyDiagnostics(), "");
  // The same stem again is already loaded.
  EXPECT_EQ(LoadStrategy(folder_.c_str(), "t"), kStatusOk);
}

TEST_F(StrategyTest, NumericFormAndItsChecks) {
  ASSERT_EQ(Load("###\n#P 0 [0 1 20 0 2 1] [2 3 4 0 3 6]\n#P 3\n#K 20 [ 49 ] = 2\n#T 7 = 55\n"), kStatusOk);
  EXPECT_EQ(Nodes(0), (std::vector<NodeView>{{0, 1, 20, 0, 2, 1}, {2, 3, 4, 0, 3, 6}}));
  // "#P 3" has no nodes but still defines the procedure. Nodes(3) would be empty either way, so
  // the pointer is checked.
  ASSERT_NE(GetProcedure(3), nullptr);
  EXPECT_EQ(KSGlobals().owner[49], 20);
  EXPECT_EQ(KSGlobals().value[49], 2);
  EXPECT_EQ(KSGlobals().thresholds[7], 55);
  struct Case {
    const char* text;
    Status status;
  };
  // Values just outside each range are refused: KS ids 0 to 63, procedures 0 to 31, colours 0 to
  // 9, BBO types 0 to 13, parameters 0 to 60. The row that expects kStatusOk uses the highest
  // value of each at once. The last row defines procedure 1 but not 0, which counts as missing.
  const Case cases[] = {
      {"###\n#P 0 [0 1 64 0 2 1]\n", kStatusWrongObject},  {"###\n#P 0 [0 1 -1 0 2 1]\n", kStatusWrongObject},
      {"###\n#P 0 [0 2 32 0 2 1]\n", kStatusWrongObject},  {"###\n#P 0 [0 3 10 0 2 1]\n", kStatusWrongObject},
      {"###\n#P 32\n", kStatusWrongObject},                {"###\n#P -1\n", kStatusWrongObject},
      {"###\n#P 0\n#T 14 = 1\n", kStatusWrongObject},      {"###\n#P 0\n#T -1 = 1\n", kStatusWrongObject},
      {"###\n#P 0\n#K 0 [ 61 ] = 1\n", kStatusWrongObject}, {"###\n#P 0\n#K 64 [ 1 ] = 1\n", kStatusWrongObject},
      {"###\n#P 0 [0 1 63 0 2 1] [0 2 31 0 2 1] [0 3 9 0 2 1]\n#K 63 [ 60 ] = 1\n#T 13 = 1\n", kStatusOk},
      {"###\n#P 1\n", kStatusMissing},
  };
  for (const Case& c : cases) EXPECT_EQ(Load(c.text), c.status) << c.text;
}

TEST_F(StrategyTest, FailuresAndMissingPieces) {
  struct Case {
    std::string text;
    Status status;
  };
  // Sections without a procedure count as missing, just like an empty file. A word of 100
  // characters overflows the token buffer while one of 99 fits, and the unknown KS name it spells
  // does not fail the load.
  const Case cases[] = {
      {"global parameters { SHOW_FOCUS = 1 }\nconfidence thresholds { WORD = 3 }\n", kStatusMissing},
      {"", kStatusMissing},
      {"procedure main { run " + std::string(100, 'x') + " this PAGE }\n", kStatusBadFormat},
      {"procedure main { run " + std::string(99, 'x') + " this PAGE }\n", kStatusOk},
      // An error at the end that the enclosing list takes; the end of the
      // file reached while recovering.
      {"procedure main { run WORD_MAKER this PAGE }\nprocedure", kStatusOk},
      {"procedure main { run WORD_MAKER this PAGE }\nprocedure x { run", 1},
      {"procedure main { run WORD_MAKER this PAGE ", 1},
  };
  for (const Case& c : cases) EXPECT_EQ(Load(c.text), c.status) << c.text;
  FreeStrategy();
  EXPECT_EQ(LoadStrategy(folder_.c_str(), "absent"), kStatusMissing);
  EXPECT_EQ(Load("procedure main { run " + std::string(100, 'x') + " this PAGE }\n", "long"), kStatusBadFormat);
  EXPECT_NE(StrategyDiagnostics().find("Token buffer overflow\n"), std::string::npos);
}

TEST_F(StrategyTest, SyntaxErrorDropsTheStatementAndTheNextProcedureLoads) {
  const char text[] =
      "procedure main {\n"                      // 1
      "  run PREPARE_PAGE this PAGE\n"          // 2
      "  do second this PAGE\n"                 // 3
      "}\n"                                     // 4
      "procedure second {\n"                    // 5
      "  run REGION_FINDER this PAGE\n"         // 6
      "  if  solved mark this WORD red\n"       // 7
      "  run WORD_MAKER this PAGE\n"            // 8
      "}\n"                                     // 9
      "procedure third {\n"                     // 10
      "  run CHAR_REC_NN component WORD\n"      // 11
      "}\n";
  ASSERT_EQ(Load(text), kStatusOk);
  EXPECT_EQ(StrategyDiagnostics(), "Strategy syntax error in line 7 \n");
  EXPECT_EQ(Nodes(0).size(), 2u);
  // The bad statement is dropped; the recovery takes three good tokens
  // ("mark this WORD" is passed over, then the rest reads normally).
  std::vector<NodeView> second = Nodes(1);
  // front() and back() are undefined on an empty vector, so stop here if nothing was loaded.
  ASSERT_FALSE(second.empty());
  EXPECT_EQ(second.front(), (NodeView{0, 1, 2, 0, 2, BBO_PAGE}));
  // The WORD_MAKER statement after the bad line is the last node, which shows that parsing went on
  // inside the same procedure.
  EXPECT_EQ(second.back(), (NodeView{0, 1, 20, 0, 2, BBO_PAGE}));
  // "if" and "solved" took the procedure numbers 2 and 3.
  EXPECT_EQ(Nodes(2), std::vector<NodeView>{});
  // With 2 and 3 used up by the stray words, "third" gets number 4.
  EXPECT_EQ(Nodes(4), (std::vector<NodeView>{{0, 1, 27, 0, 3, BBO_WORD}}));
}

TEST_F(StrategyTest, ErrorsBetweenProceduresSectionsAndNumericEntries) {
  // Two separate errors: stray tokens between procedures, and a parameter without its "=". What
  // follows each of them must still load.
  ASSERT_EQ(Load("procedure main { run WORD_MAKER this PAGE }\n"
                 "= = =\n"
                 "procedure b { run WORD_MAKER this PAGE }\n"
                 "WORD_MAKER parameters { WORD_MAKER_MODE 3 }\n"
                 "WORD_MAKER parameters { WORD_MAKER_MODE = 4 }\n"),
            kStatusOk);
  EXPECT_EQ(Nodes(1).size(), 1u);
  // The broken section would have given 3; the 4 comes from the correct section after it.
  EXPECT_EQ(KSGlobals().value[49], 4);
  // Emptied so that the exact comparison below sees the messages of the numeric load alone.
  StrategyDiagnostics().clear();
  ASSERT_EQ(Load("###\n#P 0 [0 1 20 0 2 1]\n#P 1 [0 1 20]\n#P 2 [0 1 20 0 2 1]\n#K 20 [ 49 ] 2\n#T 7 = 5\n"),
            kStatusOk);
  EXPECT_EQ(KSGlobals().thresholds[7], 5);
  EXPECT_NE(GetProcedure(2), nullptr);
  EXPECT_EQ(StrategyDiagnostics(), "Strategy syntax error in line 3 \nStrategy syntax error in line 5 \n");
}

TEST_F(StrategyTest, TheSameNameTwiceReplacesTheProcedure) {
  EXPECT_EQ(Load("procedure main { run WORD_MAKER this PAGE }\nprocedure main { run CHAR_REC_NN this PAGE }\n"),
            kStatusOk);
  // A repeated name keeps its number, and the second body replaces the first instead of adding to
  // it: one node, not two.
  EXPECT_EQ(Nodes(0), (std::vector<NodeView>{{0, 1, 27, 0, 2, BBO_PAGE}}));
}

TEST_F(StrategyTest, LastSectionWinsAndKSOfTheStrategyAreMade) {
  // Every id that has a class gets a fake, so that CreateStrategyKS can be called below without
  // the real KS.
  for (int32_t id = 1; id < kKSIds; ++id)
    if (KSIdHasClass(id)) ASSERT_TRUE(RegisterFakeKS(id, "trace"));
  std::string text = "procedure main {\n";
  // Ids 33 to 41 give nine run statements, which is where the count of 9 below comes from.
  for (int32_t id = 33; id <= 41; ++id) text += std::string("  run ") + FindNameById(kKSNames, id) + " this PAGE\n";
  text += "}\nglobal parameters { REJECT_THRESHOLD = 1 }\nCHAR_REJECTER parameters { REJECT_THRESHOLD = 7 }\n";
  ASSERT_EQ(Load(text), kStatusOk);
  // Both sections set parameter 30. The later one wins with its value 7 and also takes over the
  // ownership, from global to KS 50.
  EXPECT_EQ(KSGlobals().owner[30], 50);
  EXPECT_EQ(KSGlobals().value[30], 7);
  ASSERT_EQ(CreateStrategyKS(), kStatusOk);
  int32_t made = 0;
  for (kwKS* ks : KSGlobals().cache) made += ks != nullptr;
  EXPECT_EQ(made, 9);
  // These names pass the load, so a bad KS shows up only when CreateStrategyKS tries to make it.
  for (const char* bad : {"NULL_KS", "PAGE_LANDSCAPE", "global"}) {
    ASSERT_EQ(Load(std::string("procedure main { run ") + bad + " this PAGE }\n"), kStatusOk) << bad;
    EXPECT_EQ(CreateStrategyKS(), kStatusNoMemory) << bad;
  }
}

TEST_F(StrategyTest, EveryTruncationAndByteChangeGivesAStatus) {
  std::string text = kSample;
  std::string numeric = "###\n#P 0 [0 1 20 0 2 1] [2 3 4 0 3 6]\n#K 20 [ 49 ] = 2\n#T 7 = 55\n";
  for (const std::string& base : {text, numeric}) {
    // Cuts run from the empty file up to one byte short of the whole.
    for (size_t n = 0; n < base.size(); ++n) {
      Status s = Load(base.substr(0, n));
      // kStatusNoMemory is not accepted for a cut file, though it is for a changed byte below.
      EXPECT_TRUE(s == kStatusOk || s == 1 || s == kStatusMissing || s == kStatusWrongObject ||
                  s == kStatusBadFormat)
          << n << ": " << s;
    }
    for (size_t i = 0; i < base.size(); ++i)
      for (char c : {'\0', '{', '}', '[', '#', 'x', '\n', '/', '9'}) {
        // A fresh copy each time, so that exactly one byte differs from the base.
        std::string changed = base;
        changed[i] = c;
        Status s = Load(changed);
        EXPECT_TRUE(s == kStatusOk || s == 1 || s == kStatusMissing || s == kStatusWrongObject ||
                    s == kStatusBadFormat || s == kStatusNoMemory)
            << i << c << ": " << s;
      }
  }
}

}  // namespace

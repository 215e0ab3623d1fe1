/*
 * Runs PostScript jobs through the transfer operators and checks the sampled tables, the operand
 * stack and the records held by the graphics state. RunForStack answers with the stack left by the
 * job, or with "error: " and the error's name. Procedures and definitions carry over from one job
 * to the next within a test, so jobs that need a known start are prefixed with kReset. The later
 * tests rely on that carry-over and compare record pointers to see whether a record was kept,
 * replaced or rendered again.
 */
#include "interp/graphics/transfer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "interp/graphics/gstate.h"
#include "interp/graphics/transfertables.h"
#include "tests/psjob.h"

namespace {

using TransferTest = PostScriptJobTest;

// Every procedure empty again.
const std::string kReset = "{} dup dup dup setcolortransfer {} setblackgeneration {} setundercolorremoval ";

TEST_F(TransferTest, TablesSampledFromTheProcedures) {
  struct Case {
    const char* job;
    int32_t gray0, gray128, gray255;  // -1: no gray table
    int32_t ucr0, ucr255;             // -1000: no table
    int32_t bg0, bg255;               // -1: no table
  };
  // The expected values follow from trunc(v x 255 + 0.5) and the clamp. For {1 exch sub} entry 128
  // is 127/255, which gives trunc(127.5) = 127. For {2 mul} the last entry scales to 510 and is
  // clamped to 255. Black generation is inverted, so {dup mul} runs from 255 down to 0.
  const std::vector<Case> cases = {
      {"{0.5} settransfer", 128, 128, 128, -1000, -1000, -1, -1},
      {"{1 exch sub} settransfer", 255, 127, 0, -1000, -1000, -1, -1},
      {"{pop -2} setundercolorremoval", -1, -1, -1, -255, -255, -1, -1},
      {"{2 mul} setundercolorremoval", -1, -1, -1, 0, 255, -1, -1},
      {"{dup mul} setblackgeneration", -1, -1, -1, -1000, -1000, 255, 0},
      {"{pop 7} settransfer", 255, 255, 255, -1000, -1000, -1, -1},
      {"{pop -1} settransfer", 0, 0, 0, -1000, -1000, -1, -1},
  };
  for (const Case& c : cases) {
    // The reset clears what the previous case set; otherwise its tables would still be present and
    // the null checks below would fail.
    ASSERT_EQ(RunForStack(kReset + c.job), "") << c.job;
    const TransferTables* t = GetRenderedTransferTables();
    ASSERT_NE(t, nullptr) << c.job;
    if (c.gray0 < 0) {
      EXPECT_EQ(t->gray, nullptr) << c.job;
    } else {
      ASSERT_NE(t->gray, nullptr) << c.job;
      EXPECT_EQ(t->gray[0], c.gray0) << c.job;
      EXPECT_EQ(t->gray[128], c.gray128) << c.job;
      EXPECT_EQ(t->gray[255], c.gray255) << c.job;
      // settransfer uses one procedure for every colour, and the Default slot follows gray when
      // the halftone has no function of its own, so all four tables must equal gray.
      for (const uint8_t* copy : {t->transfer, t->red, t->green, t->blue}) {
        ASSERT_NE(copy, nullptr) << c.job;
        for (int i = 0; i < 256; ++i) ASSERT_EQ(copy[i], t->gray[i]) << c.job << " entry " << i;
      }
    }
    // The marker is -1000 because undercolor removal entries can themselves be negative, down to
    // -255.
    if (c.ucr0 == -1000) {
      EXPECT_EQ(t->undercolorRemoval, nullptr) << c.job;
    } else {
      ASSERT_NE(t->undercolorRemoval, nullptr) << c.job;
      EXPECT_EQ(t->undercolorRemoval[0], c.ucr0) << c.job;
      EXPECT_EQ(t->undercolorRemoval[255], c.ucr255) << c.job;
    }
    if (c.bg0 < 0) {
      EXPECT_EQ(t->blackGeneration, nullptr) << c.job;
    } else {
      ASSERT_NE(t->blackGeneration, nullptr) << c.job;
      EXPECT_EQ(t->blackGeneration[0], c.bg0) << c.job;
      EXPECT_EQ(t->blackGeneration[255], c.bg255) << c.job;
    }
    // Input 1 is the last entry, index 255; without a gray table the identity gives 255.
    EXPECT_EQ(GetTransferAtOne(), t->gray ? t->gray[255] : 255) << c.job;
  }
}

TEST_F(TransferTest, EmptyProceduresSampleByTheirRules) {
  const PSObject empty = DefaultProcedure();
  uint8_t transfer[256], black[256];
  int16_t ucr[256];
  SampleTransferTable(empty, TransferTableKind::Transfer, transfer);
  SampleTransferTable(empty, TransferTableKind::BlackGeneration, black);
  SampleTransferTable(empty, TransferTableKind::UndercolorRemoval, ucr);
  // For entry 100, transfer and undercolor removal give trunc(100.5) = 100, while black generation
  // gives trunc(155.5) = 155.
  for (int i = 0; i < 256; ++i) {
    ASSERT_EQ(transfer[i], i) << i;
    ASSERT_EQ(black[i], 255 - i) << i;
    ASSERT_EQ(ucr[i], i) << i;
  }
}

TEST_F(TransferTest, TheOperatorsAnswerWhatWasSet) {
  // The errors arise at different points. A number or an executable string is refused as an
  // operand, and three procedures are too few for setcolortransfer. {(a)} and {1 0 div} pass as
  // procedures and fail only when they are sampled.
  const std::vector<std::pair<const char*, const char*>> cases = {
      {"{0.5} settransfer currenttransfer", "{0.5}"},
      {"{} settransfer currenttransfer length", "0"},
      {"{1} {2} {3} {4} setcolortransfer currentcolortransfer", "{1} {2} {3} {4}"},
      {"{0.3} settransfer currentcolortransfer", "{0.3} {0.3} {0.3} {0.3}"},
      {"{pop 0} setblackgeneration currentblackgeneration", "{pop 0}"},
      {"{pop 0} setundercolorremoval currentundercolorremoval currenttransfer length", "{pop 0} 0"},
      {"gsave {0.2} settransfer grestore currenttransfer length", "0"},
      {"5 settransfer", "error: typecheck"},
      {"(x) cvx settransfer", "error: typecheck"},
      {"{0.5} {0.5} {0.5} setcolortransfer", "error: stackunderflow"},
      {"{(a)} settransfer", "error: typecheck"},
      {"{1 0 div} settransfer", "error: undefinedresult"},
  };
  for (const auto& c : cases) EXPECT_EQ(RunForStack(kReset + c.first), c.second) << c.first;
}

TEST_F(TransferTest, AFailingProcedureLeavesThePreviousRecords) {
  ASSERT_EQ(RunForStack(kReset + "{0.5} settransfer"), "");
  // The pointers are kept to show that the very same records survive the failure, not equal
  // copies.
  TransferRecord* operators = g_gstate->transfer;
  TransferRecord* rendered = g_gstate->renderedTransfer;
  ASSERT_NE(rendered, nullptr);
  // Fails at the first sample, when the new record has tables but the state does not refer to it
  // yet.
  EXPECT_EQ(RunForStack("{pop 1 0 div} settransfer"), "error: undefinedresult");
  EXPECT_EQ(g_gstate->transfer, operators);
  EXPECT_EQ(g_gstate->renderedTransfer, rendered);
  // The constant 0.5 fills the whole table with 128, so any entry would show a change.
  EXPECT_EQ(GetRenderedTransferTables()->gray[10], 128);
  // The empty procedures drop both records.
  ASSERT_EQ(RunForStack("{} settransfer"), "");
  EXPECT_EQ(g_gstate->transfer, nullptr);
  EXPECT_EQ(g_gstate->renderedTransfer, nullptr);
  EXPECT_EQ(GetTransferAtOne(), 255);
}

// The variable n counts how often the procedure runs. It leaves its input alone, so the input is
// also its result. One procedure in four slots costs 256 runs, and so does one in red with the
// others empty. In the last job settransfer costs 256, then setundercolorremoval renders a new
// record with both gray and undercolor removal, 512 more, making 768.
TEST_F(TransferTest, OneProcedureForFourIsSampledOnce) {
  ASSERT_EQ(RunForStack(kReset + "/n 0 def /t {/n n 1 add def} def /t load dup dup dup setcolortransfer n"),
            "256");
  ASSERT_EQ(RunForStack(kReset + "/n 0 def {/n n 1 add def} {} {} {} setcolortransfer n"), "256");
  // The same procedure as undercolor removal still gets its own table.
  ASSERT_EQ(RunForStack(kReset + "/n 0 def /t load settransfer /t load setundercolorremoval n"), "768");
  const TransferTables* t = GetRenderedTransferTables();
  ASSERT_NE(t->undercolorRemoval, nullptr);
  EXPECT_EQ(t->undercolorRemoval[255], 255);
}

// When no more tables can be had, the oldest rendered record that is not
// current gives its tables up; a record rendered again later samples anew;
// with every table held by a current record the operator fails.
TEST_F(TransferTest, TablesOfTheOldestUnpinnedRecordAreEvicted) {
  ASSERT_EQ(RunForStack(kReset), "");
  // Measured after the reset, so that the bounds below do not depend on tables already live.
  const int32_t base = LiveTransferTables();
  ASSERT_EQ(RunForStack("{0.1 mul} settransfer gsave {0.2 mul} settransfer gsave"), "");
  // After the second gsave the current state and the one next to it share the 0.2 record; the
  // state with 0.1 lies one further down.
  TransferRecord* first = g_gstate->next->next->renderedTransfer;
  TransferRecord* second = g_gstate->renderedTransfer;
  ASSERT_NE(first, nullptr);
  ASSERT_NE(first, second);
  ASSERT_NE(first->tables, nullptr);
  ASSERT_NE(second->tables, nullptr);
  EXPECT_EQ(first->flags & kTransferInstalled, 0u);  // replaced: no longer current
  // Both permitted sets are now in use, so another rendering succeeds only if an older record
  // gives its tables up.
  SetTransferTablesBound(base + 2);
  // A third table set: the first record's go, the second (current below) stays.
  const std::string third = RunForStack("{0.3 mul} settransfer");
  const TransferTables* now = GetRenderedTransferTables();
  EXPECT_EQ(third, "");
  // The second record was still pinned while the third was being rendered, which left the first as
  // the only one of the two to evict.
  EXPECT_EQ(first->tables, nullptr);
  EXPECT_NE(second->tables, nullptr);
  ASSERT_NE(now, nullptr);
  EXPECT_EQ(now->gray[255], 77);  // trunc(0.3 x 255 + 0.5)
  // One set was given up and one made, so the number stays the same.
  EXPECT_EQ(LiveTransferTables(), base + 2);
  // Back in the first state its record is rendered again, from its procedure.
  const std::string back = RunForStack("grestore grestore currentgray pop");
  // Set back before the checks, because a failing ASSERT leaves the function at once and the bound
  // would stay in force.
  SetTransferTablesBound(-1);
  EXPECT_EQ(back, "");
  EXPECT_EQ(g_gstate->renderedTransfer, first);
  // If the record has no tables, the shortcut in RenderTransfer is not taken and a fresh record is
  // sampled from the operators' procedures. The pointer is therefore read again below instead of
  // using first.
  RenderTransfer(g_gstate->transfer);  // what a colour or image does before it reads the tables
  ASSERT_NE(g_gstate->renderedTransfer, nullptr);
  ASSERT_NE(g_gstate->renderedTransfer->tables, nullptr);
  EXPECT_EQ(g_gstate->renderedTransfer->tables->gray[255], 26);  // trunc(0.1 x 255 + 0.5)
  // Nothing to give up: limitcheck, and the state keeps its records.
  ASSERT_EQ(RunForStack(kReset + "{0.5} settransfer"), "");
  TransferRecord* kept = g_gstate->renderedTransfer;
  // Leaves no room beyond what is live. The current record stays pinned until its successor is
  // complete, so its own tables cannot be used for it.
  SetTransferTablesBound(LiveTransferTables());
  const std::string refused = RunForStack("{0.6} settransfer");
  SetTransferTablesBound(-1);
  EXPECT_EQ(refused, "error: limitcheck");
  EXPECT_EQ(g_gstate->renderedTransfer, kept);
  // Still the 128 of {0.5}; {0.6} would have given trunc(153.5) = 153.
  EXPECT_EQ(GetRenderedTransferTables()->gray[0], 128);
}

}  // namespace

// Tests of the page-device operators as jobs use them: the default page device, setpagedevice and its errors, showpage, copypage, BeginPage, EndPage, Install, PolicyReport and the copies.
#include "interp/graphics/odm/pagedevops.h"

#include <gtest/gtest.h>

#include <string>

#include "interp/graphics/odm/odmheap.h"
#include "interp/startup.h"
#include "tests/hostinterp.h"
#include "tests/testsupport.h"

namespace {

// Each test starts a fresh host interpreter, feeds it PostScript jobs as strings and compares the
// text that a job prints with the expected text. The jobs of one test run in turn on the same
// interpreter, so a later job can show what an earlier one left behind, such as the page count,
// and what it did not, such as its page size. Most tests are tables run through RunRows; those
// that build the job text or look at the result, the heap or the host's messages call RunHostJob
// themselves. Errors inside a job are caught with stopped and printed from $error.
class PageDeviceOpsTest : public ::testing::Test {
 protected:
  FakeHost host;
  void SetUp() override {
    InitHostInterpreterConfig(&host);
    ASSERT_TRUE(StartHostInterpreter(&host));
  }
  void TearDown() override { ForgetHostInterpreter(); }

  struct Row {
    const char* job;
    const char* output;
  };
  // Runs the rows in order on the one interpreter, so the order can be part of a test. A row that
  // differs is reported with its job text and the later rows still run.
  void RunRows(std::initializer_list<Row> rows) {
    for (const Row& r : rows) {
      SCOPED_TRACE(r.job);
      EXPECT_EQ(RunHostJob(&host, r.job).output, r.output);
    }
  }
  // The messages the interpreter gave the host.
  std::string Messages() {
    // Joins the texts of the statuses of kind 1. The list spans several jobs, so a test can run
    // all its rows first and search for their messages afterwards.
    std::string text;
    for (const auto& s : host.statuses)
      if (s.first == 1) text += s.second;
    return text;
  }
};

// The row that sets a 500 by 500 page and the row after it belong together: the second job must
// find 612 by 792 again. In the default matrix the origin offsets are half the page, 612 / 2 = 306
// and 792 / 2 = 396, and y is flipped.
TEST_F(PageDeviceOpsTest, EveryJobStartsWithTheDefaultPageDevice) {
  RunRows({
      {"currentpagedevice /PageSize get ==", "[612.0 792.0]\n"},
      {"matrix defaultmatrix ==", "[1.0 0.0 0.0 -1.0 -306.0 396.0]\n"},
      {"currentpagedevice /InSlot known ==", "false\n"},
      {"currentpagedevice /OutputDevice get ==", "/Printer\n"},
      {"<< /PageSize [500 500] >> setpagedevice", ""},
      {"currentpagedevice /PageSize get ==", "[612.0 792.0]\n"},
      {"nulldevice currentpagedevice length ==", "0\n"},
  });
}

// The offsets are half the page in device pixels: at 144 dpi the scale is 144 / 72 = 2, so 612
// points become 1224 pixels and the offset is -612. Odd sizes show the rounding: for 613 by 793,
// -306.5 becomes -306 and 396.5 becomes 397, both upwards. A scale made before setpagedevice is
// lost, while one made in Install becomes part of the default matrix.
TEST_F(PageDeviceOpsTest, TheRequestSetsTheDefaultMatrix) {
  RunRows({
      {"<< /PageSize [612 1008] >> setpagedevice currentpagedevice /PageSize get == matrix defaultmatrix ==",
       "[612 1008]\n[1.0 0.0 0.0 -1.0 -306.0 504.0]\n"},
      {"<< /HWResolution [144 144] >> setpagedevice matrix defaultmatrix ==", "[2.0 0.0 0.0 -2.0 -612.0 792.0]\n"},
      {"<< /PageSize [792 612] >> setpagedevice matrix defaultmatrix ==", "[1.0 0.0 0.0 -1.0 -396.0 306.0]\n"},
      {"<< /PageSize [613 793] >> setpagedevice matrix defaultmatrix ==", "[1.0 0.0 0.0 -1.0 -306.0 397.0]\n"},
      {"2 2 scale << >> setpagedevice matrix currentmatrix ==", "[1.0 0.0 0.0 -1.0 -306.0 396.0]\n"},
      {"<< /Install { 2 2 scale } >> setpagedevice matrix defaultmatrix ==", "[2.0 0.0 0.0 -2.0 -306.0 396.0]\n"},
  });
}

// Values are clamped to 0.2 through 100 and not refused, negative ones included; only an operand
// of the wrong type is an error. Flatness belongs to the graphics state, so grestore brings back
// 1.0.
TEST_F(PageDeviceOpsTest, FlatnessIsKeptBetweenTheBounds) {
  RunRows({
      {"0 setflat currentflat ==", "0.2\n"},
      {"-5 setflat currentflat ==", "0.2\n"},
      {"-0.0 setflat currentflat ==", "0.2\n"},
      {"0.1 setflat currentflat ==", "0.2\n"},
      {"0.2 setflat currentflat ==", "0.2\n"},
      {"1.5 setflat currentflat ==", "1.5\n"},
      {"100 setflat currentflat ==", "100.0\n"},
      {"1000 setflat currentflat ==", "100.0\n"},
      {"gsave 7 setflat grestore currentflat ==", "1.0\n"},
      {"{(x) setflat} stopped ==", "true\n"},
  });
}

// NumCopies wins over #copies whenever it is not null. With null, an integer #copies of 2 is used,
// but -1 and the real 2.0 both give one copy. An EndPage that answers false outputs nothing.
TEST_F(PageDeviceOpsTest, TheCopiesOfAPage) {
  // Leaves the count after showpage minus the count before it, since PageCount carries on from job
  // to job.
  const char* count = " currentsystemparams /PageCount get showpage currentsystemparams /PageCount get exch sub ==";
  struct Case {
    const char* setup;
    const char* copies;
  } cases[] = {
      {"<< /NumCopies 3 >> setpagedevice", "3\n"},
      {"<< /NumCopies null >> setpagedevice /#copies 2 def", "2\n"},
      {"<< /NumCopies null >> setpagedevice /#copies -1 def", "1\n"},
      {"<< /NumCopies null >> setpagedevice /#copies 2.0 def", "1\n"},
      {"<< /NumCopies 2 >> setpagedevice /#copies 5 def", "2\n"},
      {"<< /NumCopies 0 >> setpagedevice", "0\n"},
      {"<< /EndPage { pop pop false } >> setpagedevice", "0\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.setup);
    EXPECT_EQ(RunHostJob(&host, std::string(c.setup) + count).output, c.copies);
  }
  // The total since the interpreter started: the table's jobs add 3 + 2 + 1 + 1 + 2 + 0 + 0 = 9
  // and this job adds 3. A new case in the table changes this number.
  EXPECT_EQ(RunHostJob(&host, "<< /NumCopies 3 >> setpagedevice showpage currentsystemparams /PageCount get ==").output,
            "12\n");
}

// EndPage's lines show the page count and then the reason; the last one, with reason 2, comes from
// the end of the job. After copypage the count stays at 1, so BeginPage sees 1 twice. The count
// goes up after showpage even when no copy is output, and going to nulldevice and back by grestore
// does not run BeginPage again.
TEST_F(PageDeviceOpsTest, BeginPageAndEndPageAroundEachPage) {
  RunRows({
      {"<< /BeginPage { (bp ) print == } >> setpagedevice showpage copypage showpage", "bp 0\nbp 1\nbp 1\nbp 2\n"},
      {"<< /EndPage { (ep ) print exch 9 string cvs print ( ) print = true } >> setpagedevice showpage copypage "
       "showpage",
       "ep 0 0\nep 1 1\nep 1 0\nep 2 2\n"},
      {"<< /NumCopies 0 /BeginPage { (bp ) print == } >> setpagedevice showpage", "bp 0\nbp 1\n"},
      {"<< /EndPage { pop pop false } /BeginPage { (bp ) print == } >> setpagedevice showpage", "bp 0\nbp 1\n"},
      {"<< /BeginPage { (bp ) print == } >> setpagedevice gsave nulldevice grestore", "bp 0\n"},
  });
}

// The EndPage row prints the error twice because EndPage runs once for showpage and once more when
// the device goes at the end of the job.
TEST_F(PageDeviceOpsTest, TheOperatorsThatAPageProcedureMayNotCall) {
  RunRows({
      {"<< /EndPage { {<< >> setpagedevice} stopped { $error /errorname get == } if pop pop false } >> "
       "setpagedevice showpage",
       "/undefined\n/undefined\n"},
      {"<< /BeginPage { pop {showpage} stopped { $error /errorname get == } if } >> setpagedevice",
       "/undefined\n"},
      {"<< /BeginPage { pop {copypage} stopped { $error /errorname get == } if } >> setpagedevice",
       "/undefined\n"},
  });
}

TEST_F(PageDeviceOpsTest, ErrorsNameTheFailedKey) {
  // Follows a request in braces and prints three lines: whether it stopped, the error's name and
  // the key with its value, or null when no key is to blame.
  const char* report = " stopped == $error /errorname get == $error /errorinfo get ==";
  struct Case {
    const char* request;
    const char* output;
  } cases[] = {
      {"{ 1 setpagedevice }", "true\n/typecheck\nnull\n"},
      {"{ << /Policies << /PolicyNotFound 0 >> /Duplex true >> setpagedevice }",
       "true\n/configurationerror\n[/Duplex true]\n"},
      {"{ << /OutputDevice /Other >> setpagedevice }", "true\n/configurationerror\n[/OutputDevice /Other]\n"},
      {"{ << /Orientation (a) >> setpagedevice }", "true\n/typecheck\n[/Orientation (a)]\n"},
      {"{ << /NumCopies -1 >> setpagedevice }", "true\n/rangecheck\n[/NumCopies -1]\n"},
      {"{ << /HWResolution [72 72 72] >> setpagedevice }", "true\n/rangecheck\n[/HWResolution [72 72 72]]\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.request);
    EXPECT_EQ(RunHostJob(&host, std::string(c.request) + report).output, c.output);
  }
  // A refused DeferredMediaSelection falls back to true without an error. PolicyReport's forall
  // pushes key and value, so the value prints first: 1, the policy applied to Duplex.
  RunRows({
      {"{ << /PageSize [0.4 0.4] >> setpagedevice } stopped == $error /errorname get == "
       "$error /errorinfo get 0 get ==",
       "true\n/configurationerror\n/PageSize\n"},
      {"<< /DeferredMediaSelection false >> setpagedevice currentpagedevice /DeferredMediaSelection get ==",
       "true\n"},
      {"<< /Policies << /PolicyReport { { == == } forall } >> /Duplex true >> setpagedevice", "1\n/Duplex\n"},
      // The operand is back on the stack after the error.
      {"mark { << /OutputDevice /Other >> setpagedevice } stopped pop == counttomark == type ==", "--setpagedevice--\n1\ndicttype\n"},
      {"mark { 1 setpagedevice } stopped pop == counttomark == ==", "--setpagedevice--\n1\n1\n"},
  });
}

// The caller's global mode must hold after success, after an error and already inside Install, yet
// the page-device dictionary itself is local. Each job sets the mode back to false at its end.
TEST_F(PageDeviceOpsTest, TheCallersAllocationModeIsBackOnEveryWay) {
  RunRows({
      {"true setglobal << /PageSize [600 600] >> setpagedevice currentglobal == currentpagedevice gcheck == "
       "false setglobal",
       "true\nfalse\n"},
      {"true setglobal { << /OutputDevice /Other >> setpagedevice } stopped pop currentglobal == false setglobal",
       "true\n"},
      {"true setglobal << /Install { currentglobal == } >> setpagedevice false setglobal", "true\n"},
  });
}

// The first run may allocate things that stay, so only growth between the first and the second run
// counts. Repeating the request 20 times makes even a small loss visible. The jobs cover a refused
// device, a typecheck and a success.
TEST_F(PageDeviceOpsTest, TheRequestAndTheErrorArrayAreFreedOnEveryWay) {
  const char* jobs[] = {
      "20 { { << /OutputDevice /Other >> setpagedevice } stopped pop } repeat",
      "20 { { << /Orientation (a) /PageSize [500 500] >> setpagedevice } stopped pop } repeat",
      "20 { << /PageSize [500 500] /BeginPage { pop } >> setpagedevice } repeat",
  };
  for (const char* job : jobs) {
    SCOPED_TRACE(job);
    ASSERT_EQ(RunHostJob(&host, job).result, 1);
    ODMHeapStats first{};
    GetODMHeapStats(&first);
    ASSERT_EQ(RunHostJob(&host, job).result, 1);
    ODMHeapStats second{};
    GetODMHeapStats(&second);
    EXPECT_EQ(second.bytesInUse, first.bytesInUse);
  }
}

// A failing page procedure does not fail setpagedevice or showpage: the operands it left, such as
// the 1 and 0 of the div, are gone, and the error appears only as a warning to the host.
TEST_F(PageDeviceOpsTest, ErrorsOfThePageProceduresGoToTheMessagesAndTheJobGoesOn) {
  RunRows({
      {"<< /BeginPage { pop 1 0 div } >> setpagedevice count == (on) =", "0\non\n"},
      {"<< /Install { 1 0 div } >> setpagedevice matrix defaultmatrix ==", "[1.0 0.0 0.0 -1.0 -306.0 396.0]\n"},
      {"<< /Policies << /PolicyReport { pop nosuchname } >> /Duplex true >> setpagedevice (on) =", "on\n"},
      {"<< /EndPage { pop pop 1 0 div } >> setpagedevice showpage count == (on) =", "0\non\n"},
  });
  std::string messages = Messages();
  for (const char* text : {"%%[ Warning: undefinedresult in BeginPage, not raised ]%%\n",
                           "%%[ Warning: undefinedresult in Install, not raised ]%%\n",
                           "%%[ Warning: undefined in PolicyReport, not raised ]%%\n",
                           "%%[ Warning: undefinedresult in EndPage, not raised ]%%\n"}) {
    EXPECT_NE(messages.find(text), std::string::npos) << text;
  }
  // A dropped error leaves no error behind for a later stop.
  EXPECT_EQ(RunHostJob(&host, "<< /BeginPage { pop 1 0 div } >> setpagedevice { stop } stopped pop "
                              "$error /newerror get ==")
                .output,
            "false\n");
}

TEST_F(PageDeviceOpsTest, AnEndPageThatAnswersNoBooleanIsAnErrorAtTheNextPoll) {
  RunRows({
      // The page counts as answered true; the error waits until BeginPage has run.
      {"<< /EndPage { pop pop 5 } /BeginPage { (bp ) print == } >> setpagedevice "
       "{ showpage (next) = } stopped == $error /errorname get == currentsystemparams /PageCount get ==",
       "bp 0\nbp 1\ntrue\n/typecheck\n1\n"},
      {"<< /EndPage { pop pop } >> setpagedevice { copypage (next) = } stopped == $error /errorname get ==",
       "true\n/stackunderflow\n"},
      // At a device change the answer counts as false and the job goes on.
      {"<< /EndPage { 2 eq { 5 } { pop true } ifelse } >> setpagedevice gsave nulldevice grestore (on) =",
       "on\n"},
  });
  EXPECT_NE(Messages().find("%%[ Warning: typecheck in EndPage, not raised ]%%\n"), std::string::npos);
  EXPECT_EQ(RunHostJob(&host, "<< /EndPage { pop pop 5 } >> setpagedevice (end) =").output, "end\n");
}

// The clear in EndPage must not reach the operands below the procedure's own, whether they belong
// to the job (1 2 3) or to the job server.
TEST_F(PageDeviceOpsTest, APageDeviceThatGoesDoesNotDisturbTheOperands) {
  RunRows({
      {"1 2 3 gsave << /EndPage { clear true } >> setpagedevice grestore count ==", "3\n"},
      {"<< /EndPage { clear pop true 7 } >> setpagedevice (x) =", "x\n"},
  });
  // The job server's own operands at the end of the job are kept too.
  HostJob job = RunHostJob(&host, "<< /EndPage { clear true } >> setpagedevice (end) =");
  EXPECT_EQ(job.result, 1);
  EXPECT_EQ(job.output, "end\n");
  EXPECT_EQ(RunHostJob(&host, "(next) =").output, "next\n");
}

// The abort of the job at a poll well after the job server has started it.
int32_t g_polls = 0;
// Counts down and interrupts once when it reaches zero; at zero it does nothing, so polls outside
// the test have no effect.
void InterruptAfterPolls(void*) {
  if (g_polls > 0 && --g_polls == 0) InterruptJob();
}

TEST_F(PageDeviceOpsTest, AnAbortOfTheHostInsideBeginPageEndsTheJob) {
  // SetUp has already started an interpreter, so it is dropped and the configuration filled again
  // before the poll callback goes in.
  ForgetHostInterpreter();
  InitHostInterpreterConfig(&host);
  host.config.callbacks.poll = InterruptAfterPolls;
  host.config.pollCount = 10;
  ASSERT_TRUE(StartHostInterpreter(&host));
  // Set only after the start, so that polls during startup do not use up the count. The endless
  // loop in BeginPage then keeps running until the interrupt comes.
  g_polls = 100;
  HostJob job = RunHostJob(&host, "<< /BeginPage { pop { 1 pop } loop } >> setpagedevice (not reached) =");
  EXPECT_EQ(job.result, 0);
  EXPECT_EQ(job.output.find("not reached"), std::string::npos) << job.output;
  EXPECT_NE(job.output.find("interrupt"), std::string::npos) << job.output;
}

// The error is a configurationerror from showpage itself, and grestore must bring back the page
// device from before.
TEST_F(PageDeviceOpsTest, TheErrorDeviceRefusesEveryUse) {
  RunRows({
      {"gsave 3009292024 internaldict /errordevice get exec { showpage } stopped == $error /errorname get == "
       "grestore currentpagedevice /PageSize get ==",
       "true\n/configurationerror\n[612.0 792.0]\n"},
  });
}

}  // namespace

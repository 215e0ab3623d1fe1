/*
 * Checks strategy runs from end to end: a test typically loads a small strategy text with fake
 * knowledge sources, builds a page tree, runs procedure 0 and compares the fakes' trace with the
 * expected lines. The fixture sets up pools and blackboard, Load replaces the strategy and empties
 * the trace, and NewPage adds a root. The trace shows both which objects were reached and in what
 * order. Marks are recorded by a fake view put into StrategyRunGlobals. Failures that end the
 * process are checked in death tests, which run them in a child process.
 */
#include "recognizer/framework/strategyrun.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "recognizer/framework/bbo.h"
#include "recognizer/framework/blackboard.h"
#include "recognizer/framework/ks.h"
#include "recognizer/framework/ksentry.h"
#include "recognizer/framework/pools.h"
#include "recognizer/framework/stagetimers.h"
#include "recognizer/framework/strategy.h"
#include "recognizer/framework/userstop.h"
#include "recognizer/testks/fakeks.h"
#include "recognizer/testks/recenv.h"

namespace {

// The run's marks as lines: "add SERIAL RRGGBB", "focus SERIAL", "unfocus SERIAL".
class RecordingMarks : public kwMarkTarget {
 public:
  Status AddMark(kwBBO* object, uint32_t colour, bool, bool) override {
    char line[64];
    // The colour has red in its low byte, so taking the bytes from low to high prints it as
    // RRGGBB: 0xFF0000, which is blue, gives 0000FF.
    std::snprintf(line, sizeof line, "add %d %02X%02X%02X\n", object->GetSerial(), colour & 0xFF,
                  (colour >> 8) & 0xFF, (colour >> 16) & 0xFF);
    record_ += line;
    return kStatusOk;
  }
  Status MarkBBO(kwBBO* object, bool) override {
    focused_.push_back(object->GetSerial());
    record_ += "focus " + std::to_string(object->GetSerial()) + "\n";
    return kStatusOk;
  }
  // Takes off one earlier focus of the same serial. Without one it records nothing, so an
  // unmatched call shows up as a missing line.
  Status UpdateBBOMark(kwBBO* object, bool) override {
    for (size_t i = 0; i < focused_.size(); ++i) {
      if (focused_[i] != object->GetSerial()) continue;
      focused_.erase(focused_.begin() + static_cast<std::ptrdiff_t>(i));
      record_ += "unfocus " + std::to_string(object->GetSerial()) + "\n";
      return kStatusOk;
    }
    return kStatusWrongObject;
  }
  const char* Record() const { return record_.c_str(); }

 private:
  std::string record_;
  std::vector<int32_t> focused_;
};

class StrategyRunTest : public RecTest {
 protected:
  void SetUp() override {
    RecTest::SetUp();
    CreatePools();
    ASSERT_EQ(TheBlackboard().Setup(), kStatusOk);
    folder_ = home_.At("data") + "/";
  }
  // Loads the strategy text with the fakes given as "ID=KIND".
  void Load(const std::string& text, const std::vector<std::string>& fakes) {
    for (const std::string& f : fakes) ASSERT_TRUE(RegisterFakeKSArgument(f)) << f;
    home_.Write("data/s.kwx", text);
    // Some tests load several strategies in turn, so the previous one is freed first.
    FreeStrategy();
    ASSERT_EQ(LoadStrategy(folder_.c_str(), "s"), kStatusOk);
    ASSERT_EQ(CreateStrategyKS(), kStatusOk);
    // Emptied last, so that the trace starts with the runs that follow this load.
    FakeTrace().clear();
  }
  // A page on the blackboard with regions regions of lines lines each.
  kwBBO* NewPage(int32_t regions = 0, int32_t lines = 0) {
    kwBBO* page = new kwTestBBO(BBO_PAGE, kwRect(0, 999, 0, 999));
    // EXPECT and not ASSERT, because gtest's ASSERT macros need a function that returns void.
    EXPECT_TRUE(TheBlackboard().AddRoot(page));
    EXPECT_EQ(AddTestChildren(*page, BBO_TEXT_REGION, regions), kStatusOk);
    for (int32_t i = 0; i < regions; ++i) EXPECT_EQ(AddTestChildren(*Child(page, i), BBO_TEXT_LINE, lines), kStatusOk);
    return page;
  }
  static kwBBO* Child(kwBBO* parent, int32_t i) { return parent->GetChildren().ItemAt(i); }
  // Adds one knowledge-source entry, after which the tests count on IsSolved being true for the
  // object.
  static void Solve(kwBBO* bbo) {
    kwKSTableEntry* e = new kwKSTableEntry(27, 95);
    ASSERT_EQ(bbo->AddKSEntry(e), kStatusOk);
  }
  static Status Run(kwBBO* page) { return GetProcedure(0)->Run(page); }
  // One trace line as the fakes write it: knowledge source, object type and serial.
  static std::string Line(const char* ks, kwBBO* bbo) {
    return std::string(ks) + " " + bbo->GetTypeName() + " " + std::to_string(bbo->GetSerial()) + "\n";
  }
  std::string folder_;
};

// The fakes build the tree while it is being walked: PREPARE_PAGE makes two regions, REGION_FINDER
// two lines in each, TEXT_LINE_FINDER one word in each line. Later nodes find these objects, which
// shows that targets are looked up when a node runs and not beforehand.
TEST_F(StrategyRunTest, NodesRunInScopeOrder) {
  Load("procedure main {\n"
       "  run PREPARE_PAGE this PAGE\n"
       "  do lines component TEXT_REGION\n"
       "  run WORD_MAKER level-2 TEXT_LINE\n"
       "  run CHAR_REC_NN level-3 WORD\n"
       "}\n"
       "procedure lines {\n"
       "  run REGION_FINDER this TEXT_REGION\n"
       "  run TEXT_LINE_FINDER component TEXT_LINE\n"
       "  run CHAR_REC_RR parent PAGE\n"
       "}\n",
       {"PREPARE_PAGE=make:TEXT_REGION*2", "REGION_FINDER=make:TEXT_LINE*2", "TEXT_LINE_FINDER=make:WORD*1",
        "WORD_MAKER=trace", "CHAR_REC_NN=trace", "CHAR_REC_RR=trace"});
  kwBBO* page = NewPage();
  ASSERT_EQ(Run(page), kStatusOk);
  kwBBO* r[2] = {Child(page, 0), Child(page, 1)};
  ASSERT_TRUE(r[0] && r[1]);
  std::string want = Line("PREPARE_PAGE", page);
  // The first region goes through all three nodes of lines before the second one starts. The
  // parent scope leads back to the page, so CHAR_REC_RR traces the same page once for each region.
  for (kwBBO* region : r) {
    want += Line("REGION_FINDER", region);
    want += Line("TEXT_LINE_FINDER", Child(region, 0)) + Line("TEXT_LINE_FINDER", Child(region, 1));
    want += Line("CHAR_REC_RR", page);
  }
  // The level scopes go depth first: both lines of the first region, then both of the second.
  for (kwBBO* region : r)
    for (int32_t i = 0; i < 2; ++i) want += Line("WORD_MAKER", Child(region, i));
  for (kwBBO* region : r)
    for (int32_t i = 0; i < 2; ++i) want += Line("CHAR_REC_NN", Child(Child(region, i), 0));
  EXPECT_EQ(FakeTrace(), want);
  // Each node counts the KS runs it started.
  kwStrategyNode* n = GetProcedure(0)->First();
  EXPECT_EQ(n->runCount, 1);
  // The third node is the level-2 one: two regions with two lines each make 4 runs.
  EXPECT_EQ(n->next->next->runCount, 4);
  EXPECT_EQ(n->next->runCount, 0);  // a "do" starts no KS itself
}

// The fake returns 9013 if it is started, so a node that wrongly found a target would show in the
// status as well as in the trace.
TEST_F(StrategyRunTest, NodesWithoutTargetsDoNothing) {
  struct Case {
    const char* text;
  };
  const Case cases[] = {
      {"procedure main { run PREPARE_PAGE parent PAGE }\n"},         // the page has no parent
      {"procedure main { run PREPARE_PAGE component WORD }\n"},      // no child is a WORD
      {"procedure main { run PREPARE_PAGE level-2 TEXT_REGION }\n"}, // none two levels down
      {"procedure main { do nowhere this PAGE }\n"},                 // never defined
      {"###\n#P 0 [0 2 31 0 2 1]\n"},                                // numbered, never defined
      {"procedure main { }\n"},
  };
  for (const Case& c : cases) {
    Load(c.text, {"PREPARE_PAGE=fail:9013"});
    // Two regions with one line each, so the level-2 case does meet objects two levels down, but
    // they are TEXT_LINE and not the type it names.
    kwBBO* page = NewPage(2, 1);
    EXPECT_EQ(Run(page), kStatusOk) << c.text;
    EXPECT_EQ(FakeTrace(), "") << c.text;
  }
}

// The "if not solved" test is made once, on the region that lines was started for, while
// "unsolved" is asked of each line.
TEST_F(StrategyRunTest, ConditionsTestTheProcedureObjectAndUnsolvedEachTarget) {
  Load("procedure main { do lines component TEXT_REGION }\n"
       "procedure lines {\n"
       "  if not solved run TEXT_LINE_FINDER component TEXT_LINE\n"
       "  run WORD_MAKER unsolved component TEXT_LINE\n"
       "}\n",
       {"TEXT_LINE_FINDER=trace", "WORD_MAKER=trace"});
  kwBBO* page = NewPage(2, 2);
  kwBBO* r0 = Child(page, 0);
  kwBBO* r1 = Child(page, 1);
  Solve(r0);               // its lines are not solved
  Solve(Child(r1, 0));     // r1 is not, one of its lines is
  ASSERT_EQ(Run(page), kStatusOk);
  // The solved r0 skips the TEXT_LINE_FINDER node, yet WORD_MAKER runs on both of its unsolved
  // lines. For r1 the finder takes both lines, the solved one included, and WORD_MAKER takes just
  // the second.
  std::string want = Line("WORD_MAKER", Child(r0, 0)) + Line("WORD_MAKER", Child(r0, 1)) +
                     Line("TEXT_LINE_FINDER", Child(r1, 0)) + Line("TEXT_LINE_FINDER", Child(r1, 1)) +
                     Line("WORD_MAKER", Child(r1, 1));
  EXPECT_EQ(FakeTrace(), want);
}

TEST_F(StrategyRunTest, AStatusEndsEveryEnclosingProcedure) {
  Load("procedure main {\n"
       "  do lines component TEXT_REGION\n"
       "  run WORD_MAKER this PAGE\n"
       "}\n"
       "procedure lines {\n"
       "  run TEXT_LINE_FINDER component TEXT_LINE\n"
       "  run CHAR_REC_NN this TEXT_REGION\n"
       "}\n",
       {"TEXT_LINE_FINDER=fail:9013", "WORD_MAKER=trace", "CHAR_REC_NN=trace"});
  kwBBO* page = NewPage(2, 2);
  EXPECT_EQ(Run(page), 9013);
  // The failure on the very first line ends the walk over the lines, the rest of lines, the walk
  // over the regions and main itself, so this one trace line is all there is.
  EXPECT_EQ(FakeTrace(), Line("TEXT_LINE_FINDER", Child(Child(page, 0), 0)));
}

TEST_F(StrategyRunTest, PaintMarksSolvedObjectsAndFocusFollowsTheKS) {
  Load("procedure main {\n"
       "  if solved mark component TEXT_REGION ltgray\n"
       "  if solved paint component TEXT_REGION purple\n"
       "  run WORD_MAKER component TEXT_REGION\n"
       "  run CHAR_REC_NN level-2 TEXT_LINE\n"
       "}\n"
       "global parameters { SHOW_FOCUS = 1 }\n",
       {"WORD_MAKER=trace", "CHAR_REC_NN=make:CHAR*1"});
  kwBBO* page = NewPage(2, 1);
  kwBBO* r0 = Child(page, 0);
  kwBBO* r1 = Child(page, 1);
  // The condition is the page's, the paint each region's own.
  Solve(page);
  // r0 stays unsolved: it passes the node's condition, which is tested on the page, and must still
  // not be painted.
  Solve(r1);
  // No graphic feedback, no view: nothing is drawn.
  ASSERT_EQ(Run(page), kStatusOk);
  RecordingMarks view;
  StrategyRunGlobals().markView = &view;
  // The feedback switch is still off here, so the two paint nodes run without adding a mark.
  ASSERT_EQ(Run(page), kStatusOk);
  std::string s0 = std::to_string(r0->GetSerial()), s1 = std::to_string(r1->GetSerial());
  std::string l0 = std::to_string(Child(r0, 0)->GetSerial()), l1 = std::to_string(Child(r1, 0)->GetSerial());
  // Focus needs only the view; marks also the feedback switch.
  EXPECT_EQ(std::string(view.Record()), "focus " + s0 + "\nunfocus " + s0 + "\nfocus " + s1 + "\nunfocus " + s1 +
                                            "\nfocus " + l0 + "\nunfocus " + l0 + "\nfocus " + l1 + "\nunfocus " + l1 +
                                            "\n");
  RecordingMarks painted;
  StrategyRunGlobals().markView = &painted;
  StrategyRunGlobals().graphicFeedback = true;
  // With the focus off, the record holds nothing but the paint marks.
  KSGlobals().showFocus = false;
  ASSERT_EQ(Run(page), kStatusOk);
  // ltgray is number 7 and prints as C0C0C0, purple is number 3 and prints as FF00FF. Both marks
  // are on r1, in node order.
  EXPECT_EQ(std::string(painted.Record()), "add " + s1 + " C0C0C0\nadd " + s1 + " FF00FF\n");
  // No highlight for a CHAR.
  Load("procedure main { run WORD_MAKER level-3 CHAR }\nglobal parameters { SHOW_FOCUS = 1 }\n", {});
  // The runs above left a CHAR under each line, so the level-3 node has targets. The trace check
  // proves that WORD_MAKER ran, and so that the empty record comes from the type test.
  RecordingMarks chars;
  StrategyRunGlobals().markView = &chars;
  ASSERT_EQ(Run(page), kStatusOk);
  EXPECT_EQ(FakeTrace().empty(), false);
  EXPECT_EQ(std::string(chars.Record()), "");
}

// The colours are compared as 0x00BBGGRR, so red is 0x0000FF. The phase list takes ids inside
// ranges, at their ends, in the gaps (5 and 15) and beyond the table (0 and 63).
TEST_F(StrategyRunTest, PaintColoursAndPhases) {
  EXPECT_EQ(PaintColour(0), 0x0000FFu);
  EXPECT_EQ(PaintColour(1), 0xFF0000u);
  EXPECT_EQ(PaintColour(5), 0xFFFF00u);
  EXPECT_EQ(PaintColour(7), 0xC0C0C0u);
  EXPECT_EQ(PaintColour(9), 0x808080u);
  const std::pair<int32_t, int32_t> phases[] = {{1, 2},  {14, 3}, {47, 4}, {5, 255}, {6, 5},  {60, 5}, {12, 6},
                                                {61, 6}, {21, 7}, {59, 7}, {27, 8},  {62, 8}, {56, 9}, {0, 255},
                                                {15, 255}, {63, 255}};
  for (auto [id, phase] : phases) EXPECT_EQ(KSPhase(id), phase) << id;
}

// The handlers in place for SIGFPE, SIGSEGV and SIGBUS.
std::vector<void (*)(int)> FaultHandlers() {
  std::vector<void (*)(int)> out;
  for (int s : {SIGFPE, SIGSEGV, SIGBUS}) {
    struct sigaction a{};
    // With a null new action, sigaction just reports the one in place.
    sigaction(s, nullptr, &a);
    out.push_back(a.sa_handler);
  }
  return out;
}

// The faults are repeated and mixed with an ordinary exception in one process. A signal left
// blocked, or an in-flight flag left set, would make a later round end the process and not throw.
TEST_F(StrategyRunTest, RaisingKnowledgeSourcesBecomeTheExceptionAndTheNextRunWorks) {
  const struct {
    const char* kind;
    bool fault;
  } kinds[] = {{"divide", true}, {"nullwrite", true}, {"throw", false}, {"divide", true}, {"nullwrite", true}};
  const auto handlers = FaultHandlers();
  for (const auto& k : kinds) {
    SCOPED_TRACE(k.kind);
    Load("procedure main { run PREPARE_PAGE this PAGE do lines component TEXT_REGION }\n"
         "procedure lines { run WORD_MAKER unsolved component TEXT_LINE }\n",
         {"PREPARE_PAGE=trace", std::string("WORD_MAKER=") + k.kind});
    kwBBO* page = NewPage(2, 2);
    kwBBO* region = Child(page, 1);
    // With both lines of the first region solved, "unsolved" passes them over and the failure
    // comes at the first line of the second region. Skipped targets are not counted as runs, so
    // the loop count is still 1.
    Solve(Child(Child(page, 0), 0));
    Solve(Child(Child(page, 0), 1));
    int32_t serial = Child(region, 0)->GetSerial();
    StrategyRunGlobals().pageCounter = 7;
    bool caught = false;
    try {
      // Caught by hand and not with EXPECT_THROW, so that the fields of the exception can be
      // checked.
      Run(page);
    } catch (const BlackboardException& e) {
      caught = true;
      EXPECT_STREQ(e.GetName(), "Blackboard Exception");
      EXPECT_EQ(e.GetValue(), 1);
      EXPECT_STREQ(e.KSName(), "WORD_MAKER");
      EXPECT_STREQ(e.BBOTypeName(), "TEXT_LINE");
      EXPECT_EQ(e.BBOSerial(), serial);
      EXPECT_EQ(e.PageNumber(), 7);
      EXPECT_EQ(e.LoopCount(), 1);
      EXPECT_EQ(std::string(e.what()), "Blackboard Exception: KS WORD_MAKER on TEXT_LINE " + std::to_string(serial) +
                                           ", page 7, loop 1");
    }
    EXPECT_TRUE(caught);
    // The guard has to restore the very handlers that were there before the first round.
    EXPECT_EQ(FaultHandlers(), handlers);
    EXPECT_EQ(PoolGlobals().ksPool, nullptr);
    // Accepts -1 or kTimerMisc and nothing else, so a timer left on the failed knowledge source is
    // noticed.
    EXPECT_EQ(StageTimerGlobals().running, StageTimerGlobals().running < 0 ? -1 : kTimerMisc);
    // After a processor fault the blackboard is empty; a thrown exception leaves the page.
    EXPECT_EQ(TheBlackboard().GetRootList()->Count(), k.fault ? 0 : 1);
    // The ordinary exception left its page in place, so it is removed here and the next run starts
    // from an empty blackboard in each round.
    if (!k.fault) TheBlackboard().Clear(), TheBlackboard().Setup();
    // The next run in the same process works.
    Load("procedure main { run PREPARE_PAGE this PAGE run WORD_MAKER component TEXT_REGION }\n",
         {"WORD_MAKER=trace"});
    kwBBO* next = NewPage(1, 0);
    EXPECT_EQ(Run(next), kStatusOk);
    // PREPARE_PAGE is not registered a second time; the trace fake from the start of the round
    // still serves.
    EXPECT_EQ(FakeTrace(), Line("PREPARE_PAGE", next) + Line("WORD_MAKER", Child(next, 0)));
    TheBlackboard().Clear();
    TheBlackboard().Setup();
  }
}

using StrategyRunDeathTest = StrategyRunTest;

// The same division first becomes the exception under the guard and then, called directly, kills a
// child process with SIGFPE. Running the guarded case first also shows that the guard left the
// default action in place.
TEST_F(StrategyRunDeathTest, OutsideAKnowledgeSourceAFaultKeepsItsDefaultAction) {
  // This style starts the test binary anew for the child, which repeats the test up to the death
  // statement, instead of going on in a plain fork.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  Load("procedure main { run WORD_MAKER this PAGE }\n", {"WORD_MAKER=divide"});
  kwBBO* page = NewPage();
  EXPECT_THROW(Run(page), BlackboardException);
  // The same knowledge source called directly, with no run around it.
  kwKS* ks = GetKS(20);
  ASSERT_NE(ks, nullptr);
  // A new page is needed, because the fault above cleared the blackboard with the first one.
  kwBBO* other = NewPage();
#if defined(__SANITIZE_ADDRESS__)
  // The address checker's own handler is the default here: it reports the
  // fault and exits.
  EXPECT_DEATH(ks->RunOnBBO(other), "FPE");
#else
  EXPECT_EXIT(ks->RunOnBBO(other), ::testing::KilledBySignal(SIGFPE), "");
#endif
}

// A knowledge source whose fault is met again while it is being unwound: a
// frame on the way out (here a destructor that may throw) faults too. The
// faults are calls the compiler cannot see into, so that the frames around
// them unwind as the recognizer's own do.
int* volatile unwindTarget = nullptr;
// The target stays null, so a call raises SIGSEGV. As the pointer is volatile, the compiler has to
// read it and cannot reason from its being null.
__attribute__((noinline)) void WriteThroughUnwindTarget(int value) { *unwindTarget = value; }
void (*volatile writeThrough)(int) = WriteThroughUnwindTarget;

struct FaultsOnTheWayOut {
  ~FaultsOnTheWayOut() noexcept(false) { writeThrough(2); }
};

// The first write faults and the handler throws. Unwinding then runs the guard object's
// destructor, whose write faults while faultInFlight is still set, so the handler ends the process
// instead of throwing again.
class FaultTwiceKS : public kwKS {
 public:
  FaultTwiceKS() : kwKS(20) {}
  Status RunOnBBO(kwBBO*) override {
    FaultsOnTheWayOut guard;
    writeThrough(1);
    return kStatusOk;
  }
};

// A fault inside a frame that may not be left by an exception.
class FaultInNoexceptKS : public kwKS {
 public:
  FaultInNoexceptKS() : kwKS(20) {}
  Status RunOnBBO(kwBBO*) override {
    Fault();
    return kStatusOk;
  }

 private:
  // The thrown fault cannot pass this frame, so the runtime calls terminate, and EndOnTerminate
  // finds faultInFlight set and exits with code 1.
  static void Fault() noexcept { writeThrough(3); }
};

TEST_F(StrategyRunDeathTest, AFaultWhileAFaultIsHandledEndsTheJobWithTheFatalError) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // RunKSGuarded uses nothing of the node but its run count, so a default node is enough.
  kwStrategyNode node;
  kwBBO* page = NewPage();
  FaultTwiceKS twice;
  // Both the exit code and the text on stderr are checked, which tells this ending from an abort
  // or a plain signal death.
  EXPECT_EXIT(RunKSGuarded(&node, &twice, page), ::testing::ExitedWithCode(1), "Fatal Error in Scrivan Server");
  FaultInNoexceptKS inNoexcept;
  EXPECT_EXIT(RunKSGuarded(&node, &inNoexcept, page), ::testing::ExitedWithCode(1), "Fatal Error in Scrivan Server");
  // A single fault is still the blackboard exception, in the same process.
  Load("procedure main { run WORD_MAKER this PAGE }\n", {"WORD_MAKER=nullwrite"});
  EXPECT_THROW(Run(NewPage()), BlackboardException);
}

TEST_F(StrategyRunTest, AUserStopEndsTheRunWith9026) {
  Load("procedure main { run REGION_FINDER component TEXT_REGION }\n", {"REGION_FINDER=stop"});
  kwBBO* page = NewPage(5, 0);
  EXPECT_EQ(Run(page), kStatusUserStop);
  // The first region's run is completed and traced; the stop is met before a second one begins.
  EXPECT_EQ(FakeTrace(), Line("REGION_FINDER", Child(page, 0)));
  EXPECT_FALSE(CheckUserStop(false));  // taken by the run

  // A request from elsewhere while the sleeping runs go on.
  Load("procedure main { run REGION_FINDER component TEXT_REGION }\n", {"REGION_FINDER=sleep:50"});
  kwBBO* many = NewPage(100, 0);
  // The request comes once the first run has begun, however late that is.
  static std::atomic<int> begun;
  // Static, so that the lambdas can use it without a capture, and set to 0 before the sink and the
  // thread can touch it.
  begun = 0;
  SetFakeTraceSink([](const char*) { ++begun; });
  std::thread stopper([] {
    // The wait is bounded, so the thread ends and join returns even if no run begins.
    for (int i = 0; i < 60000 && begun == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    RequestUserStop();
  });
  Status status = Run(many);
  stopper.join();
  SetFakeTraceSink(nullptr);
  EXPECT_EQ(status, kStatusUserStop);
  size_t runs = 0;
  // Each run leaves one line in the trace, so counting line ends counts runs.
  for (char c : FakeTrace()) runs += c == '\n';
  // At least one, since the request normally waits for the first trace line; fewer than 100, since
  // the stop has to cut the walk short.
  EXPECT_GE(runs, 1u);
  EXPECT_LT(runs, 100u);
}

// A push saves the running timer and a pop brings it back: 20 is saved at depth 2, 27 runs, the
// first pop returns to 20 and the second to Misc. One pop too many changes nothing and leaves the
// depth at 0.
TEST_F(StrategyRunTest, NestedStageTimersComeBackInOrder) {
  int32_t depth = PushStageTimer();  // starts the timers: Misc runs
  EXPECT_EQ(depth, 1);
  EXPECT_EQ(StageTimerGlobals().running, kTimerMisc);
  SwitchStageTimer(20, "WORD_MAKER", true);
  EXPECT_EQ(PushStageTimer(), 2);
  SwitchStageTimer(27, "CHAR_REC_NN", true);
  PopStageTimer();
  EXPECT_EQ(StageTimerGlobals().running, 20);
  PopStageTimer();
  EXPECT_EQ(StageTimerGlobals().running, kTimerMisc);
  PopStageTimer();  // nothing pushed
  EXPECT_EQ(StageTimerGlobals().running, kTimerMisc);
  EXPECT_EQ(StageTimerGlobals().depth, 0);
}

}  // namespace

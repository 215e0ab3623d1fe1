/*
 * Drives the handler chain with real raises and checks what is left behind: the code and message
 * in the frame, the order of the cleanups and the chain head. Further tests cover the translation
 * of internal codes and the superexec check. They read LastPSError, which is process-wide and
 * overwritten by later errors, so each reads it soon after the call it checks.
 */
#include "interp/base/errors.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/testsupport.h"

namespace {

// A resource held by a frame that must be released when an error passes.
struct Held {
  std::vector<std::string>* log;
  std::string name;
};

TEST(Errors, RaiseUnwindsInnermostFirstAndReleases) {
  std::vector<std::string> log;
  HandlerFrame outer;
  bool ok = RunProtected(outer, [&] {
    Held a{&log, "outer"};
    RunGuarded(
        [&] {
          Held b{&log, "middle"};
          // The raise reaches this inner frame first. Its cleanup logs, then Reraise passes 515
          // and 77 to the middle frame, which does the same towards outer.
          RunGuarded([&] { RaiseError(kErrLimitCheck, 77); }, [&] { log.push_back("release inner"); });
        },
        [&] { log.push_back("release middle"); });
  });
  EXPECT_FALSE(ok);
  EXPECT_EQ(outer.code, kErrLimitCheck);
  EXPECT_EQ(outer.message, 77);
  EXPECT_EQ(log, (std::vector<std::string>{"release inner", "release middle"}));
  // Every frame took itself off the chain, although none of them ended normally.
  EXPECT_EQ(*CurrentHandlerFrame(), nullptr);
}

TEST(Errors, FrameIsUnlinkedBeforeItsErrorPathRuns) {
  HandlerFrame f;
  // A marker that is neither null nor a frame's address, so an error path that never ran cannot
  // pass for a correct head.
  HandlerFrame* headInErrorPath = reinterpret_cast<HandlerFrame*>(1);
  HandlerFrame outer;
  RunProtected(outer, [&] {
    if (!RunProtected(f, [] { RaiseError(kRaiseStop); })) headInErrorPath = *CurrentHandlerFrame();
  });
  EXPECT_EQ(headInErrorPath, &outer);
  EXPECT_EQ(f.code, kRaiseStop);
}

TEST(Errors, NormalEndPopsFrame) {
  HandlerFrame f;
  int ran = 0;
  EXPECT_TRUE(RunProtected(f, [&] { ++ran; }));
  EXPECT_EQ(ran, 1);
  EXPECT_EQ(*CurrentHandlerFrame(), nullptr);
}

TEST(Errors, RaiseWithoutFrameIsFatal) {
  // The number is written out, so a changed value of kFatalNoHandlerFrame fails here.
  EXPECT_EQ(FatalIdOf([] { RaiseError(kErrIOError); }), 0x23000001);
}

TEST(Errors, InternalCodesMapToNames) {
  // 511 and 523 sit just outside the mapped range on either side; kRaiseStop stands for the
  // negative raise codes.
  const struct {
    int32_t code;
    int expected;
  } cases[] = {
      {512, int(PSError::invalidaccess)},   {513, int(PSError::invalidfileaccess)},
      {514, int(PSError::ioerror)},         {515, int(PSError::limitcheck)},
      {516, int(PSError::rangecheck)},      {517, int(PSError::undefined)},
      {518, int(PSError::undefinedfilename)}, {519, int(PSError::undefinedresult)},
      {520, int(PSError::invalidid)},       {521, int(PSError::configurationerror)},
      {522, int(PSError::typecheck)},       {511, -1},
      {523, -1},                             {kRaiseStop, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    EXPECT_EQ(PSErrorOfCode(c.code), c.expected);
    // The 99 shows whether the slot was written: an unmapped code must leave it there.
    PSObject slot = MakeInteger(99);
    int32_t r = MapErrorCode(c.code, &slot);
    if (c.expected >= 0) {
      EXPECT_EQ(r, kRaisePSError);
      EXPECT_EQ(LastPSError(), c.expected);
    } else {
      EXPECT_EQ(r, c.code);
      EXPECT_EQ(ObjInt(slot), 99);
    }
  }
}

TEST(Errors, NamedRaisersRecordTheirName) {
  HandlerFrame f;
  EXPECT_FALSE(RunProtected(f, [] { RaiseLimitCheck(); }));
  EXPECT_EQ(f.code, kRaisePSError);
  EXPECT_EQ(LastPSError(), int(PSError::limitcheck));
  EXPECT_STREQ(kErrorNameTexts[int(PSError::stackunderflow)], "stackunderflow");
  EXPECT_STREQ(kErrorNameTexts[int(PSError::stackoverflow)], "stackoverflow");
  EXPECT_STREQ(kErrorNameTexts[int(PSError::VMerror)], "VMerror");
}

// At namespace scope because the query is a plain function pointer, and a lambda that captured a
// local could not convert to one.
bool g_superExec = false;

TEST(Errors, SuperExecLiftsAccessChecks) {
  SetSuperExecQuery([] { return g_superExec; });
  HandlerFrame f;
  g_superExec = true;
  EXPECT_TRUE(RunProtected(f, [] { CheckSuperExecAccess(); }));
  g_superExec = false;
  EXPECT_FALSE(RunProtected(f, [] { CheckSuperExecAccess(); }));
  EXPECT_EQ(LastPSError(), int(PSError::invalidaccess));
  // The query outlives the test, so it is removed before other tests can meet it.
  SetSuperExecQuery(nullptr);
}

}  // namespace

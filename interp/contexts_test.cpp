// Tests of contexts: the executive context the engine makes, identifiers, pending events and the interrupt hold.
#include "interp/contexts.h"

#include <gtest/gtest.h>

#include <string>

#include "interp/access.h"
#include "interp/base/errors.h"
#include "interp/context.h"
#include "interp/engine.h"
#include "interp/graphics/device.h"
#include "interp/memory/caches.h"
#include "interp/pkgservices.h"
#include "interp/vm/vm.h"
#include "interp/vm/vmroot.h"
#include "tests/hostinterp.h"

namespace {

// Starts a host interpreter on a fake host for each test, inspects the context the engine made,
// and forgets the interpreter afterwards. The tests reach that context through the C++ calls, by
// running PostScript jobs, or both. They share its pending event, its hold count and the superexec
// depth of the global context state. Tests that post several events reset the first two with
// Clear, so one case cannot influence the next.
class ContextsTest : public ::testing::Test {
 protected:
  FakeHost host;
  void SetUp() override {
    InitHostInterpreterConfig(&host);
    ASSERT_TRUE(StartHostInterpreter(&host));
  }
  void TearDown() override { ForgetHostInterpreter(); }
  PSContext* Current() { return CurrentContext(); }
  // The event kind may stay stale because it counts only while pending is 1. The terminated flag
  // and the superexec depth are not reset here, so a test that changes them restores them itself.
  void Clear() {
    Current()->pending = 0;
    Current()->state->holdCount = 0;
  }
};

TEST_F(ContextsTest, JobsRunInTheExecutiveContext) {
  PSContext* c = Current();
  ASSERT_NE(c, nullptr);
  ASSERT_NE(c->space, nullptr);
  EXPECT_EQ(c->space->vm, g_localVM);
  EXPECT_TRUE(g_localRoot->rootFlags & kRootExecutive);
  std::string name(RefTo<const char>(c->state->initial.value), ObjLength(c->state->initial));
  EXPECT_EQ(name, "Rorav");
  // One space at a time.
  EXPECT_EQ(CreateSpace(nullptr, 0, 0), nullptr);
  // A null space asks for kind 0, so this meets the same refusal as the call above.
  EXPECT_EQ(CreateSpaceFor(nullptr, 1), nullptr);
}

TEST_F(ContextsTest, Identifiers) {
  uint32_t id = CurrentContextId();
  EXPECT_EQ(FindContextById(id), Current());
  EXPECT_EQ(ContextStaticsById(id), Current()->state->statics);
  // The same index with an older generation: the start-up context's, destroyed.
  uint32_t stale = (id & 0x3FF) | (((id >> 10) - 1) << 10);
  // With index 1 and generation 2 the id is 0x801 and the stale one 0x401. Both select the same
  // table slot, so the lookup has to compare the generation too.
  EXPECT_EQ(FindContextById(stale), nullptr);
  EXPECT_EQ(FindContextById(0), nullptr);
  EXPECT_EQ(FindContextById(id + 1), nullptr);
  // The enumeration takes its own last answer as the cursor: 0 yields the sole context, and that
  // id yields 0, the end.
  EXPECT_EQ(NextContextIdOfVM(g_localVM, 0), id);
  EXPECT_EQ(NextContextIdOfVM(g_localVM, id), 0u);
  EXPECT_EQ(NextSpaceVM(nullptr), g_localVM);
  EXPECT_EQ(NextSpaceVM(g_localVM), nullptr);
  EXPECT_EQ(SwitchContext(Current()), 1);
}

// A context holds one event, so a second post either replaces the first or is dropped. The numeric
// value of the kind does not decide: abort (4) gives way to interrupt (2) but displaces timeout
// (3).
TEST_F(ContextsTest, WhichPendingEventWins) {
  struct Case {
    uint32_t first;
    uint32_t second;
    uint32_t pending;
  } cases[] = {
      {kEventTerminate, kEventAbort, kEventTerminate},   {kEventInterrupt, kEventTimeout, kEventInterrupt},
      {kEventAbort, kEventInterrupt, kEventInterrupt},   {kEventAbort, kEventYield, kEventAbort},
      {kEventInterrupt, kEventTerminate, kEventTerminate}, {kEventTimeout, kEventAbort, kEventAbort},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.first) + " then " + std::to_string(c.second));
    Clear();
    PostContextEvent(Current(), c.first);
    PostContextEvent(Current(), c.second);
    EXPECT_EQ(Current()->pending, 1u);
    EXPECT_EQ(Current()->pendingKind, c.pending);
  }
  Clear();
}

TEST_F(ContextsTest, EventsBecomeControlCodes) {
  struct Case {
    uint32_t kind;
    int32_t code;
  } cases[] = {{kEventYield, kRaiseYield},         {kEventTerminate, kRaiseTerminate}, {kEventInterrupt, kRaiseInterrupt},
               {kEventTimeout, kRaiseTimeout},     {kEventAbort, kRaiseAbortJob}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    Clear();
    PostContextEvent(Current(), c.kind);
    EXPECT_EQ(PendingControlCode(), c.code);
    // Asking for the code consumes the event, so the second call finds nothing.
    EXPECT_EQ(PendingControlCode(), 0);
  }
}

TEST_F(ContextsTest, TheHoldDefersInterruptsButNotTerminate) {
  Clear();
  // Holding is refused outside superexec, so the depth is raised by hand for the two calls.
  // Releasing needs no such permission.
  g_contextState->superexecDepth = 1;
  HoldInterruptsOperator();
  HoldInterruptsOperator();
  g_contextState->superexecDepth = 0;
  PostContextEvent(Current(), kEventInterrupt);
  EXPECT_EQ(PendingControlCode(), 0);
  // Holds nest: the count goes from 2 to 1 here and still defers. The next release brings it to 0,
  // and the interrupt posted meanwhile is delivered, not lost.
  ReleaseInterruptsOperator();
  EXPECT_EQ(PendingControlCode(), 0);
  ReleaseInterruptsOperator();
  EXPECT_EQ(PendingControlCode(), kRaiseInterrupt);

  // The reset keeps a pending quit and drops a deferrable event.
  Clear();
  g_contextState->superexecDepth = 1;
  PostContextEvent(Current(), kEventTerminate);
  ResetInterruptHoldOperator();
  EXPECT_EQ(Current()->pending, 1u);
  EXPECT_EQ(PendingControlCode(), kRaiseTerminate);
  Current()->state->holdCount = 1;
  PostContextEvent(Current(), kEventAbort);
  ResetInterruptHoldOperator();
  EXPECT_EQ(Current()->pending, 0u);
  EXPECT_EQ(Current()->state->holdCount, 0);
  g_contextState->superexecDepth = 0;
  // A release below zero stays at zero.
  ReleaseInterruptsOperator();
  EXPECT_EQ(Current()->state->holdCount, 0);
}

// The first job shows that the shared and global operators work on one allocation mode: setglobal
// changes what currentshared answers, and setshared what currentglobal answers. The FontDirectory
// job shows that the name follows this mode as well.
TEST_F(ContextsTest, OperatorsOfTheContextSets) {
  struct Case {
    const char* job;
    const char* output;
  } cases[] = {
      {"currentglobal = true setglobal currentglobal = currentshared = false setshared currentglobal =",
       "false\ntrue\ntrue\nfalse\n"},
      {"realtime type = usertime type =", "integertype\nintegertype\n"},
      {"true setglobal FontDirectory systemdict /GlobalFontDirectory get eq = false setglobal "
       "FontDirectory systemdict /GlobalFontDirectory get eq =",
       "true\nfalse\n"},
      {"quit", "%%[ Error: invalidaccess; OffendingCommand: quit ]%%\n"},
      // A job may not hold off the host's interrupts.
      {".holdinterrupts", "%%[ Error: invalidaccess; OffendingCommand: .holdinterrupts ]%%\n"},
      // Nor drop them.
      {".resetinterrupthold", "%%[ Error: invalidaccess; OffendingCommand: .resetinterrupthold ]%%\n"},
      {".releaseinterrupts (fine) =", "fine\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.job);
    EXPECT_EQ(RunHostJob(&host, c.job).output, c.output);
  }
}

TEST_F(ContextsTest, TerminatedAndNullContextsTakeNoEvents) {
  Clear();
  PostContextEvent(nullptr, kEventAbort);
  // The flag is set by hand on the live context and taken off again, so that the fixture ends with
  // the context as it was.
  Current()->state->flags |= kContextTerminated;
  PostContextEvent(Current(), kEventAbort);
  Current()->state->flags &= ~kContextTerminated;
  EXPECT_EQ(Current()->pending, 0u);
}

// The resource cache keeps instances found in a context; when the context
// goes they go with it, also those whose instance is no object of its VM.
TEST_F(ContextsTest, DestroyingAContextAndItsVMEmptiesTheResourceCache) {
  // Found once, so cached; the local instance dictionaries are then dropped
  // (userdict outlives the context's VM), so only the cache still knows it.
  ASSERT_EQ(RunString("/Cached 5 /Generic defineresource pop /Cached /Generic findresource pop "
                      "userdict /.LocalResources undef"),
            0);
  NamedCache* cache = FindNamedCache("Resource");
  ASSERT_NE(cache, nullptr);
  // Without this check an empty cache would let the later comparison with 0 pass without proving
  // anything.
  ASSERT_GT(cache->total, 0);
  // Taken now, because the space can no longer be reached through the current context once that is
  // destroyed. The context must go first: FreeSpace answers 0 while the space still has one.
  PSSpace* space = Current()->space;
  DestroyContext();
  ASSERT_EQ(FreeSpace(space), 1);
  EXPECT_EQ(cache->total, 0);

  PSSpace* next = CreateSpaceFor(nullptr, 1);
  ASSERT_NE(next, nullptr);
  PSContext* c = CreateNamedContext(next, NullInputStream(), NullOutputStream(), NewUnboundForwardingDevice(), "Next");
  ASSERT_NE(c, nullptr);
  // CreateNamedContext does not make its context current, so the switch is needed before a job can
  // run.
  ASSERT_EQ(SwitchContext(c), 1);
  EXPECT_EQ(RunHostJob(&host, "/Cached /Generic findresource =").output,
            "%%[ Error: undefinedresource; OffendingCommand: findresource ]%%\n");
  // An answer of 6 shows that the new definition is found, not the 5 cached before.
  EXPECT_EQ(RunHostJob(&host, "/Cached 6 /Generic defineresource pop /Cached /Generic findresource =").output, "6\n");
}

}  // namespace

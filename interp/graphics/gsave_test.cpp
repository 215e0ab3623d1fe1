/*
 * Exercises the chain of graphics states both by direct calls and by small PostScript jobs.
 * RunForStack answers the operands a job leaves, or the error it ends in, as text to compare;
 * Raised answers 0 or the error number plus one for a direct call. Devices with counting or
 * failing hooks show when installs, uninstalls and frees happen, and reference counts read before
 * and after a step show that each holder gives back what it took.
 */
#include "interp/graphics/gsave.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "interp/context.h"
#include "interp/graphics/color.h"
#include "interp/graphics/colorspace.h"
#include "interp/graphics/device.h"
#include "interp/graphics/gstate.h"
#include "interp/stacks.h"
#include "interp/vm/gc.h"
#include "interp/vm/vm.h"
#include "tests/corecontext.h"
#include "tests/psjob.h"

namespace {

class GSaveTest : public CoreTest {
 protected:
  void SetUp() override {
    CoreTest::SetUp();
    PreparePostScriptJobs();
  }
};

// A forwarding device whose hooks count its installs and uninstalls.
struct CountedDevice {
  int32_t installs = 0;
  int32_t uninstalls = 0;
  int32_t frees = 0;
  DeviceRecord* device = nullptr;
};
void CountInstall(void* d) { ++static_cast<CountedDevice*>(d)->installs; }
void CountUninstall(void* d) { ++static_cast<CountedDevice*>(d)->uninstalls; }
void CountFree(void* d) { ++static_cast<CountedDevice*>(d)->frees; }
// The entries go by position: free, uninstall, install. Exchanging the last two would swap the
// counts the tests compare.
const DeviceHooks kCountingHooks = {CountFree, CountUninstall, CountInstall};

DeviceRecord* NewCountedDevice(CountedDevice* c) {
  c->device = NewForwardingDevice(nullptr);
  // The hooks are attached after the device is made, and the counters stay in the caller's
  // structure, so they can still be read once the device is freed.
  c->device->hooks = kCountingHooks;
  c->device->hookData = c;
  return c->device;
}

TEST_F(GSaveTest, ThirtyOneStatesFitOnTheBottomOne) {
  ASSERT_EQ(g_gstateChain->depth, 1);
  // The context starts with one state, so 31 pushes give depth 32. The next is refused, and
  // because GSave tests the limit before allocating, depth and top stay the same.
  for (int i = 0; i < 31; ++i) ASSERT_EQ(Raised([] { GSave(); }), 0) << i;
  EXPECT_EQ(g_gstateChain->depth, 32);
  EXPECT_EQ(Raised([] { GSave(); }), static_cast<int32_t>(PSError::limitcheck) + 1);
  EXPECT_EQ(g_gstateChain->depth, 32);
  GState* top = g_gstate;
  EXPECT_EQ(Raised([] { GSave(); }), static_cast<int32_t>(PSError::limitcheck) + 1);
  EXPECT_EQ(g_gstate, top);
}

TEST_F(GSaveTest, ChainRules) {
  struct Case {
    const char* name;
    const char* job;
    const char* stack;
  };
  // In the third case the save's state takes gray 0.5, and grestore replaces it by a copy of the
  // 0.25 state below. The same happens after 0.75, so both reads give 0.25, and the save object
  // rolled to the top can still be restored.
  const std::vector<Case> cases = {
      {"grestore on the bottom state does nothing", "0.5 setgray grestore grestore currentgray", "0.5"},
      {"grestore goes back to the state gsave saved", "0.1 setgray gsave 0.9 setgray grestore currentgray", "0.1"},
      {"grestore at a save's state keeps it", "0.25 setgray save 0.5 setgray grestore currentgray 0.75 setgray "
                                              "grestore currentgray exch 3 -1 roll restore",
       "0.25 0.25"},
      {"grestoreall stops at the save's state", "0.2 setgray save 0.3 setgray gsave 0.4 setgray gsave grestoreall "
                                                "currentgray exch restore currentgray",
       "0.2 0.2"},
      {"restore pops what gsave pushed", "0.6 setgray save gsave gsave 0.7 setgray restore currentgray", "0.6"},
      {"a gstate keeps what it copied", "0.3 setgray gstate 0.8 setgray setgstate currentgray", "0.3"},
      {"currentgstate rewrites a gstate", "0.3 setgray gstate 0.8 setgray currentgstate 0.1 setgray setgstate "
                                          "currentgray",
       "0.8"},
      {"restore undoes currentgstate", "0.3 setgray gstate save exch 0.8 setgray currentgstate exch restore "
                                       "setgstate currentgray",
       "0.3"},
      {"copy of gstates", "0.3 setgray gstate 0.6 setgray gstate exch copy 0.9 setgray setgstate currentgray",
       "0.6"},
      {"setgstate keeps the save mark", "save gstate 0.5 setgray setgstate grestore restore (ok)", "(ok)"},
  };
  // In the copy case exch puts the 0.3 gstate on top as the destination, so it receives 0.6. In
  // the last case setgstate must keep the mark, or grestore would remove the state that restore
  // looks for.
  for (const Case& c : cases) EXPECT_EQ(RunForStack(c.job), c.stack) << c.name;
}

TEST_F(GSaveTest, GStateOperandErrors) {
  struct Case {
    const char* name;
    const char* job;
    const char* stack;
  };
  // The order of setglobal and setcolorspace decides the global cases: a colour space set under
  // local allocation brings a local object into the state, which a global gstate must refuse.
  const std::vector<Case> cases = {
      {"null setgstate", "null setgstate", "error: typecheck"},
      {"a dictionary to setgstate", "1 dict setgstate", "error: typecheck"},
      {"currentgstate of a read-only gstate", "gstate readonly currentgstate", "error: invalidaccess"},
      {"setgstate of an unreadable gstate", "gstate noaccess setgstate", "error: invalidaccess"},
      {"a global gstate of a local colour space", "/DeviceRGB setcolorspace true setglobal gstate",
       "error: invalidaccess"},
      {"a global gstate of global objects", "true setglobal /DeviceRGB setcolorspace gstate gcheck", "true"},
      {"currentgstate into a global gstate", "true setglobal gstate false setglobal /DeviceRGB setcolorspace "
                                             "currentgstate",
       "error: invalidaccess"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(RunForStack(c.job), c.stack) << c.name;
    // A case may leave global allocation on, which would change the meaning of the next one.
    RunForStack("false setglobal");
  }
}

TEST_F(GSaveTest, CacheDeviceForbidsColourAndGStateObjects) {
  // The gstate is made before the flag is set, since the operator gstate is itself refused under
  // it.
  ASSERT_EQ(RunForStack("/g gstate def"), "");
  g_gstate->flags |= kGSCacheDevice;
  for (const char* job : {"gstate", "g currentgstate", "g setgstate", "0.5 setgray", "1 0 0 setrgbcolor",
                          "0 0 0 1 setcmykcolor", "0 0 1 sethsbcolor", "/DeviceRGB setcolorspace", "0 setcolor"})
    EXPECT_EQ(RunForStack(job), "error: undefined") << job;
  g_gstate->flags &= ~kGSCacheDevice;
}

TEST_F(GSaveTest, DeviceChangesInstallAndUninstall) {
  CountedDevice a;
  SetGStateDevice(NewCountedDevice(&a));
  EXPECT_EQ(a.installs, 1);
  ASSERT_EQ(RunForStack("gstate /g exch def g setgstate"), "");
  EXPECT_EQ(a.installs, 1) << "the same device: no install";
  EXPECT_EQ(a.uninstalls, 0);
  ASSERT_EQ(RunForStack("gsave nulldevice"), "");
  EXPECT_EQ(a.uninstalls, 1);
  ASSERT_EQ(RunForStack("grestore"), "");
  EXPECT_EQ(a.installs, 2);
  // The nulldevice here brings the second uninstall, and setgstate then finds a device other than
  // the one in g and installs it a third time.
  ASSERT_EQ(RunForStack("nulldevice g setgstate"), "");
  EXPECT_EQ(a.installs, 3);
  EXPECT_EQ(a.uninstalls, 2);
  // The gstate g holds a reference throughout, so the device outlives the moments when the current
  // state has the null device.
  EXPECT_EQ(a.frees, 0);
}

TEST_F(GSaveTest, GStateObjectsDropTheirReferencesWhenTheyGo) {
  CountedDevice a;
  DeviceRecord* d = NewCountedDevice(&a);
  SetGStateDevice(d);
  ColorRecord* color = g_gstate->color;
  uint32_t deviceRefs = d->refCount;
  uint32_t colorRefs = color->refCount;
  // The three objects are made after the save, so restore drops their records and with them their
  // references, although pop had already taken them off the stack.
  ASSERT_EQ(RunForStack("save gstate gstate gstate pop pop pop restore"), "");
  EXPECT_EQ(d->refCount, deviceRefs) << "restore";
  // With no save around them, popped gstates remain in VM and keep their two device references
  // until a collection finds them unreachable.
  ASSERT_EQ(RunForStack("gstate gstate pop pop"), "");
  EXPECT_EQ(d->refCount, deviceRefs + 2);
  CollectLocal(g_localVM);
  EXPECT_EQ(d->refCount, deviceRefs) << "collection";
  EXPECT_EQ(g_gstate->color, color);
  EXPECT_EQ(color->refCount, colorRefs);
  // A kept gstate survives a collection with what it holds.
  ASSERT_EQ(RunForStack("0.4 setgray /kept gstate def 0.9 setgray"), "");
  CollectLocal(g_localVM);
  EXPECT_EQ(RunForStack("kept setgstate currentgray"), "0.4");
}

TEST_F(GSaveTest, ManyReferencesToOneColourAndDevice) {
  CountedDevice a;
  DeviceRecord* d = NewCountedDevice(&a);
  SetGStateDevice(d);
  ColorRecord* color = g_gstate->color;
  uint32_t deviceRefs = d->refCount, colorRefs = color->refCount;
  // More than 65535, the largest 16-bit value: a count of that width would wrap, and 70000
  // references would look like 4464.
  constexpr int kCopies = 70000;
  std::vector<GState> copies(kCopies);
  for (GState& s : copies) CopyGStateInto(&s, false);
  EXPECT_EQ(d->refCount, deviceRefs + kCopies);
  EXPECT_EQ(color->refCount, colorRefs + kCopies);
  for (GState& s : copies) ReleaseGStateRecord(&s);
  EXPECT_EQ(d->refCount, deviceRefs);
  EXPECT_EQ(color->refCount, colorRefs);
  EXPECT_EQ(a.frees, 0);
  EXPECT_EQ(RunForStack("0.5 setgray currentgray"), "0.5");
}

TEST_F(GSaveTest, CopyOnWriteOfTheColour) {
  ColorRecord* shared = g_gstate->color;
  uint32_t id = shared->space->id;
  GSave();
  EXPECT_EQ(g_gstate->color, shared);
  // The gsaved state shares the colour record, so the change must go to a new record for the top;
  // otherwise grestore would bring back 0.5.
  ASSERT_EQ(RunForStack("0.5 setgray"), "");
  EXPECT_NE(g_gstate->color, shared) << "a shared record is copied before a change";
  EXPECT_EQ(g_gstate->color->space->id, id) << "the same kind keeps the space";
  GRestore();
  EXPECT_EQ(g_gstate->color, shared);
  EXPECT_EQ(RunForStack("currentgray"), "0.0");
}

TEST_F(GSaveTest, StatesCompareForTheFormCache) {
  GState a, b;
  CopyGStateInto(&a, false);
  // The first three flags are for the font and the last three for the line parameters, each in the
  // order queried, changed, queried first.
  const FormDependencyRecord none{}, lines{0, 0, 0, 1, 0, 1}, fonts{1, 0, 1, 0, 0, 0};
  struct Case {
    const char* name;
    void (*change)(GState* s);
    const FormDependencyRecord* dependency;
    bool equal;
  };
  // An integer serves as the other font, because the comparison looks only at type and value.
  const std::vector<Case> cases = {
      {"a copy", [](GState*) {}, &none, true},
      {"another translation", [](GState* s) { s->ctm.tx += 5.0f; }, &none, true},
      {"another scale", [](GState* s) { s->ctm.a = 2.0f; }, &none, false},
      {"another width, lines not read", [](GState* s) { s->lineWidth = 3.0f; }, &none, true},
      {"another width, lines read", [](GState* s) { s->lineWidth = 3.0f; }, &lines, false},
      {"another font, fonts not read", [](GState* s) { s->font = MakeInteger(1); }, &none, true},
      {"another font, fonts read", [](GState* s) { s->font = MakeInteger(1); }, &fonts, false},
      {"another flatness", [](GState* s) { s->flatness = 2.0f; }, &none, false},
      {"overprint", [](GState* s) { s->flags |= kGSOverprint; }, &none, false},
      {"another phase", [](GState* s) { s->halftonePhaseX = 1; }, &none, false},
  };
  for (const Case& c : cases) {
    // A plain assignment takes no references, so b only borrows what a holds and a alone is
    // released at the end.
    b = a;
    c.change(&b);
    EXPECT_EQ(GStatesEqual(&a, &b, c.dependency), c.equal) << c.name;
  }
  b = a;
  ASSERT_EQ(RunForStack("1 0 0 setrgbcolor"), "");
  b.color = g_gstate->color;
  EXPECT_FALSE(GStatesEqual(&a, &b, &none)) << "another colour";
  ReleaseGStateRecord(&a);
}

TEST_F(GSaveTest, DependencyNotes) {
  FormDependencyRecord r{};
  g_activeFormDependency = &r;
  NoteFontQueried();
  EXPECT_EQ(r.fontQueried, 1u);
  EXPECT_EQ(r.fontQueriedFirst, 1u);
  NoteStrokeParamsChanged();
  // The change came before this first query, so the form saw its own line parameters and not
  // inherited ones.
  NoteStrokeParamsQueried();
  EXPECT_EQ(r.lineQueried, 1u);
  EXPECT_EQ(r.lineQueriedFirst, 0u) << "changed before it was read";
  // The operator gstate notes a read of both groups and setgstate a change of both; the earlier
  // font query keeps its first flag at 1.
  ASSERT_EQ(RunForStack("gstate setgstate"), "");
  EXPECT_EQ(r.fontChanged, 1u);
  EXPECT_EQ(r.fontQueriedFirst, 1u) << "read first stays";
  // The record is a local variable, so the global pointer must not outlive the test.
  g_activeFormDependency = nullptr;
}

// A device whose installation fails.
void FailInstall(void*) { RaiseRangeCheck(); }
const DeviceHooks kFailingInstall = {nullptr, nullptr, FailInstall};

TEST_F(GSaveTest, InstallErrorsWaitInGrestoreAndPropagateInSetgstate) {
  DeviceRecord* bad = NewForwardingDevice(nullptr);
  bad->hooks = kFailingInstall;
  AddDeviceRef(bad);
  EXPECT_EQ(Raised([&] { SetGStateDevice(bad); }), static_cast<int32_t>(PSError::rangecheck) + 1);
  ASSERT_EQ(GetGStateDevice(), bad) << "installed before its install procedure failed";
  ASSERT_EQ(RunForStack("gstate /g exch def"), "");
  GSave();
  ASSERT_EQ(RunForStack("nulldevice"), "");
  // The pop brings back the failing device, and its install error is kept as a pending interrupt,
  // so grestore itself returns normally.
  EXPECT_EQ(Raised([] { GRestore(); }), 0);
  EXPECT_NE(PendingInterrupt(), 0) << "the error waits for the next poll";
  SetPendingInterrupt(0);
  EXPECT_EQ(GetGStateDevice(), bad);
  // Without another device in between, setgstate would see no change and never call the failing
  // install.
  ASSERT_EQ(RunForStack("nulldevice"), "");
  EXPECT_EQ(RunForStack("g setgstate"), "error: rangecheck");
  EXPECT_EQ(PendingInterrupt(), 0);
}

// A context's chain stays while it is switched out; its device is told.
TEST_F(GSaveTest, ContextNotifications) {
  CountedDevice counted;
  SetGStateDevice(NewCountedDevice(&counted));
  GSave();
  GState* top = g_gstate;
  GraphicsStaticsNotify(StaticsReason::SwitchedOut);
  EXPECT_EQ(counted.uninstalls, 1);
  EXPECT_EQ(g_gstate, nullptr);
  GraphicsStaticsNotify(StaticsReason::SwitchedIn);
  EXPECT_EQ(counted.installs, 2);
  EXPECT_EQ(g_gstate, top);
  EXPECT_EQ(g_gstateChain->depth, 2);
  // Both states go. The first pop reaches a state with the same device and uninstalls nothing; the
  // second empties the chain, and the last reference to the device goes with it.
  GraphicsStaticsNotify(StaticsReason::Free);
  EXPECT_EQ(g_gstate, nullptr);
  EXPECT_EQ(counted.frees, 1) << "the states of a destroyed context let their device go";
  GraphicsStaticsNotify(StaticsReason::New);
  EXPECT_EQ(g_gstateChain->depth, 1);
  EXPECT_EQ(GetGStateDevice(), NullDevice());
  EXPECT_TRUE(g_gstate->flags & kGSSaveMarked);
}

}  // namespace

/*
 * Tests the device module through its procedure slots, through SetGStateDevice and through short
 * PostScript jobs. Named gives a device hooks that write to g_log, and kLoggingClass writes the
 * PDF output's calls to the same log, so a test can compare the order of both kinds of event as
 * one list. Devices appear there as letters, given in the order in which they were named. The
 * fixture prepares the PostScript jobs and empties the log and the names before each test, then
 * takes the PDF class away again. Later tests cover raster devices, page devices, copy counts and
 * transfer tables.
 */
#include "interp/graphics/device.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "interp/graphics/gsave.h"
#include "interp/graphics/gstate.h"
#include "interp/graphics/pages.h"
#include "interp/graphics/raster.h"
#include "interp/graphics/transfertables.h"
#include "interp/memory/heaps.h"
#include "interp/pdfdevice.h"
#include "interp/stacks.h"
#include "tests/corecontext.h"
#include "tests/psjob.h"
#include "tests/pstext.h"
#include "tests/testsupport.h"

namespace {

// Made while the program's statics are made, before those of the library
// (the test's own objects come first): the table is there already.
const DeviceProcs kEarlyCopy = *DefaultDeviceProcs();

// Compares a copy taken during static initialisation with the table seen at run time. If the table
// were an ordinary static of the library, the early copy could still be all null.
TEST(DeviceProcTables, TheDefaultTableIsWholeWhileStaticsAreMade) {
  const DeviceProcs* table = DefaultDeviceProcs();
  EXPECT_NE(table->setHooks, nullptr);
  EXPECT_NE(table->defaultMatrix, nullptr);
  EXPECT_EQ(kEarlyCopy.setHooks, table->setHooks);
  EXPECT_EQ(kEarlyCopy.outputPage, table->outputPage);
}

std::vector<std::string> g_log;
std::vector<const DeviceRecord*> g_named;

// Compares addresses only and never reads the record, so it can name a device that is just being
// freed. The first one named is A, and an unregistered one gives a question mark.
std::string DeviceName(const DeviceRecord* d) {
  for (size_t i = 0; i < g_named.size(); ++i)
    if (g_named[i] == d) return std::string(1, static_cast<char>('A' + i));
  return "?";
}

void LogClear(DeviceRecord* d) { g_log.push_back("clear " + DeviceName(d)); }
void LogSelect(DeviceRecord* d) { g_log.push_back("select " + DeviceName(d)); }
void LogDestroy(PDFDevice*) { g_log.push_back("destroy"); }
// The entries are positional and must follow the field order of PDFDeviceClass; only clear, select
// and destroy are logged.
const PDFDeviceClass kLoggingClass = {nullptr, nullptr, LogClear, LogSelect, nullptr, nullptr, nullptr,
                                      nullptr, nullptr, nullptr, nullptr, nullptr,  nullptr, LogDestroy};

void HookFree(void* d) { g_log.push_back("free " + DeviceName(static_cast<DeviceRecord*>(d))); }
void HookUninstall(void* d) { g_log.push_back("uninstall " + DeviceName(static_cast<DeviceRecord*>(d))); }
void HookInstall(void* d) { g_log.push_back("install " + DeviceName(static_cast<DeviceRecord*>(d))); }
const DeviceHooks kLoggingHooks = {HookFree, HookUninstall, HookInstall};

// A forwarding device that logs under the next letter.
DeviceRecord* Named(DeviceRecord* d) {
  d->hooks = kLoggingHooks;
  // A hook receives nothing but its data, so the device passes itself for DeviceName to look up.
  d->hookData = d;
  g_named.push_back(d);
  return d;
}

class DeviceTest : public CoreTest {
 protected:
  void SetUp() override {
    CoreTest::SetUp();
    PreparePostScriptJobs();
    g_log.clear();
    g_named.clear();
  }
  void TearDown() override {
    // Both are globals that outlive the test. Left set, they would send a later test's device
    // changes to this test's log class.
    g_pdfDeviceClass = nullptr;
    g_currentPDFDevice = nullptr;
  }
};

struct Geometry {
  Matrix matrix;
  int32_t clip[4];
};
// The clip comes back as x0, x1, y0, y1, so a raster 5 wide and 4 high reads -2, 3, -2, 2.
Geometry GeometryOf(DeviceRecord* d) {
  Geometry g;
  d->procs->defaultMatrix(d, &g.matrix);
  d->procs->initialClip(d, g.clip);
  return g;
}

TEST_F(DeviceTest, TheNullAndForwardingDevices) {
  Geometry null = GeometryOf(NullDevice());
  EXPECT_EQ(null.matrix.a, 1.0f);
  EXPECT_EQ(null.clip[0], 0);
  EXPECT_EQ(null.clip[1], 0);
  EXPECT_EQ(null.clip[3], 0);
  EXPECT_EQ(NullDevice()->procs->nullVariant(NullDevice()), NullDevice());
  // The null device has no marking procedure at all, so code that paints has to test this slot
  // before calling it.
  EXPECT_EQ(NullDevice()->procs->mark, nullptr);
  DeviceRecord* unbound = NewUnboundForwardingDevice();
  Geometry g = GeometryOf(unbound);
  EXPECT_EQ(g.matrix.d, 1.0f);
  EXPECT_EQ(g.matrix.tx, 0.0f);
  EXPECT_EQ((std::vector<int32_t>{g.clip[0], g.clip[1], g.clip[2], g.clip[3]}), (std::vector<int32_t>{0, 1, 0, 1}));
  // A null request does no harm here: without a target, ForwardDerived returns before anything
  // looks at it.
  EXPECT_EQ(unbound->procs->makeDerived(unbound, nullptr), nullptr);
  DropDeviceRef(unbound);
}

TEST_F(DeviceTest, ADeviceChangeClearsUninstallsReleasesInstallsAndSelects) {
  g_pdfDeviceClass = &kLoggingClass;
  DeviceRecord* a = Named(NewForwardingDevice(nullptr));
  DeviceRecord* b = Named(NewForwardingDevice(nullptr));
  SetGStateDevice(a);
  // Drops what installing A logged, so that the list below holds the second change alone.
  g_log.clear();
  SetGStateDevice(b);
  // The graphics state held the only reference to A, so A is freed in the middle of the change,
  // before B is installed.
  EXPECT_EQ(g_log, (std::vector<std::string>{"clear A", "uninstall A", "free A", "install B", "select B"}));
  g_log.clear();
  SetGStateDevice(b);
  EXPECT_TRUE(g_log.empty()) << "the installed device is not installed again";
}

TEST_F(DeviceTest, NulldeviceBindsANewForwardingDeviceEachTime) {
  DeviceRecord* page = Named(NewForwardingDevice(nullptr));
  // Values unlike the defaults, so the checks below can tell that they were copied from the page
  // device through both forwarders.
  page->kindWord = 8192;
  page->showFlag = 1;
  SetGStateDevice(page);
  ASSERT_EQ(RunForStack("nulldevice"), "");
  DeviceRecord* first = GetGStateDevice();
  ASSERT_EQ(RunForStack("nulldevice"), "");
  DeviceRecord* second = GetGStateDevice();
  EXPECT_NE(first, page);
  EXPECT_NE(second, first);
  EXPECT_EQ(second->target, first);
  EXPECT_EQ(first->target, page);
  EXPECT_EQ(second->kindWord, 8192);
  EXPECT_EQ(second->showFlag, 1);
  // Installed, first had a count of 1. Binding second raised it to 2, and the graphics state's
  // drop brought it back to 1.
  EXPECT_EQ(first->refCount, 1u) << "held by the device bound to it";
  EXPECT_EQ(std::count(g_log.begin(), g_log.end(), "free A"), 0) << "the page device is kept by its forwarder";
}

TEST_F(DeviceTest, ALongChainOfForwardersIsLetGo) {
  DeviceRecord* base = Named(NewForwardingDevice(nullptr));
  SetGStateDevice(base);
  // The saved graphics state keeps a reference to base, which is what GRestore goes back to.
  GSave();
  for (int i = 0; i < 20000; ++i) SetGStateDevice(GetGStateDevice()->procs->nullVariant(GetGStateDevice()));
  // One reference is the saved graphics state's and one the first forwarder's; the other
  // forwarders each hold the one before.
  EXPECT_EQ(base->refCount, 2u);
  // Dropping the last forwarder lets go all 20000 in turn. A release that recursed would need a
  // stack frame for each.
  GRestore();
  EXPECT_EQ(GetGStateDevice(), base);
  EXPECT_EQ(base->refCount, 1u);
}

TEST_F(DeviceTest, CallbackDevices) {
  // Static because the lambda must capture nothing to convert to the plain function pointer that
  // DeviceCallback is.
  static int32_t calls = 0;
  DeviceRecord* d = NewCallbackDevice([](DeviceRecord*) {
    ++calls;
    RaiseConfigurationError();
  });
  calls = 0;
  EXPECT_EQ(Raised([&] { d->procs->mark(d, nullptr); }), static_cast<int32_t>(PSError::configurationerror) + 1);
  EXPECT_EQ(Raised([&] { d->procs->outputPage(d, 1, 0, 1, 0, 0, 0, 0); }),
            static_cast<int32_t>(PSError::configurationerror) + 1);
  EXPECT_EQ(calls, 2);
  // A callback device makes no sub-devices and does not look at the rectangle, so null will do.
  EXPECT_EQ(d->procs->makeSubDevice(d, nullptr), nullptr);
  DeviceRecord* returns = NewCallbackDevice([](DeviceRecord*) {});
  EXPECT_NE(FatalIdOf([&] { returns->procs->mark(returns, nullptr); }), -1) << "a callback that returns is fatal";
  DropDeviceRef(NewForwardingDevice(d));
  DropDeviceRef(NewForwardingDevice(returns));
}

int32_t g_outputs = 0;
int32_t CountOutput(int32_t showpage, int32_t copies, void*) {
  // Packs both arguments into one number: showpage 1 with 3 copies adds 103, so swapped or lost
  // arguments would show.
  g_outputs += showpage * 100 + copies;
  return 1;
}

TEST_F(DeviceTest, RasterDevices) {
  Matrix m = {1.0f, 0.0f, 0.0f, -1.0f, 0.0f, 4.0f};
  DeviceRecord* r = NewRasterOutputDevice(&m, 5, 4, 1, CountOutput, nullptr, nullptr);
  ASSERT_NE(r, nullptr);
  Geometry g = GeometryOf(r);
  // The origin lies in the middle, with halves rounded down: width 5 runs from -2 to 3 and height
  // 4 from -2 to 2.
  EXPECT_EQ((std::vector<int32_t>{g.clip[0], g.clip[1], g.clip[2], g.clip[3]}), (std::vector<int32_t>{-2, 3, -2, 2}));
  EXPECT_EQ(g.matrix.tx, -2.0f) << "re-centred: tx - w/2";
  // With h = 4 and ty = 4 this is 5/2 - 4 in whole numbers, so 2 - 4 = -2.
  EXPECT_EQ(g.matrix.ty, -2.0f) << "flipped y: (h+1)/2 - ty";
  EXPECT_EQ(r->kindWord, 8192);
  EXPECT_EQ(r->procs->dataWord(r), 1);
  g_outputs = 0;
  EXPECT_EQ(r->procs->outputPage(r, 1, 0, 3, 0, 0, 0, 0), 1);
  EXPECT_EQ(g_outputs, 103);
  // The output device itself refuses to be acquired, while the sub-device made from it below
  // accepts.
  EXPECT_EQ(Raised([&] { r->procs->acquire(r); }), static_cast<int32_t>(PSError::invalidaccess) + 1);

  // Counted from what earlier jobs of this process left (a form cache).
  const int32_t live = LiveSubDevices(18);
  DeviceRect rect{0, 2, 0, 3};
  DeviceRecord* sub = r->procs->makeSubDevice(r, &rect);
  ASSERT_NE(sub, nullptr);
  EXPECT_EQ(LiveSubDevices(18), live + 1);
  EXPECT_EQ(sub->rasterValue, 1u);
  Geometry sg = GeometryOf(sub);
  EXPECT_EQ((std::vector<int32_t>{sg.clip[0], sg.clip[1], sg.clip[2], sg.clip[3]}), (std::vector<int32_t>{-1, 1, -1, 2}));
  EXPECT_EQ(sub->procs->acquire(sub), 1);
  // Only undoes the acquire, so the live count stays up. The second release gives up the hold the
  // sub-device was made with, and the count falls back.
  sub->procs->release(sub);
  EXPECT_EQ(LiveSubDevices(18), live + 1);
  EXPECT_EQ(Raised([&] { sub->procs->erasePage(sub, 0); }), static_cast<int32_t>(PSError::invalidaccess) + 1);
  EXPECT_EQ(sub->procs->outputPage(sub, 1, 0, 1, 0, 0, 0, 0), 0);
  sub->procs->release(sub);
  EXPECT_EQ(LiveSubDevices(18), live);
  // Both x values are 2, so the rectangle has no width and no device is made.
  DeviceRect empty{2, 2, 0, 3};
  EXPECT_EQ(r->procs->makeSubDeviceWithMatrix(r, &empty, &m), nullptr);
  DerivedDeviceRequest request{8, 6, {0, 0}, kIdentityMatrix, nullptr, nullptr};
  DeviceRecord* derived = r->procs->makeDerived(r, &request);
  ASSERT_NE(derived, nullptr);
  EXPECT_EQ(GeometryOf(derived).clip[1], 4);
  derived->procs->free(derived, 0);
  // A glyph cache's matrix puts the glyph's box on the bitmap, pixels 2 to
  // w - 2, whichever way its axes run: the box lies on the device box.
  struct Cache {
    const char* what;
    Matrix m;
    float box[4];  // the glyph's box in its own space
  } const caches[] = {
      {"y up", {0.1f, 0, 0, 0.1f, 2, 2}, {0, 0, 1000, 1000}},
      {"y down the page", {0.1f, 0, 0, -0.1f, 2, 102}, {0, 0, 1000, 1000}},
      {"x and y mirrored", {-0.1f, 0, 0, -0.1f, 102, 102}, {0, 0, 1000, 1000}},
      {"rotated", {0, 0.1f, -0.1f, 0, 102, 2}, {0, 0, 1000, 1000}},
  };
  for (const Cache& c : caches) {
    // In the case with y down the page, y = 0 goes to 102 and y = 1000 to -100 + 102 = 2, which
    // leaves two pixels on either side of 104.
    DerivedDeviceRequest cache{104, 104, {0, 0}, c.m, nullptr, nullptr};
    DeviceRecord* d = r->procs->makeDerived(r, &cache);
    ASSERT_NE(d, nullptr) << c.what;
    Geometry cg = GeometryOf(d);
    // The four corners are enough, as the matrix is affine: if they lie in the device box, so does
    // the whole glyph box.
    for (float x : {c.box[0], c.box[2]})
      for (float y : {c.box[1], c.box[3]}) {
        FloatPoint p;
        TransformPoint(x, y, &cg.matrix, &p);
        EXPECT_GE(p.x, float(cg.clip[0])) << c.what;
        EXPECT_LE(p.x, float(cg.clip[1])) << c.what;
        EXPECT_GE(p.y, float(cg.clip[2])) << c.what;
        EXPECT_LE(p.y, float(cg.clip[3])) << c.what;
      }
    d->procs->free(d, 0);
  }
  r->procs->free(r, 0);
}

TEST_F(DeviceTest, ErasepageKeepsTheColourAndOverprint) {
  static int32_t erased = 0;
  static uint32_t erasedWith = 0;
  // Static because the device stays installed when the test body ends, and it keeps pointing at
  // this table.
  static DeviceProcs procs = *DefaultDeviceProcs();
  procs.erasePage = [](DeviceRecord*, uint32_t color) {
    ++erased;
    erasedWith = color;
  };
  // Turns the first component into a number that shows the colour used: white gives 100, while the
  // current gray of 0.3 would give about 30.
  procs.mapColor = [](DeviceRecord*, const CIEParams*, const float c[4], const TransferTables*, const void*,
                      uint32_t*, uint32_t* out) { *out = static_cast<uint32_t>(c[0] * 100.0f); };
  DeviceRecord* d = NewForwardingDevice(nullptr);
  d->procs = &procs;
  SetGStateDevice(d);
  EXPECT_EQ(RunForStack("0.3 setgray true setoverprint erasepage currentgray currentoverprint"), "0.3 true");
  EXPECT_EQ(erased, 1);
  EXPECT_EQ(erasedWith, 100u) << "erased with white";
}

TEST_F(DeviceTest, BeginPageRunsOncePerNewlyInstalledPageDevice) {
  ASSERT_EQ(RunForStack("/pages 0 def"), "");
  auto pageDevice = [] {
    DeviceRecord* d = NewForwardingDevice(nullptr);
    auto* state = static_cast<PageDeviceState*>(DefaultAllocZeroed(sizeof(PageDeviceState)));
    // The procedure pops its one operand and adds one to pages, so pages counts how often
    // BeginPage ran.
    state->beginPage = ProcFromText("pop /pages pages 1 add def");
    state->numCopies = -1;
    d->pageState = state;
    AddDeviceRef(d);  // held, so that installation keeps its page state
    return d;
  };
  DeviceRecord* p1 = pageDevice();
  DeviceRecord* p2 = pageDevice();
  auto pages = [] { return RunForStack("pages"); };
  SetGStateDevice(p1);
  EnsureBeginPage();
  EXPECT_EQ(pages(), "1");
  EnsureBeginPage();
  EXPECT_EQ(pages(), "1") << "the device whose BeginPage ran last";
  // The saved gstate keeps p1 as its device, to be brought back after p2 has taken over.
  ASSERT_EQ(RunForStack("gstate /g1 exch def"), "");
  SetGStateDevice(p2);
  EnsureBeginPage();
  EXPECT_EQ(pages(), "2");
  ASSERT_EQ(RunForStack("g1 setgstate"), "");
  // No EnsureBeginPage call is made here; running the setgstate job is enough to bring pages to 3.
  EXPECT_EQ(pages(), "3") << "switching back runs it again";
  ASSERT_EQ(RunForStack("gsave nulldevice grestore"), "");
  EXPECT_EQ(pages(), "3") << "the same page device came back";
  // Imitates a BeginPage still in progress for some other device; asking for another one then must
  // raise limitcheck.
  g_gstateChain->inBeginPage = 1;
  g_gstateChain->beginPageDevice = nullptr;
  EXPECT_EQ(Raised([] { EnsureBeginPage(); }), static_cast<int32_t>(PSError::limitcheck) + 1);
  // Clears the mark again, since the graphics state chain is shared with whatever runs next.
  g_gstateChain->inBeginPage = 0;
}

TEST_F(DeviceTest, NumberOfCopies) {
  DeviceRecord* d = NewForwardingDevice(nullptr);
  auto* state = static_cast<PageDeviceState*>(DefaultAllocZeroed(sizeof(PageDeviceState)));
  d->pageState = state;
  // Without a reference the count would be zero, and SetGStateDevice would set pageState to null.
  AddDeviceRef(d);
  SetGStateDevice(d);
  struct Case {
    int32_t numCopies;
    const char* copies;
    int32_t answer;
  };
  // A numCopies of zero or more wins outright, even 0 over a #copies of 5. At -1 #copies decides,
  // and a negative, real or undefined one gives 1.
  const std::vector<Case> cases = {
      {2, "/#copies 5 def", 2}, {0, "/#copies 5 def", 0},  {-1, "/#copies 3 def", 3},
      {-1, "/#copies -1 def", 1}, {-1, "/#copies 2.5 def", 1}, {-1, "userdict /#copies undef", 1},
  };
  for (const Case& c : cases) {
    state->numCopies = c.numCopies;
    ASSERT_EQ(RunForStack(c.copies), "");
    EXPECT_EQ(GetNumCopies(), c.answer) << c.numCopies << " " << c.copies;
  }
}

TEST_F(DeviceTest, TransferTables) {
  TransferTables* t = NewTransferTables(kTableGray | kTableUndercolorRemoval, 2);
  ASSERT_NE(t, nullptr);
  EXPECT_NE(t->gray, nullptr);
  EXPECT_EQ(t->red, nullptr);
  EXPECT_NE(t->undercolorRemoval, nullptr);
  EXPECT_NE(t->extra, nullptr);
  // Undercolor removal entries are signed: the last of the 256 must be able to hold -255.
  t->undercolorRemoval[255] = -255;
  t->mark = 3;
  ReleaseTransferTables(t);
  // The release only negates the mark, 3 to -3, so the record can still be read and released
  // later.
  EXPECT_EQ(t->mark, -3) << "a marked record is only unmarked";
  t->mark = 0;
  ReleaseTransferTables(t);
  EXPECT_EQ(NewTransferTables(0, -1), nullptr);
}

}  // namespace

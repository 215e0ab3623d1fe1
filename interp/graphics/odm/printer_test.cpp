// Tests of the default "Printer" device: the requests it refuses, the size of the raster device it makes, its page count and progress.
#include "interp/graphics/odm/printer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "interp/graphics/device.h"
#include "interp/graphics/odm/devices.h"
#include "interp/graphics/raster.h"
#include "interp/sysparams.h"
#include "tests/hostinterp.h"
#include "tests/odmfakes.h"
#include "tests/testsupport.h"

namespace {

// Drives the printer device inside a started host interpreter, whose start-up registers it. The
// tests either call the procedures of the device found by name, or make a raster device and
// complete pages on it. The callbacks are plain functions, so they gather what they receive in
// global vectors, which have to be emptied before each use. Expected pixel sizes follow the
// rounding in Pixels.
struct Progress {
  double width, height;
  int32_t copies;
};
std::vector<Progress> g_progress;
// Keeps the page size in pixels and the first of the two copy counts; PrinterPageDone passes the
// same number for both.
void RecordProgress(int32_t, int32_t, double width, double height, uint32_t, int32_t, int32_t copies, int32_t,
                    void*) {
  g_progress.push_back({width, height, copies});
}

class PrinterTest : public ::testing::Test {
 protected:
  FakeHost host;
  void SetUp() override {
    InitHostInterpreterConfig(&host);
    // Set between the two calls, because the configuration must be filled before the interpreter
    // starts with it.
    host.config.callbacks.progress = RecordProgress;
    ASSERT_TRUE(StartHostInterpreter(&host));
    // Emptied after the start, so that only the test's own pages are counted.
    g_progress.clear();
  }
  void TearDown() override { ForgetHostInterpreter(); }
};

// SetUp does not clear this one; the loop over the rows does.
std::vector<std::string> g_rejected;
// Returns normally, which lets the check go on to the next key and a row expect several
// rejections.
void Reject(ODMHandle key, void*) {
  char text[64] = {};
  ODMAtomText(key, text);
  g_rejected.emplace_back(text, static_cast<size_t>(ODMAtomLength(key)));
}

// The rejections are compared in order, so rows list them in the order CheckPrinterParams tests
// the keys. A side of 0.4 at 72 per inch gives floor(0.9) = 0 pixels and is refused, while at 144
// it gives floor(1.3) = 1 and passes. The 1e10 side exceeds kMaxPixels, and 2.0 fails because it
// is a real, not an integer.
TEST_F(PrinterTest, TheKeysItRefuses) {
  struct Row {
    const char* candidate;
    std::vector<std::string> rejected;
  } rows[] = {
      {"<< /PageSize [612 792] /HWResolution [72 72] /NumCopies 1 /OutputDevice /Printer"
       " /DeferredMediaSelection true >>",
       {}},
      {"<< /HWResolution [72 72] >>", {"HWResolution"}},
      {"<< /PageSize [0.4 0.4] /HWResolution [72 72] >>", {"PageSize"}},
      {"<< /PageSize [0.4 0.4] /HWResolution [144 144] >>", {}},
      {"<< /PageSize [612 792] >>", {"PageSize"}},
      {"<< /PageSize [1e10 792] /HWResolution [72 72] >>", {"PageSize"}},
      {"<< /NumCopies -1 >>", {"NumCopies"}},
      {"<< /NumCopies null >>", {}},
      {"<< /NumCopies 2.0 >>", {"NumCopies"}},
      {"<< /OutputDevice /Other >>", {"OutputDevice"}},
      {"<< /DeferredMediaSelection false >>", {"DeferredMediaSelection"}},
      {"<< /OutputDevice /Other /NumCopies -2 /DeferredMediaSelection false >>",
       {"OutputDevice", "NumCopies", "DeferredMediaSelection"}},
  };
  OutputDeviceDescription* printer = FindOutputDevice("Printer");
  ASSERT_NE(printer, nullptr);
  for (const Row& r : rows) {
    SCOPED_TRACE(r.candidate);
    g_rejected.clear();
    printer->procs->outDevParamsOk(printer, ODMDictFromText(r.candidate), 0, Reject, nullptr);
    EXPECT_EQ(g_rejected, r.rejected);
  }
}

// The third row has different resolutions for x and y and rounds 826.39 down to 826 and 584.72 up
// to 585. The last row shows that the requested sides, 792 by 612, set the raster size rather than
// the medium's 612 by 792.
TEST_F(PrinterTest, TheRasterDeviceHasThePixelsOfThePageAtItsResolution) {
  struct Row {
    const char* request;
    int32_t width, height;
  } rows[] = {
      {"<< /PageSize [612 792 612 792 true] /HWResolution [72 72 72 72] /Policies << >> >>", 612, 792},
      {"<< /PageSize [612 792 612 792 true] /HWResolution [144 144 144 144] /Policies << >> >>", 1224, 1584},
      {"<< /PageSize [595 842 595 842 true] /HWResolution [100 50 100 50] /Policies << >> >>", 826, 585},
      {"<< /PageSize [792 612 612 792 true] /HWResolution [72 72 72 72] /Policies << >> >>", 792, 612},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.request);
    DeviceRecord* d = MakePrinterPageDevice(ODMDictFromText(r.request), nullptr);
    ASSERT_NE(d, nullptr);
    // Valid because the maker returns what NewRasterOutputDevice gave it.
    auto* raster = static_cast<RasterDevice*>(d);
    EXPECT_EQ(raster->width, r.width);
    EXPECT_EQ(raster->height, r.height);
    d->procs->free(d, 0);
  }
  // Without HWResolution there is no pixel size, so no device is made.
  EXPECT_EQ(MakePrinterPageDevice(ODMDictFromText("<< /PageSize [612 792] >>"), nullptr), nullptr);
}

TEST_F(PrinterTest, ThreeCopiesAddThreeToThePageCountAndReportEachCopy) {
  DeviceRecord* d = MakePrinterPageDevice(
      ODMDictFromText("<< /PageSize [612 792 612 792 true] /HWResolution [144 144 144 144] /Policies << >> >>"),
      nullptr);
  ASSERT_NE(d, nullptr);
  // Compared with the count before the page, so the test does not depend on where the count stands
  // after start-up.
  int32_t before = PrinterPageCount();
  d->procs->outputPage(d, 1, 0, 3, 0, 0, 0, 0);
  EXPECT_EQ(PrinterPageCount(), before + 3);
  ASSERT_EQ(g_progress.size(), 3u);
  for (const Progress& p : g_progress) {
    EXPECT_EQ(p.width, 1224.0);
    EXPECT_EQ(p.height, 1584.0);
    EXPECT_EQ(p.copies, 3);
  }
  // Zero copies make PrinterPageDone return before it counts or reports.
  d->procs->outputPage(d, 0, 0, 0, 0, 0, 0, 0);
  EXPECT_EQ(PrinterPageCount(), before + 3) << "no copies, no pages";
  d->procs->free(d, 0);
  // Read after the device is freed: the count lives in the printer's state, not in the device.
  EXPECT_EQ(RunHostJob(&host, "currentsystemparams /PageCount get ==").output, std::to_string(before + 3) + "\n");
}

// The same dictionary is set twice, first with persistent 0 and then with 1, and only the second
// changes what is read back. One state dictionary serves all the reads, since GetPrinterParams
// replaces its entries.
TEST_F(PrinterTest, ThePrintersStateIsWhatAPersistentDictionarySets) {
  OutputDeviceDescription* printer = FindOutputDevice("Printer");
  ODMHandle state = NewODMDictionary();
  printer->procs->getOutDevParams(printer, state, kOutDevJobSetup);
  EXPECT_EQ(ODMEntryText(state, "PageSize"), "[612.0 792.0 612.0 792.0 null]");
  EXPECT_EQ(ODMEntryText(state, "HWResolution"), "[72.0 72.0 72.0 72.0]");
  printer->procs->setOutDevParams(printer, ODMDictFromText("<< /PageSize [595 842] /HWResolution [300 300] >>"), 0);
  printer->procs->getOutDevParams(printer, state, kOutDevJobSetup);
  EXPECT_EQ(ODMEntryText(state, "PageSize"), "[612.0 792.0 612.0 792.0 null]") << "not persistent: kept";
  printer->procs->setOutDevParams(printer, ODMDictFromText("<< /PageSize [595 842] /HWResolution [300 300] >>"), 1);
  printer->procs->getOutDevParams(printer, state, kOutDevWholecloth);
  EXPECT_EQ(ODMEntryText(state, "PageSize"), "[595.0 842.0 595.0 842.0 null]");
  EXPECT_EQ(ODMEntryText(state, "HWResolution"), "[300.0 300.0 300.0 300.0]");
  // An empty persistent dictionary lacks both pairs and must end in the fatal error.
  EXPECT_EQ(FatalIdOf([&] { printer->procs->setOutDevParams(printer, ODMDictFromText("<< >>"), 1); }), 0);
  FreeODMDict(state);
}

}  // namespace

// The default output device "Printer": its output device manager dictionaries, its checks of page-device requests, the raster page device it makes, its page count and progress reports.
#include "interp/graphics/odm/printer.h"

#include <cmath>
#include <cstring>
#include <initializer_list>

#include "interp/base/errors.h"
#include "interp/base/fatalids.h"
#include "interp/base/messages.h"
#include "interp/engine.h"
#include "interp/graphics/odm/devices.h"
#include "interp/graphics/odm/geometry.h"
#include "interp/graphics/odm/keys.h"
#include "interp/graphics/raster.h"
#include "interp/memory/heaps.h"

namespace {

// Serves the "Printer" output device from one global state record, g_printer.
// RegisterPrinterDevice must run first: it resets that record, builds the device's default
// dictionary, starts the output device manager with it and registers the procedure table. After
// that the manager checks candidates through CheckPrinterParams, stores an accepted persistent
// dictionary through SetPrinterParams and reads it back through GetPrinterParams.
// MakePrinterPageDevice turns a negotiated dictionary into a raster device and gives it a heap
// record of the page's geometry. PrinterPageDone receives that record with each finished page,
// adds to the page count in g_printer and calls the progress procedure.
constexpr uint32_t kFatalPrinterDict = kFatalNoId;  // a page-device dictionary without PageSize or HWResolution
constexpr uint32_t kPageRasterValue = 1;   // the raster value of the host's page raster
// Larger frames would overflow the device's box arithmetic.
constexpr double kMaxPixels = 1073741823.0;

struct PrinterState {
  // Width and height in units of 1/72 inch, while resolution is in pixels per inch; Pixels
  // combines the two.
  float pageSize[2];
  float resolution[2];
  uint32_t argument1;
  uint32_t argument2;
  ProgressProc progress;
  void* userData;
  int32_t pageCount;
};
PrinterState g_printer{};

// What a made device remembers of its geometry.
struct PrinterGeometry {
  float xres, yres;
  int32_t pixelWidth, height;
  Matrix matrix;
  int32_t offsets[2];
  uint32_t copyWord;
};

// Static storage, because RegisterOutputDevice is given its address; each registration fills it
// again.
OutputDeviceDescription g_printerDevice{};

// The colour model of the request's ProcessColorModel (the validator's rule:
// the first model the text begins); gray when it has none.
uint8_t ColorModelOf(ODMHandle request) {
  ODMValue v;
  if (!ODMDictLookupText(request, "ProcessColorModel", 17, &v) || !v.payload) return 0;
  // Zero-filled, with lengths capped at 63, so the text ends in a null byte for strlen and strncmp
  // below.
  char text[64] = {};
  if (v.kind == kODMAtom) {
    const int32_t n = ODMAtomLength(v.payload);
    if (n <= 0 || n > 63) return 0;
    ODMAtomText(v.payload, text);
  } else if (v.kind == kODMString) {
    const int32_t n = ODMStringLength(v.payload);
    if (n <= 0 || n > 63) return 0;
    ODMStringText(v.payload, text);
  } else {
    return 0;
  }
  struct Model {
    const char* name;
    uint8_t number;
  };
  // The order settles ambiguous prefixes: "DeviceRGB" stops at number 1 before DeviceRGBK is
  // tried. "DeviceCMYK" passes over DeviceCMY, because its tenth character meets that name's
  // terminator, and gives 4.
  static const Model kModels[] = {{"DeviceGray", 0}, {"DeviceRGB", 1}, {"DeviceCMY", 3}, {"DeviceCMYK", 4}, {"DeviceRGBK", 2}};
  for (const Model& m : kModels)
    if (std::strncmp(text, m.name, std::strlen(text)) == 0) return m.number;
  return 0;
}

ODMHandle PrinterAtom(const char* text) { return MakeODMAtom(static_cast<int32_t>(std::strlen(text)), text, 0); }

void PutAtom(ODMHandle dict, const char* key, const char* name) { ODMDictPut(dict, PrinterAtom(key), ODMAtomValue(PrinterAtom(name))); }

// [w h w h <empty>]: the request's sides and the medium's.
ODMValue PageSizeValue(float w, float h) {
  // Element 4 is not set here; FinishPageSize needs an array of five and puts its exact-match flag
  // there.
  ODMHandle a = NewODMArray(5);
  ODMArrayPut(a, 0, ODMRealValue(w));
  ODMArrayPut(a, 1, ODMRealValue(h));
  ODMArrayPut(a, 2, ODMRealValue(w));
  ODMArrayPut(a, 3, ODMRealValue(h));
  return ODMArrayValue(a);
}

// [x y x y]: the requested resolution and the one used.
ODMValue ResolutionValue(float x, float y) {
  ODMHandle a = NewODMArray(4);
  ODMArrayPut(a, 0, ODMRealValue(x));
  ODMArrayPut(a, 1, ODMRealValue(y));
  ODMArrayPut(a, 2, ODMRealValue(x));
  ODMArrayPut(a, 3, ODMRealValue(y));
  return ODMArrayValue(a);
}

// Elements 0 and 1 of an array entry; false when the entry is not such an array.
bool ReadPair(ODMHandle dict, ODMHandle key, float* a, float* b) {
  ODMValue v, x, y;
  // Longer arrays pass, so [612 792] and the five-element negotiated form both give the requested
  // pair. On false the outputs are left unset.
  if (!ODMDictLookup(dict, key, &v) || v.kind != kODMArray || ODMArrayLength(v.payload) < 2) return false;
  ODMArrayGet(v.payload, 0, &x);
  ODMArrayGet(v.payload, 1, &y);
  if (!ODMIsNumber(x) || !ODMIsNumber(y)) return false;
  *a = ODMNumber(x);
  *b = ODMNumber(y);
  return true;
}

// floor(side * resolution / 72 + 0.5), as a double so that nothing overflows.
double Pixels(float side, float resolution) {
  // For example, 595 at 100 per inch is 826.39, plus 0.5 is 826.89, so 826 pixels; 842 at 50 is
  // 584.72 and gives 585.
  return std::floor(static_cast<double>(side) * static_cast<double>(resolution) / 72.0 + 0.5);
}

// Refuses a side that rounds to zero and, since both comparisons fail for it, a NaN. What passes
// fits the int32_t casts in MakePrinterPageDevice.
bool UsablePixels(double n) { return n > 0.0 && n <= kMaxPixels; }

// --- the output device's procedures ---------------------------------------------------------------

void SetPrinterParams(OutputDeviceDescription*, ODMHandle dict, int32_t persistent) {
  // Non-persistent dictionaries leave the stored state as it was.
  if (!persistent) return;
  float res[2], size[2];
  // Both pairs go to locals first, so a dictionary missing either one ends in the fatal error
  // before the state is half changed.
  if (!ReadPair(dict, HWResolutionAtom(), &res[0], &res[1]) || !ReadPair(dict, PageSizeAtom(), &size[0], &size[1]))
    FatalSystemError(kFatalPrinterDict);
  g_printer.resolution[0] = res[0];
  g_printer.resolution[1] = res[1];
  g_printer.pageSize[0] = size[0];
  g_printer.pageSize[1] = size[1];
}

void GetPrinterParams(OutputDeviceDescription*, ODMHandle dict, int32_t) {
  ODMDictReplace(dict, PageSizeAtom(), PageSizeValue(g_printer.pageSize[0], g_printer.pageSize[1]));
  ODMDictReplace(dict, HWResolutionAtom(), ResolutionValue(g_printer.resolution[0], g_printer.resolution[1]));
}

// Reports each bad key through the callback and carries on, so one candidate can have several keys
// rejected. A candidate may be partial: an absent key is not rejected for being absent, except
// that PageSize and HWResolution need each other.
void CheckPrinterParams(OutputDeviceDescription*, ODMHandle candidate, int32_t, ODMRejectProc reject, void* data) {
  ODMValue v;
  if (ODMDictLookup(candidate, OutputDeviceAtom(), &v) && !(v.kind == kODMAtom && ODMAtomIs(v.payload, "Printer")))
    reject(OutputDeviceAtom(), data);
  // NumCopies null leaves the copies to #copies.
  ODMHandle numCopies = PrinterAtom("NumCopies");
  if (ODMDictLookup(candidate, numCopies, &v) && v.kind != kODMNull && !(v.kind == kODMInteger && ODMInteger(v) >= 0))
    reject(numCopies, data);
  ODMValue ps, hw;
  bool havePageSize = ODMDictLookup(candidate, PageSizeAtom(), &ps);
  bool haveResolution = ODMDictLookup(candidate, HWResolutionAtom(), &hw);
  if (haveResolution && !havePageSize) reject(HWResolutionAtom(), data);
  if (havePageSize) {
    float w, h, x, y;
    // The order of the tests matters: Pixels may read w, h, x and y only after both ReadPair calls
    // have filled them.
    bool ok = haveResolution && ReadPair(candidate, PageSizeAtom(), &w, &h) &&
              ReadPair(candidate, HWResolutionAtom(), &x, &y) && UsablePixels(Pixels(w, x)) &&
              UsablePixels(Pixels(h, y));
    if (!ok) reject(PageSizeAtom(), data);
  }
  if (ODMDictLookup(candidate, DeferredMediaSelectionAtom(), &v) && !ODMIsTrue(v))
    reject(DeferredMediaSelectionAtom(), data);
}

const OutputDeviceProcs kPrinterProcs = {SetPrinterParams, GetPrinterParams, nullptr, CheckPrinterParams, nullptr};

// --- the page device ------------------------------------------------------------------------------

int32_t PrinterPageDone(int32_t, int32_t copies, void* data) {
  // The geometry record that MakePrinterPageDevice handed to the raster device.
  const auto* g = static_cast<const PrinterGeometry*>(data);
  if (copies <= 0) return 0;
  // The count stops at INT32_MAX. Comparing with the room left avoids signed overflow: with room
  // for 1 and 3 copies, the maximum is stored.
  g_printer.pageCount = copies > INT32_MAX - g_printer.pageCount ? INT32_MAX : g_printer.pageCount + copies;
  if (!g_printer.progress) return 0;
  // Every call passes the total, not the index: three copies make three identical calls with 3.
  for (int32_t i = 0; i < copies; ++i) {
    g_printer.progress(0, 0, static_cast<double>(g->pixelWidth), static_cast<double>(g->height), g->copyWord, 0,
                       copies, copies, g_printer.userData);
  }
  return 0;
}

void FreeGeometry(void* data) { DefaultFree(data); }

// Once the device exists, the first hook is what releases its geometry record.
const DeviceHooks kGeometryHooks = {FreeGeometry, nullptr, nullptr};

}  // namespace

void RegisterPrinterDevice(uint32_t printerArgument1, uint32_t printerArgument2, const DirectoryList*,
                           EngineHostRecord* hookRecord, ProgressProc progress, void* userData) {
  // The second argument is kept only when the first is nonzero. The final 0 restarts the page
  // count.
  g_printer = PrinterState{{612.0f, 792.0f}, {72.0f, 72.0f}, printerArgument1,
                           printerArgument1 ? printerArgument2 : 0, progress, userData, 0};
  if (hookRecord) {
    hookRecord->makeDevice = MakePrinterPageDevice;
    hookRecord->makerData = userData;
  }
  ODMHandle device = NewODMDictionary();
  PutAtom(device, "OutputDevice", "Printer");
  PutAtom(device, "ProcessColorModel", "DeviceRGB");
  // The same size and resolution as the initial g_printer above; change them together, or
  // GetPrinterParams will disagree with the default dictionary.
  ODMDictPut(device, PageSizeAtom(), PageSizeValue(612.0f, 792.0f));
  ODMDictPut(device, HWResolutionAtom(), ResolutionValue(72.0f, 72.0f));
  ODMDictPut(device, OrientationAtom(), ODMIntegerValue(0));
  ODMDictPut(device, PrinterAtom("NumCopies"), ODMIntegerValue(1));
  ODMDictPut(device, PrinterAtom("OutputPage"), ODMBooleanValue(true));
  // Must be true: CheckPrinterParams rejects a false value, and NegotiateMedia skips input media
  // matching when it is true.
  ODMDictPut(device, DeferredMediaSelectionAtom(), ODMBooleanValue(true));
  ODMDictPut(device, PrinterAtom("ExitJamRecovery"), ODMBooleanValue(false));
  ODMDictPut(device, PrinterAtom("OutputFaceUp"), ODMBooleanValue(false));
  ODMDictPut(device, PrinterAtom("TraySwitch"), ODMBooleanValue(false));
  for (const char* key : {"ImagingBBox", "MediaColor", "MediaType", "MediaWeight", "PageDeviceName"})
    ODMDictPut(device, PrinterAtom(key), ODMNullValue());
  ODMDictPut(device, InputAttributesAtom(), ODMDictValue(NewODMDictionary()));
  ODMHandle policies = NewODMDictionary();
  // 1 is PostScript's policy of ignoring a request that cannot be met.
  for (const char* key : {"MediaType", "MediaColor", "MediaWeight", "DeferredMediaSelection", "InputAttributes"})
    ODMDictPut(policies, PrinterAtom(key), ODMIntegerValue(1));
  ODMDictPut(device, PoliciesAtom(), ODMDictValue(policies));
  ODMHandle root = NewODMDictionary();
  ODMDictPut(root, DefaultDeviceAtom(), ODMAtomValue(PrinterAtom("Printer")));
  ODMDictPut(root, PrinterAtom("Printer"), ODMDictValue(device));
  ODM_Init(root, nullptr);
  // The name must equal the dictionary's OutputDevice, because ODMSetPageDevice finds the
  // persistent dictionary by comparing the two.
  g_printerDevice = OutputDeviceDescription{"Printer", &kPrinterProcs, nullptr};
  RegisterOutputDevice(&g_printerDevice);
}

DeviceRecord* MakePrinterPageDevice(uint32_t request, void*) {
  float xres, yres, w, h;
  if (!request || !ReadPair(request, HWResolutionAtom(), &xres, &yres) || !ReadPair(request, PageSizeAtom(), &w, &h))
    return nullptr;
  double pw = Pixels(w, xres), ph = Pixels(h, yres);
  // Checked before the casts to int32_t, and before anything is allocated that would need freeing.
  if (!UsablePixels(pw) || !UsablePixels(ph)) return nullptr;
  auto* g = static_cast<PrinterGeometry*>(DefaultAllocZeroed(sizeof(PrinterGeometry)));
  if (!g) return nullptr;
  g->xres = xres;
  g->yres = yres;
  g->copyWord = 1;
  // The matrix scales 1/72 inch units to pixels and flips y: at 144 per inch the factors are 2 and
  // -2.
  PageFrame frame{{xres / 72.0f, 0.0f, 0.0f, -yres / 72.0f, 0.0f, 0.0f}, static_cast<int32_t>(pw),
                  static_cast<int32_t>(ph), 0, 0};
  // The second function frees the record if AdjustPageInfo raises an error. The size, matrix and
  // margins are read back from the frame afterwards because the adjustment may change them.
  RunGuarded([&] { AdjustPageInfo(request, PageFrameRules{1, 1, 1, 1, 1}, &frame); }, [&] { DefaultFree(g); });
  g->pixelWidth = frame.pixelWidth;
  g->height = frame.height;
  g->matrix = frame.matrix;
  g->offsets[0] = frame.leftMargin;
  g->offsets[1] = frame.topMargin;
  DeviceRecord* d =
      NewRasterOutputDevice(&g->matrix, g->pixelWidth, g->height, kPageRasterValue, PrinterPageDone, &kGeometryHooks, g);
  // Without a device no hook will run, so the record is freed here.
  if (!d) {
    DefaultFree(g);
    return nullptr;
  }
  d->colorModel = ColorModelOf(request);
  return d;
}

int32_t PrinterPageCount() { return g_printer.pageCount; }

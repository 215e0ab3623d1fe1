// Benchmark of the output device manager: the per-page set-page-device request of the sample print files.
//
// Runs `count` negotiations of << /PageSize [612 792] /ImagingBBox null >>,
// each from the page-device dictionary the one before gave, on the default
// printer's dictionary (deferred media selection, no media matching) and on
// the same device with two input slots (media matching); reports the time
// per request and the ODM heap's peak.
//   build/bin/odm_bench [count [runs]]     (default 10000 3)
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "interp/base/errors.h"
#include "interp/base/messages.h"
#include "interp/graphics/odm/devices.h"
#include "interp/graphics/odm/odmdata.h"
#include "interp/graphics/odm/setpagedevice.h"
#include "interp/memory/heaps.h"
#include "platform/memrange.h"
#include "bench/benchsupport.h"

namespace {

// Run lays out a fresh memory block, registers a small printer device and its dictionary, and then
// negotiates the same request again and again, feeding each resulting dictionary into the next
// call. The device's two callbacks report its state and reject values it can't accept. Heap
// figures are read after the first and after the last request, so growth from one request to the
// next shows in the output. The main program repeats this for both device setups and prints the
// fastest run of each.
constexpr uint32_t kMemoryBytes = 16u << 20;

// Ends the program, so callers need no path for a return. It serves as the fatal error hook and
// also for a failed memory start in Run.
void Fatal(uint32_t id) {
  std::fprintf(stderr, "fatal error 0x%08x\n", id);
  std::exit(2);
}

ODMHandle Key(const char* text) { return MakeODMAtom(static_cast<int32_t>(std::strlen(text)), text, 0); }

// Makes an array of the given length and fills it from the front. The length may exceed the number
// of values: the page size has four numbers in an array of 5, and the last element stays as
// NewODMArray left it. Values that aren't real are cut to integers.
ODMHandle Numbers(std::initializer_list<float> values, bool real, int32_t length) {
  ODMHandle a = NewODMArray(length);
  int32_t i = 0;
  for (float v : values) {
    ODMArrayPut(a, i++, real ? ODMRealValue(v) : ODMIntegerValue(static_cast<int32_t>(v)));
  }
  return a;
}

void Put(ODMHandle d, const char* key, ODMValue v) { ODMDictReplace(d, Key(key), v); }

// The default printer's state: it reports its page size and resolution.
void PrinterGet(OutputDeviceDescription*, ODMHandle dict, int32_t) {
  Put(dict, "PageSize", ODMArrayValue(Numbers({612, 792, 612, 792}, true, 5)));
  Put(dict, "HWResolution", ODMArrayValue(Numbers({72, 72, 72, 72}, true, 4)));
}

// An absent key passes. NumCopies must be an integer of at least 0, and DeferredMediaSelection, if
// given, must be true. Each bad key is rejected by itself, so one call can reject both.
void PrinterCheck(OutputDeviceDescription*, ODMHandle c, int32_t, ODMRejectProc reject, void* data) {
  ODMValue v;
  if (ODMDictLookup(c, Key("NumCopies"), &v) && !(v.kind == kODMInteger && ODMInteger(v) >= 0)) {
    reject(Key("NumCopies"), data);
  }
  if (ODMDictLookup(c, Key("DeferredMediaSelection"), &v) && !ODMIsTrue(v)) reject(Key("DeferredMediaSelection"), data);
}

const OutputDeviceProcs kPrinterProcs = {nullptr, PrinterGet, nullptr, PrinterCheck, nullptr};
OutputDeviceDescription g_printer = {"Printer", &kPrinterProcs, nullptr};

// Builds the device's starting dictionary. With matching, DeferredMediaSelection is left out and
// two slots are described; without it, the key is true and the slot dictionary stays empty.
ODMHandle PrinterDictionary(bool matching) {
  ODMHandle d = NewODMDictionary();
  Put(d, "OutputDevice", ODMAtomValue(Key("Printer")));
  Put(d, "ProcessColorModel", ODMAtomValue(Key("DeviceRGB")));
  Put(d, "PageSize", ODMArrayValue(Numbers({612, 792, 612, 792}, true, 5)));
  Put(d, "HWResolution", ODMArrayValue(Numbers({72, 72, 72, 72}, true, 4)));
  Put(d, "Orientation", ODMIntegerValue(0));
  Put(d, "NumCopies", ODMIntegerValue(1));
  Put(d, "OutputPage", ODMBooleanValue(true));
  if (!matching) Put(d, "DeferredMediaSelection", ODMBooleanValue(true));
  for (const char* k : {"ExitJamRecovery", "OutputFaceUp", "TraySwitch"}) Put(d, k, ODMBooleanValue(false));
  for (const char* k : {"ImagingBBox", "MediaColor", "MediaType", "MediaWeight", "PageDeviceName"}) {
    Put(d, k, ODMNullValue());
  }
  ODMHandle slots = NewODMDictionary();
  if (matching) {
    // The first slot has exactly the size that the benchmark requests, the second another one.
    const float sizes[2][2] = {{612, 792}, {595, 842}};
    for (int32_t i = 0; i < 2; ++i) {
      ODMHandle slot = NewODMDictionary();
      Put(slot, "PageSize", ODMArrayValue(Numbers({sizes[i][0], sizes[i][1]}, false, 2)));
      // The slot keys are the two-character texts "0 " and "1 ", the space being part of the atom
      // because its length is given as 2.
      char text[4] = {static_cast<char>('0' + i), ' ', 0};
      ODMDictPut(slots, MakeODMAtom(2, text, 1), ODMDictValue(slot));
    }
  }
  Put(d, "InputAttributes", ODMDictValue(slots));
  ODMHandle policies = NewODMDictionary();
  for (const char* k : {"MediaType", "MediaColor", "MediaWeight", "DeferredMediaSelection", "InputAttributes"}) {
    Put(policies, k, ODMIntegerValue(1));
  }
  Put(d, "Policies", ODMDictValue(policies));
  return d;
}

// What one run measured. The heap figures describe the end of the loop, firstInUse the state after
// the first request.
struct Result {
  double seconds;
  ODMHeapStats heap;
  int32_t firstInUse;
};

Result Run(bool matching, int32_t count) {
  // Memory is laid out anew for each run, so no heap contents carry over from the run before.
  MemRangeReset();
  void* block = MemRangeTakeBlock(kMemoryBytes);
  if (!block || !StartMemory(block, kMemoryBytes)) Fatal(1);
  Result r{};
  HandlerFrame f;
  // An error raised inside ends the block and comes back as false, with its code in the frame.
  bool ok = RunProtected(f, [&] {
    ODMHandle devices = NewODMDictionary();
    Put(devices, "DefaultDevice", ODMAtomValue(Key("Printer")));
    Put(devices, "Printer", ODMDictValue(PrinterDictionary(matching)));
    ODM_Init(devices, nullptr);
    RegisterOutputDevice(&g_printer);
    ODMHandle errors = NewODMArray(2);
    // The first request has no earlier dictionary to start from and passes the null handle.
    ODMHandle current = kODMNullHandle;
    // Setup is done by now, so the peaks reported belong to the negotiations.
    ResetODMHeapPeaks();
    double start = Now();
    for (int32_t i = 0; i < count; ++i) {
      // Building and freeing the request are inside the timed loop and count towards the time per
      // request.
      ODMHandle request = NewODMDictionary();
      Put(request, "PageSize", ODMArrayValue(Numbers({612, 792}, false, 2)));
      Put(request, "ImagingBBox", ODMNullValue());
      ODMHandle next = ODMSetPageDevice(request, current, 0, errors);
      FreeODMDict(request);
      // The old dictionary is an input of the call above, so it is freed only after the new one
      // exists. The first time there is none.
      if (current) FreeODMDict(current);
      current = next;
      if (i == 0) {
        ODMHeapStats s;
        GetODMHeapStats(&s);
        r.firstInUse = s.bytesInUse;
      }
    }
    r.seconds = Now() - start;
    // Read before the last dictionary is freed. Like the reading after the first request, it
    // includes exactly one current dictionary, so the two can be compared directly.
    GetODMHeapStats(&r.heap);
    FreeODMDict(current);
    FreeODMArray(errors);
  });
  if (!ok) {
    std::fprintf(stderr, "the negotiation raised %d\n", f.code);
    std::exit(1);
  }
  return r;
}

}  // namespace

int main(int argc, char** argv) {
  int32_t count = argc > 1 ? std::atoi(argv[1]) : 10000;
  int32_t runs = argc > 2 ? std::atoi(argv[2]) : 3;
  if (count < 1 || runs < 1) {
    std::fprintf(stderr, "usage: odm_bench [count [runs]]\n");
    return 2;
  }
  SetFatalErrorHook(Fatal);
  std::printf("%d negotiations of << /PageSize [612 792] /ImagingBBox null >>, best of %d runs\n", count, runs);
  for (bool matching : {false, true}) {
    Result best{};
    for (int32_t i = 0; i < runs; ++i) {
      Result r = Run(matching, count);
      // The first run is taken as it is, since the zero time in best would beat any real one. The
      // whole result is copied, so time and heap figures belong to the same run.
      if (i == 0 || r.seconds < best.seconds) best = r;
    }
    // Time per request is in microseconds: 0.05 s for 10000 requests prints as 5.0.
    std::printf("%-40s %8.3f s  %7.1f us/request  heap peak %7d bytes in use, %7d in segments; in use after the first %d, "
                "after the last %d\n",
                matching ? "two input slots (media matching)" : "default printer (deferred selection)", best.seconds,
                best.seconds * 1e6 / count, best.heap.peakBytesInUse, best.heap.peakSegmentBytes, best.firstInUse,
                best.heap.bytesInUse);
  }
  return 0;
}

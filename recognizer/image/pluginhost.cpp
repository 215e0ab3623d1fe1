// The image plug-in host: one read or one write through an
// ELF plug-in module of our ABI (recognizer/image/plugins/pluginabi.h).
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "recognizer/framework/globalmem.h"
#include "recognizer/framework/hostservices/hostservices.h"
#include "recognizer/framework/pools.h"
#include "recognizer/image/imageformats.h"
#include "recognizer/image/imageinput.h"
#include "recognizer/image/imageprogress.h"
#include "recognizer/image/plugins/pluginabi.h"

namespace {

// Drives an image plug-in through a fixed order of selectors, to read a file into a new bitmap or
// to write a bitmap out. Both directions open a PluginSession, which loads the module and fills
// the parameter block that host and plug-in then take turns on. The plug-in names a band of rows
// and a buffer in that block, the host copies the rows, and a null data pointer ends the transfer.
// The plug-in's result word, the host's status and the user's stop are tracked separately until
// ResultStatus folds them into one.
constexpr int16_t kResultNoMemory = -108;
constexpr int32_t kMaxData = 32767;

// A handle of the ABI is the GlobalBlock pointer itself under another type, so these two casts are
// the whole conversion and both memory suites hand out the same kind of handle.
GlobalBlock* Block(QuorHandle h) { return reinterpret_cast<GlobalBlock*>(h); }
QuorHandle Handle(GlobalBlock* b) { return reinterpret_cast<QuorHandle>(b); }

// The host procedures.
uint8_t NeverStop() { return 0; }
// The plug-in's own progress is dropped; the host reports from the rows it has moved instead.
void NoProgress(int32_t, int32_t) {}
void DoNothing() {}
int32_t AnswerZero() { return 0; }

// The handle is stored even when the allocation fails, so a plug-in that looks at it and not at
// the result finds none.
int16_t BlockAllocate(int32_t size, QuorHandle* out) {
  GlobalHandle h = AllocGlobal(size);
  if (out) *out = Handle(h);
  return h ? 0 : kResultNoMemory;
}
void* BlockLock(QuorHandle handle, uint8_t) { return LockGlobal(Block(handle)); }
void BlockUnlock(QuorHandle handle) { UnlockGlobal(Block(handle)); }
// One lock is given up before the block is freed, which covers a plug-in that frees what it has
// locked once.
void BlockFree(QuorHandle handle) {
  UnlockGlobal(Block(handle));
  FreeGlobal(Block(handle));
}
// A fixed answer, not a measurement: it does not shrink as blocks are allocated.
int32_t BlockSpace() { return 1000000; }

QuorHandle HandleNew(int32_t size) { return Handle(NewGlobalBlock(size)); }
void HandleDispose(QuorHandle handle) { FreeGlobalBlock(Block(handle)); }
int32_t HandleSize(QuorHandle handle) { return GlobalBlockSize(Block(handle)); }
int16_t HandleSetSize(QuorHandle handle, int32_t size) {
  ResizeGlobalBlock(Block(handle), size);
  return 0;
}

// The suites have static storage because the parameter block holds only their addresses, which
// have to outlast every session.
const QuorMemoryBlockSuite kBlockSuite = {2, 5, BlockAllocate, BlockLock, BlockUnlock, BlockFree, BlockSpace};
const QuorStubSuite kStubSuite = {3, 4, AnswerZero, AnswerZero, DoNothing, AnswerZero};
const QuorMemoryHandleSuite kHandleSuite = {1, 4, HandleNew, HandleDispose, HandleSize, HandleSetSize};

// One session with a module: the module, its entry and data word, the
// block, the platform and file records and the open file.
class PluginSession {
 public:
  // The order counts: leftHandle is read out of the parameter block before that block is freed,
  // and the module is closed last. The tests on fd_ and module_ cover a session that ended before
  // the file was opened or the module loaded.
  ~PluginSession() {
    if (params_ && params_->leftHandle) FreeGlobalBlock(Block(params_->leftHandle));
    if (fd_ >= 0) close(fd_);
    PoolFree(params_);
    PoolFree(platform_);
    PoolFree(file_);
    if (module_) dlclose(module_);
  }
  // 9011 when the module, its entry or memory is missing.
  Status Load(const char* module) {
    // RTLD_NOW resolves the module's functions here, so one with an undefined symbol fails to load
    // and not in the middle of a transfer. RTLD_LOCAL keeps its symbols out of the lookup for
    // modules loaded later.
    module_ = dlopen(module, RTLD_NOW | RTLD_LOCAL);
    if (!module_) return RecordError(kStatusNoMemory);
    entry_ = reinterpret_cast<QuorPluginEntry>(dlsym(module_, QUOR_PLUGIN_ENTRY_SYMBOL));
    if (!entry_) return RecordError(kStatusNoMemory);
    data_ = PluginDataWord(module);
    if (!data_) return RecordError(kStatusNoMemory);
    return kStatusOk;
  }
  // The block with the host's fields and the file; false when memory or the file is missing.
  bool Prepare(const char* path, bool writing) {
    params_ = static_cast<QuorPluginParams*>(PoolAlloc(sizeof(QuorPluginParams), 0, nullptr));
    platform_ = static_cast<QuorPlatformRecord*>(PoolAlloc(sizeof(QuorPlatformRecord), 0, nullptr));
    file_ = static_cast<QuorFileRecord*>(PoolAlloc(sizeof(QuorFileRecord), 0, nullptr));
    if (!params_ || !platform_ || !file_) return false;
    // Fields not set below start as zero. Among them is data, so a plug-in that never hands over a
    // buffer leaves it null and the transfer loop does not run.
    std::memset(params_, 0, sizeof *params_);
    std::memset(file_, 0, sizeof *file_);
    platform_->activeWindow = GetMainWindowHandle();
    QuorPluginParams& p = *params_;
    p.size = static_cast<int32_t>(sizeof(QuorPluginParams));
    p.abortProc = NeverStop;
    p.progressProc = NoProgress;
    p.maxData = kMaxData;
    p.signature = QUOR_PLUGIN_SIGNATURE;
    p.minusOne = -1;
    p.newHandle = HandleNew;
    p.disposeHandle = HandleDispose;
    p.platform = platform_;
    p.blockSuite = &kBlockSuite;
    p.stubSuite = &kStubSuite;
    p.doNothing = DoNothing;
    p.answerZero = AnswerZero;
    p.handleSuite = &kHandleSuite;
    size_t length = std::strlen(path);
    // The terminator needs room too, so a path exactly as long as the field is already refused.
    if (length >= sizeof file_->path) return false;
    // The length has one byte, so a path of 300 characters that fits the field is stated as 255
    // while its text is copied whole.
    file_->pathLength = static_cast<uint8_t>(length > 255 ? 255 : length);
    std::memcpy(file_->path, path, length + 1);
    // Opening for writing creates or empties the target at once, before the plug-in has seen
    // anything; that is why the writer has to remove the file when a later step fails.
    fd_ = writing ? open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666) : open(path, O_RDONLY | O_CLOEXEC);
    if (fd_ < 0) return false;
    // The plug-in gets the descriptor's number, while the session keeps it and closes it in the
    // destructor.
    p.fileHandle = fd_;
    p.fileRecord = file_;
    return true;
  }
  // The entry with the selector; the result word given, or the session's.
  void Call(int16_t selector, int16_t* result) { entry_(selector, params_, data_, result); }
  // To be called only after Prepare has returned true, since params_ is null before that.
  QuorPluginParams& Params() { return *params_; }

 private:
  void* module_ = nullptr;
  QuorPluginEntry entry_ = nullptr;
  // Belongs to PluginDataWord, not to the session: the destructor leaves it alone, and the
  // module's next session finds the value it kept.
  intptr_t* data_ = nullptr;
  QuorPluginParams* params_ = nullptr;
  QuorPlatformRecord* platform_ = nullptr;
  QuorFileRecord* file_ = nullptr;
  // -1 stands for no file, because 0 is a valid descriptor.
  int fd_ = -1;
};

// The dpi of a 16.16 value: its high 16 bits; 0 is 72.
int32_t DpiOf(int32_t fixed) {
  // The high half is read as signed and the fraction is dropped: 19660800 gives 300, and -65536
  // gives -1, which CheckDescription refuses.
  int32_t dpi = static_cast<int16_t>(static_cast<uint32_t>(fixed) >> 16);
  return dpi == 0 ? 72 : dpi;
}

// An image the plug-in describes without either resolution.
bool Unresolved(const QuorPluginParams& p) {
  // Both have to be missing. With 300 across and 0 down the image counts as resolved, DpiOf makes
  // the 0 a 72, and CheckDescription refuses the pair as too different.
  return (static_cast<uint32_t>(p.hResolution) >> 16) == 0 && (static_cast<uint32_t>(p.vResolution) >> 16) == 0;
}

// An image that states a camera's placeholder resolution.
bool Placeholder(const QuorPluginParams& p) {
  // The first test is needed because DpiOf turns a missing resolution into 72, which would
  // otherwise be judged as a stated 72 dpi.
  return !Unresolved(p) && IsPlaceholderResolution(DpiOf(p.hResolution), DpiOf(p.vResolution), p.width, p.height);
}

// An image without a resolution takes the one given for such pages, when
// there is one; a placeholder's is provisional until the page is measured.
void GiveResolution(QuorPluginParams& p, bool placeholder) {
  const int16_t given = ImageInputGlobals().givenResolution;
  const int32_t dpi = placeholder ? ProvisionalResolution() : given;
  // A placeholder is replaced whether or not a resolution was given, a missing one only when one
  // was, and any other is kept. The dpi goes into the high 16 bits: 300 is stored as 19660800.
  if (placeholder || (given > 0 && Unresolved(p)))
    p.hResolution = p.vResolution = static_cast<int32_t>(uint32_t{uint16_t(dpi)} << 16);
}

// The host's checks of the image the plug-in describes; -100 when it passes.
Status CheckDescription(const QuorPluginParams& p, const kwInputImageRequest& r, bool placeholder) {
  // The order of the checks decides which refusal the caller sees when several apply. An indexed
  // image passes here even without acceptColor, since its palette is judged only once the bitmap
  // exists.
  if (p.imageMode > kQuorModeRGB || p.imageMode < 0) return RecordError(kStatusColourRefused);
  if (p.imageMode == kQuorModeRGB && !r.acceptColor) return RecordError(kStatusColourRefused);
  int32_t h = DpiOf(p.hResolution), v = DpiOf(p.vResolution);
  if (h < 0 || v < 0) return RecordError(kStatusReadFailed);
  const bool bilevel = p.imageMode == kQuorModeBitmap;
  int32_t maximum = bilevel ? r.maxResolution1Bit : r.maxResolutionDeep;
  // A limit of -1 switches that bound off. Only h is compared; v is held close to it by the tenth
  // rule below.
  const bool outOfRange = (r.minResolution != -1 && h < r.minResolution) || (maximum != -1 && h > maximum);
  // Without a resolution there are no inches to measure: the range refuses it first, saying so.
  if (Unresolved(p) && outOfRange) return RefuseResolution(r, h, false, bilevel);
  int32_t smaller = h < v ? h : v;
  // The two may differ by a tenth of the smaller: 300 and 330 give 10 x 30 = 300 and pass, 300 and
  // 331 give 310 and are refused.
  if (10 * (h > v ? h - v : v - h) > smaller) return RefuseResolutionsDiffer(h, v);
  if (p.width <= 0 || p.height <= 0) return RecordError(kStatusReadFailed);
  // Whole inches are compared: at 300 dpi 4799 pixels count as 15 and 4800 as 16. Neither divisor
  // can be 0, as DpiOf makes that 72. A placeholder is exempt because its inches are not known
  // yet.
  if (!placeholder && (p.width / h > kMaxPageInches || p.height / v > kMaxPageInches))
    return RefusePageSize(p.width, p.height, h, v);
  if (outOfRange) return RefuseResolution(r, h, true, bilevel);
  if (p.planes != 1 && p.planes != 3) return RecordError(kStatusReadFailed);
  // On a read the depth is that of one plane, so RGB is 8 x 3 = 24. Three planes and 24 bits must
  // come together; a single plane of depth 24 is refused.
  int32_t bits = p.depth * p.planes;
  if ((bits != 1 && bits != 4 && bits != 8 && bits != 24) || (p.planes == 3) != (bits == 24))
    return RecordError(kStatusReadFailed);
  return kStatusOk;
}

// A block the plug-in asks for must be whole rows of the image (left to
// right, rows top to bottom) inside it.
bool BlockFits(const QuorPluginParams& p, const kwRect& image, int32_t rowNeeded) {
  // bottom is one past the last row, so a block with top equal to bottom passes and moves nothing.
  // rowBytes may exceed the need, which allows padded rows.
  return p.left == image.left && p.right == image.right && p.top >= image.top && p.bottom <= image.bottom &&
         p.top <= p.bottom && p.rowBytes >= rowNeeded;
}

// The host's own error comes first and is returned as it stands, then the stop, then the plug-in's
// result. The last argument is the caller's general failure, different for reading and writing.
Status ResultStatus(Status host, bool stopped, int16_t result, Status otherwise) {
  if (host != kStatusOk) return host;
  if (stopped) return RecordError(kStatusUserStop);
  if (result == 0) return kStatusOk;
  if (result == kResultNoMemory) return RecordError(kStatusNoMemory);
  return RecordError(otherwise);
}

}  // namespace

// The selectors run prepare, start, one continue after each block, and finish. The bitmap reaches
// *out only on full success and is then the caller's to free; on any failure it is freed here and
// *out stays 0.
Status ReadThroughPlugin(const char* module, const char* path, BitmapHandle* out, kwInputImageRequest& request) {
  *out = 0;
  ImageProgress progress(request);
  progress.Always(0);
  PluginSession session;
  Status host = session.Load(module);
  if (host != kStatusOk) return host;
  // A file that does not open ends the read as unreadable.
  if (!session.Prepare(path, false)) return RecordError(TestFileReadable(path) ? kStatusNoMemory : kStatusFileUnreadable);
  QuorPluginParams& p = session.Params();
  int16_t result = 0;
  bool stopped = false, oweFinish = false;
  BitmapHandle bitmap = 0;
  bool locked = false;
  session.Call(kQuorSelectorReadPrepare, &result);
  // The abort procedure given to the plug-in answers 0 each time, so a stop takes effect only
  // between calls, where the host looks for it.
  if (result == 0) stopped = progress.Stopped();
  if (result == 0 && !stopped) {
    session.Call(kQuorSelectorReadStart, &result);
    // A start that worked is owed exactly one finish, whatever goes wrong afterwards; a failed
    // start is owed none.
    oweFinish = result == 0;
  }
  if (result == 0 && !stopped) {
    // This has to be settled before GiveResolution, which overwrites the fields it is judged by.
    const bool placeholder = Placeholder(p);
    GiveResolution(p, placeholder);
    host = CheckDescription(p, request, placeholder);
    request.resolutionUnknown = placeholder ? 1 : 0;
  }
  // Copied once, so that the size the bitmap is created with also governs the transfer, even if a
  // later call changes these fields.
  int32_t width = p.width, height = p.height, bits = p.depth * p.planes;
  if (result == 0 && !stopped && host == kStatusOk) {
    host = BCreate(static_cast<uint16_t>(width), static_cast<uint16_t>(height), static_cast<uint8_t>(bits), &bitmap);
    if (host == kStatusOk) {
      host = BLock(bitmap, false);
      locked = host == kStatusOk;
    }
  }
  if (result == 0 && !stopped && host == kStatusOk) {
    const BitmapPalette* current = BGetPalette(bitmap);
    if (p.imageMode == kQuorModeIndexed && current) {
      BitmapPalette palette = *current;
      bool coloured = false;
      for (int32_t i = 0; i < palette.count; ++i) {
        palette.rgb[i][0] = p.redLUT[i];
        palette.rgb[i][1] = p.greenLUT[i];
        palette.rgb[i][2] = p.blueLUT[i];
        // One entry with unequal parts makes the palette coloured. An indexed image with only
        // greys is therefore read even when colour is not accepted.
        coloured = coloured || p.redLUT[i] != p.greenLUT[i] || p.greenLUT[i] != p.blueLUT[i];
      }
      if (coloured && !request.acceptColor)
        host = RecordError(kStatusColourRefused);
      else
        host = BSetPalette(bitmap, palette);
    } else if (p.imageMode == kQuorModeGrey && current) {
      // The grey ramp of TIFF and scanner pages: the same grey pixels read
      // alike whichever file kind holds them (the page's binarization and
      // layout are measured on these grey values).
      host = SetGreyRamp(bitmap);
    }
    if (host == kStatusOk) {
      // An image still without a resolution, let through because minResolution is -1, is marked as
      // 72 dpi here.
      BSetXRes(bitmap, static_cast<uint16_t>(DpiOf(p.hResolution)));
      BSetYRes(bitmap, static_cast<uint16_t>(DpiOf(p.vResolution)));
    }
  }
  if (result == 0 && host == kStatusOk && !stopped) stopped = progress.Stopped();
  while (result == 0 && host == kStatusOk && !stopped && p.data) {
    // Worked out anew for each block, since the plug-in may change its planes between calls. For 9
    // pixels of RGB a row needs 27 bytes interleaved but 9 for one plane; 53 pixels of 1 bit need
    // 7.
    int32_t rowNeeded = (width * (p.planes == 3 && p.loPlane == p.hiPlane ? 8 : bits) + 7) / 8;
    kwRect image(0, static_cast<int16_t>(height), 0, static_cast<int16_t>(width));
    if (!BlockFits(p, image, rowNeeded)) {
      // A block that does not fit ends up as kStatusNoMemory, and the nonzero result also keeps
      // the regular finish below from running.
      result = kResultNoMemory;
      break;
    }
    const uint8_t* rows = static_cast<const uint8_t*>(p.data);
    // data points at row top, not at the first row of the image, so both counters start there and
    // move together.
    for (int32_t row = p.top; row < p.bottom && host == kStatusOk; ++row, rows += p.rowBytes) {
      if (p.planes == 1)
        host = BPutMaskedRow(bitmap, row, rows);
      else if (p.loPlane == p.hiPlane)
        host = p.loPlane == 0   ? BPutRowRed(bitmap, row, rows)
               : p.loPlane == 1 ? BPutRowGreen(bitmap, row, rows)
               : p.loPlane == 2 ? BPutRowBlue(bitmap, row, rows)
                                : kStatusOk;
      else
        host = BPutRow(bitmap, row, rows);
    }
    if (host != kStatusOk) break;
    // The share done before this block: one starting at row 50 of 200 reports 25.
    progress.Report(p.top * 100 / height);
    if (result == 0) {
      // The report just made can itself bring the stop, through the user's callback; the plug-in
      // is then not asked for another block.
      if ((stopped = progress.Stopped())) break;
      session.Call(kQuorSelectorReadContinue, &result);
      stopped = progress.Stopped();
    }
  }
  if (locked) BUnlock(bitmap);
  // The finish of a good read counts: a nonzero result from it still fails the read.
  if (result == 0 && host == kStatusOk && !stopped && oweFinish) {
    progress.Always(100);
    session.Call(kQuorSelectorReadFinish, &result);
    oweFinish = false;
  }
  // After a failure or stop the owed finish gets its own result word, so that it cannot replace
  // the one that tells what went wrong.
  if (oweFinish) {
    int16_t scratch = 0;
    session.Call(kQuorSelectorReadFinish, &scratch);
  }
  Status status = ResultStatus(host, stopped, result, kStatusReadFailed);
  if (status != kStatusOk) {
    if (bitmap) BFree(bitmap);
    return status;
  }
  *out = bitmap;
  return kStatusOk;
}

// request.bitmap is overwritten in either case and is 0 after a failed read.
Status ReadPluginImage(kwInputImageRequest& request, const ImageFormatEntry& entry) {
  BitmapHandle handle = 0;
  Status s = ReadThroughPlugin(entry.module, request.path, &handle, request);
  request.bitmap = handle;
  return s;
}

// The bitmap stays the caller's, whether or not the write succeeds. The options and estimate
// selectors run before any row is asked for.
Status WriteThroughPlugin(const char* module, const char* path, BitmapHandle bitmap, kwInputImageRequest& request) {
  ImageProgress progress(request);
  progress.Always(0);
  kwBitmapInfo info;
  // A bad bitmap is refused before Prepare opens the path, so a file already there is left as it
  // was.
  if (!BGetBitmap(bitmap) || BGetInfo(bitmap, &info) != kStatusOk) return RecordError(kStatusWrongObject);
  PluginSession session;
  Status host = session.Load(module);
  if (host != kStatusOk) return host;
  if (!session.Prepare(path, true)) {
    unlink(path);
    return RecordError(kStatusFileFailed);
  }
  QuorPluginParams& p = session.Params();
  kwRect whole = info.rect;
  // The window is set to the whole image first, because the size, the depth and the one-plane rows
  // below are all taken from it.
  BSetWindow(bitmap, &whole, false, true);
  kwBitmapInfo window;
  BGetWindowInfo(bitmap, &window);
  int32_t width = window.rect.right - window.rect.left, height = window.rect.bottom - window.rect.top;
  int32_t depth = window.depth;
  p.top = window.rect.top;
  p.bottom = window.rect.bottom;
  p.left = window.rect.left;
  p.right = window.rect.right;
  p.rowBytes = (width * depth + 7) / 8;
  bool grey = BIsGrey(bitmap);
  // Grey is asked for first, since an 8-bit image can be grey or indexed and its depth cannot tell
  // which.
  p.imageMode = grey ? kQuorModeGrey
                : depth == 1 ? kQuorModeBitmap
                : depth == 24 ? kQuorModeRGB
                              : kQuorModeIndexed;
  p.height = static_cast<int16_t>(height);
  p.width = static_cast<int16_t>(width);
  p.depth = static_cast<int16_t>(depth);
  p.planes = depth == 24 ? 3 : 1;
  const BitmapPalette* palette = BGetPalette(bitmap);
  if (p.imageMode == kQuorModeIndexed && palette) {
    for (int32_t i = 0; i < palette->count && i < 256; ++i) {
      p.redLUT[i] = palette->rgb[i][0];
      p.greenLUT[i] = palette->rgb[i][1];
      p.blueLUT[i] = palette->rgb[i][2];
    }
  }
  p.hResolution = static_cast<int32_t>(static_cast<uint32_t>(BGetXRes(bitmap)) << 16);
  p.vResolution = static_cast<int32_t>(static_cast<uint32_t>(BGetYRes(bitmap)) << 16);
  // The plug-in takes bitmaps with 1 as black and grey with 0 as black.
  // Grey is inverted only when it is stored as darkness (first entry white):
  // inverting it whenever the first entry is black, as for bitmaps, would
  // hand every grey page read from a file over as a negative.
  bool blackFirst = palette && palette->rgb[0][0] == 0;
  bool invert = (p.imageMode == kQuorModeBitmap && blackFirst) || (p.imageMode == kQuorModeGrey && !blackFirst);
  int16_t result = 0;
  bool stopped = false, oweFinish = false, locked = false;
  // In the options and estimate groups the first nonzero result skips the rest of the group, its
  // finish included.
  session.Call(kQuorSelectorOptionsPrepare, &result);
  if (result == 0) {
    stopped = progress.Stopped();
    if (!stopped) session.Call(kQuorSelectorOptionsStart, &result);
    if (!stopped && result == 0) session.Call(kQuorSelectorOptionsContinue, &result);
    if (!stopped && result == 0) session.Call(kQuorSelectorOptionsFinish, &result);
  }
  if (result == 0 && !stopped) stopped = progress.Stopped();
  if (result == 0 && !stopped) {
    session.Call(kQuorSelectorEstimatePrepare, &result);
    if (result == 0) session.Call(kQuorSelectorEstimateStart, &result);
    if (result == 0) session.Call(kQuorSelectorEstimateContinue, &result);
    if (result == 0) session.Call(kQuorSelectorEstimateFinish, &result);
  }
  if (result == 0 && !stopped) stopped = progress.Stopped();
  if (result == 0 && !stopped) {
    session.Call(kQuorSelectorWritePrepare, &result);
    if (result == 0) {
      // Here the finish is owed as soon as prepare has worked, earlier than in a read, so it is
      // also sent when the lock or the start fails.
      oweFinish = true;
      host = BLock(bitmap, false);
      locked = host == kStatusOk;
      if (locked) session.Call(kQuorSelectorWriteStart, &result);
    }
  }
  // The roles are turned round from the read: data is now the plug-in's buffer, which the host
  // fills with the rows from top to bottom that the plug-in asks for.
  while (locked && result == 0 && host == kStatusOk && !stopped && p.data) {
    int32_t rowNeeded = p.planes == 3 && p.loPlane != p.hiPlane ? 3 * width
                        : p.planes == 3                          ? width
                                                                 : (width * depth + 7) / 8;
    // Checked before anything is copied, as a rowBytes below rowNeeded would make each row
    // overwrite the start of the next.
    if (!BlockFits(p, window.rect, rowNeeded)) {
      result = kResultNoMemory;
      break;
    }
    uint8_t* rows = static_cast<uint8_t*>(p.data);
    for (int32_t row = p.top; row < p.bottom; ++row, rows += p.rowBytes) {
      const uint8_t* from = p.planes == 1            ? BGetWindowRow(bitmap, row)
                            : p.loPlane != p.hiPlane ? BGetRow(bitmap, row)
                            : p.loPlane == 0         ? BGetRowRed(bitmap, row)
                            : p.loPlane == 1         ? BGetRowGreen(bitmap, row)
                            : p.loPlane == 2         ? BGetRowBlue(bitmap, row)
                                                     : nullptr;
      if (!from) {
        // A plane number outside 0 to 2 has no source in the bitmap, so its rows are left as the
        // plug-in had them; any other missing row fails the write.
        if (p.planes == 3 && p.loPlane == p.hiPlane && (p.loPlane < 0 || p.loPlane > 2)) continue;
        host = RecordError(kStatusWrongObject);
        break;
      }
      std::memcpy(rows, from, static_cast<size_t>(rowNeeded));
      // Every bit is flipped: a grey 10 becomes 245, and a byte of 1-bit pixels 0x0F becomes 0xF0.
      if (invert && p.planes == 1)
        for (int32_t i = 0; i < rowNeeded; ++i) rows[i] = static_cast<uint8_t>(~rows[i]);
    }
    if (host != kStatusOk) break;
    progress.Report((p.top - window.rect.top) * 100 / (height > 0 ? height : 1));
    if (result == 0) {
      session.Call(kQuorSelectorWriteContinue, &result);
      stopped = progress.Stopped();
    }
  }
  // The result of this finish still counts, and a nonzero one makes the write fail.
  if (oweFinish && result == 0 && host == kStatusOk && !stopped) {
    session.Call(kQuorSelectorWriteFinish, &result);
    oweFinish = false;
    progress.Always(100);
  }
  if (locked) BUnlock(bitmap);
  if (oweFinish) {
    int16_t scratch = 0;
    session.Call(kQuorSelectorWriteFinish, &scratch);
  }
  Status status = ResultStatus(host, stopped, result, kStatusFileFailed);
  // A failed or stopped write leaves no partial file behind.
  if (status != kStatusOk) unlink(path);
  return status;
}

Status WritePluginImage(kwInputImageRequest& request, const ImageFormatEntry& entry) {
  return WriteThroughPlugin(entry.module, request.path, request.bitmap, request);
}

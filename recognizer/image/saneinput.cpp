// One scanner page through SANE: the path
// "sane:DEVICE[?OPTION=VALUE&...]" names the device and the options, set in
// order by their SANE names; one frame is read (grey at 1 or 8 bits, RGB at
// 8 bits a sample) under the checks, palette rules, progress and stop of
// every image read. No device: 9040; a SANE failure: 9065; another frame: 9014.
#include <dirent.h>
#include <sane/sane.h>
#include <sane/saneopts.h>
#include <unistd.h>

#include <errno.h>

#include <charconv>
#include <cstdio>
#include <cstring>
#include <string>

#include "recognizer/framework/pools.h"
#include "recognizer/image/imageinput.h"
#include "recognizer/image/imageprogress.h"
#include "recognizer/image/sanemodule.h"
#include "recognizer/framework/messageargs.h"

namespace {

constexpr size_t kTextChars = 1024;

bool ReadBytes(SANE_Handle device, uint8_t* out, size_t want, SANE_Status* status);

// libsane's calls, from the scanner module; ReadScannerPage has loaded it
// before anything here calls them.
const SaneModuleTable& Sane() { return *LoadSaneModule(nullptr); }

// The threads of this process (the entries of /proc/self/task), -1 when they cannot be counted.
int32_t ThreadCount() {
  DIR* tasks = opendir("/proc/self/task");
  if (!tasks) return -1;
  int32_t n = 0;
  while (const dirent* e = readdir(tasks))
    if (e->d_name[0] != '.') ++n;
  closedir(tasks);
  return n;
}

// SANE started for this page (every page from the devices' own settings),
// the device open, the scan running.
class ScannerSession {
 public:
  ~ScannerSession() {
    Cancel();
    if (device_) Sane().close(device_);
    if (started_) Sane().exit();
    PoolFree(row_);
  }
  bool Init() {
    SANE_Int version = 0;
    started_ = Sane().init(&version, nullptr) == SANE_STATUS_GOOD;
    return started_;
  }
  SANE_Status Open(const char* name) { return Sane().open(name, &device_); }
  SANE_Handle Device() const { return device_; }
  void Scanning(bool on) { scanning_ = on; }
  // Before sane_start: the threads this process has without the backend's.
  void NoteThreads() { threadsBefore_ = ThreadCount(); }
  // The frame's size in bytes, once it is known.
  void SetFrameBytes(int64_t bytes) { remaining_ = bytes; }
  // Fills a buffer from the frame. A backend's reader thread hands the frame
  // over through a pipe and ends; the backend then stops it by cancelling it
  // at once, when the last bytes are taken. Caught inside the allocator, the
  // thread leaves the allocator locked for every later thread, and the next
  // scan in this process never ends. So the last bytes are taken only once
  // the reader has ended by itself (they wait in the pipe), or after a while.
  bool Read(uint8_t* out, size_t want, SANE_Status* status) {
    if (threadsBefore_ > 0 && remaining_ <= static_cast<int64_t>(want))
      for (int32_t i = 0; i < 2000 && ThreadCount() > threadsBefore_; ++i) usleep(1000);
    if (!ReadBytes(device_, out, want, status)) return false;
    remaining_ -= static_cast<int64_t>(want);
    return true;
  }
  // Ends the scan: the rest of the frame is read and dropped (see Read), then
  // the scan is cancelled.
  void Cancel() {
    if (!scanning_) return;
    scanning_ = false;
    uint8_t sink[4096];
    SANE_Status status = SANE_STATUS_GOOD;
    while (remaining_ > 0) {
      size_t n = remaining_ < int64_t{sizeof sink} ? static_cast<size_t>(remaining_) : sizeof sink;
      if (!Read(sink, n, &status)) break;
    }
    Sane().cancel(device_);
  }
  uint8_t* Row(size_t size) {
    row_ = static_cast<uint8_t*>(PoolAlloc(size, 0, PoolGlobals().bmpPool));
    return row_;
  }

 private:
  SANE_Handle device_ = nullptr;
  bool started_ = false;
  bool scanning_ = false;
  uint8_t* row_ = nullptr;
  int32_t threadsBefore_ = -1;
  int64_t remaining_ = 0;
};

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The text of [from, to) with %XX and '+' decoded; false when it does not fit.
bool Decode(const char* from, const char* to, char* out, size_t size) {
  size_t n = 0;
  for (const char* p = from; p < to; ++p) {
    char c = *p;
    if (c == '+') {
      c = ' ';
    } else if (c == '%' && to - p >= 3 && HexValue(p[1]) >= 0 && HexValue(p[2]) >= 0) {
      c = static_cast<char>(HexValue(p[1]) * 16 + HexValue(p[2]));
      p += 2;
    }
    if (n + 1 >= size) return false;
    out[n++] = c;
  }
  out[n] = 0;
  return true;
}

// The option of that name, its index in *index; none when the device has none.
const SANE_Option_Descriptor* FindOption(SANE_Handle device, const char* name, SANE_Int* index) {
  SANE_Int count = 0;
  if (Sane().controlOption(device, 0, SANE_ACTION_GET_VALUE, &count, nullptr) != SANE_STATUS_GOOD) return nullptr;
  for (SANE_Int i = 1; i < count && i < 10000; ++i) {
    const SANE_Option_Descriptor* d = Sane().getOptionDescriptor(device, i);
    if (d && d->name && std::strcmp(d->name, name) == 0) {
      *index = i;
      return d;
    }
  }
  return nullptr;
}

bool ParseDouble(const char* text, double* out) {
  const char* end = text + std::strlen(text);
  auto r = std::from_chars(text, end, *out);
  return r.ec == std::errc() && r.ptr == end && end != text;
}

// Sets one option from its text: -100, or 9065 (unknown, inactive,
// read-only, a value of the wrong kind, or refused by the device).
Status SetOption(SANE_Handle device, const char* name, const char* value) {
  SANE_Int index = 0;
  const SANE_Option_Descriptor* d = FindOption(device, name, &index);
  if (!d || !SANE_OPTION_IS_ACTIVE(d->cap) || !SANE_OPTION_IS_SETTABLE(d->cap)) return kStatusReadFailed;
  SANE_Word words[64] = {};
  char text[kTextChars] = {};
  void* data = words;
  size_t wordCount = d->size > 0 ? static_cast<size_t>(d->size) / sizeof(SANE_Word) : 1;
  if (wordCount == 0) wordCount = 1;
  if (wordCount > 64 && (d->type == SANE_TYPE_INT || d->type == SANE_TYPE_FIXED)) return kStatusReadFailed;
  switch (d->type) {
    case SANE_TYPE_BOOL: {
      bool yes = !std::strcmp(value, "yes") || !std::strcmp(value, "true") || !std::strcmp(value, "1") ||
                 !std::strcmp(value, "on");
      bool no = !std::strcmp(value, "no") || !std::strcmp(value, "false") || !std::strcmp(value, "0") ||
                !std::strcmp(value, "off");
      if (!yes && !no) return kStatusReadFailed;
      words[0] = yes ? SANE_TRUE : SANE_FALSE;
      break;
    }
    case SANE_TYPE_INT:
    case SANE_TYPE_FIXED: {
      double v = 0;
      if (!ParseDouble(value, &v) || v > 32767.0 || v < -32768.0) return kStatusReadFailed;
      SANE_Word w = d->type == SANE_TYPE_FIXED ? SANE_FIX(v) : static_cast<SANE_Word>(v);
      if (d->type == SANE_TYPE_INT && static_cast<double>(w) != v) return kStatusReadFailed;
      for (size_t i = 0; i < wordCount; ++i) words[i] = w;
      break;
    }
    case SANE_TYPE_STRING:
      if (d->size <= 0 || std::strlen(value) + 1 > static_cast<size_t>(d->size) || std::strlen(value) + 1 > sizeof text)
        return kStatusReadFailed;
      std::snprintf(text, sizeof text, "%s", value);
      data = text;
      break;
    case SANE_TYPE_BUTTON:
      data = nullptr;
      break;
    default:
      return kStatusReadFailed;
  }
  SANE_Int info = 0;
  return Sane().controlOption(device, index, SANE_ACTION_SET_VALUE, data, &info) == SANE_STATUS_GOOD
             ? kStatusOk
             : kStatusReadFailed;
}

// The value of a resolution option in dpi (truncated); 0 when the device has
// none or it is inactive.
int32_t ReadResolution(SANE_Handle device, const char* name) {
  SANE_Int index = 0;
  const SANE_Option_Descriptor* d = FindOption(device, name, &index);
  if (!d || !SANE_OPTION_IS_ACTIVE(d->cap) || (d->type != SANE_TYPE_INT && d->type != SANE_TYPE_FIXED) ||
      d->size < static_cast<SANE_Int>(sizeof(SANE_Word)) || d->size > 64 * static_cast<SANE_Int>(sizeof(SANE_Word)))
    return 0;
  SANE_Word words[64] = {};
  if (Sane().controlOption(device, index, SANE_ACTION_GET_VALUE, words, nullptr) != SANE_STATUS_GOOD) return 0;
  double v = d->type == SANE_TYPE_FIXED ? SANE_UNFIX(words[0]) : static_cast<double>(words[0]);
  return v >= 1 && v < 32767 ? static_cast<int32_t>(v) : 0;
}

// Fills a buffer from the frame's data; false at a failure (its status in *status).
bool ReadBytes(SANE_Handle device, uint8_t* out, size_t want, SANE_Status* status) {
  size_t got = 0;
  while (got < want) {
    SANE_Int n = 0;
    SANE_Int ask = want - got > 0x7FFFFFF ? 0x7FFFFFF : static_cast<SANE_Int>(want - got);
    *status = Sane().read(device, out + got, ask, &n);
    if (*status != SANE_STATUS_GOOD) return false;
    if (n < 0 || n > ask) {
      *status = SANE_STATUS_IO_ERROR;
      return false;
    }
    got += static_cast<size_t>(n);
  }
  return true;
}

// What one frame is: its size and the bitmap's depth.
struct PageFrame {
  int64_t width = 0;
  int64_t height = 0;
  uint8_t depth = 0;
};

// One frame of grey at 1 or 8 bits or RGB at 8, of known size, under the
// checks of every page: -100, or the status that refuses it.
// Before the scan a device may not know the number of lines yet (-1): then
// the lines are left to the frame itself.
Status CheckFrame(const SANE_Parameters& given, int32_t xdpi, int32_t ydpi, const kwInputImageRequest& request,
                  bool estimate, PageFrame* frame) {
  SANE_Parameters p = given;
  if (estimate && p.lines < 0) p.lines = 1;
  uint8_t depth = 0;
  if (p.format == SANE_FRAME_GRAY && (p.depth == 1 || p.depth == 8))
    depth = static_cast<uint8_t>(p.depth);
  else if (p.format == SANE_FRAME_RGB && p.depth == 8)
    depth = 24;
  if (depth == 0 || !p.last_frame || p.lines <= 0 || p.pixels_per_line <= 0) return RecordError(kStatusBadFormat);
  int64_t width = p.pixels_per_line, height = p.lines;
  if (p.bytes_per_line < (width * depth + 7) / 8) return RecordError(kStatusReadFailed);
  if (width / xdpi > kMaxPageInches || height / ydpi > kMaxPageInches || width > 32767 || height > 32767)
    return RefusePageSize(width, height, xdpi, ydpi);
  int32_t smaller = xdpi < ydpi ? xdpi : ydpi;
  if (10 * (xdpi > ydpi ? xdpi - ydpi : ydpi - xdpi) > smaller) return RefuseResolutionsDiffer(xdpi, ydpi);
  int32_t maximum = depth == 1 ? request.maxResolution1Bit : request.maxResolutionDeep;
  if ((request.minResolution != -1 && xdpi < request.minResolution) || (maximum != -1 && xdpi > maximum))
    return RefuseResolution(request, xdpi, true, depth == 1);
  if (depth == 24 && !request.acceptColor) return RecordError(kStatusColourRefused);
  frame->width = width;
  frame->height = height;
  frame->depth = depth;
  return kStatusOk;
}

}  // namespace

Status ReadScannerPage(kwInputImageRequest& request) {
  ImageProgress progress(request);
  progress.Always(0);
  request.bitmap = -1;
  const char* target = request.path + std::strlen(kScannerPrefix);
  const char* query = std::strchr(target, '?');
  const char* deviceEnd = query ? query : target + std::strlen(target);
  char device[kTextChars];
  if (!Decode(target, deviceEnd, device, sizeof device) || !device[0]) {
    SetErrorMessageArgs(request.path, nullptr, nullptr);
    return RecordError(kStatusFileMissing);
  }
  std::string why;
  if (!LoadSaneModule(&why)) {
    std::fprintf(stderr, "%s: %s\n", program_invocation_short_name, why.c_str());
    SetErrorMessageArgs(request.path, nullptr, nullptr);
    return RecordError(kStatusReadFailed);
  }
  ScannerSession session;
  if (!session.Init()) return RecordError(kStatusReadFailed);
  SANE_Status st = session.Open(device);
  if (st != SANE_STATUS_GOOD) {
    SetErrorMessageArgs(request.path, nullptr, nullptr);
    return RecordError(st == SANE_STATUS_INVAL || st == SANE_STATUS_UNSUPPORTED ? kStatusFileMissing
                                                                                 : kStatusReadFailed);
  }
  SANE_Handle dev = session.Device();
  // The options in the order given.
  for (const char* at = query ? query + 1 : nullptr; at && *at;) {
    const char* end = std::strchr(at, '&');
    if (!end) end = at + std::strlen(at);
    const char* equals = static_cast<const char*>(std::memchr(at, '=', static_cast<size_t>(end - at)));
    char name[kTextChars], value[kTextChars];
    bool ok = Decode(at, equals ? equals : end, name, sizeof name) &&
              Decode(equals ? equals + 1 : end, end, value, sizeof value);
    if (!ok || (name[0] && SetOption(dev, name, value) != kStatusOk)) {
      SetErrorMessageArgs(ok ? name : request.path, nullptr, nullptr);
      return RecordError(kStatusReadFailed);
    }
    at = *end ? end + 1 : end;
  }
  int32_t xdpi = ReadResolution(dev, SANE_NAME_SCAN_X_RESOLUTION);
  if (xdpi == 0) xdpi = ReadResolution(dev, SANE_NAME_SCAN_RESOLUTION);
  int32_t ydpi = ReadResolution(dev, SANE_NAME_SCAN_Y_RESOLUTION);
  if (ydpi == 0) ydpi = xdpi;
  if (xdpi == 0) xdpi = ydpi = 72;
  if (progress.Stopped()) return RecordError(kStatusUserStop);

  // The frame is judged before the scan starts, on the device's own
  // estimate, so that no page is scanned only to be refused (and no scan is
  // cancelled as soon as it started); then again on the frame itself.
  SANE_Parameters p{};
  PageFrame frame;
  if (Sane().getParameters(dev, &p) == SANE_STATUS_GOOD) {
    Status s = CheckFrame(p, xdpi, ydpi, request, true, &frame);
    if (s != kStatusOk) return s;
  }
  session.NoteThreads();
  st = Sane().start(dev);
  if (st != SANE_STATUS_GOOD) return RecordError(kStatusReadFailed);
  session.Scanning(true);
  if (Sane().getParameters(dev, &p) != SANE_STATUS_GOOD) return RecordError(kStatusReadFailed);
  if (Status s = CheckFrame(p, xdpi, ydpi, request, false, &frame); s != kStatusOk) return s;
  int64_t width = frame.width, height = frame.height;
  session.SetFrameBytes(int64_t{p.bytes_per_line} * height);
  uint8_t depth = frame.depth;

  BitmapHandle h = 0;
  Status s = BCreate(static_cast<uint16_t>(width), static_cast<uint16_t>(height), depth, &h);
  if (s != kStatusOk) return s;
  auto fail = [&](Status code) {
    BFree(h);
    request.bitmap = -1;
    return code;
  };
  BSetYRes(h, static_cast<uint16_t>(ydpi));
  BSetXRes(h, static_cast<uint16_t>(xdpi));
  // SANE's grey has 0 as black: the grey ramp of TIFF pages. Its 1 bit has 1 as
  // black: the default palette.
  if (depth == 8) {
    s = SetGreyRamp(h);
    if (s != kStatusOk) return fail(s);
  }
  uint8_t* row = session.Row(static_cast<size_t>(p.bytes_per_line));
  if (!row) return fail(RecordError(kStatusNoMemory));
  s = BLock(h, false);
  if (s != kStatusOk) return fail(s);
  for (int64_t y = 0; y < height; ++y) {
    if (!session.Read(row, static_cast<size_t>(p.bytes_per_line), &st)) {
      BUnlock(h);
      return fail(RecordError(st == SANE_STATUS_CANCELLED ? kStatusUserStop : kStatusReadFailed));
    }
    s = BPutMaskedRow(h, static_cast<int32_t>(y), row);
    if (s != kStatusOk) {
      BUnlock(h);
      return fail(s);
    }
    if (progress.Stopped()) {
      // The scan is ended and let go.
      session.Cancel();
      BUnlock(h);
      return fail(RecordError(kStatusUserStop));
    }
    if (y + 1 < height) progress.Report(static_cast<int32_t>((y + 1) * 100 / height));
  }
  BUnlock(h);
  session.Cancel();
  request.bitmap = h;
  progress.Always(100);
  return kStatusOk;
}

// Image input: the start and stop (libtiff's handlers in place of the
// ISIS kit's drivers), the page count, and one page opened.
#include "recognizer/image/imageinput.h"

#include <tiffio.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "recognizer/framework/errorlog.h"
#include "recognizer/framework/hostservices/hostservices.h"
#include "recognizer/framework/recstate.h"
#include "recognizer/framework/messageargs.h"
#include "recognizer/image/textresolution.h"

namespace {

// Both libtiff handlers come here. The text goes to the debug log in full and to lastTiffError,
// cut to that field's size, so the last message can still be read after the libtiff call has
// returned.
void ReportTiff(const char* kind, const char* module, const char* format, va_list args) {
  ImageInputState& g = ImageInputGlobals();
  char text[512];
  int n = std::snprintf(text, sizeof text, "libtiff %s%s%s: ", kind, module ? " in " : "", module ? module : "");
  // A prefix that failed or would fill the buffer is dropped and the message is written from the
  // start. This also keeps n below the buffer size, so the space left for the message cannot wrap
  // round.
  if (n < 0 || n >= static_cast<int>(sizeof text)) n = 0;
  std::vsnprintf(text + n, sizeof text - static_cast<size_t>(n), format, args);
  size_t keep = strnlen(text, sizeof g.lastTiffError - 1);
  std::memcpy(g.lastTiffError, text, keep);
  g.lastTiffError[keep] = 0;
  WriteDebugLog(__FILE__, __LINE__, text, 1);
}
void TiffError(const char* module, const char* format, va_list args) { ReportTiff("error", module, format, args); }
void TiffWarning(const char* module, const char* format, va_list args) { ReportTiff("warning", module, format, args); }

void RemoveTiffHandlers() {
  ImageInputState& g = ImageInputGlobals();
  // Without this check a second call would put the saved handlers back over whatever was set since
  // the first.
  if (!g.tiffHandlers) return;
  TIFFSetErrorHandler(g.oldTiffError);
  TIFFSetWarningHandler(g.oldTiffWarning);
  g.tiffHandlers = false;
}

// Undoing a start, and the end of the last stop.
void Unload() { RemoveTiffHandlers(); }

// Takes back a start that was counted but then failed, so that a later start counts as the first
// again and installs the handlers.
void UndoStart() {
  ImageInputState& g = ImageInputGlobals();
  --g.startCount;
  FreeImageFormatLists();
  if (g.startCount <= 0) {
    g.startCount = 0;
    Unload();
  }
}

void ResetInput() { ResetImageInputState(); }

// Reads decimal digits and sets end to the first character after them; with no digits the result
// is 0 and end is text. From 100000 on, further digits are skipped but not added, so the value
// stays below 1,000,000 and cannot overflow.
int32_t Number(const char* text, const char** end) {
  int32_t n = 0;
  while (*text >= '0' && *text <= '9') {
    if (n < 100000) n = n * 10 + (*text - '0');
    ++text;
  }
  *end = text;
  return n;
}

// Whether the file name (after the last "/") has a ".".
bool HasExtension(const char* path) {
  // Only the part after the last slash counts: "folder.tif/none" has no extension.
  const char* slash = std::strrchr(path, '/');
  return std::strchr(slash ? slash + 1 : path, '.') != nullptr;
}

}  // namespace

ImageInputState& ImageInputGlobals() {
  static ImageInputState state;
  // The static initializer runs once, at the first use of the state, so the reset is registered a
  // single time however often the state is asked for.
  static bool registered = (RegisterStateReset(ResetInput), true);
  (void)registered;
  return state;
}

void ResetImageInputState() {
  ImageInputState& g = ImageInputGlobals();
  // Must come before the state is cleared, because the state holds the old handlers and the flag
  // that says they were replaced.
  Unload();
  g = ImageInputState();
}

void InstallTiffHandlers() {
  ImageInputState& g = ImageInputGlobals();
  // Installing twice would save our own handlers as the old ones, and removing them would then
  // leave ours in place.
  if (g.tiffHandlers) return;
  g.oldTiffError = TIFFSetErrorHandler(TiffError);
  g.oldTiffWarning = TIFFSetWarningHandler(TiffWarning);
  g.tiffHandlers = true;
}

// Judges the last word of the text. "LIBTIFF, Version 4.5.0" gives major 4 and passes at once;
// with a major of 1 the minor decides, so "1.180" is refused and "1.181" passes. A null or empty
// text passes.
Status CheckKitVersion(const char* text) {
  if (!text || !*text) return kStatusOk;
  const char* last = std::strrchr(text, ' ');
  const char* at = last ? last + 1 : text;
  const char* end = nullptr;
  int32_t major = Number(at, &end);
  int32_t minor = 0;
  if (*end == '.') minor = Number(end + 1, &end);
  if (major > 1 || minor >= 181) return kStatusOk;
  return RecordError(kStatusKitTooOld);
}

// Starts are counted. Each one builds the format lists again, but only the first installs the
// handlers and checks the version; a version refused there undoes the count and the lists.
Status StartImageInput() {
  ImageInputState& g = ImageInputGlobals();
  ++g.startCount;
  BuildImageFormatLists();
  if (g.startCount != 1) return kStatusOk;
  InstallTiffHandlers();
  // The kit's version text: libtiff's first line ("LIBTIFF, Version 4.5.0").
  char text[256];
  std::snprintf(text, sizeof text, "%s", TIFFGetVersion());
  // The version text has more lines, and CheckKitVersion takes the last word, so the later lines
  // must go first.
  if (char* nl = std::strchr(text, '\n')) *nl = 0;
  Status s = CheckKitVersion(text);
  if (s != kStatusOk) {
    UndoStart();
    return s;
  }
  return kStatusOk;
}

// Each stop frees the format lists, even while other starts remain; GetImportFormatList builds
// them again when they are missing. The handlers stay until the count reaches 0, and a stop too
// many leaves the count at 0 rather than below it.
Status StopImageInput() {
  ImageInputState& g = ImageInputGlobals();
  --g.startCount;
  Status s = FreeImageFormatLists();
  if (g.startCount > 0) return s;
  g.startCount = 0;
  Unload();
  return 0;
}

bool IsScannerPath(const char* path) { return path && std::strncmp(path, kScannerPrefix, 5) == 0; }

// An index other than -1 picks the list entry by number, without a look at the file. With -1 the
// content decides first, and the name only for files whose content is no page image. The kind is
// optional and stays kOther when the file was not looked at.
Status ChooseReadFormat(const char* path, int16_t index, ImageFormatEntry** entry, ImageFileKind* kind) {
  *entry = nullptr;
  if (kind) *kind = ImageFileKind::kOther;
  if (index != -1) {
    *entry = FindReadableFormat(path, index);
    return *entry ? kStatusOk : RecordError(kStatusWrongObject);
  }
  ImageFileKind found = ImageFileKind::kOther;
  if (!SniffImageFile(path, &found)) {
    SetErrorMessageArgs(path, std::strerror(errno), nullptr);
    return RecordError(kStatusFileUnreadable);
  }
  if (kind) *kind = found;
  // Content wins over the name: PNG bytes in a file called "page.tif" go to the PNG plug-in, and
  // without that plug-in the file is refused rather than tried as a TIFF.
  if (IsPageImageKind(found)) {
    *entry = FindReadableFormatForKind(found);
    if (*entry) return kStatusOk;
    SetErrorMessageArgs(path, ImageFileKindText(found), nullptr);
    return RecordError(kStatusNoPageImageReader);
  }
  // A plug-in of another format reads its own files, known by their name.
  if (found != ImageFileKind::kNotAFile && found != ImageFileKind::kEmpty) {
    ImageFormatEntry* named = FindReadableFormat(path, -1);
    // A text file called "a.tif" finds the built-in format by name, but its content has already
    // shown that it is no TIFF, so page image formats are refused here. The extension is required
    // because a name without one also matches an entry.
    if (named && !IsPageImageFormat(named) && HasExtension(path)) {
      *entry = named;
      return kStatusOk;
    }
  }
  SetErrorMessageArgs(path, ImageFileKindText(found), nullptr);
  return RecordError(kStatusNotAPageImage);
}

// Gives the number of pages to read, or 0 when no format takes the file. Scanner paths and plug-in
// files count as one page.
int16_t SelectReadFormat(const char* path, int16_t formatNumber) {
  if (IsScannerPath(path)) return 1;
  char** array = nullptr;
  // The array itself is not used; the call makes sure that the lists searched below are built.
  if (GetImportFormatList(&array) != kStatusOk) return 0;
  // Format numbers count from 1 and the lists from 0, so 3 becomes index 2. Both 0, the "All
  // Formats" row, and -1 mean a choice by content.
  int16_t index = formatNumber == -1 || formatNumber == 0 ? -1 : static_cast<int16_t>(formatNumber - 1);
  ImageFormatEntry* entry = nullptr;
  // A file that cannot be looked at goes by its name, so that reading it
  // reports it missing or unreadable.
  Status chosen = ChooseReadFormat(path, index, &entry);
  if (chosen == kStatusFileUnreadable) entry = FindReadableFormat(path, index);
  else if (chosen != kStatusOk) return 0;
  if (!entry) return 0;
  if (!IsBuiltInFormat(entry)) return 1;
  // Counting may come before any start, and TIFFOpen should report to our log even then.
  InstallTiffHandlers();
  TIFF* tif = TIFFOpen(path, "r");
  if (!tif) return 1;
  tdir_t count = TIFFNumberOfDirectories(tif);
  TIFFClose(tif);
  if (count == 0) return 1;
  // The result has 16 bits, so a file of 40,000 directories gives 32,767 instead of a negative
  // count.
  return count > 32767 ? 32767 : static_cast<int16_t>(count);
}

namespace {

// The page read at the provisional resolution for its file's placeholder
// takes the one its letters measure, or keeps the provisional one, at
// least the coarsest at which it measures 15 inches; the error log says which.
Status SettlePlaceholderResolution(kwInputImageRequest& request) {
  int32_t measured = 0;
  Status s = MeasureTextResolution(request.bitmap, &measured);
  kwBitmapInfo info;
  if (s == kStatusOk) s = BGetInfo(request.bitmap, &info);
  const int32_t width = info.rect.right - info.rect.left, height = info.rect.bottom - info.rect.top;
  const int32_t side = width > height ? width : height;
  // Greater than 0 either way, as the provisional value is a positive given one or 300, so the
  // division below is defined.
  int32_t dpi = measured > 0 ? measured : ProvisionalResolution();
  // Whole-number division lets a side pass until it reaches kMaxPageInches + 1 inches. With a
  // limit of 15, 5000 dots at 300 dpi give 16, so dpi becomes 5000 / 16 + 1 = 313, which gives 15.
  // Without the added 1 it would be 312, which still gives 16.
  if (side / dpi > kMaxPageInches) dpi = side / (kMaxPageInches + 1) + 1;
  if (s == kStatusOk) s = BSetXRes(request.bitmap, static_cast<uint16_t>(dpi));
  if (s == kStatusOk) s = BSetYRes(request.bitmap, static_cast<uint16_t>(dpi));
  if (s != kStatusOk) {
    BFree(request.bitmap);
    // The page is freed, so the caller must not be left holding its handle.
    request.bitmap = -1;
    return s;
  }
  ImageInputGlobals().placeholderResolution = static_cast<int16_t>(dpi);
  ImageInputGlobals().resolutionMeasured = measured > 0;
  char line[kHostPathChars + 160];
  std::snprintf(line, sizeof line, "%s: the file's resolution is a camera's placeholder; read at %d dpi, %s",
                request.path, static_cast<int>(dpi),
                measured > 0 ? "measured from its letters" : "as its letters are too few to measure");
  WriteErrorLogLine(line, __LINE__, __FILE__);
  return kStatusOk;
}

}  // namespace

// A page comes from the scanner, the cache or the file, tried in that order. Only a page read from
// the file is given its name and facts for the cache, once everything about it is settled.
Status OpenInputImage(kwInputImageRequest& request) {
  // A path that fills the field without its end is refused: cut short, it could name another file.
  if (!std::memchr(request.path, 0, sizeof request.path)) {
    request.bitmap = -1;
    return RecordError(kStatusWrongObject);
  }
  const char* path = request.path;
  // Cleared before the scanner and cache returns, so that nothing an earlier page left behind is
  // taken for this one's.
  ImageInputGlobals().pageWithoutResolution = false;
  ImageInputGlobals().placeholderResolution = 0;
  ImageInputGlobals().resolutionMeasured = false;
  request.rowsDoubled = 0;
  request.columnsDoubled = 0;
  request.resolutionUnknown = 0;
  // A scanner page is read every time, never cached.
  if (IsScannerPath(path)) return ReadScannerPage(request);
  BitmapHandle cached = 0;
  if (BFindCached(path, request.page, &cached) == kStatusOk) {
    // The page says what it said when it was read: a fax's doubled rows, a placeholder's resolution.
    const PageReadFacts facts = BGetReadFacts(cached);
    request.bitmap = cached;
    request.rowsDoubled = facts.rowsDoubled;
    request.columnsDoubled = facts.columnsDoubled;
    ImageInputGlobals().placeholderResolution = facts.placeholderResolution;
    ImageInputGlobals().resolutionMeasured = facts.resolutionMeasured;
    return kStatusOk;
  }
  if (!TestFileExists(path)) {
    SetErrorMessageArgs(path, nullptr, nullptr);
    return RecordError(kStatusFileMissing);
  }
  if (!TestFileReadable(path)) {
    SetErrorMessageArgs(path, nullptr, nullptr);
    return RecordError(kStatusFileUnreadable);
  }
  request.bitmap = -1;
  char** array = nullptr;
  Status s = GetImportFormatList(&array);
  if (s != kStatusOk) return s;
  // Changes the request in place from a number to a list index: 3 becomes 2, and 0 becomes -1, a
  // choice by content. A -1 must stay as it is, since -2 matches no entry.
  if (request.formatNumber != -1) request.formatNumber = static_cast<int16_t>(request.formatNumber - 1);
  ImageFormatEntry* entry = nullptr;
  s = ChooseReadFormat(path, request.formatNumber, &entry);
  if (s != kStatusOk) return s;
  if (!IsBuiltInFormat(entry)) {
    // Pages count from 0, and a plug-in reads a single image per file.
    if (request.page != 0) return RecordError(kStatusWrongObject);
    s = ReadPluginImage(request, *entry);
  } else {
    s = ReadTIFFThroughISIS(request, *entry);
  }
  if (s == kStatusOk && request.resolutionUnknown) s = SettlePlaceholderResolution(request);
  if (s == kStatusOk) {
    // Comes after the resolution is settled, so a cached page already carries its final one. The
    // facts stored with it are those the cache branch above hands back.
    BSetFileName(request.bitmap, path, request.page);
    PageReadFacts facts;
    facts.rowsDoubled = request.rowsDoubled != 0;
    facts.columnsDoubled = request.columnsDoubled != 0;
    facts.placeholderResolution = ImageInputGlobals().placeholderResolution;
    facts.resolutionMeasured = ImageInputGlobals().resolutionMeasured;
    BSetReadFacts(request.bitmap, facts);
  }
  return s;
}

// Spreads the entries evenly from black and sets the last to full white, which the division alone
// would not reach: four entries become 0, 63, 127 and 255. The number of entries stays as it was.
Status SetGreyRamp(BitmapHandle handle) {
  const BitmapPalette* current = BGetPalette(handle);
  if (!current) return RecordError(kStatusNoMemory);
  BitmapPalette palette = *current;
  for (int32_t i = 0; i < palette.count; ++i) {
    uint8_t v = i == palette.count - 1 ? 255 : static_cast<uint8_t>(i * 255 / palette.count);
    palette.rgb[i][0] = palette.rgb[i][1] = palette.rgb[i][2] = v;
  }
  return BSetPalette(handle, palette);
}

// Zero or a negative value withdraws the given resolution, and ProvisionalResolution falls back to
// 300.
void SetGivenResolution(int16_t dpi) { ImageInputGlobals().givenResolution = dpi > 0 ? dpi : 0; }

// Copies the 1-bit upper limit to deep images, so maxResolution1Bit must be set before this call.
void SetJobResolutionRange(kwInputImageRequest& request) {
  request.minResolution = kJobMinResolution;
  request.maxResolutionDeep = request.maxResolution1Bit;
}

// A camera's 72 or 96 dpi is disbelieved only when it makes the page too large: 3000 by 4000 dots
// at 72 dpi would be over 41 inches wide, while 612 by 792 dots are a plain 8.5 by 11 inch page
// and keep their 72.
bool IsPlaceholderResolution(double xdpi, double ydpi, int64_t width, int64_t height) {
  if (xdpi != ydpi || (xdpi != 72 && xdpi != 96)) return false;
  return width / xdpi > kMaxPageInches || height / ydpi > kMaxPageInches;
}

int16_t ProvisionalResolution() {
  const int16_t given = ImageInputGlobals().givenResolution;
  return given > 0 ? given : 300;
}

Status RefuseResolution(const kwInputImageRequest& request, int32_t dpi, bool given, bool bilevel) {
  // Tells a page that names no resolution from one whose resolution is out of range, after the
  // status has been returned.
  ImageInputGlobals().pageWithoutResolution = !given;
  char resolution[80], range[80];
  if (given)
    std::snprintf(resolution, sizeof resolution, "%d dpi", static_cast<int>(dpi));
  else
    std::snprintf(resolution, sizeof resolution, "none in the file, read as %d dpi", static_cast<int>(dpi));
  // A limit of -1 means none, and the upper limit depends on whether the page is bilevel. The four
  // branches below word the range for each combination.
  const int32_t low = request.minResolution;
  const int32_t high = bilevel ? request.maxResolution1Bit : request.maxResolutionDeep;
  if (low != -1 && high != -1)
    std::snprintf(range, sizeof range, "%d to %d dpi", static_cast<int>(low), static_cast<int>(high));
  else if (low != -1)
    std::snprintf(range, sizeof range, "%d dpi and finer", static_cast<int>(low));
  else if (high != -1)
    std::snprintf(range, sizeof range, "up to %d dpi", static_cast<int>(high));
  else  // no limit either way: what failed is the resolution itself (none, or not a number of dots)
    std::snprintf(range, sizeof range, "a resolution of 1 dpi or more");
  SetErrorMessageArgs(resolution, range, "");
  return RecordError(kStatusBadResolution);
}

Status RefuseResolutionsDiffer(int32_t xdpi, int32_t ydpi) {
  char x[16], y[16];
  std::snprintf(x, sizeof x, "%d", static_cast<int>(xdpi));
  std::snprintf(y, sizeof y, "%d", static_cast<int>(ydpi));
  SetErrorMessageArgs(x, y, "");
  return RecordError(kStatusResolutionsDiffer);
}

Status RefusePageSize(int64_t width, int64_t height, double xdpi, double ydpi) {
  char size[96];
  // Sizes are worked out in whole tenths of an inch and cut, not rounded: 5000 dots at 300 dpi
  // give 166, shown as 16.6. A resolution of 0 or less shows 0.0 instead of dividing by it.
  const int64_t across = xdpi > 0 ? static_cast<int64_t>(width * 10 / xdpi) : 0;
  const int64_t down = ydpi > 0 ? static_cast<int64_t>(height * 10 / ydpi) : 0;
  std::snprintf(size, sizeof size, "%lld.%lld by %lld.%lld inches", static_cast<long long>(across / 10),
                static_cast<long long>(across % 10), static_cast<long long>(down / 10),
                static_cast<long long>(down % 10));
  SetErrorMessageArgs(size, "", "");
  return RecordError(kStatusPageTooLarge);
}

// Image input: one page of an image file, or one
// scanner page, as a bitmap handle. TIFF files are read through libtiff in
// place of the ISIS kit, other formats through the image plug-ins
// (imageformats.h), scanner pages ("sane:DEVICE[?OPTION=VALUE&...]") through SANE.
#pragma once
#include <cstdarg>
#include <cstdint>

#include "recognizer/image/imageformats.h"
#include "recognizer/image/inputrequest.h"

// Status codes of image input.
constexpr Status kStatusBadResolution = 9006;
constexpr Status kStatusColourRefused = 9007;
constexpr Status kStatusPageTooLarge = 9008;
constexpr Status kStatusFileMissing = 9040;
constexpr Status kStatusReadFailed = 9065;
constexpr Status kStatusKitTooOld = 9066;
constexpr Status kStatusResolutionsDiffer = 9091;
constexpr Status kStatusFileUnreadable = 9095;
// A file that is no page image by its first bytes (the message arguments:
// the path and what the file is, "a PDF document" ...), and a page image
// whose plug-in is not installed (the path and "a JPEG image").
constexpr Status kStatusNotAPageImage = 9043;
constexpr Status kStatusNoPageImageReader = 9044;

// The coarsest page the recognition jobs read (scaled to 300 dpi for the recognizer).
constexpr int16_t kJobMinResolution = 100;
// Page-size limit in inches (both directions).
constexpr int32_t kMaxPageInches = 15;
// The prefix of a scanner page's path.
constexpr const char* kScannerPrefix = "sane:";

// libtiff's error and warning handlers.
using TiffMessageHandler = void (*)(const char* module, const char* format, va_list args);

// The kit's state: the start count and what the start did.
struct ImageInputState {
  int16_t startCount = 0;
  bool tiffHandlers = false;   // our libtiff error and warning handlers are installed
  TiffMessageHandler oldTiffError = nullptr;
  TiffMessageHandler oldTiffWarning = nullptr;
  char lastTiffError[256] = {};  // the last message of libtiff, for the debug log's reader
  int16_t givenResolution = 0;   // dpi for pages whose file has none (0: none given)
  bool pageWithoutResolution = false;  // the last page refused had no resolution and none was given
  // The last page read whose file gave a camera's placeholder: the dpi it
  // took (0: its file gave a real resolution or none), and whether that was
  // measured from its letters rather than the provisional one.
  int16_t placeholderResolution = 0;
  bool resolutionMeasured = false;
};
ImageInputState& ImageInputGlobals();
void ResetImageInputState();

// Counted: every call rebuilds the format lists; the first installs the
// libtiff handlers (messages go to the debug log) and checks the version.
// SANE is started for each scanner page, so that every page starts from the
// device's own settings and sets only the options its path names.
Status StartImageInput();
// Undoes one start and frees this process's format lists; the last stop
// gives the handlers back. -100 while starts remain, else 0.
Status StopImageInput();

// The readable format of a file: with index -1 by the file's first bytes,
// whatever its name (a TIFF is read as TIFF, a PNG by the plug-in listing
// png, a JPEG by the one listing jpg); a file of another kind by the plug-in
// its extension names, when that is no plug-in of those three kinds. Else
// the entry at the 0-based index. The refusals, with the path and the
// file's kind as message arguments: 9043 no page image (a PDF document,
// a text file, an empty file, a folder ...), 9044 a page image whose
// plug-in is missing, 9095 a file that cannot be read; 9019 an index
// outside the list. The kind found, when asked, in *kind.
Status ChooseReadFormat(const char* path, int16_t index, ImageFormatEntry** entry, ImageFileKind* kind = nullptr);
// Pages of the file in the readable format chosen (1-based formatNumber, -1
// or 0 by the file's first bytes): 0 when no readable format matches, 1
// for a plug-in format and for a scanner path, the TIFF file's page count
// (at least 1).
int16_t SelectReadFormat(const char* path, int16_t formatNumber);
// One page into request.bitmap (a new handle reference); a file page read
// before is found in the bitmap cache. A failure leaves request.bitmap -1
// (or 0 after a plug-in's failure).
Status OpenInputImage(kwInputImageRequest& request);
// request.page of request.path through libtiff, under the checks of size, resolution and colour.
Status ReadTIFFThroughISIS(kwInputImageRequest& request, const ImageFormatEntry& entry);
// One scanner page: the path "sane:DEVICE[?OPTION=VALUE&...]".
Status ReadScannerPage(kwInputImageRequest& request);
// Whether the path names a scanner page.
bool IsScannerPath(const char* path);
// Our libtiff handlers (the debug log) in place; also outside a start.
void InstallTiffHandlers();
// The grey ramp of a grey page: 0 black, entry i trunc(i x 255 / count), the
// last white. The readers give it to every grey page they make.
Status SetGreyRamp(BitmapHandle handle);

// The resolution of pages whose file gives none (both tags missing or 0; a
// plug-in's 0 dpi): dpi 1 to 32767, or 0 for none, when such a page is read
// as 72 dpi. It holds until it is given again or the state is reset.
void SetGivenResolution(int16_t dpi);
// The range of the recognition jobs' reads (the job controller, the
// document's pages, the developer tool): 100 dpi up to the 1-bit maximum at
// every depth; BringPageIntoRange takes what the recognizer does not read
// as it is.
void SetJobResolutionRange(kwInputImageRequest& request);
// The refusals' message arguments: 9006 the page's resolution ("150 dpi",
// or that the file gives none) and the request's range for its depth;
// 9091 the two resolutions. The status is returned recorded.
Status RefuseResolution(const kwInputImageRequest& request, int32_t dpi, bool given, bool bilevel);
// Cameras and screen tools write 72 or 96 dpi when they know no resolution; at
// it a photograph of a page measures feet. Such a resolution is unknown: the
// page is read at ProvisionalResolution(), then takes the resolution its
// letters measure (MeasureTextResolution), or keeps the provisional one when
// they are too few; a photograph shows one page, so a resolution at which it
// would measure past 15 inches gives way to the coarsest at which it does
// not. The error log says which it took.
bool IsPlaceholderResolution(double xdpi, double ydpi, int64_t width, int64_t height);
// The one given for pages without a resolution, else 300.
int16_t ProvisionalResolution();
Status RefuseResolutionsDiffer(int32_t xdpi, int32_t ydpi);
// 9008 with the page's size in inches (tenths, truncated) at its resolutions.
Status RefusePageSize(int64_t width, int64_t height, double xdpi, double ydpi);

// Parses the kit's version text (the text after its last blank,
// "major.minor"): -100 for an empty text or a version of at least 1.181, else 9066.
Status CheckKitVersion(const char* text);
